// Work that runs a while meets something else happening meanwhile, in the
// running application's own windows: a direction recording under way when
// its window closes, the application quits or its line is deleted and the
// deletion undone; a line being generated when its window closes or the
// application quits, or when its failure arrives while another line is
// typed; a recording that the disk cuts short; generated audio that finds no
// room in the project when the user saves and closes; and recovered audio the
// user does not save where no note of it can be kept.

#include "../windows/ProjectWindowFixture.h"

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "model/AudioUnderWay.h"
#include "model/RecoveryManager.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/system/Keychain.h"
#include "platform/testing/FakeAudioFileRecorder.h"
#include "platform/testing/FakeAudioHardware.h"
#include "platform/testing/FakeKeychain.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "service/ElevenLabsService.h"
#include "support/LoopbackSpeechService.h"
#include "support/TestFiles.h"
#include "ui/testing/PaintedTexts.h"
#include "ui/testing/ShownAlertCards.h"

#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

using namespace quillora;
using namespace quillora::testing;

namespace {

const QString apiKey = QStringLiteral("sk_3f9a1c7e5b2d4f60a8c1e9b7d5f3a2c4e6b8d0f1a3c5e7b9");
const QString rachel = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
const QString rachelSpeechPath = QStringLiteral("/v1/text-to-speech/") + rachel;

// A user's clicks and keys come turns apart.
void settle()
{
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

void pressAndRelease(QWidget *widget)
{
    const QPoint at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    settle();
}

// The application's alert on screen, once there is exactly one.
QMessageBox *shownAlert()
{
    if (!QTest::qWaitFor([] { return ProjectWindowFixture::shownMessageBoxes().size() == 1; }, 5000))
        return nullptr;
    return ProjectWindowFixture::shownMessageBoxes().constFirst();
}

// Every text the widget paints where it can be seen.
QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    for (const PaintedText &painted : paintedTexts(root))
        if (painted.isShown())
            texts.append(painted.text);
    return texts;
}

// Answers the alert the way a person does: a button, Escape, or its
// title-bar close.
void answer(QMessageBox *box, const QString &how)
{
    if (how == u"Escape")
        QTest::keyClick(box, Qt::Key_Escape);
    else if (how == u"close")
        box->close();
    else
        QTest::mouseClick(ProjectWindowFixture::button(box, how), Qt::LeftButton);
    QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
    settle();
}

} // namespace

class TestWorkUnderWay : public QObject {
    Q_OBJECT

    // The shell's objects over private preferences, the application's own
    // alerts, and a microphone whose recorder writes real files.
    struct Shell {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        FakeAudioFileRecorders recorders;
        std::shared_ptr<FakeMicrophoneAuthorization> microphone = std::make_shared<FakeMicrophoneAuthorization>();
        std::shared_ptr<FakeAudioHardware> hardware = std::make_shared<FakeAudioHardware>();

        Shell()
        {
            DialogPresenter::setShared(nullptr);
            recorders.script().writesAudio = true;
            microphone->status = MicrophoneAuthorization::Authorized;
            MicrophoneAuthorization::setShared(microphone);
            hardware->addDevice(FakeAudioHardware::input(1, QStringLiteral("mic"), QStringLiteral("Microphone")));
            hardware->setDefaultInput(1);
            AudioHardware::setShared(hardware);
        }
        ~Shell()
        {
            for (QMessageBox *box : ProjectWindowFixture::shownMessageBoxes())
                box->close();
            ProjectWindowFixture::closeEverything();
            AudioHardware::setShared(nullptr);
            MicrophoneAuthorization::setShared(nullptr);
            Keychain::setShared(nullptr);
        }

        // A project of two lines of these texts, each shaped by `shape`,
        // open in its window, which is the active one.
        ProjectWindowController *openTwoLines(const QString &name, const QStringList &texts,
                                              const std::function<void(Project &, ProjectLine &)> &shape)
        {
            Project project(name);
            project.lines = {ProjectLine(0), ProjectLine(1)};
            for (int index = 0; index < 2; ++index) {
                project.lines[index].setText(texts.at(index));
                shape(project, project.lines[index]);
            }
            project.tabs = {ProjectTab{QUuid::createUuid(), QStringLiteral("Script 1"),
                                       {project.lines[0].lineId(), project.lines[1].lineId()}}};
            project.activeTabId = project.tabs.constFirst().id;
            auto stored = ProjectStore::createProject(fixture.folder.filePath(name), name, project);
            if (!stored || !ProjectWindowFixture::open(stored->folder))
                return nullptr;
            ProjectWindowController *window = ProjectWindowFixture::openController(stored->folder);
            ProjectWindowFixture::activate(window->window());
            settle();
            return window;
        }

        // A project of two lines directed by voice, open in its window.
        ProjectWindowController *openDirected(const QString &name)
        {
            return openTwoLines(name, {QStringLiteral("First, recorded."), QStringLiteral("Second.")},
                                [](Project &project, ProjectLine &line) {
                                    ProjectLineSettings settings = line.effectiveSettings(project);
                                    settings.directionMode = DirectionMode::Voice;
                                    line.setSettings(settings);
                                });
        }

        // A project of two lines in Rachel's voice, open in its window,
        // whose speech-service client speaks with `speech`.
        ProjectWindowController *openVoiced(const QString &name, test::LoopbackSpeechService &speech)
        {
            if (!speech.listen())
                return nullptr;
            speech.setAcceptedKeys({apiKey});
            speech.setTier(QStringLiteral("creator"));
            Keychain::setShared(std::make_shared<FakeKeychain>());
            fixture.preferences->setString(PreferenceKey::speechServiceBaseURL, speech.baseURL());
            const ProjectVoice voice{QUuid::createUuid(), rachel, QStringLiteral("Rachel"), QStringLiteral("Narrator"),
                                     QStringLiteral("#E63D3D")};
            ProjectWindowController *window =
                openTwoLines(name, {QStringLiteral("First, generated."), QStringLiteral("Second, waiting its turn.")},
                             [&voice](Project &project, ProjectLine &line) {
                                 project.voices = {voice};
                                 line.setVoiceId(voice.id);
                             });
            if (window)
                window->elevenLabsService().setApiKey(apiKey);
            return window;
        }

