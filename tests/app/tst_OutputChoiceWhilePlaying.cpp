// An output chosen in the settings window while a line's take plays in its
// project window, with real input against the sound server: the take plays
// on to its end where it started, and the next start goes to the new choice.

#include "../windows/ProjectWindowFixture.h"

#include "app/AppCommands.h"
#include "app/Application.h"
#include "app/ChoicePicker.h"
#include "app/SettingsWindowController.h"
#include "audio/PlaybackController.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/PulseAudioOutput.h"
#include "platform/testing/CapturingTraceSink.h"
#include "support/AudioFixtures.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QScopeGuard>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

// The names of the sinks Quillora's playback streams are on now.
QStringList sinksPlayingQuillora(const QString &server)
{
    const std::optional<QString> sinks =
        runPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, server);
    const std::optional<QString> inputs = runPactl(
        {QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), QStringLiteral("sink-inputs")}, server);
    if (!sinks || !inputs)
        return {QStringLiteral("<pactl failed>")};
    QHash<QString, QString> sinkNames;
    for (const QString &line : sinks->split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1)
            sinkNames.insert(fields.at(0), fields.at(1));
    }
    QStringList names;
    for (const QJsonValue &input : QJsonDocument::fromJson(inputs->toUtf8()).array()) {
        const QJsonObject object = input.toObject();
        if (object.value(u"properties").toObject().value(u"application.name").toString() == u"Quillora")
            names.append(sinkNames.value(QString::number(object.value(u"sink").toInteger())));
    }
    return names;
}

} // namespace

class TestOutputChoiceWhilePlaying : public QObject {
    Q_OBJECT

    // A server of this test's own: what plays on the default sink here
    // would be heard by the tests that listen to the shared one's.
    std::unique_ptr<PrivatePulseServer> sound;
    std::unique_ptr<SoundServerInUse> inUse;
    const QString first = QStringLiteral("playing_on");
    const QString second = QStringLiteral("next_on");

private slots:
    void initTestCase()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        sound = std::make_unique<PrivatePulseServer>(std::vector<PulseCommand>{
            nullSink(QStringLiteral("speakers"), QStringLiteral("Speakers")), nullSink(first, QStringLiteral("Playing-On")),
            nullSink(second, QStringLiteral("Next-On"))});
        QVERIFY2(sound->start(), qPrintable(sound->problem()));
        QVERIFY(makeDefault(setDefaultSink(QStringLiteral("speakers")), sound->address()));
        inUse = std::make_unique<SoundServerInUse>(sound->address());
    }

    void cleanupTestCase() { inUse.reset(); }

    void theTakePlaysOnAndTheNextStartTakesTheChoice_data()
    {
        QTest::addColumn<bool>("fromDefault");
        QTest::newRow("playing on the system default") << true;
        QTest::newRow("playing on a chosen output") << false;
    }
    void theTakePlaysOnAndTheNextStartTakesTheChoice()
    {
        QFETCH(bool, fromDefault);
        ScopedTraceCapture capture;

        ProjectWindowFixture fixture;
        QuilloraApp app;
        const auto restore = qScopeGuard([] {
            if (QWidget *settings = SettingsWindowController::shared().window())
                settings->hide();
            ProjectWindowFixture::closeEverything();
        });
        if (!fromDefault)
            fixture.preferences->setString(PreferenceKey::outputDeviceUID, first);
        const StoredProject stored = fixture.makeProject(QStringLiteral("Playing"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *window = ProjectWindowFixture::openController(stored.folder);
        ProjectController &document = window->controller();
        const QUuid line = document.scriptLines().constFirst().lineId();
        // Long enough that the take is still playing when the choice is
        // made, however slowly a loaded machine gets there; checked below.
        constexpr double takeSeconds = 12;
        const QString take = AudioFixtures::shared().makeTone(QStringLiteral("playing-take.wav"), takeSeconds, {});
        QVERIFY2(!take.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        LineRuntimeState state = document.runtimeState(line).value_or(LineRuntimeState{});
        state.generatedAudioURL = take;
        document.setRuntimeState(state, line);

        app.commands().refresh();
        app.commands().action(QStringLiteral("settings"))->trigger();
        QWidget *settings = SettingsWindowController::shared().window();
        QVERIFY(settings);
        auto *picker = settings->findChild<ChoicePicker *>(QStringLiteral("outputPicker"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->rows().contains(ChoiceRow{"Next-On", second, {}}));
        const int secondRow = int(picker->rows().indexOf(ChoiceRow{"Next-On", second, {}}));

        // Play from the row, in the project window.
        ProjectWindowFixture::activate(window->window());
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        QVERIFY(editor);
        QTRY_VERIFY(editor->lineList()->slotFor(line) && editor->lineList()->slotFor(line)->row());
        auto *play = editor->lineList()->slotFor(line)->row()->findChild<QWidget *>(QStringLiteral("generatedPlayButton"));
        QTRY_VERIFY(play && play->isVisible());
        PlaybackController &playback = window->playbackController();
        double furthest = 0;
        int ends = 0;
        connect(&playback, &PlaybackController::playbackProgressChanged, this,
                [&] { furthest = std::max(furthest, playback.playbackProgress()); });
        connect(&playback, &PlaybackController::isPlayingChanged, this, [&] { ends += playback.isPlaying() ? 0 : 1; });
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(playback.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(furthest > 0, 10000);
        const QStringList startedOn{fromDefault ? QStringLiteral("speakers") : first};
        QTRY_COMPARE(sinksPlayingQuillora(sound->address()), startedOn);

        // Over to the settings window: open the output list and click the
        // other output, a moment later, as a person does.
        ProjectWindowFixture::activate(settings);
        QTest::mouseClick(picker, Qt::LeftButton);
        QAbstractItemView *list = picker->view();
        QTRY_VERIFY(list->isVisible());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The list takes a release only once its guard against the opening
        // press's own release has run out; a loaded machine may have slept
        // past the end of the wait before that timer was delivered.
        QCoreApplication::processEvents();
        const QRect target = list->visualRect(list->model()->index(secondRow, 0));
        QVERIFY2(playback.isPlaying() && ends == 0,
                 qPrintable(QStringLiteral("the take ended before the choice, at %1").arg(furthest)));
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, target.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, target.center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(fixture.preferences->outputDeviceUID(), second);
        QCOMPARE(ends, 0);

        // The take plays on to its end, where it started.
        QTest::qWait(300);
        QVERIFY(playback.isPlaying());
        QCOMPARE(sinksPlayingQuillora(sound->address()), startedOn);
        QTRY_VERIFY_WITH_TIMEOUT(ends == 1, int(takeSeconds * 1000) + 15000);
        QVERIFY2(furthest > 0.9, qPrintable(QString::number(furthest)));
        const QString resolved = QStringLiteral("PlaybackController output device resolved uid=");
        QCOMPARE(capture->messagesStartingWith(resolved + second).size(), 0);
        QVERIFY(capture->messagesStartingWith(QStringLiteral("RoutedAudioPlayer bound output disappeared")).isEmpty());

        // The next start, from the row again, goes to the new choice.
        ProjectWindowFixture::activate(window->window());
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(playback.isPlaying());
        QCOMPARE(capture->messagesStartingWith(resolved + second).size(), 1);
        QTRY_COMPARE(sinksPlayingQuillora(sound->address()), QStringList{second});
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(!playback.isPlaying());
    }
};

QTEST_MAIN(TestOutputChoiceWhilePlaying)
#include "tst_OutputChoiceWhilePlaying.moc"
