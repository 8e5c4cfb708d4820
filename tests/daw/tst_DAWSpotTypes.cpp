/*
 * Checks the messages that SpotError's factories produce, that wrapping one in a SpotFailure keeps
 * that message with kind Spot, and that a staging failure keeps its text without a prefix. It also
 * pins down that DAW types parse only from their exact display names, and which bundle identifier
 * each type maps to.
 */
#include "daw/DAWSpotTypes.h"

#include <QtTest>

using namespace quillora;

class TestDAWSpotTypes : public QObject {
    Q_OBJECT

private slots:
    void errorsDescribeThemselves_data()
    {
        QTest::addColumn<SpotError>("error");
        QTest::addColumn<QString>("description");
        QTest::newRow("file read") << SpotError::fileReadFailed(QStringLiteral("gone")) << "Could not read audio file: gone";
        QTest::newRow("send") << SpotError::sendFailed(QStringLiteral("Pro Tools is not running."))
                              << "Failed to send to DAW: Pro Tools is not running.";
        QTest::newRow("no DAW") << SpotError::noDAWRunning() << "No supported DAW is running.";
        QTest::newRow("no audio") << SpotError::noAudioFile() << "No generated audio to spot.";
        QTest::newRow("no alias") << SpotError::aliasCreationFailed() << "Could not create file alias for Pro Tools.";
    }

    void errorsDescribeThemselves()
    {
        QFETCH(SpotError, error);
        QFETCH(QString, description);
        QCOMPARE(error.description(), description);
        // A SpotFailure built from any SpotError forwards that error's description.
        QCOMPARE(SpotFailure(error).description(), description);
        QCOMPARE(SpotFailure(error).kind(), SpotFailure::Kind::Spot);
        // A failure of the copy for Logic Pro keeps the file system's words.
        QCOMPARE(SpotFailure::staging(QStringLiteral("No space left")).description(), QStringLiteral("No space left"));
    }

    void dawTypesAreMadeFromTheirNamesOnly()
    {
        // Parsing matches case exactly: lower-case forms give no type.
        QCOMPARE(parseDAWType(u"Logic Pro"), std::optional(DAWType::Logic));
        QCOMPARE(parseDAWType(u"Pro Tools"), std::optional(DAWType::ProTools));
        QVERIFY(!parseDAWType(u"logic"));
        QVERIFY(!parseDAWType(u"pro tools"));
        QCOMPARE(bundleIdentifier(DAWType::ProTools), QStringLiteral("com.avid.ProTools"));
        QCOMPARE(bundleIdentifier(DAWType::Logic), QStringLiteral("com.apple.logic10"));
    }
};

QTEST_GUILESS_MAIN(TestDAWSpotTypes)
#include "tst_DAWSpotTypes.moc"