        // Ctrl+G on both lines while the service holds its replies: the
        // first line is being generated (sent) and the second waits its
        // turn. False when the first request never arrived.
        static bool generateBothHeld(ProjectWindowController *window, test::LoopbackSpeechService &speech)
        {
            ProjectController &store = window->controller();
            speech.setHolding(rachelSpeechPath, true);
            store.setSelectedLineIds({store.scriptLines().at(0).lineId(), store.scriptLines().at(1).lineId()});
            settle();
            QTest::keyClick(window->window(), Qt::Key_G, Qt::ControlModifier);
            return QTest::qWaitFor([&speech] { return speech.heldCount(rachelSpeechPath) == 1; }, 5000);
        }

        static QWidget *recordButton(ProjectWindowController *window, const QUuid &lineId)
        {
            auto *editor = window->window()->findChild<ScriptEditorView *>();
            LineRowSlot *slot = editor ? editor->lineList()->slotFor(lineId) : nullptr;
            return slot ? slot->row()->findChild<QWidget *>(QStringLiteral("recordButton")) : nullptr;
        }

        // Presses the line's record button; the recording then holds
        // `seconds` of audio.
        FakeAudioFileRecorder *startRecording(ProjectWindowController *window, const QUuid &lineId, double seconds)
        {
            QWidget *button = recordButton(window, lineId);
            if (!button || !button->isVisible())
                return nullptr;
            pressAndRelease(button);
            FakeAudioFileRecorder *recorder = recorders.latest();
            if (!recorder || !recorder->isRecording())
                return nullptr;
            recorder->setCurrentTime(seconds);
            return recorder;
        }
    };

