/*
 * Tests the trace logger and its sinks. A ScopedTraceCapture collects entries written through
 * AudioDebugLogger::log and SystemLogger, so tests can check the recorded message, call site,
 * subsystem, level and timestamp. renderTraceEntry turns an entry into its one-line text, showing
 * a non-public message as <private> unless private text is allowed. Other tests redirect file
 * descriptor 2 into a temporary file to see what the standard-error sinks print, check how file
 * and function names are shortened for display, and name the microphone permission states.
 */
#include "platform/audio/AudioDebugLogger.h"
#include "platform/formats/InternetDateTime.h"
#include "platform/logging/SystemLogger.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <thread>

#include <unistd.h>

using namespace quillora;

namespace {
// Logs from a free function in the anonymous namespace, so the captured function name can be
// checked together with its namespace part.
void helperThatLogs()
{
    AudioDebugLogger::log(QStringLiteral("from helper"));
}

// A member-function call site, to check that the class qualifier and parameter types stay in the
// recorded function name.
struct Widget {
    void refresh(int reason) { AudioDebugLogger::log(QStringLiteral("refresh reason=%1").arg(reason)); }
};
} // namespace

class TestAudioDebugLogger : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test; an identifier set in one test would otherwise change the subsystem
    // seen by later ones.
    void init() { AudioDebugLogger::setApplicationIdentifier({}); }

    void rendersTheFixedEntryForm()
    {
        const TraceEntry entry{QStringLiteral("Bramblecote.Quillora"), QStringLiteral("2025-03-14T09:26:53Z"),
                               QStringLiteral("AudioDeviceMonitor refresh started reason=launch"),
                               QStringLiteral("audio/AudioDeviceMonitor.cpp"), 42,
                               QStringLiteral("AudioDeviceMonitor::refresh(const QString&)")};
        // With private text allowed, the [TCCTrace] tag is followed by timestamp, message,
        // file:line and function, joined by " | ".
        QCOMPARE(renderTraceEntry(entry, true),
                 QStringLiteral("[TCCTrace] 2025-03-14T09:26:53Z | AudioDeviceMonitor refresh started "
                                "reason=launch | audio/AudioDeviceMonitor.cpp:42 | "
                                "AudioDeviceMonitor::refresh(const QString&)"));
        // The message is the one private field; everything else stays readable.
        QCOMPARE(renderTraceEntry(entry, false),
                 QStringLiteral("[TCCTrace] 2025-03-14T09:26:53Z | <private> | audio/AudioDeviceMonitor.cpp:42 | "
                                "AudioDeviceMonitor::refresh(const QString&)"));
    }

    void capturesTheCallSite()
    {
        ScopedTraceCapture capture;
        // Backing off one second lets a timestamp kept to whole seconds still fall inside the
        // checked window.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // Both logging calls come after this line, while helperThatLogs is defined higher in the
        // file, so the first entry's recorded line must be positive and smaller.
        const int line = __LINE__ + 1;
        helperThatLogs();
        Widget().refresh(7);
        const auto entries = capture->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].message, QStringLiteral("from helper"));
        // Only the last directory and the file name are kept, as the display rows below also show.
        QCOMPARE(entries[0].file, QStringLiteral("platform/tst_AudioDebugLogger.cpp"));
        // The anonymous namespace stays in the name as {anonymous}, unlike the quillora:: prefix
        // that the display rows strip.
        QCOMPARE(entries[0].function, QStringLiteral("{anonymous}::helperThatLogs()"));
        QVERIFY(entries[0].line > 0 && entries[0].line < line);
        QCOMPARE(entries[1].function, QStringLiteral("{anonymous}::Widget::refresh(int)"));
        QCOMPARE(entries[1].message, QStringLiteral("refresh reason=7"));
        // With the identifier cleared by init(), the default subsystem is used.
        QCOMPARE(entries[0].subsystem, QStringLiteral("Bramblecote.Quillora"));
        const auto stamp = parseInternetDateTime(entries[0].timestamp);
        // The timestamp must parse as an internet date-time; its raw text is printed when it does
        // not.
        QVERIFY2(stamp.has_value(), qPrintable(entries[0].timestamp));
        QVERIFY(*stamp >= before && *stamp <= QDateTime::currentDateTimeUtc());
    }

    void writesMessagesAndCallSitesExactlyAsPassed()
    {
        ScopedTraceCapture capture;
        // An empty message and a call site passed by hand are stored as given; the rendered text
        // keeps the empty field between its separators.
        AudioDebugLogger::log(QString(), QStringLiteral("model/X.cpp"), 9, QStringLiteral("body"));
        // Percent signs and format-like sequences pass through untouched, so the message is never
        // used as a format string; the negative line number is kept as well.
        AudioDebugLogger::log(QStringLiteral("100% %s %n %@ done"), QStringLiteral("f"), -3, QStringLiteral("deinit"));
        const auto entries = capture->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].message, QString());
        QCOMPARE(renderTraceEntry(entries[0], true).section(u'|', 1), QStringLiteral("  | model/X.cpp:9 | body"));
        QCOMPARE(entries[1].message, QStringLiteral("100% %s %n %@ done"));
        QVERIFY(renderTraceEntry(entries[1], true).endsWith(QStringLiteral("| 100% %s %n %@ done | f:-3 | deinit")));
    }

    void usesTheApplicationIdentifierWhenThereIsOne()
    {
        ScopedTraceCapture capture;
        // Set after the capture begins; init() clears it again for the next test.
        AudioDebugLogger::setApplicationIdentifier(QStringLiteral("com.quillora.Quillora"));
        AudioDebugLogger::log(QStringLiteral("x"));
        QCOMPARE(capture->entries().value(0).subsystem, QStringLiteral("com.quillora.Quillora"));
    }

    void displayNamesOfFilesAndFunctions_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("function");
        // A path with a single component stays as it is; a longer one keeps its last directory and
        // the file name.
        QTest::newRow("member") << "/w/src/audio/AudioDeviceMonitor.cpp"
                                << "audio/AudioDeviceMonitor.cpp"
                                << "void quillora::AudioDeviceMonitor::refresh(const QString&)";
        QTest::newRow("template return") << "File.cpp" << "File.cpp"
                                         << "std::optional<std::pair<int, int> > quillora::A::b() const";
        QTest::newRow("constructor") << "/a.cpp" << "a.cpp" << "quillora::A::A()";
        QTest::newRow("lambda") << "x/y/z.cpp" << "y/z.cpp"
                                << "quillora::A::run()::<lambda()>";
        QTest::newRow("call operator") << "z.cpp" << "z.cpp" << "void quillora::Fn::operator()(int) const";
    }

    void displayNamesOfFilesAndFunctions()
    {
        QFETCH(QString, input);
        QFETCH(QString, file);
        QFETCH(QString, function);
        // Return types and the quillora:: prefix are removed, while class qualifiers, parameters,
        // const and lambda markers stay; the second entry shows a return type containing spaces
        // and a template.
        static const QHash<QString, QString> expectedFunctions{
            {"void quillora::AudioDeviceMonitor::refresh(const QString&)", "AudioDeviceMonitor::refresh(const QString&)"},
            {"std::optional<std::pair<int, int> > quillora::A::b() const", "A::b() const"},
            {"quillora::A::A()", "A::A()"},
            {"quillora::A::run()::<lambda()>", "A::run()::<lambda()>"},
            {"void quillora::Fn::operator()(int) const", "Fn::operator()(int) const"},
        };
        QCOMPARE(AudioDebugLogger::fileForDisplay(input.toUtf8().constData()), file);
        QCOMPARE(AudioDebugLogger::functionForDisplay(function.toUtf8().constData()),
                 expectedFunctions.value(function));
    }

    void namesTheMicrophonePermission_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "notDetermined";
        QTest::newRow("1") << 1 << "restricted";
        QTest::newRow("2") << 2 << "denied";
        QTest::newRow("3") << 3 << "authorized";
        // Any status outside 0 to 3, negative ones included, is named unknown.
        QTest::newRow("4") << 4 << "unknown";
        QTest::newRow("-1") << -1 << "unknown";
    }

    void namesTheMicrophonePermission()
    {
        QFETCH(int, status);
        QFETCH(QString, name);
        ScopedTraceCapture capture;
        auto fake = std::make_shared<FakeMicrophoneAuthorization>();
        fake->status = status;
        // The fake replaces the shared authorization for this row only; clearing it afterwards
        // restores the Linux default that linuxAnswersAuthorised relies on.
        MicrophoneAuthorization::setShared(fake);
        QCOMPARE(AudioDebugLogger::microphoneAuthorizationDescription(), name);
        MicrophoneAuthorization::setShared(nullptr);
        // Reading the status also writes one trace entry naming the queried call.
        QCOMPARE(capture->messages(),
                 QStringList{"AVCaptureDevice.authorizationStatus(for: .audio) from "
                             "AudioDebugLogger.microphoneAuthorizationDescription"});
    }

    void linuxAnswersAuthorised()
    {
        // With no fake installed, the Linux authorization reports authorized.
        QCOMPARE(AudioDebugLogger::microphoneAuthorizationDescription(), QStringLiteral("authorized"));
        // A request answers on a later turn, and never to a context that is gone.
        LinuxMicrophoneAuthorization authorization;
        QObject context;
        auto *gone = new QObject;
        int granted = 0;
        int late = 0;
        // A yes adds 1 and a no adds 100, so a final count of 1 proves a single yes.
        authorization.requestAccess(&context, [&](bool yes) { granted += yes ? 1 : 100; });
        authorization.requestAccess(gone, [&](bool) { ++late; });
        // Nothing is answered during the request call itself.
        QCOMPARE(granted, 0);
        // The second context is deleted before the event loop runs, so its answer must be dropped.
        delete gone;
        // QTRY_COMPARE spins the event loop until the posted answer arrives.
        QTRY_COMPARE(granted, 1);
        // Delivering any remaining posted events gives the deleted context's answer every chance
        // to arrive before the count is checked.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(late, 0);
    }

    void acceptsEntriesFromManyThreadsAtOnce()
    {
        ScopedTraceCapture capture;
        constexpr int threads = 8;
        constexpr int perThread = 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    AudioDebugLogger::log(QStringLiteral("t%1 i%2").arg(t).arg(i));
            });
        for (auto &worker : workers)
            worker.join();
        const QStringList messages = capture->messages();
        // No entry may be lost under concurrent writes: 8 threads of 200 entries give 1600
        // messages.
        QCOMPARE(messages.size(), threads * perThread);
        // Each thread's entries arrive whole and in its own order.
        for (int t = 0; t < threads; ++t) {
            const QStringList own = capture->messagesStartingWith(QStringLiteral("t%1 ").arg(t));
            QCOMPARE(own.size(), perThread);
            // The last of a thread's own entries must be its final one, i199, which shows that its
            // order survived.
            QCOMPARE(own.last(), QStringLiteral("t%1 i%2").arg(t).arg(perThread - 1));
        }
    }

    void standardErrorSinkRedactsUnlessOptedIn()
    {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushing before swapping descriptor 2, and again before restoring it, keeps buffered
        // standard-error text going to the right file.
        fflush(stderr);
        // dup keeps the real standard error so it can be restored once the sink has written.
        const int saved = dup(2);
        dup2(capture.handle(), 2);
        const TraceEntry entry{QStringLiteral("S"), QStringLiteral("2025-01-01T00:00:00Z"),
                               QStringLiteral("api key sk_secret"), QStringLiteral("a/b.cpp"), 1,
                               QStringLiteral("f()")};
        StandardErrorTraceSink sink;
        // The variable is read at each write, so the same sink redacts the first entry and shows
        // the second.
        qunsetenv("QUILLORA_TRACE_PRIVATE");
        sink.write(entry);
        qputenv("QUILLORA_TRACE_PRIVATE", "1");
        sink.write(entry);
        qunsetenv("QUILLORA_TRACE_PRIVATE");
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        capture.seek(0);
        // The first line is redacted, the second, written with the variable set to 1, shows the
        // message, and each line ends with a newline.
        QCOMPARE(QString::fromUtf8(capture.readAll()),
                 QStringLiteral("[TCCTrace] 2025-01-01T00:00:00Z | <private> | a/b.cpp:1 | f()\n"
                                "[TCCTrace] 2025-01-01T00:00:00Z | api key sk_secret | a/b.cpp:1 | f()\n"));
    }

    // Without a journal the trace has nowhere to go: standard error gets
    // only what a user should read.
    void withoutAJournalOnlyErrorsReachStandardError()
    {
        const std::shared_ptr<TraceSink> sink = makeDefaultTraceSink(false);
        QTemporaryFile capture;
        QVERIFY(capture.open());
        fflush(stderr);
        const int saved = dup(2);
        dup2(capture.handle(), 2);
        // One entry per level, each with the level's own name as its message, so the output shows
        // which levels got through.
        for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault}) {
            TraceEntry entry{QStringLiteral("S"), QStringLiteral("T"), logLevelName(level), QStringLiteral("a.cpp"), 1,
                             QStringLiteral("f()")};
            entry.level = level;
            entry.messageIsPublic = true;
            entry.category = QStringLiteral("Test");
            sink->write(entry);
        }
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        capture.seek(0);
        const QString written = QString::fromUtf8(capture.readAll());
        // Two lines means exactly two entries were printed, and the names show they are the error
        // and fault ones.
        QCOMPARE(written.count(QLatin1Char('\n')), 2);
        QVERIFY(written.contains(u"error") && written.contains(u"fault"));
        QVERIFY(!written.contains(u"default") && !written.contains(u"debug") && !written.contains(u"info"));
    }

    void categoryLoggersWritePublicEntriesWithTheirLevel()
    {
        ScopedTraceCapture capture;
        // The logger's name becomes the category of each entry it writes, kept apart from the
        // trace category.
        const SystemLogger logger(QStringLiteral("elevenlabs.rate_limit"));
        logger.info(QStringLiteral("429 received, retrying in 2.5s (attempt 1/3)"));
        logger.error(QStringLiteral("100% %s"));
        const auto entries = capture->entriesInCategory(QStringLiteral("elevenlabs.rate_limit"));
        QCOMPARE(entries.size(), 2);
        // Category loggers write nothing under the TCCTrace category.
        QCOMPARE(capture->entriesInCategory(QStringLiteral("TCCTrace")).size(), 0);
        QCOMPARE(entries[0].level, LogLevel::Info);
        QCOMPARE(entries[1].level, LogLevel::Error);
        QCOMPARE(entries[0].file, QStringLiteral("platform/tst_AudioDebugLogger.cpp"));
        // Public: readable without the opt-in, unlike a trace message.
        TraceEntry entry = entries[0];
        // Timestamp, line and function are fixed so the rendered text can be compared whole.
        entry.timestamp = QStringLiteral("2025-03-14T09:26:53Z");
        entry.line = 7;
        entry.function = QStringLiteral("f()");
        // For a category entry the tag is the category name, and the level name follows the
        // timestamp.
        QCOMPARE(renderTraceEntry(entry, false),
                 QStringLiteral("[elevenlabs.rate_limit] 2025-03-14T09:26:53Z info | 429 received, retrying in "
                                "2.5s (attempt 1/3) | platform/tst_AudioDebugLogger.cpp:7 | f()"));
        // Format-like text also survives in an error entry, and because the entry is public it
        // renders without redaction.
        QCOMPARE(renderTraceEntry(entries[1], false).section(u'|', 1, 1), QStringLiteral(" 100% %s "));
    }
};

QTEST_GUILESS_MAIN(TestAudioDebugLogger)
#include "tst_AudioDebugLogger.moc"
