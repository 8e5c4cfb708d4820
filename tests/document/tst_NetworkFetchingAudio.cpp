// Text files that FFmpeg would take for playlists or manifests, named like
// audio, reach every reader of audio: the waveform, a join, the conversion
// of a service's reply. Each refuses them, and nothing is fetched.

#include "document/ProjectController.h"
#include "document/WaveformExtraction.h"
#include "service/ElevenLabsService.h"
#include "support/NetworkFetchingFiles.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace quillora;
using namespace quillora::test;

using Reader = std::function<bool(const QString &path, const QString &folder)>;

// The listener lives as long as the test object. Its port, written into every file by the data
// function, is the same one whose connections the test function counts.
class TestNetworkFetchingAudio : public QObject {
    Q_OBJECT

    ConnectionCounter listener;

private slots:
    void noReaderFetchesWhatAFileNames_data()
    {
        QTest::addColumn<Reader>("accepts");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        // Each reader reports whether it accepted the file: a waveform with points, a join of the
        // file with itself, or a conversion written into the row's temporary folder. Every reader
        // is crossed with every file.
        const QList<std::pair<const char *, Reader>> readers{
            {"waveform", [](const QString &path, const QString &) { return !extractWaveform(path, 200).isEmpty(); }},
            {"join",
             [](const QString &path, const QString &) {
                 return ProjectController::concatenateAudio({path, path}, true).has_value();
             }},
            {"reply conversion",
             [](const QString &path, const QString &folder) {
                 return ElevenLabsService::convertAudioFile(path, folder + QStringLiteral("/converted.wav"), 48000, 24)
                     .has_value();
             }},
        };
        for (const auto &[name, reader] : readers) {
            for (const NetworkFetchingFile &file : networkFetchingFiles(listener.port()))
                QTest::newRow(qPrintable(QString::fromLatin1(name) + u' ' + file.kind + u' ' + file.fileName))
                    << reader << file.fileName << file.bytes;
        }
    }

    void noReaderFetchesWhatAFileNames()
    {
        QFETCH(Reader, accepts);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        // A listener that is not listening would report zero connections whatever happened, so it
        // is checked first.
        QVERIFY(listener.isListening());
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QVERIFY(writeFileBytes(path, bytes));
        // Refusing the file is not enough on its own: the zero count below also shows that no
        // reader opened a connection to the listener while trying.
        QVERIFY(!accepts(path, dir.path()));
        QCOMPARE(listener.connections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetworkFetchingAudio)
#include "tst_NetworkFetchingAudio.moc"