    static QStringList recordingsIn(const QString &folder)
    {
        QStringList files = test::folderEntries(ProjectStore::recordingsFolder(folder));
        files.removeIf([](const QString &name) { return name.startsWith(u'.'); });
        return files;
    }

private slots:
    void aRecordingUnderWayIsSavedWithItsProject_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("dirty");
        QTest::newRow("a clean window closes") << "close" << false;
        QTest::newRow("a window with changes closes") << "close" << true;
        QTest::newRow("the application quits") << "quit" << false;
        QTest::newRow("the application quits, with changes") << "quit" << true;
    }
    // The recording stops and joins its line before the save question, so
    // "Save" saves it, and a clean window asks rather than dropping it.
    void aRecordingUnderWayIsSavedWithItsProject()
    {
        QFETCH(QString, ending);
        QFETCH(bool, dirty);
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Session"));
        QVERIFY(window);
        const QString folder = window->folderURL();
        ProjectController &store = window->controller();
        const QUuid line = store.scriptLines().constFirst().lineId();
        if (dirty)
            store.renameTab(store.project().tabs.constFirst().id, QStringLiteral("Scene 1"));
        FakeAudioFileRecorder *recorder = shell.startRecording(window, line, 2.5);
        QVERIFY(recorder);
        const QString recorded = recorder->path();

        std::optional<bool> quit;
        if (ending == u"close")
            window->window()->close();
        else
            shell.app.delegate().requestQuit([&quit](bool reply) { quit = reply; });
        QMessageBox *box = shownAlert();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Save changes to \"Session\" before closing?"));
        answer(box, QStringLiteral("Save"));
        if (ending == u"quit")
            QTRY_COMPARE(quit, std::optional<bool>(true));
        else
            QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());

        const auto reloaded = ProjectStore::loadProject(folder);
        QVERIFY(reloaded);
        const ProjectLine saved = reloaded->project.lines.constFirst();
        QCOMPARE(saved.sourceRecordings().size(), 1);
        QCOMPARE(saved.activeSourceId(), std::optional(saved.sourceRecordings().constFirst().id));
        QCOMPARE(saved.sourceRecordings().constFirst().durationSeconds, 2.5);
        QCOMPARE(recordingsIn(folder), QStringList{saved.sourceRecordings().constFirst().filename});
        QVERIFY(!QFile::exists(recorded)); // moved in, not left in the caches
        QCOMPARE(reloaded->project.tabs.constFirst().name, dirty ? QStringLiteral("Scene 1") : QStringLiteral("Script 1"));
    }

    void aLineBeingGeneratedIsKeptByACloseOrAQuit_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Ctrl+W") << "close";
        QTest::newRow("Ctrl+Q") << "quit";
    }
    // Ctrl+G, then Ctrl+W or Ctrl+Q while the service holds the reply: the
    // window asks first. Escape and the question's close button change
    // nothing; Return lets the line finish, drops the line waiting its turn
    // (never sent), and once the take has arrived the save question follows
    // and Save keeps it in the project.
    void aLineBeingGeneratedIsKeptByACloseOrAQuit()
    {
        QFETCH(QString, ending);
        const bool quitting = ending == u"quit";
        Shell shell;
        test::LoopbackSpeechService speech;
        ProjectWindowController *window = shell.openVoiced(QStringLiteral("Billed"), speech);
        QVERIFY(window);
        QMainWindow *shown = window->window();
        const QString folder = window->folderURL();
        ProjectController &store = window->controller();
        const QUuid first = store.scriptLines().at(0).lineId();

        QVERIFY(Shell::generateBothHeld(window, speech));
        QCOMPARE(store.generationsUnderWay().waiting, 1);

        const Qt::Key key = quitting ? Qt::Key_Q : Qt::Key_W;
        const QString question = quitting ? QStringLiteral("Finish generating lines in \"Billed\" before quitting?")
                                          : QStringLiteral("Finish generating lines in \"Billed\" before closing?");
        for (const QString &how : {QStringLiteral("Escape"), QStringLiteral("close")}) {
            ProjectWindowFixture::activate(shown);
            QTest::keyClick(shown, key, Qt::ControlModifier);
            QMessageBox *box = shownAlert();
            QVERIFY2(box, qPrintable(how));
            QCOMPARE(box->text(), question);
            QCOMPARE(box->parentWidget()->window(), shown);
            QVERIFY2(box->informativeText().contains(QStringLiteral("The line waiting its turn isn't sent.")),
                     qPrintable(box->informativeText()));
            answer(box, how);
            QVERIFY(shown->isVisible());
            QVERIFY(!shell.app.delegate().isResolvingTermination());
            QCOMPARE(store.generationsUnderWay().waiting, 1);
            QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        }

        ProjectWindowFixture::activate(shown);
        QTest::keyClick(shown, key, Qt::ControlModifier);
        QMessageBox *box = shownAlert();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
        settle();
        QVERIFY(shown->isVisible());
        QCOMPARE(store.generationsUnderWay().waiting, 0);
        QCOMPARE(shell.app.delegate().isResolvingTermination(), quitting);
        if (!quitting) {
            // Asked once: closing again while it waits asks nothing more.
            ProjectWindowFixture::activate(shown);
            QTest::keyClick(shown, Qt::Key_W, Qt::ControlModifier);
            settle();
            QVERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
            QVERIFY(shown->isVisible());
        }

        speech.stopHolding(rachelSpeechPath);
        QMessageBox *save = shownAlert();
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save changes to \"Billed\" before closing?"));
        answer(save, QStringLiteral("Save"));
        if (quitting) {
            // Nothing more to ask: the quit goes ahead.
            QTRY_VERIFY(!shell.app.delegate().isResolvingTermination());
            settle();
            QVERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
        } else {
            QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        }

        QCOMPARE(speech.requestCount(rachelSpeechPath), 1);
        const auto reloaded = ProjectStore::loadProject(folder);
        QVERIFY(reloaded);
        const ProjectLine generated = reloaded->project.lines.at(0);
        QCOMPARE(generated.lineId(), first);
        QCOMPARE(generated.takes().size(), 1);
        QVERIFY(QFileInfo(ProjectStore::generatedAudioFolder(folder) + u'/' + generated.takes().constFirst().filename)
                    .size() > 0);
        QVERIFY(reloaded->project.lines.at(1).takes().isEmpty());
    }

    void theQuestionHoldsTheLinesWaitingTheirTurn_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("how");
        for (const QString &ending : {QStringLiteral("close"), QStringLiteral("quit")})
            for (const QString &how : {QStringLiteral("Escape"), QStringLiteral("close"), QStringLiteral("Return")})
                QTest::addRow("%s, %s", qPrintable(ending), qPrintable(how)) << ending << how;
    }
    // The line under way ends while the close (quit) question is open: the
    // line waiting its turn is not sent while the user reads, so the
    // question is still true when answered. Escape and closing the question
    // let the queue go on; Return (Finish) drops the waiting line unsent,
    // ending the held queue at once, and the close (quit) goes on to the
    // save question.
    void theQuestionHoldsTheLinesWaitingTheirTurn()
    {
        QFETCH(QString, ending);
        QFETCH(QString, how);
        const bool quitting = ending == u"quit";
        Shell shell;
        test::LoopbackSpeechService speech;
        ProjectWindowController *window = shell.openVoiced(QStringLiteral("Billed"), speech);
        QVERIFY(window);
        QMainWindow *shown = window->window();
        ProjectController &store = window->controller();
        const QUuid first = store.scriptLines().at(0).lineId();
        const QUuid second = store.scriptLines().at(1).lineId();
        const auto takes = [&store](const QUuid &line) { return store.line(line)->takes().size(); };

        QVERIFY(Shell::generateBothHeld(window, speech));
        QTest::keyClick(shown, quitting ? Qt::Key_Q : Qt::Key_W, Qt::ControlModifier);
        QMessageBox *box = shownAlert();
        QVERIFY(box);
        QVERIFY2(box->informativeText().contains(QStringLiteral("The line waiting its turn isn't sent.")),
                 qPrintable(box->informativeText()));

        speech.stopHolding(rachelSpeechPath);
        QTRY_COMPARE(takes(first), 1);
        for (int turn = 0; turn < 10; ++turn)
            settle();
        QCOMPARE(speech.requestCount(rachelSpeechPath), 1);
        QVERIFY(box->isVisible());
        QCOMPARE(store.generationsUnderWay().waiting, 1);
        QVERIFY(store.isGenerationUnderWay());

        if (how == u"Return") {
            QTest::keyClick(box, Qt::Key_Return);
            // Finish ends the held queue there and then: the line waiting
            // its turn is dropped and nothing is under way any more, so the
            // close (quit) goes on whatever becomes of the hold.
            QCOMPARE(store.generationsUnderWay().waiting, 0);
            QVERIFY(!store.isGenerationUnderWay());
        } else {
            answer(box, how);
        }
        if (how != u"Return") {
            QTRY_COMPARE(takes(second), 1);
            QCOMPARE(speech.requestCount(rachelSpeechPath), 2);
            settle();
            QVERIFY(shown->isVisible());
            QVERIFY(!shell.app.delegate().isResolvingTermination());
            QVERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
            return;
        }
        QMessageBox *save = shownAlert();
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save changes to \"Billed\" before closing?"));
        QCOMPARE(takes(second), 0);
        QVERIFY(!store.isGenerationUnderWay());
        answer(save, QStringLiteral("Save"));
        if (quitting)
            QTRY_VERIFY(!shell.app.delegate().isResolvingTermination());
        else
            QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        settle();
        QCOMPARE(speech.requestCount(rachelSpeechPath), 1);
    }

    void aFailedLineCallsTheCloseOff_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Finish and Close") << "close";
        QTest::newRow("Finish and Quit") << "quit";
    }
    // The line the close (quit) waits for fails: after its failure the
    // window says the close (quit) was called off and stays open; closing
    // again then closes it.
    void aFailedLineCallsTheCloseOff()
    {
        QFETCH(QString, ending);
        const bool quitting = ending == u"quit";
        Shell shell;
        test::LoopbackSpeechService speech;
        ProjectWindowController *window = shell.openVoiced(QStringLiteral("Billed"), speech);
        QVERIFY(window);
        QMainWindow *shown = window->window();
        QVERIFY(Shell::generateBothHeld(window, speech));

        std::optional<bool> quit;
        if (quitting)
            shell.app.delegate().requestQuit([&quit](bool reply) { quit = reply; });
        else
            QTest::keyClick(shown, Qt::Key_W, Qt::ControlModifier);
        QMessageBox *box = shownAlert();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Return); // Finish and Close (Quit)
        QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
        speech.enqueueReply("POST", rachelSpeechPath,
                            test::ScriptedReply::validationError(QStringLiteral("Text too long.")));
        speech.stopHolding(rachelSpeechPath);

        AlertCard *failure = ProjectWindowFixture::shownCard();
        QVERIFY(failure);
        QVERIFY2(!failure->text().contains(QStringLiteral("called off")), qPrintable(failure->text()));
        ProjectWindowFixture::answerCard(failure, QStringLiteral("Return"));
        AlertCard *calledOff = ProjectWindowFixture::shownCard();
        QVERIFY(calledOff);
        QCOMPARE(calledOff->text(), quitting ? QStringLiteral("Quitting was called off.")
                                             : QStringLiteral("Closing \"Billed\" was called off."));
        QCOMPARE(calledOff->window(), shown);
        ProjectWindowFixture::answerCard(calledOff, QStringLiteral("Escape"));
        for (int turn = 0; turn < 10; ++turn)
            settle();
        QVERIFY(shown->isVisible());
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        QVERIFY(!shell.app.delegate().isResolvingTermination());
        if (quitting)
            QCOMPARE(quit, std::optional<bool>(false));
        QCOMPARE(speech.requestCount(rachelSpeechPath), 1);

        // Nothing was added: closing again closes at once.
        ProjectWindowFixture::activate(shown);
        QTest::keyClick(shown, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
    }

    void aFailureArrivingWhileALineIsTypedTakesNoKey_data()
    {
        QTest::addColumn<bool>("oneAtATime"); // events processed between keys
        QTest::addColumn<QString>("how");     // the alert is answered
        for (const bool oneAtATime : {false, true})
            for (const char *how : {"F6, Return", "Escape, Escape, Return", "F6, Escape", "close", "OK"})
                QTest::addRow("%s, answered with %s", oneAtATime ? "one key at a time" : "keys in a row", how)
                    << oneAtATime << QString::fromLatin1(how);
    }
    // The second line is being generated while the user types into the
    // first, and the service refuses it. The user types on before, as and
    // after "Generation Failed" comes, with pauses between: every key
    // reaches the line, Space and Return among them, and none answers the
    // alert, which waits in the window as a card while the line keeps the
    // keyboard. The failed line says on its row that it failed, and why.
    // The keyboard reaches the alert with F6, or with Escape once a first
    // Escape ended the editing, and answers it there (Return, Escape), as
    // do its close button and a click; then the keyboard is back where it
    // was.
    void aFailureArrivingWhileALineIsTypedTakesNoKey()
    {
        QFETCH(bool, oneAtATime);
        QFETCH(QString, how);
        Shell shell;
        test::LoopbackSpeechService speech;
        ProjectWindowController *window = shell.openVoiced(QStringLiteral("Typed"), speech);
        QVERIFY(window);
        ProjectController &store = window->controller();
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        QVERIFY(editor);
        QWindow *typedIn = window->window()->windowHandle();
        const QUuid first = store.scriptLines().at(0).lineId();
        const QUuid second = store.scriptLines().at(1).lineId();

        speech.setHolding(rachelSpeechPath, true);
        store.selectLine(second);
        settle();
        QTest::keyClick(window->window(), Qt::Key_G, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&speech] { return speech.heldCount(rachelSpeechPath) == 1; }, 5000));

        // A click at the end of the first line's text, then its keys, sent
        // as the window system sends them: to the window that has the
        // keyboard (or, for keys already on their way, to the window they
        // were typed in).
        ScriptTextEdit *field = editor->lineList()->slotFor(first)->row()->editor()->textView();
        const QPoint inText(5, 5);
        QTest::mousePress(field->viewport(), Qt::LeftButton, {}, inText);
        QTest::mouseRelease(field->viewport(), Qt::LeftButton, {}, inText);
        settle();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(typedIn, Qt::Key_End);
        const auto type = [&](QWindow *to, const QString &text) {
            for (const QChar key : text) {
                QTest::keyClick(to ? to : QGuiApplication::focusWindow(), key.toLatin1());
                if (oneAtATime)
                    QCoreApplication::processEvents();
            }
        };
        QString typed = QStringLiteral("First, generated.");
        const auto typeOn = [&](QWindow *to, const QString &text) {
            type(to, text);
            typed += text;
        };
        typeOn(nullptr, QStringLiteral("abcdefghij"));
        speech.enqueueReply("POST", rachelSpeechPath, test::ScriptedReply::serverError(QStringLiteral("Text too long.")));
        speech.stopHolding(rachelSpeechPath);
        // Typing on as the failure comes.
        while (!editor->model().generateError()) {
            typeOn(nullptr, QStringLiteral("k"));
            QCoreApplication::processEvents();
        }
        typeOn(typedIn, QStringLiteral(" lm"));
        // Pauses between runs of typing, of any length: nothing times them.
        // When typed one key at a time, one pause is as long as a person's
        // (the window's timers run meanwhile, and none hands the card a key).
        bool pausedLong = !oneAtATime;
        for (const QString &run : {QStringLiteral(" no"), QStringLiteral(" pq"), QStringLiteral(" rs")}) {
            if (!std::exchange(pausedLong, true))
                QTest::qWait(1500);
            settle();
            typeOn(nullptr, run);
        }
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        typed += u'\n';
        typeOn(nullptr, QStringLiteral("tu v"));
        settle();
        QCOMPARE(store.line(first)->text(), typed);
        AlertCard *card = ProjectWindowFixture::shownCard();
        QVERIFY(card);
        QCOMPARE(card->text(), QStringLiteral("Generation Failed"));
        QCOMPARE(card->window(), window->window());
        QVERIFY(card->informativeText().contains(QStringLiteral("Text too long.")));
        QVERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
        QCOMPARE(QGuiApplication::focusWindow(), typedIn);
        QVERIFY(field->hasFocus());
        QVERIFY(editor->model().generateError().has_value());
        // The line that failed says so, and why.
        QWidget *mark = editor->lineList()->slotFor(second)->row()->findChild<QWidget *>(
            QStringLiteral("generationFailureMark"));
        QVERIFY(mark && mark->isVisible());
        QVERIFY2(mark->toolTip().contains(QStringLiteral("Text too long.")), qPrintable(mark->toolTip()));
        QVERIFY(!editor->lineList()->slotFor(first)->row()->findChild<QWidget *>(
            QStringLiteral("generationFailureMark"))->isVisible());

        const auto press = [&typedIn](Qt::Key key) {
            QTest::keyPress(typedIn, key);
            QTest::keyRelease(typedIn, key);
            settle();
        };
        QWidget *keyboardAfter = field;
        if (how == u"Escape, Escape, Return") {
            press(Qt::Key_Escape); // ends the editing
            QVERIFY(!card->hasKeyboard());
            QCOMPARE(store.editingLineId(), std::nullopt);
            keyboardAfter = QApplication::focusWidget();
            QCOMPARE(keyboardAfter, editor->lineList());
            // The list has the keyboard, and its keys stay its own.
            press(Qt::Key_Down);
            QCOMPARE(store.selectedLineIds(), QSet<QUuid>{second});
            press(Qt::Key_Up);
            QCOMPARE(store.selectedLineIds(), QSet<QUuid>{first});
            QVERIFY(!card->hasKeyboard());
            press(Qt::Key_Escape);
            QVERIFY(card->hasKeyboard());
            QVERIFY(editor->model().generateError().has_value());
            press(Qt::Key_Return);
        } else if (how.startsWith(u"F6")) {
            press(Qt::Key_F6);
            QVERIFY(card->hasKeyboard());
            QVERIFY(editor->model().generateError().has_value());
            press(how.endsWith(u"Return") ? Qt::Key_Return : Qt::Key_Escape);
        } else {
            ProjectWindowFixture::answerCard(card, how);
        }
        QTRY_VERIFY(shownAlertCards().isEmpty());
        QTRY_VERIFY(!editor->model().generateError().has_value());
        QCOMPARE(store.line(first)->text(), typed);
        QCOMPARE(QApplication::focusWidget(), keyboardAfter);
        if (keyboardAfter == field) {
            type(nullptr, QStringLiteral("!"));
            QCOMPARE(store.line(first)->text(), typed + u'!');
        }
        QVERIFY(store.line(second)->takes().isEmpty());
        QVERIFY(mark->isVisible());
    }

    // A batch of both lines, both refused: the alert that the first
    // failure showed names both lines and why, in place, and each row says
    // that its line failed. A line generated again without fault loses its
    // mark; the other keeps it.
    void twoFailedLinesAreNamedAndMarked()
    {
        Shell shell;
        test::LoopbackSpeechService speech;
        ProjectWindowController *window = shell.openVoiced(QStringLiteral("Batch"), speech);
        QVERIFY(window);
        ProjectController &store = window->controller();
        auto *editor = window->window()->findChild<ScriptEditorView *>();
        const QUuid first = store.scriptLines().at(0).lineId();
        const QUuid second = store.scriptLines().at(1).lineId();
        const auto mark = [&](const QUuid &line) {
            return editor->lineList()->slotFor(line)->row()->findChild<QWidget *>(
                QStringLiteral("generationFailureMark"));
        };

        QVERIFY(Shell::generateBothHeld(window, speech));
        speech.enqueueReply("POST", rachelSpeechPath, test::ScriptedReply::serverError(QStringLiteral("Text too long.")));
        speech.enqueueReply("POST", rachelSpeechPath,
                            test::ScriptedReply::serverError(QStringLiteral("Voice not found.")));
        speech.stopHolding(rachelSpeechPath);
        QTRY_COMPARE(speech.requestCount(rachelSpeechPath), 2);
        QTRY_VERIFY(!store.isGenerationUnderWay());
        settle();
        AlertCard *card = ProjectWindowFixture::shownCard();
        QVERIFY(card);
        QCOMPARE(card->text(), QStringLiteral("Generation Failed"));
        const QString said = card->informativeText();
        for (const QString &part : {QStringLiteral("2 lines weren't generated."),
                                    QStringLiteral("Line 1 of \u201CScript 1\u201D: \u201CFirst, generated.\u201D"),
                                    QStringLiteral("Line 2 of \u201CScript 1\u201D: \u201CSecond, waiting its turn.\u201D"),
                                    QStringLiteral("Text too long."), QStringLiteral("Voice not found.")})
            QVERIFY2(said.contains(part), qPrintable(said));
        QVERIFY2(said.indexOf(QStringLiteral("Line 1")) < said.indexOf(QStringLiteral("Text too long."))
                     && said.indexOf(QStringLiteral("Text too long.")) < said.indexOf(QStringLiteral("Line 2")),
                 qPrintable(said));
        QVERIFY(mark(first)->isVisible());
        QVERIFY(mark(second)->isVisible());
        QVERIFY(mark(first)->toolTip().contains(QStringLiteral("Text too long.")));
        QVERIFY(mark(second)->toolTip().contains(QStringLiteral("Voice not found.")));
        ProjectWindowFixture::answerCard(card, QStringLiteral("OK"));

        // The first line again, and this time the service answers.
        store.selectLine(first);
        settle();
        QTest::keyClick(window->window(), Qt::Key_G, Qt::ControlModifier);
        QTRY_COMPARE(store.line(first)->takes().size(), 1);
        settle();
        QTRY_VERIFY(!mark(first)->isVisible());
        QVERIFY(mark(second)->isVisible());
        QVERIFY(shownAlertCards().isEmpty());
    }

    // An alert that came by itself is still unanswered when the user
    // quits: the quit asks its questions as ever (the alert is no sheet
    // that would stop it), and the alert goes with its window, answered as
    // closed without a choice.
    void aQuitWithAnUnansweredAlertGoesAhead()
    {
        Shell shell;
        test::LoopbackSpeechService speech;
        ProjectWindowController *window = shell.openVoiced(QStringLiteral("Quitting"), speech);
        QVERIFY(window);
        ProjectController &store = window->controller();
        store.renameTab(store.project().tabs.constFirst().id, QStringLiteral("Scene 1"));
        speech.enqueueReply("POST", rachelSpeechPath,
                            test::ScriptedReply::validationError(QStringLiteral("Text too long.")));
        store.selectLine(store.scriptLines().at(0).lineId());
        settle();
        QTest::keyClick(window->window(), Qt::Key_G, Qt::ControlModifier);
        QPointer<AlertCard> card = ProjectWindowFixture::shownCard();
        QVERIFY(card);

        std::optional<bool> quit;
        shell.app.delegate().requestQuit([&quit](bool reply) { quit = reply; });
        QMessageBox *save = shownAlert();
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save changes to \"Quitting\" before closing?"));
        QVERIFY(card && card->isVisible());
        answer(save, QStringLiteral("Don't Save"));
        QTRY_COMPARE(quit, std::optional<bool>(true));
    }

    // The application's teardown deletes a window that still records (a
    // quit that asked nothing): its row hands the recording to the document
    // as it goes, and the window being destroyed does not follow.
    void aWindowTornDownWhileItRecordsGoesQuietly()
    {
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Teardown"));
        QVERIFY(window);
        QVERIFY(shell.startRecording(window, window->controller().scriptLines().constFirst().lineId(), 1.0));
        QPointer<QMainWindow> shown = window->window();
        delete window;
        QVERIFY(!shown);
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
    }

    void aLineDeletedWhileItRecordsComesBackWithItsRecording_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("the Delete Line command") << false;
        QTest::newRow("the line's own menu") << true;
    }
    // Deleting the line ends its recording first: the deletion's undo
    // brings the line back with it.
    void aLineDeletedWhileItRecordsComesBackWithItsRecording()
    {
        QFETCH(bool, fromMenu);
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Takes"));
        QVERIFY(window);
        ProjectController &store = window->controller();
        const QUuid line = store.scriptLines().constFirst().lineId();
        FakeAudioFileRecorder *recorder = shell.startRecording(window, line, 1.5);
        QVERIFY(recorder);
        const QString recorded = recorder->path();
        store.selectLine(line);
        settle();

        if (fromMenu) {
            auto *editor = window->window()->findChild<ScriptEditorView *>();
            QVERIFY(editor);
            std::unique_ptr<QMenu> menu(editor->lineList()->makeLineContextMenu(line));
            QAction *remove = menu->actions().constLast();
            QCOMPARE(remove->text(), QStringLiteral("Delete line"));
            remove->trigger();
        } else {
            QTest::keyClick(window->window(), Qt::Key_Backspace, Qt::ControlModifier); // Delete Line
        }
        settle();
        QVERIFY(!store.line(line));
        QVERIFY(!shell.recorders.latest()); // the recording has ended
        QTest::keyClick(window->window(), Qt::Key_Z, Qt::ControlModifier); // Undo
        settle();
        const std::optional<ProjectLine> back = store.line(line);
        QVERIFY(back);
        QCOMPARE(back->sourceRecordings().size(), 1);
        QCOMPARE(back->sourceRecordings().constFirst().durationSeconds, 1.5);
        const std::optional<QString> direction = store.directionAudioURL(*back);
        QVERIFY(direction);
        QVERIFY(QFile::exists(*direction));
        QVERIFY(!QFile::exists(recorded));
        QCOMPARE(recordingsIn(window->folderURL()), QStringList{back->sourceRecordings().constFirst().filename});
    }

    // From its first moment a recording is noted beside the project's
    // recovery files, naming its line and file, so that a crash does not
    // lose it; once it is its line's, the note goes as soon as the recovery
    // snapshot written at once holds it.
    void aRecordingIsNotedWhileItIsUnderWay()
    {
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Noted"));
        QVERIFY(window);
        const QString hidden = ProjectStore::hiddenFolder(window->folderURL());
        const auto notes = [&hidden] {
            QList<AudioUnderWayNote> found;
            for (const QString &name : test::folderEntries(hidden)) {
                if (!name.startsWith(QStringLiteral("audio-under-way-")))
                    continue;
                QFile file(hidden + u'/' + name);
                if (file.open(QIODevice::ReadOnly))
                    if (auto note = AudioUnderWay::decode(file.readAll(), StandardLocations::cachesFolder()))
                        found.append(*note);
            }
            return found;
        };
        const QUuid line = window->controller().scriptLines().constFirst().lineId();
        FakeAudioFileRecorder *recorder = shell.startRecording(window, line, 1.5);
        QVERIFY(recorder);
        const QList<AudioUnderWayNote> noted = notes();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(noted.constFirst().kind, AudioUnderWayNote::Kind::Recording);
        QCOMPARE(noted.constFirst().lineId, line);
        QCOMPARE(noted.constFirst().file, FileSystem::standardizedPath(recorder->path()));
        QVERIFY(RecoveryManager::isRecordOfLiveProcess(noted.constFirst().owner));

        pressAndRelease(Shell::recordButton(window, line)); // stop
        const QList<SourceRecording> recordings = window->controller().line(line)->sourceRecordings();
        QCOMPARE(recordings.size(), 1);
        QTRY_VERIFY(notes().isEmpty());
        const auto snapshot = ProjectStore::loadProject(window->folderURL(), hidden + QStringLiteral("/recovery.snapshot"));
        QVERIFY(snapshot);
        const auto snapshotLine = std::find_if(snapshot->project.lines.cbegin(), snapshot->project.lines.cend(),
                                               [&line](const ProjectLine &held) { return held.lineId() == line; });
        QVERIFY(snapshotLine != snapshot->project.lines.cend());
        QCOMPARE(snapshotLine->sourceRecordings().size(), 1);
        QCOMPARE(snapshotLine->sourceRecordings().constFirst().filename, recordings.constFirst().filename);
    }

    void aRecordingTheDiskCutsShortIsOffered_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept") << "Keep Recording" << true;
        QTest::newRow("discarded") << "Discard" << false;
        QTest::newRow("Escape keeps it") << "Escape" << true;
        QTest::newRow("the close button keeps it") << "close" << true;
    }
    // The disk fills up part way: what was recorded until then is kept and
    // the user is told, and it becomes the line's direction audio if they
    // choose.
    void aRecordingTheDiskCutsShortIsOffered()
    {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Full"));
        QVERIFY(window);
        ProjectController &store = window->controller();
        const QUuid line = store.scriptLines().constFirst().lineId();
        FakeAudioFileRecorder *recorder = shell.startRecording(window, line, 2.9);
        QVERIFY(recorder);
        const QString recorded = recorder->path();
        recorder->failEncoding(QStringLiteral("No space left on device"), ENOSPC);

        AlertCard *box = ProjectWindowFixture::shownCard();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Recording Stopped"));
        QVERIFY2(box->informativeText().startsWith(
                     QStringLiteral("The disk that holds Quillora's caches folder, %1, is full.")
                         .arg(QFileInfo(recorded).absolutePath())),
                 qPrintable(box->informativeText()));
        QVERIFY(box->informativeText().contains(QStringLiteral("2.9 seconds")));
        QVERIFY(!box->informativeText().contains(QFileInfo(recorded).fileName()));
        QVERIFY(QFile::exists(recorded));
        QVERIFY(store.line(line)->sourceRecordings().isEmpty());
        ProjectWindowFixture::answerCard(box, how);
        settle();

        const ProjectLine after = *store.line(line);
        if (!kept) {
            QVERIFY(after.sourceRecordings().isEmpty());
            QVERIFY(!QFile::exists(recorded));
            QVERIFY(!store.hasUnsavedChanges());
            return;
        }
        QCOMPARE(after.sourceRecordings().size(), 1);
        QCOMPARE(after.sourceRecordings().constFirst().durationSeconds, 2.9);
        const std::optional<QString> direction = store.directionAudioURL(after);
        QVERIFY(direction && QFile::exists(*direction));
        QCOMPARE(QFileInfo(*direction).size(), 44 + qint64(2.9 * 44100) * 2); // what was recorded, whole
        QCOMPARE(store.undoManager().undoActionName(), QStringLiteral("Record Direction"));
        // The row tells the length the question told, not less: 2.9 seconds
        // read as three, never two.
        QWidget *row = Shell::recordButton(window, line)->parentWidget();
        while (row && !qobject_cast<ScriptLineView *>(row))
            row = row->parentWidget();
        QVERIFY(row);
        QStringList shown;
        QTRY_VERIFY2((shown = shownTexts(row)).contains(QStringLiteral("0:03")), qPrintable(shown.join(u'|')));
        QVERIFY(!shown.contains(QStringLiteral("0:02")));
    }

    // A quit while the question is up keeps the recording (then asks to
    // save it, and the user cancels), and the late answer changes nothing.
    void aCutShortRecordingWaitingForAnAnswerIsKeptByAQuit()
    {
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Quitting"));
        QVERIFY(window);
        const QString folder = window->folderURL();
        ProjectController &store = window->controller();
        const QUuid line = store.scriptLines().constFirst().lineId();
        FakeAudioFileRecorder *recorder = shell.startRecording(window, line, 2.0);
        QVERIFY(recorder);
        recorder->failEncoding(QStringLiteral("No space left on device"), ENOSPC);
        AlertCard *box = ProjectWindowFixture::shownCard();
        QVERIFY(box);
        QCOMPARE(store.interruptedRecordings().size(), 1);

        std::optional<bool> quit;
        shell.app.delegate().requestQuit([&quit](bool reply) { quit = reply; });
        QMessageBox *save = shownAlert();
        QVERIFY(save);
        QVERIFY(store.interruptedRecordings().isEmpty());
        QCOMPARE(store.line(line)->sourceRecordings().size(), 1);
        QVERIFY(store.hasUnsavedChanges());
        answer(save, QStringLiteral("Cancel"));
        QTRY_COMPARE(quit, std::optional<bool>(false));
        ProjectWindowFixture::answerCard(box, QStringLiteral("Discard"));
        QCOMPARE(store.line(line)->sourceRecordings().size(), 1);
        QVERIFY(store.save());
        QCOMPARE(recordingsIn(folder).size(), 1);
    }

    // Generated audio kept because the project's disk is full is an unsaved
    // change: Ctrl+S says it could not be stored and leaves the window
    // unsaved, and closing the window asks.
    void generatedAudioWithoutRoomIsAnUnsavedChange()
    {
        Shell shell;
        ProjectWindowController *window = shell.openDirected(QStringLiteral("Paid"));
        QVERIFY(window);
        ProjectController &store = window->controller();
        const QUuid line = store.scriptLines().constFirst().lineId();
        store.assignVoice(line, QStringLiteral("voice-1"), QStringLiteral("Ann"), QStringLiteral("Narrator"), Qt::red);
        QVERIFY(store.save());
        FaultInjectingFileOperations disk;
        store.setFileOperations(disk);
        disk.failAlways(FaultInjectingFileOperations::Operation::RenameWithoutReplacing, EXDEV);
        disk.failCreatingInside(QFile::encodeName(ProjectStore::generatedAudioFolder(window->folderURL())), ENOSPC);
        const QString download = StandardLocations::cachesFolder() + QStringLiteral("/tts_%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(test::writeFileBytes(download, QByteArrayLiteral("RIFF take audio")));
        QVERIFY(!store.addGeneratedTake(line, download, std::nullopt));
        AlertCard *told = ProjectWindowFixture::shownCard();
        QVERIFY(told);
        QCOMPARE(told->text(), QStringLiteral("Generated Audio Not Stored"));
        const QString full = QStringLiteral("The disk that holds the project, %1, is full.").arg(window->folderURL());
        QVERIFY2(told->informativeText().startsWith(QStringLiteral("Couldn't store the generated audio in the project. ")
                                                    + full),
                 qPrintable(told->informativeText()));
        ProjectWindowFixture::answerCard(told, QStringLiteral("OK"));
        QVERIFY(store.hasUnsavedChanges());
        QVERIFY(window->window()->isWindowModified());

        ProjectWindowFixture::activate(window->window());
        QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
        QMessageBox *saveFailure = shownAlert();
        QVERIFY(saveFailure);
        QCOMPARE(saveFailure->text(), QStringLiteral("The project was saved without audio that couldn't be stored in it yet."));
        QVERIFY(saveFailure->informativeText().contains(full));
        answer(saveFailure, QStringLiteral("OK"));
        QVERIFY(store.hasUnsavedChanges());
        QVERIFY(window->window()->isWindowModified());

        window->window()->close();
        QMessageBox *question = shownAlert();
        QVERIFY(question);
        QCOMPARE(question->text(), QStringLiteral("Save changes to \"Paid\" before closing?"));
        // With room again, Save stores the take and the window closes.
        disk.stopFailing();
        answer(question, QStringLiteral("Save"));
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        QVERIFY(!QFile::exists(download));
    }

    void recoveredAudioNotSavedStaysWhereNoNoteCanBeKept_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the window closes") << "close";
        QTest::newRow("the application quits") << "quit";
    }
    // A take a killed Quillora left is added to its line; the disk then has
    // no room for any note, and the user closes (quits) with "Don't Save".
    // The unsaved changes hold the only record of the take: their recovery
    // snapshot stays, and the next opening offers them with it.
    void recoveredAudioNotSavedStaysWhereNoNoteCanBeKept()
    {
        QFETCH(QString, ending);
        Shell shell;
        Project made(QStringLiteral("Kept"));
        made.voices = {ProjectVoice{QUuid::createUuid(), rachel, QStringLiteral("Rachel"), QStringLiteral("Narrator"),
                                    QStringLiteral("#E63D3D")}};
        made.lines = {ProjectLine(0)};
        made.lines[0].setText(QStringLiteral("Billed once."));
        made.lines[0].setVoiceId(made.voices.constFirst().id);
        made.tabs = {ProjectTab{QUuid::createUuid(), QStringLiteral("Script 1"), {made.lines[0].lineId()}}};
        made.activeTabId = made.tabs.constFirst().id;
        const auto stored = ProjectStore::createProject(shell.fixture.folder.filePath(QStringLiteral("Kept")),
                                                        QStringLiteral("Kept"), made);
        QVERIFY(stored);
        const QString folder = stored->folder;
        const QUuid line = made.lines[0].lineId();
        // What the killed process stored and noted.
        const QString take = QStringLiteral("Billed once - take 1 - 0a1b.wav");
        QVERIFY(QDir().mkpath(ProjectStore::generatedAudioFolder(folder)));
        QVERIFY(test::writeFileBytes(ProjectStore::generatedAudioFolder(folder) + u'/' + take,
                                     QByteArrayLiteral("RIFF billed take")));
        AudioUnderWayNote note;
        note.kind = AudioUnderWayNote::Kind::Generated;
        note.lineId = line;
        note.projectId = made.projectId;
        note.storedName = take;
        note.voiceId = made.voices.constFirst().id;
        note.characterCount = 12;
        note.owner = RecoveryManager::lockRecord(::getpid()).replace("started ", "started 1"); // ended
        QVERIFY(AudioUnderWay::write(folder, note));

        std::optional<bool> opened;
        ProjectWindowController::openProject(folder, [&opened](bool result) { opened = result; });
        AlertCard *offered = ProjectWindowFixture::shownCard();
        QVERIFY(offered);
        QCOMPARE(offered->text(), QStringLiteral("Recover Unstored Audio?"));
        ProjectWindowFixture::answerCard(offered, QStringLiteral("Add to Project"));
        QVERIFY(opened.value_or(false));
        ProjectWindowController *window = ProjectWindowFixture::openController(folder);
        QVERIFY(window);
        QCOMPARE(window->controller().line(line)->takes().size(), 1);
        const QString snapshot = ProjectStore::hiddenFolder(folder) + QStringLiteral("/recovery.snapshot");
        QTRY_VERIFY(QFile::exists(snapshot));

        FaultInjectingFileOperations noRoom;
        noRoom.failAlways(FaultInjectingFileOperations::Operation::CreateExclusive, ENOSPC);
        window->controller().setFileOperations(noRoom);
        std::optional<bool> quit;
        if (ending == u"close") {
            ProjectWindowFixture::activate(window->window());
            QTest::keyClick(window->window(), Qt::Key_W, Qt::ControlModifier);
        } else {
            shell.app.delegate().requestQuit([&quit](bool reply) { quit = reply; });
        }
        QMessageBox *save = shownAlert();
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save changes to \"Kept\" before closing?"));
        answer(save, QStringLiteral("Don't Save"));
        if (ending == u"quit")
            QTRY_COMPARE(quit, std::optional<bool>(true));
        // As the process ends.
        ProjectWindowFixture::closeEverything();
        QTRY_VERIFY(ProjectWindowController::openControllers().isEmpty());
        QVERIFY(QFile::exists(snapshot));

        opened.reset();
        ProjectWindowController::openProject(folder, [&opened](bool result) { opened = result; });
        QMessageBox *again = shownAlert();
        QVERIFY(again);
        QCOMPARE(again->text(), QStringLiteral("Recover Unsaved Changes?"));
        QVERIFY2(again->informativeText().startsWith(QStringLiteral(
                     "When \u201CKept\u201D was last closed without saving, Quillora kept its unsaved changes")),
                 qPrintable(again->informativeText()));
        QVERIFY2(again->informativeText().contains(
                     QStringLiteral("The unsaved changes hold audio that the saved project doesn't (1 generated take).")),
                 qPrintable(again->informativeText()));
        answer(again, QStringLiteral("Recover"));
        QTRY_VERIFY(opened.value_or(false));
        window = ProjectWindowFixture::openController(folder);
        QVERIFY(window);
        const QList<Take> takes = window->controller().line(line)->takes();
        QCOMPARE(takes.size(), 1);
        QCOMPARE(takes.constFirst().filename, take);
    }
};

QTEST_MAIN(TestWorkUnderWay)
#include "tst_WorkUnderWay.moc"
