/*
 * Checks how the stored multi-line spot output preference is read back. Each row installs a
 * temporary preferences file as the shared Preferences, compares currentSpotOutputMode() with the
 * expected mode, then clears the shared instance before checking the raw value. Only the exact
 * text "individual" selects Individual. A missing key, an empty string, other casing and padding
 * all fall back to Continuous.
 */
#include "model/SpotOutputMode.h"
#include "platform/system/Preferences.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;

class TestSpotOutputMode : public QObject {
    Q_OBJECT

private slots:
    void onlyExactlyIndividualIsIndividual_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<SpotOutputMode>("mode");
        QTest::newRow("absent") << std::optional<QString>() << SpotOutputMode::Continuous;
        QTest::newRow("empty") << std::optional<QString>(QStringLiteral("")) << SpotOutputMode::Continuous;
        QTest::newRow("continuous") << std::optional<QString>(QStringLiteral("continuous")) << SpotOutputMode::Continuous;
        QTest::newRow("individual") << std::optional<QString>(QStringLiteral("individual")) << SpotOutputMode::Individual;
        QTest::newRow("capitalised") << std::optional<QString>(QStringLiteral("Individual")) << SpotOutputMode::Continuous;
        QTest::newRow("upper case") << std::optional<QString>(QStringLiteral("INDIVIDUAL")) << SpotOutputMode::Continuous;
        QTest::newRow("padded") << std::optional<QString>(QStringLiteral(" individual")) << SpotOutputMode::Continuous;
    }

    void onlyExactlyIndividualIsIndividual()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(SpotOutputMode, mode);
        QTemporaryDir folder;
        auto preferences = std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini")));
        // The "absent" row writes nothing, so the key is missing from the file rather than holding
        // an empty string.
        if (stored)
            preferences->setString(PreferenceKey::multiLineSpotOutputMode, *stored);
        Preferences::setShared(preferences);
        QCOMPARE(currentSpotOutputMode(), mode);
        // Clearing the shared instance keeps this row's temporary file, which QTemporaryDir
        // removes on return, from reaching later rows or tests.
        Preferences::setShared(nullptr);
        // rawValue is checked against each row's expected mode, so every row also confirms the
        // text that mode writes back.
        QCOMPARE(rawValue(mode), mode == SpotOutputMode::Individual ? QStringLiteral("individual") : QStringLiteral("continuous"));
    }
};

QTEST_GUILESS_MAIN(TestSpotOutputMode)
#include "tst_SpotOutputMode.moc"
