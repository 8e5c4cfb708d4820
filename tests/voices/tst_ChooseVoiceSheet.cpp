/*
 * Drives the voice chooser dialog end to end through real widgets. Each test opens a
 * ChooseVoiceSheet over a fresh ChooserFixture model, answers the fixture's catalogue, then clicks
 * rows, presses keys and reads results back from the list model, the footer, the scope tabs and
 * the credits line. Alerts and dialogs go to a ScriptedDialogPresenter installed in init, so tests
 * can inspect and answer them. The last two tests build the chooser with ChooseVoiceSheet::present
 * over a real service client talking to a loopback server, and follow the credits as the
 * connection changes.
 */
#include "ChooserFixture.h"
#include "document/ControllerFixture.h"
#include "service/ServiceTestFixture.h"

#include "document/ProjectController.h"
#include "service/ElevenLabsService.h"
#include "ui/testing/ScriptedDialogPresenter.h"
#include "voices/ChooseVoiceSheet.h"
#include "voices/ChooserControls.h"
#include "voices/VoiceListModel.h"
#include "voices/VoiceListView.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

using Entry = VoiceCatalogEntry;
using SortKey = ChooseVoiceModel::SortKey;

namespace {

// Many voices, named "Voice 0000" on, for the list's behaviour at scale.
QList<Entry> manyVoices(int count)
{
    QList<Entry> voices;
    // Each field cycles with the index: gender over 2 values, language over 7, use case over 3 and
    // quality over 2. The name is padded to four digits, so index 7 becomes "Voice 0007" and name
    // order matches index order up to 9999.
    for (int index = 0; index < count; ++index)
        voices.append(chooserEntry(QStringLiteral("many-%1").arg(index), QStringLiteral("Voice %1").arg(index, 4, 10, QChar('0')),
                                   QStringLiteral("Description %1").arg(index), Entry::Gender(index % 2), "30s",
                                   Entry::LanguageCode(index % 7), Entry::UseCase(index % 3),
                                   Entry::Quality(index % 2)));
    return voices;
}

} // namespace

// Fields are rebuilt in init and released in cleanup, so no sheet, fixture or presenter carries
// over from one test to the next.
class TestChooseVoiceSheet : public QObject {
    Q_OBJECT

    std::unique_ptr<ChooserFixture> fixture;
    // Kept so tests can read pendingAlerts and pendingDialogs and answer them.
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ChooseVoiceSheet> sheet;
    // Filled by the default commit handler in openSheet; tests count it to see whether a key or
    // click committed.
    QList<Entry> committed;
    // Bumped by the cancel handler, which only counts and never hides the sheet.
    int cancels = 0;

    // A sheet shown over a loaded catalogue, its list laid out.
    ChooseVoiceSheet &openSheet(const QList<Entry> &voices = chooserCatalogue(),
                                ChooseVoiceSheet::CommitHandler onCommit = {})
    {
        // Tests that pass their own handler, such as one that writes to a ProjectController,
        // bypass the committed list.
        if (!onCommit)
            onCommit = [this](const Entry &entry) { committed.append(entry); };
        // Each call builds a new model from the fixture and replaces any earlier sheet.
        sheet = std::make_unique<ChooseVoiceSheet>(fixture->makeModel(), std::move(onCommit), [this] { ++cancels; });
        sheet->show();
        // The catalogue is answered only after show, because showing the sheet is what queues the
        // catalogue request, as closingStopsPreviewsAndOpeningLoadsAgain checks.
        fixture->catalog->answer(voices);
        settle();
        return *sheet;
    }

    // Lets the list take in what changed (it follows once per turn).
    void settle()
    {
        processPendingEvents();
        // Forcing the item layout keeps partCentre and rowRect in step with the model right away,
        // so clicks can land on the right pixels.
        sheet->voiceList()->doItemsLayout();
    }

    VoiceListView &list() { return *sheet->voiceList(); }

