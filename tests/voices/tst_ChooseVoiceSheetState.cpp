/*
 * Checks the chooser's widget-free logic. ChooseVoiceSheetState turns keys and row callbacks into
 * selection, focus mark, preview, commit and cancel calls on a ChooseVoiceModel. Free functions
 * compute the column grid, the row part under a click, and the texts and states of the tabs,
 * links, footer, filter menus, credits and rows. Each test gets a fresh fixture and a model
 * already loaded with Aria, Bram, Cleo, Nova and Zed, with the state built over that model.
 * Table-driven tests pair a _data slot with the slot that fetches its columns.
 */
#include "ChooserFixture.h"

#include "voices/ChooseVoiceSheetState.h"

#include <QLocale>
#include <QtTest>

#include <cmath>

using namespace quillora;
using namespace quillora::test;

using Entry = VoiceCatalogEntry;
using Scope = Entry::Scope;
using SortKey = ChooseVoiceModel::SortKey;

// Runs without a window system, as QTEST_GUILESS_MAIN below sets up.
class TestChooseVoiceSheetState : public QObject {
    Q_OBJECT

    std::unique_ptr<ChooserFixture> fixture;
    // The loaded model the state works on; it must outlive the state, which is why cleanup resets
    // the state first.
    std::unique_ptr<ChooseVoiceModel> vm;
    std::unique_ptr<ChooseVoiceSheetState> sheet;
    QList<Entry> committed;
    int cancels = 0;

