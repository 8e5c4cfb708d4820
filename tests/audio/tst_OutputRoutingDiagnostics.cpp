/*
 * Exercises the routing-failure record that playback and preview code share: recordRoutingFailure
 * stores a message with the context naming the failing step, and clearRoutingFailure empties both.
 * Trace lines and change signals are checked separately, since in this test each record writes a
 * trace line even when nothing changes, while a signal fires only for a field whose value moved.
 * The second test confirms that shared() returns one process-wide instance, and it clears that
 * instance again at the end.
 */
#include "audio/OutputRoutingDiagnostics.h"
#include "platform/testing/CapturingTraceSink.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillora;

class TestOutputRoutingDiagnostics : public QObject {
    Q_OBJECT

private slots:
    void recordsTheLastFailureUntilAnOutputIsSelected()
    {
        ScopedTraceCapture capture;
        OutputRoutingDiagnostics diagnostics;
        // One spy per field's change signal, so the counts show which field moved.
        QSignalSpy messageChanges(&diagnostics, &OutputRoutingDiagnostics::lastRoutingErrorMessageChanged);
        QSignalSpy contextChanges(&diagnostics, &OutputRoutingDiagnostics::lastRoutingErrorContextChanged);

        // Nothing stored: clearing is silent.
        diagnostics.clearRoutingFailure(QStringLiteral("PlaybackController output routing"));
        QVERIFY(capture->messages().isEmpty());
        QCOMPARE(messageChanges.count(), 0);

        const QString busy = QStringLiteral("The output device is busy.");
        diagnostics.recordRoutingFailure(busy, QStringLiteral("PlaybackController.applyPersistedOutputDevice"));
        // The identical message and context are recorded again: this still traces, but it must not
        // emit either change signal a second time.
        diagnostics.recordRoutingFailure(busy, QStringLiteral("PlaybackController.applyPersistedOutputDevice"));
        QCOMPARE(diagnostics.lastRoutingErrorMessage(), std::optional(busy));
        QCOMPARE(diagnostics.lastRoutingErrorContext(),
                 std::optional(QStringLiteral("PlaybackController.applyPersistedOutputDevice")));
        // Two entries, one notification: the second record changed nothing.
        QCOMPARE(capture->messages(),
                 QStringList(2, QStringLiteral("OutputRoutingDiagnostics updated failure "
                                               "context=PlaybackController.applyPersistedOutputDevice, error=")
                                    + busy));
        QCOMPARE(messageChanges.count(), 1);
        QCOMPARE(contextChanges.count(), 1);

        // A newer failure of another step replaces the record.
        diagnostics.recordRoutingFailure(busy, QStringLiteral("PlaybackController.startPlayback play"));
        // Only the context differs from the stored record, so only the context signal fires: the
        // message count stays at 1 and the context count becomes 2.
        QCOMPARE(messageChanges.count(), 1);
        QCOMPARE(contextChanges.count(), 2);
        QCOMPARE(diagnostics.lastRoutingErrorContext(), std::optional(QStringLiteral("PlaybackController.startPlayback play")));

        // Emptying the capture lets the next comparison see only the clear's own trace line.
        capture->clear();
        diagnostics.clearRoutingFailure(QStringLiteral("ChooseVoiceSheet preview output routing"));
        QCOMPARE(diagnostics.lastRoutingErrorMessage(), std::nullopt);
        QCOMPARE(diagnostics.lastRoutingErrorContext(), std::nullopt);
        QCOMPARE(capture->messages(),
                 QStringList{"OutputRoutingDiagnostics cleared failure context=ChooseVoiceSheet preview output routing"});
        // Clearing empties both fields, so each signal fires once more: message goes from 1 to 2
        // and context from 2 to 3.
        QCOMPARE(messageChanges.count(), 2);
        QCOMPARE(contextChanges.count(), 3);
        diagnostics.clearRoutingFailure(QStringLiteral("PlaybackController output routing"));
        // A second clear with nothing stored writes no trace line, so exactly one line remains.
        QCOMPARE(capture->messages().size(), 1);
    }

    void oneInstanceServesTheWholeProcess()
    {
        OutputRoutingDiagnostics &shared = OutputRoutingDiagnostics::shared();
        QCOMPARE(&OutputRoutingDiagnostics::shared(), &shared);
        shared.recordRoutingFailure(QStringLiteral("failed"), QStringLiteral("ChooseVoiceSheet preview play"));
        QCOMPARE(OutputRoutingDiagnostics::shared().lastRoutingErrorContext(),
                 std::optional(QStringLiteral("ChooseVoiceSheet preview play")));
        // Leaves the shared record empty, so later uses of shared() in this process start with no
        // stored failure.
        shared.clearRoutingFailure(QStringLiteral("ChooseVoiceSheet preview system default output routing"));
    }
};

QTEST_GUILESS_MAIN(TestOutputRoutingDiagnostics)
#include "tst_OutputRoutingDiagnostics.moc"