    void click(const QString &voiceID, VoiceRowPart part)
    {
        // A null point means the voice has no row in the current list.
        const QPoint point = list().partCentre(voiceID, part);
        QVERIFY2(!point.isNull(), qPrintable(voiceID + " is not listed"));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, point);
        settle();
    }

    template <typename T>
    T *find(const char *name)
    {
        // qFatal stops the whole run, because QVERIFY expands to a plain return, which will not
        // compile in a function that returns a pointer.
        T *found = sheet->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }

    QStringList listedIDs()
    {
        QStringList out;
        const VoiceListModel &model = list().listModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            const VoiceListItem &item = model.item(row);
            // Player strips are prefixed "player:", so an ID list also shows where a strip sits
            // among the voice rows.
            out << (item.kind == VoiceListItem::Kind::Player ? QStringLiteral("player:") + item.voice.id
                                                              : item.voice.id);
        }
        return out;
    }

    void press(int key, Qt::KeyboardModifiers modifiers = {}, QWidget *target = nullptr)
    {
        // The default target is the sheet itself; tests pass the search field or the list to check
        // which widget hands which key on.
        QTest::keyClick(target ? target : sheet.get(), Qt::Key(key), modifiers);
        settle();
    }

private slots:
    void initTestCase()
    {
        // A fixed English (US) locale keeps the formatted texts, such as "44.1 kHz", the same on
        // every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The credits line shows this version, so "Quillora 0.1.0" appears in the expected texts.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    }

    void init()
    {
        fixture = std::make_unique<ChooserFixture>();
        presenter = ScriptedDialogPresenter::installShared();
        committed.clear();
        cancels = 0;
    }

    void cleanup()
    {
        // The sheet goes first and its queued events are handled while the fixture and the
        // presenter still exist. The shared presenter is then unset before its last owner here
        // lets it go.
        sheet.reset();
        processPendingEvents();
        DialogPresenter::setShared(nullptr);
        presenter.reset();
        fixture.reset();
    }

    void theSheetHasItsFixedSizeAndListsTheVoicesByName()
    {
        openSheet();
        // The five fixture voices are listed by name ascending. Two of them are favourites, and
        // "Use voice" stays disabled until something is selected.
        QCOMPARE(sheet->size(), QSize(920, 674));
        QCOMPARE(listedIDs(), (QStringList{"v-aria", "v-bram", "v-cleo", "v-nova", "v-zed"}));
        QCOMPARE(find<ScopeSegment>("scopeAll")->text(), QStringLiteral("All 5"));
        QVERIFY(find<ScopeSegment>("scopeAll")->isChecked());
        QCOMPARE(find<ScopeSegment>("scopeFavorites")->text(), QStringLiteral("Favorites 2"));
        QVERIFY(!find<FooterButton>("useVoiceButton")->isEnabled());
        QCOMPARE(find<FooterButton>("useVoiceButton")->text(), QStringLiteral("Use voice"));
        QCOMPARE(find<ChooserText>("chooseVoiceCreditsVersion")->text(),
                 QStringLiteral("Quillora 0.1.0 \u00B7 API not connected"));
        // The rows stand under their titles: the grid follows the list's width.
        const QRect row = list().rowRect(QStringLiteral("v-aria"));
        // The header titles and the rows are laid out from the same chooserColumns grid at the
        // row's width, so the Language title starts exactly where the Language column does.
        QCOMPARE(sheet->columnHeader()->titleRect(SortKey::Language).left(),
                 int(column(chooserColumns(row.width()), ChooserColumnIndex::Language).x));
    }

    void choosingAVoiceCommitsItToALine()
    {
        ProjectController controller(projectWithTabs({{"Hello there."}}));
        const QUuid line = controller.project().lines.first().lineId();
        // This handler routes the commit into a real project, so the test can check the voice
        // assignment, the undo entry and the recents together.
        openSheet(chooserCatalogue(), [&controller, line](const Entry &chosen) {
            controller.assignVoice(line, chosen.id, chosen.name, chosen.name, controller.nextVoiceColor());
        });
        // A row click both selects the voice and sets the focus mark, and the footer button then
        // names the voice.
        click(QStringLiteral("v-bram"), VoiceRowPart::Row);
        QCOMPARE(sheet->vm().selectedID(), std::optional<QString>("v-bram"));
        QCOMPARE(sheet->state().focusedRowID(), std::optional<QString>("v-bram"));
        auto *useVoice = find<FooterButton>("useVoiceButton");
        QVERIFY(useVoice->isEnabled());
        QCOMPARE(useVoice->text(), QStringLiteral("Use Bram"));

        // Committing also pushes the voice onto the fixture's recents, checked below.
        QTest::mouseClick(useVoice, Qt::LeftButton);
        const std::optional<ProjectVoice> voice = controller.voice(*controller.line(line));
        QVERIFY(voice);
        QCOMPARE(voice->elevenLabsVoiceId, QStringLiteral("v-bram"));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Change Voice"));
        QCOMPARE(fixture->recents->recentIDs(), QStringList{"v-bram"});
    }

    void keysSelectPreviewCommitAndCancel()
    {
        openSheet();
        // Typing goes to the search field; the arrows reach the sheet.
        QLineEdit *field = sheet->searchBox()->field();
        field->setFocus();
        // Down pressed while the search field has focus still moves the selection, starting from
        // the first listed voice.
        press(Qt::Key_Down, {}, field);
        QCOMPARE(sheet->vm().selectedID(), std::optional<QString>("v-aria"));
        press(Qt::Key_Down, {}, field);
        QCOMPARE(sheet->vm().selectedID(), std::optional<QString>("v-bram"));

        // Space previews the marked row once the list has the focus.
        click(QStringLiteral("v-zed"), VoiceRowPart::Row);
        QVERIFY(list().hasFocus());
        // Space previews the focused row, Zed, which the click just marked. The earlier Bram
        // selection from the arrows does not decide it.
        press(Qt::Key_Space, {}, &list());
        QCOMPARE(sheet->vm().loadingPreviewID(), std::optional<QString>("v-zed"));
        QCOMPARE(fixture->preview->requests.size(), 1);
        // A second Space on the same row cancels the loading preview.
        press(Qt::Key_Space, {}, &list());
        QCOMPARE(sheet->vm().loadingPreviewID(), std::nullopt);

        // Return alone is the default button; Ctrl+Return commits as well.
        press(Qt::Key_Return, {}, field);
        QCOMPARE(committed.size(), 1);
        // Shift alongside Control still commits from the list.
        press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, &list());
        QCOMPARE(committed.size(), 2);
        QCOMPARE(committed.last().id, QStringLiteral("v-zed"));
        QCOMPARE(cancels, 0);
        // Escape only calls the cancel handler; this handler does not hide the sheet, so it stays
        // visible.
        press(Qt::Key_Escape, {}, field);
        QCOMPARE(cancels, 1);
        QVERIFY(sheet->isVisible()); // the opener closes it
        sheet->reject();             // the window's own close asks the opener too
        QCOMPARE(cancels, 2);
    }

    // Search text filters the rows. The clear button shows only while the field holds text.
    void searchFiltersAndSortsTheList()
    {
        openSheet();
        QLineEdit *field = sheet->searchBox()->field();
        SymbolButton *clear = sheet->searchBox()->clearButton();
        QVERIFY(clear->isHidden());
        QTest::keyClicks(field, QStringLiteral("ra"));
        settle();
        QCOMPARE(sheet->vm().search(), QStringLiteral("ra"));
        QCOMPARE(listedIDs(), (QStringList{"v-aria", "v-bram", "v-cleo", "v-zed"}));
        QVERIFY(!clear->isHidden());

        // Name is already the ascending sort key, so clicking its title reverses the order to Zed
        // first.
        QTest::mouseClick(sheet->columnHeader(), Qt::LeftButton, {},
                          sheet->columnHeader()->titleRect(SortKey::Name).center());
        settle();
        QCOMPARE(listedIDs(), (QStringList{"v-zed", "v-cleo", "v-bram", "v-aria"}));
        // The empty rest of a column takes no click.
        const QRect quality = sheet->columnHeader()->titleRect(SortKey::Quality);
        // The click lands 20 px right of the Quality title, past its end, and the sort stays on
        // Name.
        QTest::mouseClick(sheet->columnHeader(), Qt::LeftButton, {}, quality.topRight() + QPoint(20, 2));
        QCOMPARE(sheet->vm().sortKey(), SortKey::Name);

        // Clearing the search brings back all five voices.
        QTest::mouseClick(clear, Qt::LeftButton);
        settle();
        QCOMPARE(field->text(), QString());
        QVERIFY(clear->isHidden());
        QCOMPARE(listedIDs().size(), 5);
    }

    void rowButtonsStarSelectAndPreview()
    {
        openSheet();
        // The star toggles a favourite and bumps the Favorites tab from 2 to 3, but it does not
        // select the row.
        click(QStringLiteral("v-zed"), VoiceRowPart::Star);
        QVERIFY(fixture->favorites->favoriteIDs().contains(QStringLiteral("v-zed")));
        QCOMPARE(find<ScopeSegment>("scopeFavorites")->text(), QStringLiteral("Favorites 3"));
        QCOMPARE(sheet->vm().selectedID(), std::nullopt); // a button is not a row click

        // The selection box toggles the selection, and a second click clears both the selection
        // and the focus mark.
        click(QStringLiteral("v-nova"), VoiceRowPart::SelectionBox);
        QCOMPARE(sheet->vm().selectedID(), std::optional<QString>("v-nova"));
        click(QStringLiteral("v-nova"), VoiceRowPart::SelectionBox);
        QCOMPARE(sheet->vm().selectedID(), std::nullopt);
        QCOMPARE(sheet->state().focusedRowID(), std::nullopt);

        // A preview plays with its strip under the row, and a failure marks
        // the row until it is tried again.
        click(QStringLiteral("v-bram"), VoiceRowPart::Preview);
        // Until the preview's sound arrives, the voice only counts as loading and no player strip
        // is listed.
        QCOMPARE(sheet->vm().loadingPreviewID(), std::optional<QString>("v-bram"));
        // Once sound arrives at 44100 Hz, a player strip row is inserted right after Bram. Its
        // display text shows the rate as kHz, the channel count and the voice name.
        fixture->preview->sound(QStringLiteral("v-bram"), 44100);
        settle();
        QCOMPARE(listedIDs(), (QStringList{"v-aria", "v-bram", "player:v-bram", "v-cleo", "v-nova", "v-zed"}));
        const VoiceListModel &model = list().listModel();
        QCOMPARE(model.data(model.index(2), Qt::DisplayRole).toString(),
                 QStringLiteral("Preview \u00B7 44.1 kHz mono \u00B7 Bram"));
        // When playback finishes on its own, the strip is removed and the list is back to five
        // rows.
        fixture->preview->finishNaturally(QStringLiteral("v-bram"));
        settle();
        QCOMPARE(listedIDs().size(), 5);

        click(QStringLiteral("v-cleo"), VoiceRowPart::Preview);
        // A failed preview sets hasError on the row; trying the preview again clears the error and
        // starts loading.
        fixture->preview->fail(QStringLiteral("v-cleo"), QStringLiteral("quota exceeded"));
        settle();
        QVERIFY(model.rowState(model.rowOfVoice(QStringLiteral("v-cleo"))).hasError);
        click(QStringLiteral("v-cleo"), VoiceRowPart::Preview);
        QVERIFY(!model.rowState(model.rowOfVoice(QStringLiteral("v-cleo"))).hasError);
        QCOMPARE(sheet->vm().loadingPreviewID(), std::optional<QString>("v-cleo"));
    }

    void filterMenusAndClearLinks()
    {
        openSheet();
        auto *gender = find<FilterMenuButton>("genderFilterMenu");
        const QList<QAction *> actions = gender->menu()->actions();
        // Four actions: "Any", a separator, then Female at index 2 and Male at index 3.
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Any"));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(3)->text(), QStringLiteral("Male"));
        actions.at(3)->trigger();
        settle();
        // Only the male voices, Bram and Zed, pass the Male filter.
        QCOMPARE(listedIDs(), (QStringList{"v-bram", "v-zed"}));
        auto *clearFilters = find<ClearActionLink>("clearFiltersLink");
        QVERIFY(clearFilters->isVisibleTo(sheet.get()));
        // The clear-recent link is hidden in the All scope even while the filter link shows.
        QVERIFY(!find<QWidget>("clearRecentLink")->isVisibleTo(sheet.get()));

        sheet->vm().setSearch(QStringLiteral("z"));
        sheet->vm().setSelectedID(QStringLiteral("v-zed"));
        // Clearing filters resets only the menu filters; the search text and the selection set
        // just before survive.
        QTest::mouseClick(clearFilters, Qt::LeftButton);
        settle();
        QVERIFY(!sheet->vm().hasActiveFilters());
        QCOMPARE(sheet->vm().search(), QStringLiteral("z"));
        QCOMPARE(sheet->vm().selectedID(), std::optional<QString>("v-zed"));
        QVERIFY(!clearFilters->isVisibleTo(sheet.get()));
    }

    void clearingRecentsAsksFirst()
    {
        fixture->recents->push(QStringLiteral("v-aria"));
        fixture->favorites->toggle(QStringLiteral("v-nova"));
        openSheet();
        // The Recent tab lists only Aria, the one recent voice pushed before opening.
        QTest::mouseClick(find<ScopeSegment>("scopeRecent"), Qt::LeftButton);
        settle();
        QCOMPARE(sheet->vm().scope(), Entry::Scope::Recent);
        QCOMPARE(listedIDs(), QStringList{"v-aria"});
        auto *clearRecent = find<ClearActionLink>("clearRecentLink");
        QVERIFY(clearRecent->isVisibleTo(sheet.get()));

        QTest::mouseClick(clearRecent, Qt::LeftButton);
        // Clicking the link raises a confirmation alert instead of clearing at once. Button 0 is
        // Cancel and button 1 is Clear.
        QCOMPARE(presenter->pendingAlerts().size(), size_t(1));
        const AlertRequest &asked = presenter->pendingAlerts().front().request;
        QCOMPARE(asked.text, QStringLiteral("Clear recent voices?"));
        QCOMPARE(asked.informativeText, QStringLiteral("This won't affect your favorites."));
        QCOMPARE(asked.buttons.at(0).title, QStringLiteral("Cancel"));
        QCOMPARE(asked.buttons.at(1).title, QStringLiteral("Clear"));
        // Answering Cancel leaves the recents as they were.
        presenter->answerAlert(0);
        settle();
        QCOMPARE(fixture->recents->recentIDs(), QStringList{"v-aria"});

        QTest::mouseClick(clearRecent, Qt::LeftButton);
        // Answering Clear empties the recents and therefore the Recent list. It zeroes the tab
        // count and hides the link, while the favourites stay as they were.
        presenter->answerAlert(1);
        settle();
        QVERIFY(fixture->recents->recentIDs().isEmpty());
        QVERIFY(listedIDs().isEmpty());
        QCOMPARE(find<ScopeSegment>("scopeRecent")->text(), QStringLiteral("Recent 0"));
        QVERIFY(!clearRecent->isVisibleTo(sheet.get()));
        QCOMPARE(fixture->favorites->favoriteIDs(), QSet<QString>{"v-nova"});
        QCOMPARE(sheet->vm().favoriteCount(), 2);
    }

    void closingStopsPreviewsAndOpeningLoadsAgain()
    {
        openSheet();
        click(QStringLiteral("v-aria"), VoiceRowPart::Preview);
        fixture->preview->sound(QStringLiteral("v-aria"));
        fixture->preview->log.clear();
        // Hiding the sheet stops the playing preview and then clears the preview cache, in that
        // order, and leaves no voice playing.
        sheet->hide();
        QCOMPARE(fixture->preview->log, (QStringList{"stop", "clearCache"}));
        QCOMPARE(sheet->vm().playingID(), std::nullopt);
        // Showing the sheet again queues a new catalogue request.
        sheet->show();
        QCOMPARE(fixture->catalog->pending.size(), size_t(1));
    }

    void thousandsOfVoicesMakeNoWidgetPerVoice()
    {
        openSheet(manyVoices(5000));
        QCOMPARE(list().listModel().rowCount(), 5000);
        // Fewer than 100 child widgets for 5000 rows: rows are painted by the list view, not built
        // as widgets.
        QVERIFY(sheet->findChildren<QWidget *>().size() < 100);
        // A change that keeps the listed voices keeps the place in the list.
        QScrollBar *bar = list().verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int place = bar->value();
        // Starring a voice in the All scope keeps the same voices listed, so the scroll position
        // must not move.
        sheet->vm().toggleFavorite(QStringLiteral("many-2500"));
        settle();
        QCOMPARE(bar->value(), place);
        QCOMPARE(find<ScopeSegment>("scopeFavorites")->text(), QStringLiteral("Favorites 1"));
    }

    void presentBuildsTheChooserOverTheWindowsClient()
    {
        ServiceTestFixture serviceFixture;
        std::unique_ptr<ElevenLabsService> client = serviceFixture.makeService();
        ElevenLabsService &service = *client;
        QWidget window;
        QList<Entry> applied;
        // present hands the new sheet to the shared presenter as a pending dialog and returns a
        // guarded pointer to it.
        QPointer<ChooseVoiceSheet> shown =
            ChooseVoiceSheet::present(&window, service, fixture->preview,
                                      [&applied](const Entry &entry) { applied.append(entry); });
        QVERIFY(shown);
        QCOMPARE(presenter->pendingDialogs().size(), size_t(1));
        QCOMPARE(presenter->pendingDialogs().front().dialog.data(), shown.data());
        shown->show();
        processPendingEvents();
        // Not connected: no voices, and the credits say so, with the
        // application's own version.
        QCOMPARE(shown->vm().voices().size(), 0);
        auto *credits = shown->findChild<ChooserText *>(QStringLiteral("chooseVoiceCreditsVersion"));
        QCOMPARE(credits->text(), QStringLiteral("Quillora 0.1.0 \u00B7 API not connected"));
        // The account connects while the sheet is open: the note follows.
        service.setApiKey(validKey);
        // Holding the /v1/user reply keeps the connection in progress, so the "connecting" credits
        // can be seen. stopHolding then lets the reply through.
        serviceFixture.server.setHolding(QStringLiteral("/v1/user"), true);
        service.connect(true);
        processPendingEvents();
        QCOMPARE(credits->text(), QStringLiteral("Quillora 0.1.0 \u00B7 API connecting\u2026"));
        serviceFixture.server.stopHolding(QStringLiteral("/v1/user"));
        QUILLORA_WAIT_FOR(service.isAuthenticated() && !service.isLoading());
        processPendingEvents();
        QCOMPARE(credits->text(), QStringLiteral("Quillora 0.1.0 \u00B7 API connected"));
        // Cancelling closes the sheet; nothing is applied.
        QTest::mouseClick(shown->findChild<QWidget *>(QStringLiteral("chooseVoiceCancelButton")), Qt::LeftButton);
        QVERIFY(!shown->isVisible());
        QCOMPARE(shown->result(), int(QDialog::Rejected));
        QVERIFY(applied.isEmpty());
        // The sheet is deleted here so it goes before the window and service that are local to
        // this test.
        delete shown.data();
    }

    // Opened while the service is away: the empty list says why, the
    // credits say the client keeps trying, and the voices show as they come.
    // A request that later finds no service takes "connected" back until
    // the service answers again; the voices stay listed meanwhile.
    void anOpenChooserFollowsTheServiceAsItGoesAndComes()
    {
        ServiceTestFixture serviceFixture;
        serviceFixture.storeKey(validKey.toUtf8());
        // No answer to any connection while the service is down.
        bool down = true;
        LoopbackSpeechService &server = serviceFixture.server;
        // While down is true, each account read is dropped without an answer, so the client cannot
        // connect.
        server.setRoute("GET", QStringLiteral("/v1/user"), [&down, &server](const RecordedRequest &) {
            return down ? ScriptedReply::dropped() : ScriptedReply::json(200, server.user());
        });
        std::unique_ptr<ElevenLabsService> client = serviceFixture.makeService(true);
        // makeService(true) starts a connection at once; it fails, and the wait ends once the
        // client has a retry scheduled and is no longer loading.
        QUILLORA_WAIT_FOR(client->isReconnectScheduled() && !client->isLoading());
        QWidget window;
        QPointer<ChooseVoiceSheet> shown = ChooseVoiceSheet::present(&window, *client, fixture->preview, {});
        QVERIFY(shown);
        shown->show();
        processPendingEvents();
        auto *credits = shown->findChild<ChooserText *>(QStringLiteral("chooseVoiceCreditsVersion"));
        auto *noVoices = shown->findChild<ChooserText *>(QStringLiteral("chooseVoiceNoVoices"));
        auto *all = shown->findChild<ScopeSegment *>(QStringLiteral("scopeAll"));
        QVERIFY(credits && noVoices && all);
        const QString connecting = QStringLiteral("Quillora 0.1.0 \u00B7 API connecting\u2026");
        const QString connected = QStringLiteral("Quillora 0.1.0 \u00B7 API connected");
        QCOMPARE(all->text(), QStringLiteral("All 0"));
        QVERIFY(noVoices->isVisible());
        // The empty list's note says why no voices are listed while the client keeps trying.
        QCOMPARE(noVoices->text(), QStringLiteral("No voices yet: connecting to ElevenLabs\u2026"));
        QCOMPARE(credits->text(), connecting);

        // The next try gets an answer: the voices show in the open list.
        down = false;
        // Advancing the fixture clock by the first retry delay lets the scheduled reconnect run
        // against the service, which now answers.
        serviceFixture.clock.advance(ElevenLabsService::firstReconnectDelay);
        QUILLORA_WAIT_FOR(all->text() == QStringLiteral("All 2"));
        QCOMPARE(shown->voiceList()->listModel().rowCount(), 2);
        QVERIFY(!noVoices->isVisible());
        QCOMPARE(credits->text(), connected);

        // A request finds no service.
        down = true;
        server.clearRequests();
        bool read = false;
        // A usage read that gets no answer turns the credits back to "connecting", yet the two
        // loaded voices stay listed.
        client->refreshUsage(QStringLiteral("test"), [&read] { read = true; });
        QUILLORA_WAIT_FOR(read);
        processPendingEvents();
        QCOMPARE(credits->text(), connecting);
        QCOMPARE(all->text(), QStringLiteral("All 2"));
        // The client checks by itself with a read of the account, and the
        // service is back.
        down = false;
        // The client's own retry reads only the account. The voice list is not fetched again, as
        // the request log shows below.
        serviceFixture.clock.advance(ElevenLabsService::firstReconnectDelay);
        QUILLORA_WAIT_FOR(credits->text() == connected);
        QVERIFY(!targets(server).contains(QStringLiteral("GET /v1/voices")));
        QCOMPARE(all->text(), QStringLiteral("All 2"));

        // Escape closes the chooser.
        QTest::keyClick(shown.data(), Qt::Key_Escape);
        QVERIFY(!shown->isVisible());
        QCOMPARE(shown->result(), int(QDialog::Rejected));
        delete shown.data();
    }
};

QTEST_MAIN(TestChooseVoiceSheet)
#include "tst_ChooseVoiceSheet.moc"