    void makeSheet()
    {
        // The state takes the model by reference. It reports commits into committed and cancels
        // into cancels, so tests can see whether a key committed or cancelled.
        sheet = std::make_unique<ChooseVoiceSheetState>(
            *vm, [this](const Entry &entry) { committed.append(entry); }, [this] { ++cancels; });
    }

private slots:
    // A fixed English (US) locale keeps formatted numbers such as the kHz texts the same on every
    // machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        fixture = std::make_unique<ChooserFixture>();
        vm = fixture->loadedModel();
        committed.clear();
        cancels = 0;
        makeSheet();
    }

    void cleanup()
    {
        sheet.reset();
        vm.reset();
        // Pending events are handled before the fixture goes, while the services they may reach
        // still exist.
        processPendingEvents();
        fixture.reset();
    }

    // --- Geometry

    void columnsShareTheGridAndTheVoiceColumnTakesTheRest()
    {
        // At 920 px: 16 px margins, seven 12 px gaps and fixed columns of 498 px leave 920 - 32 -
        // 84 - 498 = 306 px for the voice column, index 2.
        const ChooserColumns columns = chooserColumns(920);
        const QList<double> widths{20, 22, 306, 96, 78, 124, 130, 28};
        double x = 16;
        for (size_t index = 0; index < columns.size(); ++index) {
            QCOMPARE(columns[index].x, x);
            QCOMPARE(columns[index].width, widths[qsizetype(index)]);
            // Each column starts 12 px after the previous one ends, so the columns start at 16,
            // 48, 82, 400, 508, 598, 734 and 876.
            x += columns[index].width + 12;
        }
        // The last column ends at 904, which leaves the same 16 px margin on the right.
        QCOMPARE(columns.back().right() + 16, 920.0);
        // Too narrow for the fixed columns: the voice column shrinks to nothing.
        QCOMPARE(column(chooserColumns(300), ChooserColumnIndex::Voice).width, 0.0);
    }

    void clicksReachTheButtonTheyLandOn_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("dimmed");
        QTest::addColumn<VoiceRowPart>("expected");
        // A row 920 wide and 48 high: the box's area is x 16...36 and y 17...31.
        QTest::newRow("selection box, its square") << QPointF(26, 24) << false << VoiceRowPart::SelectionBox;
        // (17, 18) lies in the box's area but off its square, and it still hits the box.
        QTest::newRow("selection box, the area beside the square")
            << QPointF(17, 18) << false << VoiceRowPart::SelectionBox;
        // y 10 is above the box's area, which starts at 17, so the click falls to the row.
        QTest::newRow("above the box's area") << QPointF(26, 10) << false << VoiceRowPart::Row;
        // The star column spans x 48...70; 59 is its centre.
        QTest::newRow("star") << QPointF(59, 24) << false << VoiceRowPart::Star;
        // The preview column spans x 876...904.
        QTest::newRow("preview button") << QPointF(893, 24) << false << VoiceRowPart::Preview;
        // x 878 is inside the preview column but off the button, so it counts as a row click.
        QTest::newRow("left of the preview button, in its column")
            << QPointF(878, 24) << false << VoiceRowPart::Row;
        QTest::newRow("the name") << QPointF(200, 24) << false << VoiceRowPart::Row;
        // (4, 2) is in the left padding, before the first column at x 16.
        QTest::newRow("padding") << QPointF(4, 2) << false << VoiceRowPart::Row;
        // A dimmed row offers no star; the same point reports Row.
        QTest::newRow("a dimmed row's star") << QPointF(59, 24) << true << VoiceRowPart::Row;
    }

    void clicksReachTheButtonTheyLandOn()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, dimmed);
        QFETCH(VoiceRowPart, expected);
        // voiceRowPartAt takes the row's width and height, the point and whether the row is
        // dimmed.
        QCOMPARE(voiceRowPartAt(920, 48, point, dimmed), expected);
    }

    // --- Keys

    void arrowKeysMoveSelectionAndFocusMark_data()
    {
        QTest::addColumn<std::optional<QString>>("focused");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<QString>("search");
        QTest::addColumn<ChooserKey>("key");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> none;
        // Listed by name: Aria, Bram, Cleo, Nova, Zed.
        QTest::newRow("nothing marked, Down: first") << none << none << "" << ChooserKey::Down << "v-aria";
        // With nothing focused or selected, Up starts from the bottom.
        QTest::newRow("nothing marked, Up: last") << none << none << "" << ChooserKey::Up << "v-zed";
        QTest::newRow("from the selection") << none << std::optional<QString>("v-bram") << "" << ChooserKey::Down
                                            << "v-cleo";
        // The move starts from Nova, the focus mark, not from the Bram selection, so Up lands on
        // Cleo.
        QTest::newRow("the focus mark wins over the selection")
            << std::optional<QString>("v-nova") << std::optional<QString>("v-bram") << "" << ChooserKey::Up << "v-cleo";
        // Arrows stop at the ends of the list instead of wrapping.
        QTest::newRow("Down on the last row stays") << std::optional<QString>("v-zed") << none << ""
                                                    << ChooserKey::Down << "v-zed";
        QTest::newRow("Up on the first row stays") << std::optional<QString>("v-aria") << none << ""
                                                   << ChooserKey::Up << "v-aria";
        // The "ra" search hides Nova, so the move restarts from the first or the last listed
        // voice.
        QTest::newRow("marked voice hidden by the search, Down: first")
            << std::optional<QString>("v-nova") << none << "ra" << ChooserKey::Down << "v-aria";
        QTest::newRow("marked voice hidden by the search, Up: last")
            << std::optional<QString>("v-nova") << none << "ra" << ChooserKey::Up << "v-zed";
    }

    void arrowKeysMoveSelectionAndFocusMark()
    {
        QFETCH(std::optional<QString>, focused);
        QFETCH(std::optional<QString>, selected);
        QFETCH(QString, search);
        QFETCH(ChooserKey, key);
        QFETCH(QString, expected);
        sheet->setFocusedRowID(focused);
        vm->setSelectedID(selected);
        vm->setSearch(search);
        // The two flags are Control held and key repeat. An arrow is reported as handled.
        QVERIFY(sheet->handleKey(key, false, false));
        // Selection and focus mark move together to the same voice.
        QCOMPARE(vm->selectedID(), std::optional(expected));
        QCOMPARE(sheet->focusedRowID(), std::optional(expected));
    }

    void keysOnAnEmptyListAndHeldKeys()
    {
        vm->setSearch(QStringLiteral("no such voice"));
        // On an empty list Down is still taken as handled but selects nothing.
        QVERIFY(sheet->handleKey(ChooserKey::Down, false, false));
        QCOMPARE(vm->selectedID(), std::nullopt);
        vm->setSearch(QString());
        // A held arrow moves one row: its repeats are left to the window.
        QVERIFY(sheet->handleKey(ChooserKey::Down, false, false));
        // A repeated Down is not handled and leaves the selection on Aria.
        QVERIFY(!sheet->handleKey(ChooserKey::Down, false, true));
        QCOMPARE(vm->selectedID(), std::optional<QString>("v-aria"));
        // Escape always cancels, held or not, and closes nothing itself.
        QVERIFY(sheet->handleKey(ChooserKey::Escape, false, true));
        QCOMPARE(cancels, 1);
        // Keys the state does not know are passed on.
        QVERIFY(!sheet->handleKey(ChooserKey::Other, false, false));
    }

    void spaceTogglesThePreviewOfTheMarkedVoice()
    {
        // With nothing focused or selected, Space is not handled and starts no preview.
        QVERIFY(!sheet->handleKey(ChooserKey::Space, false, false));
        QCOMPARE(vm->loadingPreviewID(), std::nullopt);
        vm->setSelectedID(QStringLiteral("v-bram"));
        sheet->setFocusedRowID(QStringLiteral("v-zed"));
        // The focus mark, Zed, wins over the Bram selection.
        QVERIFY(sheet->handleKey(ChooserKey::Space, false, false));
        QCOMPARE(vm->loadingPreviewID(), std::optional<QString>("v-zed"));
        QVERIFY(sheet->handleKey(ChooserKey::Space, false, false));
        QCOMPARE(vm->loadingPreviewID(), std::nullopt);
        // A repeated Space is not handled.
        QVERIFY(!sheet->handleKey(ChooserKey::Space, false, true));
    }

    void ctrlReturnCommitsTheSelectionEvenWhenHidden()
    {
        // Control+Return with no selection is not handled.
        QVERIFY(!sheet->handleKey(ChooserKey::Return, true, false));
        vm->setSelectedID(QStringLiteral("v-zed"));
        // Plain Return is not handled, so the window's default button can take it.
        QVERIFY(!sheet->handleKey(ChooserKey::Return, false, false)); // left to the default button
        // The Female filter hides Zed, yet Control+Return still commits it, and the commit also
        // pushes Zed onto the recents.
        vm->setFilterGender(Entry::Gender::Female);
        QVERIFY(sheet->handleKey(ChooserKey::Return, true, false));
        QCOMPARE(committed.size(), 1);
        QCOMPARE(committed.first().id, QStringLiteral("v-zed"));
        QCOMPARE(fixture->recents->recentIDs(), QStringList{"v-zed"});
        // A selection that names no loaded voice commits nothing.
        vm->setSelectedID(QStringLiteral("gone"));
        // A selection naming no loaded voice is not handled, and useVoice commits nothing and
        // leaves the recents alone.
        QVERIFY(!sheet->handleKey(ChooserKey::Return, true, false));
        sheet->useVoice();
        QCOMPARE(committed.size(), 1);
        QCOMPARE(fixture->recents->recentIDs(), QStringList{"v-zed"});
    }

    // --- Row callbacks and the sort

    void rowCallbacksSelectAndToggle()
    {
        // select only ever selects; calling it twice keeps Bram and moves the focus mark to it.
        sheet->select(QStringLiteral("v-bram"));
        sheet->select(QStringLiteral("v-bram")); // never deselects
        QCOMPARE(vm->selectedID(), std::optional<QString>("v-bram"));
        QCOMPARE(sheet->focusedRowID(), std::optional<QString>("v-bram"));
        // Toggling the selected row clears the selection and, since the focus mark sat on it, the
        // mark too.
        sheet->toggleSelect(QStringLiteral("v-bram"));
        QCOMPARE(vm->selectedID(), std::nullopt);
        QCOMPARE(sheet->focusedRowID(), std::nullopt);
        sheet->toggleSelect(QStringLiteral("v-bram"));
        QCOMPARE(vm->selectedID(), std::optional<QString>("v-bram"));
        // The focus mark elsewhere stays when the selection is toggled off.
        sheet->setFocusedRowID(QStringLiteral("v-zed"));
        sheet->toggleSelect(QStringLiteral("v-bram"));
        QCOMPARE(vm->selectedID(), std::nullopt);
        QCOMPARE(sheet->focusedRowID(), std::optional<QString>("v-zed"));
        // Toggling another row moves both in one step.
        vm->setSelectedID(QStringLiteral("v-nova"));
        // Toggling a different row selects it and moves the focus mark there.
        sheet->toggleSelect(QStringLiteral("v-cleo"));
        QCOMPARE(vm->selectedID(), std::optional<QString>("v-cleo"));
        QCOMPARE(sheet->focusedRowID(), std::optional<QString>("v-cleo"));
    }

    void aTitleClickSortsOrTurnsTheSort()
    {
        // Name is already the key, so choosing it again flips to descending; a new key, Language,
        // starts ascending.
        sheet->sortBy(SortKey::Name);
        QCOMPARE(vm->sortKey(), SortKey::Name);
        QVERIFY(!vm->sortAscending());
        sheet->sortBy(SortKey::Language);
        QCOMPARE(vm->sortKey(), SortKey::Language);
        QVERIFY(vm->sortAscending());
    }

    void confirmationsClearOnlyWhenAccepted()
    {
        fixture->recents->push(QStringLiteral("v-zed"));
        // Answering either way closes the confirmation. Only a yes clears, and it clears only the
        // list it asks about.
        sheet->setConfirmClearRecent(true);
        sheet->answerClearRecent(false);
        QVERIFY(!sheet->confirmClearRecent());
        QCOMPARE(vm->recentCount(), 1);
        sheet->setConfirmClearRecent(true);
        sheet->answerClearRecent(true);
        QCOMPARE(vm->recentCount(), 0);
        QCOMPARE(vm->favoriteCount(), 2);
        sheet->setConfirmClearFavorites(true);
        sheet->answerClearFavorites(true);
        QVERIFY(!sheet->confirmClearFavorites());
        QCOMPARE(vm->favoriteCount(), 0);
        QVERIFY(fixture->favorites->favoriteIDs().isEmpty());
    }

    // --- Texts and states of the bars

    void scopeTabsCountLoadedVoices()
    {
        fixture->recents->push(QStringLiteral("v-zed"));
        // Recents name a voice that is not loaded, and it is not counted, so Recent shows 1.
        fixture->recents->push(QStringLiteral("not loaded"));
        QCOMPARE(scopeTabTitle(*vm, Scope::All), QStringLiteral("All 5"));
        QCOMPARE(scopeTabTitle(*vm, Scope::Recent), QStringLiteral("Recent 1"));
        QCOMPARE(scopeTabTitle(*vm, Scope::Favorites), QStringLiteral("Favorites 2"));
        // Starring a voice updates the Favorites count at once.
        sheet->toggleStar(QStringLiteral("v-zed"));
        QCOMPARE(scopeTabTitle(*vm, Scope::Favorites), QStringLiteral("Favorites 3"));
    }

    void clearLinksFollowScopeFiltersAndCounts_data()
    {
        QTest::addColumn<Scope>("scope");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QStringList>("recents");
        // Each letter marks a link: F clear filters, a dot separating F from a scope link, R clear
        // recent, V clear favourites.
        QTest::addColumn<QString>("expected"); // filters, dot, recent, favourites
        QTest::newRow("all, nothing set") << Scope::All << false << QStringList() << "----";
        QTest::newRow("all, a filter") << Scope::All << true << QStringList() << "F---";
        // In the Recent scope with a filter set, both links show, with the dot between them.
        QTest::newRow("recent with a filter") << Scope::Recent << true << QStringList{"v-zed"} << "F.R-";
        QTest::newRow("recent without a filter") << Scope::Recent << false << QStringList{"v-zed"} << "--R-";
        // Recent IDs that match no loaded voice hide the clear-recent link.
        QTest::newRow("recent ids of voices not loaded") << Scope::Recent << false << QStringList{"gone"} << "----";
        // The fixture's two loaded favourites make V show in the Favorites scope.
        QTest::newRow("favourites with a filter") << Scope::Favorites << true << QStringList() << "F.-V";
    }

    void clearLinksFollowScopeFiltersAndCounts()
    {
        QFETCH(Scope, scope);
        QFETCH(bool, filtered);
        QFETCH(QStringList, recents);
        QFETCH(QString, expected);
        for (const QString &id : recents)
            fixture->recents->push(id);
        vm->setScope(scope);
        if (filtered)
            vm->setFilterGender(Entry::Gender::Male);
        const ClearLinks links = clearLinks(*vm);
        const QString shown = QString(links.clearFilters ? 'F' : '-') + (links.separator ? '.' : '-')
            + (links.clearRecent ? 'R' : '-') + (links.clearFavorites ? 'V' : '-');
        QCOMPARE(shown, expected);
    }

    void noFavouriteLoadedShowsNoClearFavorites()
    {
        // With no favourites left, the Favorites scope offers no clear-favourites link.
        vm->clearFavorites();
        vm->setScope(Scope::Favorites);
        QVERIFY(!clearLinks(*vm).clearFavorites);
    }

    void useVoiceButtonNamesTheSelection()
    {
        UseVoiceButton button = useVoiceButton(*vm);
        QCOMPARE(button.title, QStringLiteral("Use voice"));
        QVERIFY(!button.enabled);
        // A selection hidden by the search still names and enables the button.
        vm->setSelectedID(QStringLiteral("v-cleo"));
        vm->setSearch(QStringLiteral("zed")); // hidden, still chosen
        button = useVoiceButton(*vm);
        QCOMPARE(button.title, QStringLiteral("Use Cleo"));
        QVERIFY(button.enabled);
        vm->setSelectedID(QStringLiteral("gone"));
        button = useVoiceButton(*vm);
        // A selection naming no loaded voice leaves an empty name after "Use", and the button
        // stays enabled.
        QCOMPARE(button.title, QStringLiteral("Use "));
        QVERIFY(button.enabled);
    }

    void filterMenusListTheirValuesAndShowTheChoice_data()
    {
        QTest::addColumn<FilterMenu>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("pick");
        QTest::addColumn<QString>("shown");
        // Languages are listed in this order, and item 3 picks Portuguese (BR).
        QTest::newRow("language") << FilterMenu::Language << "Language"
                                  << QStringList{"English (US)", "English (UK)", "Spanish (LA)", "Portuguese (BR)",
                                                 "German", "Japanese", "Arabic (MSA)"}
                                  << 3 << "Portuguese (BR)";
        QTest::newRow("gender") << FilterMenu::Gender << "Gender" << QStringList{"Female", "Male"} << 1 << "Male";
        QTest::newRow("use case") << FilterMenu::UseCase << "Use case"
                                  << QStringList{"Conversational", "Narration", "Character"} << 2 << "Character";
        // HQ is item 0 and Studio item 1.
        QTest::newRow("quality, HQ first") << FilterMenu::Quality << "Quality" << QStringList{"HQ", "Studio"} << 0
                                           << "HQ";
    }

    void filterMenusListTheirValuesAndShowTheChoice()
    {
        QFETCH(FilterMenu, menu);
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        QFETCH(int, pick);
        QFETCH(QString, shown);
        QCOMPARE(filterMenuTitle(menu), title);
        QCOMPARE(filterMenuItems(menu), items);
        QCOMPARE(filterMenuValue(*vm, menu), QStringLiteral("Any"));
        // Picking an index sets the menu's filter and its shown value; picking nullopt resets it
        // to Any.
        chooseFilterMenuItem(*vm, menu, pick);
        QCOMPARE(filterMenuValue(*vm, menu), shown);
        QCOMPARE(filterMenuChosenItem(*vm, menu), std::optional(pick));
        QVERIFY(vm->hasActiveFilters());
        chooseFilterMenuItem(*vm, menu, std::nullopt);
        QCOMPARE(filterMenuValue(*vm, menu), QStringLiteral("Any"));
        QVERIFY(!vm->hasActiveFilters());
    }

    void qualityMenuSetsTheRightQuality()
    {
        // Item 1 sets Studio quality, which leaves Nova and Zed.
        chooseFilterMenuItem(*vm, FilterMenu::Quality, 1);
        QCOMPARE(vm->filterQuality(), std::optional(Entry::Quality::Studio));
        QCOMPARE(ids(vm->visibleVoices()), (QStringList{"v-nova", "v-zed"}));
    }

    void creditsTellTheVersionAndTheConnectionAsTheyAre_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<ServiceConnection>("connection");
        QTest::addColumn<QString>("text");
        // The text is "Quillora", the version, a middle dot, "API" and the connection state.
        QTest::newRow("connected") << "0.1.0" << ServiceConnection::Connected
                                   << QStringLiteral("Quillora 0.1.0 \u00B7 API connected");
        QTest::newRow("not connected") << "0.1.0" << ServiceConnection::NotConnected
                                       << QStringLiteral("Quillora 0.1.0 \u00B7 API not connected");
        QTest::newRow("connecting") << "2.0" << ServiceConnection::Connecting
                                    << QStringLiteral("Quillora 2.0 \u00B7 API connecting\u2026");
        // With an empty version the text skips it and its space.
        QTest::newRow("no version") << "" << ServiceConnection::Connected
                                    << QStringLiteral("Quillora \u00B7 API connected");
    }
    void creditsTellTheVersionAndTheConnectionAsTheyAre()
    {
        QFETCH(QString, version);
        QFETCH(ServiceConnection, connection);
        QFETCH(QString, text);
        QCOMPARE(creditsVersionText(version, connection), text);
    }

    // --- Rows

    void sampleRateTexts_data()
    {
        QTest::addColumn<int>("hertz");
        QTest::addColumn<QString>("expected");
        // Hertz are shown as kHz: 44100 gives 44.1, and whole values such as 48000 drop the
        // fraction.
        QTest::newRow("44100") << 44100 << "44.1";
        QTest::newRow("48000") << 48000 << "48";
        QTest::newRow("24000") << 24000 << "24";
        // 22050 is 22.05 kHz, which rounds up to 22.1.
        QTest::newRow("22050") << 22050 << "22.1";
        // 44.999 lies within a thousandth of 45 in double arithmetic.
        QTest::newRow("44999") << 44999 << "45";
        QTest::newRow("44900") << 44900 << "44.9";
        QTest::newRow("0") << 0 << "0";
    }

    void sampleRateTexts()
    {
        QFETCH(int, hertz);
        QFETCH(QString, expected);
        QCOMPARE(sampleRateText(hertz), expected);
    }

    void previewButtonGlyphs_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<PreviewGlyph>("expected");
        // Loading wins over an error, and an error wins over playing. Only a calm row shows Play.
        QTest::newRow("idle") << false << false << false << PreviewGlyph::Play;
        QTest::newRow("playing") << false << false << true << PreviewGlyph::Pause;
        QTest::newRow("failed") << false << true << false << PreviewGlyph::Warning;
        QTest::newRow("loading over a failure") << true << true << false << PreviewGlyph::Spinner;
        QTest::newRow("failed while playing") << false << true << true << PreviewGlyph::Warning;
    }

    void previewButtonGlyphs()
    {
        QFETCH(bool, loading);
        QFETCH(bool, hasError);
        QFETCH(bool, playing);
        QFETCH(PreviewGlyph, expected);
        VoiceRowState row;
        row.loading = loading;
        row.hasError = hasError;
        row.playing = playing;
        QCOMPARE(previewGlyph(row), expected);
        // Only a failed row has a tool tip.
        QCOMPARE(previewButtonToolTip(row).isEmpty(), !hasError);
    }

    void progressBarIsClampedToTheRow()
    {
        // The fraction is clamped to 0...1 of the row width, and NaN draws nothing.
        QCOMPARE(progressBarWidth(900, -0.2), 0.0);
        QCOMPARE(progressBarWidth(900, 0.5), 450.0);
        QCOMPARE(progressBarWidth(900, 1.3), 900.0);
        QCOMPARE(progressBarWidth(900, std::nan("")), 0.0);
    }

    void rowStatesFollowTheModel()
    {
        vm->setSelectedID(QStringLiteral("v-bram"));
        sheet->setFocusedRowID(QStringLiteral("v-zed"));
        // Bram starts a preview, so the model reports its row as playing once sound arrives.
        vm->togglePlay(QStringLiteral("v-bram"));
        processPendingEvents();
        const Entry bram = vm->voices().at(1);
        const Entry zed = vm->voices().at(3);
        // Before the preview reports its rate: 44.1 kHz and the row's own name.
        const InlinePlayerState unknown = inlinePlayerState(*vm, bram);
        // Before the preview reports a rate, the player strip assumes 44100 Hz and shows the row's
        // own name.
        QCOMPARE(unknown.sampleRateHz, 44100);
        QCOMPARE(unknown.voiceName, QStringLiteral("Bram"));
        fixture->preview->sound(QStringLiteral("v-bram"), 22050);
        fixture->preview->progress = 0.4;
        // The row states are read only after the fixture clock moves on 30 ms, with the preview
        // reporting 22050 Hz and 0.4 progress.
        fixture->clock.advance(std::chrono::milliseconds(30));

        const VoiceRowState playing = voiceRowState(*vm, sheet->focusedRowID(), bram);
        // Bram is selected and playing but not focused, since the focus mark is on Zed.
        QVERIFY(playing.selected && playing.playing && !playing.focused && !playing.dimmed);
        QCOMPARE(playing.previewProgress, 0.4);
        const VoiceRowState other = voiceRowState(*vm, sheet->focusedRowID(), zed);
        QVERIFY(!other.selected && !other.playing && other.focused);
        QCOMPARE(other.previewProgress, 0.0);

        const InlinePlayerState player = inlinePlayerState(*vm, bram);
        QVERIFY(player.selected);
        // 22050 Hz shows as 22.1 kHz in the strip's detail.
        QCOMPARE(inlinePlayerDetail(player), QStringLiteral("\u00B7 22.1 kHz mono \u00B7 Bram"));
    }

    void thePlayerStripFollowsThePlayingVoiceOnly()
    {
        const QList<Entry> listed = vm->voices();
        // The player item is inserted right after the playing voice, so the list grows by one.
        QList<VoiceListItem> items = voiceListItems(listed, QStringLiteral("v-bram"));
        QCOMPARE(items.size(), listed.size() + 1);
        QCOMPARE(items.at(1).voice.id, QStringLiteral("v-bram"));
        QCOMPARE(items.at(2).kind, VoiceListItem::Kind::Player);
        QCOMPARE(items.at(2).voice.id, QStringLiteral("v-bram"));
        // The playing voice filtered out of view: no player anywhere.
        items = voiceListItems(listed.mid(2), QStringLiteral("v-bram"));
        QCOMPARE(items.size(), listed.size() - 2);
        QVERIFY(voiceListItems({}, std::nullopt).isEmpty());
    }

    void genderAndQualityTexts()
    {
        // The gender and the age are joined by a middle dot.
        QCOMPARE(genderAgeText(vm->voices().at(0)), QStringLiteral("Female \u00B7 30s"));
        QCOMPARE(genderAgeText(vm->voices().at(1)), QStringLiteral("Male \u00B7 40s"));
        QCOMPARE(qualityText(Entry::Quality::Hq), QStringLiteral("HQ"));
        QCOMPARE(qualityText(Entry::Quality::Studio), QStringLiteral("Studio"));
    }
};

// Runs the state tests with no GUI application.
QTEST_GUILESS_MAIN(TestChooseVoiceSheetState)
#include "tst_ChooseVoiceSheetState.moc"
