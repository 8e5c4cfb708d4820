/*
 * Checks that OutputFormatSettings::current() builds its four choices from the shared Preferences
 * store and falls back field by field when a stored text is not an exact known value. It also
 * checks that the raw texts round-trip through rawValue() and fromRawValue(). Each data row is
 * written as key=value strings into a fresh INI file under a temporary folder before it is read.
 */
#include "platform/system/Preferences.h"
#include "service/OutputFormatSettings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;

class TestOutputFormatSettings : public QObject {
    Q_OBJECT

private slots:
    void readsTheStoredChoices_data()
    {
        QTest::addColumn<QStringList>("stored"); // key=value
        QTest::addColumn<OutputFormatSettings>("expected");
        const OutputFormatSettings defaults;
        QTest::newRow("nothing stored") << QStringList() << defaults;
        QTest::newRow("every choice")
            << QStringList{"audioFormat=wav", "mp3Quality=64", "wavBitDepth=16", "wavSampleRate=44100"}
            << OutputFormatSettings{OutputAudioFormat::Wav, MP3Quality::Kbps64, WAVBitDepth::Bit16, WAVSampleRate::Rate44100};
        // Only the quality is stored here, so the other three fields must come out as Mp3, Bit24
        // and Rate48000.
        QTest::newRow("128") << QStringList{"mp3Quality=128"}
                             << OutputFormatSettings{OutputAudioFormat::Mp3, MP3Quality::Kbps128, WAVBitDepth::Bit24, WAVSampleRate::Rate48000};
        QTest::newRow("unknown values read as defaults")
            << QStringList{"audioFormat=WAV", "mp3Quality=320", "wavBitDepth=32", "wavSampleRate=96000"} << defaults;
        // A leading space, an empty value and an unsupported format name all miss, because
        // matching is exact.
        QTest::newRow("other text") << QStringList{"audioFormat=flac", "mp3Quality= 64", "wavBitDepth="} << defaults;
    }

    void readsTheStoredChoices()
    {
        QFETCH(QStringList, stored);
        QFETCH(OutputFormatSettings, expected);
        QTemporaryDir dir;
        auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("p.ini")));
        for (const QString &entry : stored)
            preferences->setString(entry.section(u'=', 0, 0).toLatin1().constData(), entry.section(u'=', 1));
        Preferences::setShared(preferences);
        QCOMPARE(OutputFormatSettings::current(), expected);
        // Read afresh each time; nothing is written back.
        preferences->setString(PreferenceKey::audioFormat, QStringLiteral("wav"));
        QCOMPARE(OutputFormatSettings::current().format, OutputAudioFormat::Wav);
        // Only the 320 row stores this value, and it stays "320" in the store after a read that
        // fell back for it.
        if (stored.contains(QStringLiteral("mp3Quality=320")))
            QCOMPARE(preferences->string(PreferenceKey::mp3Quality), QStringLiteral("320"));
        // Cleared so that later tests cannot reach a store whose temporary folder is removed when
        // dir goes out of scope.
        Preferences::setShared(nullptr);
    }

    void rawValuesAndCases()
    {
        QCOMPARE(allWAVSampleRates(), (QList<WAVSampleRate>{WAVSampleRate::Rate44100, WAVSampleRate::Rate48000}));
        QCOMPARE(allMP3Qualities().size(), 3);
        QCOMPARE(rawValue(MP3Quality::Kbps128), QStringLiteral("128"));
        QCOMPARE(rawValue(WAVBitDepth::Bit24), QStringLiteral("24"));
        QCOMPARE(rawValue(OutputAudioFormat::Wav), QStringLiteral("wav"));
        QCOMPARE(fromRawValue<WAVSampleRate>(QStringLiteral("48000")), WAVSampleRate::Rate48000);
        // A trailing space or a different letter case gives no value.
        QCOMPARE(fromRawValue<WAVBitDepth>(QStringLiteral("16 ")), std::nullopt);
        QCOMPARE(fromRawValue<OutputAudioFormat>(QStringLiteral("Mp3")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestOutputFormatSettings)
#include "tst_OutputFormatSettings.moc"
