/*
 * Checks one script line's row at two levels: first the headless rules, where
 * ScriptLineRowState::from turns ScriptLineRowInputs into what the row shows and
 * ScriptLineRowGeometry::compute places it at a width and scale, then the ScriptLineView widget
 * built by RowFixture. The widget cases change the fixture's ProjectController store, click or
 * drag the row's parts, and read back the row's state, the calls recorded by fixture.playback, the
 * undo manager's steps and the files offered for dragging. The UiScale setting and AudioFixtures
 * are shared singletons, so a case that changes the scale puts it back. initTestCase runs first
 * and skips the whole class when the audio fixtures report a problem.
 */
#include "ScriptLineViewFixture.h"
#include "support/TestFiles.h"
#include "ui/UiScale.h"

using namespace quillora;
using namespace quillora::test;

// Qt Test runs each private slot below as one case, in declaration order, on this one object, so
// the two members live across every case.
class TestScriptLineView : public QObject {
    Q_OBJECT

    // The waveform and duration readers trace every file; not wanted here.
    std::unique_ptr<ScopedTraceCapture> trace_ = std::make_unique<ScopedTraceCapture>();
    // The drags' joined audio and copies stay where no other case sweeps.
    test::OwnTemporaryFolder temporary_;

private slots:
    // Runs once, before any case; a QSKIP here skips every case of the class, not just one, since
    // the tones, takes and waveforms below all need the audio fixtures.
    void initTestCase()
    {
        // A non-empty problem text means the fixtures could not be prepared, and that text becomes
        // the skip's reason.
        if (!AudioFixtures::shared().problem().isEmpty())
            QSKIP(qPrintable(AudioFixtures::shared().problem()));
    }

    // ---- The headless table

    void stateTable_data()
    {
        // Each row gives the inputs and what the state must show; stateTable checks the Generate
        // title and its enabled flag only when the expected title is non-empty.
        QTest::addColumn<ScriptLineRowInputs>("inputs");
        QTest::addColumn<QString>("generate");     // "" when the row is absent
        QTest::addColumn<bool>("generateEnabled");
        QTest::addColumn<QString>("chip");
        // The status area is stored as an int, and stateTable casts the state's enum the same way
        // before comparing.
        QTest::addColumn<int>("status");

        // The baseline: a voice with a name and some text; each later row copies one row and
        // changes one or two fields, so it isolates a single rule.
        ScriptLineRowInputs fresh;
        fresh.hasVoice = true;
        fresh.voiceName = QStringLiteral("Keeper");
        fresh.text = QStringLiteral("Hello");
        using S = ScriptLineRowState::StatusArea;
        // An empty chip text means no take chip at all, since stateTable checks showsTakeChip
        // against whether the expected text is empty.
        QTest::newRow("voice and text, no audio") << fresh << "Generate" << true << "" << int(S::Nothing);

        ScriptLineRowInputs done = fresh;
        // With audio, take 3 active and three takes, the button reads Regenerate and the chip
        // takes its number from activeTakeNumber.
        done.generatedURL = QStringLiteral("/a.wav");
        done.activeTakeNumber = 3;
        done.takeCount = 3;
        QTest::newRow("generated") << done << "Regenerate" << true << "Take 3" << int(S::GeneratedStrip);

        ScriptLineRowInputs playAll = done;
        // While a sequence plays, only a row that already has audio has its Regenerate disabled;
        // the next row shows a fresh line keeps Generate enabled.
        playAll.isPlayingSequence = true;
        QTest::newRow("Play All disables Regenerate") << playAll << "Regenerate" << false << "Take 3"
                                                      << int(S::GeneratedStrip);
        ScriptLineRowInputs playAllFresh = fresh;
        playAllFresh.isPlayingSequence = true;
        QTest::newRow("Play All leaves Generate") << playAllFresh << "Generate" << true << "" << int(S::Nothing);

        ScriptLineRowInputs blank = fresh;
        // Whitespace and newlines count as no text: the Generate row goes and the status area
        // shows nothing.
        blank.text = QStringLiteral("  \n ");
        QTest::newRow("blank text") << blank << "" << true << "" << int(S::Nothing);

        ScriptLineRowInputs noVoice = fresh;
        noVoice.hasVoice = false;
        // No voice shows the voice hint instead of Generate, and with voiceName reset the state's
        // name falls back to "Voice", as stateTable's last check expects.
        noVoice.voiceName.reset();
        QTest::newRow("no voice") << noVoice << "" << true << "" << int(S::VoiceHint);
        ScriptLineRowInputs noVoiceAudio = noVoice;
        noVoiceAudio.generatedURL = QStringLiteral("/a.wav");
        // Once a line has audio, the generated strip wins over the voice hint, even without a
        // voice.
        QTest::newRow("no voice, audio") << noVoiceAudio << "" << true << "" << int(S::GeneratedStrip);

        ScriptLineRowInputs generating = done;
        generating.isGenerating = true;
        // Built from the generated row, so it has a take chip to lose: generating hides both the
        // button and the chip.
        QTest::newRow("generating hides button and chip") << generating << "" << true << "" << int(S::Generating);

        ScriptLineRowInputs dangling = done;
        // Audio and a take count remain but no active take number: the strip and Regenerate still
        // show, only the chip is hidden.
        dangling.activeTakeNumber.reset();
        QTest::newRow("dangling active take") << dangling << "Regenerate" << true << "" << int(S::GeneratedStrip);
    }

    void stateTable()
    {
        QFETCH(ScriptLineRowInputs, inputs);
        QFETCH(QString, generate);
        QFETCH(bool, generateEnabled);
        QFETCH(QString, chip);
        QFETCH(int, status);
        const ScriptLineRowState state = ScriptLineRowState::from(inputs);
        // Rows that expect no Generate row still carry true for generateEnabled, but that value is
        // never compared.
        QCOMPARE(state.showsGenerateRow, !generate.isEmpty());
        if (!generate.isEmpty()) {
            QCOMPARE(state.generateTitle, generate);
            QCOMPARE(state.generateEnabled, generateEnabled);
        }
        QCOMPARE(state.showsTakeChip, !chip.isEmpty());
        QCOMPARE(state.takeChipText, chip);
        QCOMPARE(int(state.statusArea), status);
        // The expected name is the inputs' own voiceName, or the literal "Voice" when it has none.
        QCOMPARE(state.voiceName, inputs.voiceName.value_or(QStringLiteral("Voice")));
    }

    void aFailedGenerationIsMarkedBesideTheButton_data()
    {
        // Each row gives the inputs and whether the failure mark shows beside the Generate button.
        QTest::addColumn<ScriptLineRowInputs>("inputs");
        QTest::addColumn<bool>("marked");
        ScriptLineRowInputs failed;
        failed.hasVoice = true;
        failed.text = QStringLiteral("Hello");
        // The failure has a title and a detail; a marked row's reason joins them as "title:
        // detail".
        failed.generationFailure = LineGenerationFailure{QStringLiteral("Generation Failed"),
                                                         QStringLiteral("Text too long.")};
        QTest::newRow("never generated") << failed << true;
        ScriptLineRowInputs withTake = failed;
        withTake.generatedURL = QStringLiteral("/a.wav");
        withTake.activeTakeNumber = 1;
        withTake.takeCount = 1;
        QTest::newRow("beside the take chip") << withTake << true;
        ScriptLineRowInputs again = failed;
        again.isGenerating = true;
        // A new generation replaces the Generate button with the placeholder, so the mark goes
        // with it.
        QTest::newRow("generated again meanwhile") << again << false;
        ScriptLineRowInputs blank = failed;
        blank.text.clear();
        // With the text cleared there is no Generate row, hence nowhere to put the mark.
        QTest::newRow("its text gone") << blank << false;
        ScriptLineRowInputs fine = failed;
        fine.generationFailure.reset();
        QTest::newRow("no failure") << fine << false;
    }
    // A line whose last generation failed says so beside its button, with
    // why for its tooltip, while there is a button to generate it again.
    void aFailedGenerationIsMarkedBesideTheButton()
    {
        QFETCH(ScriptLineRowInputs, inputs);
        QFETCH(bool, marked);
        const ScriptLineRowState state = ScriptLineRowState::from(inputs);
        // When unmarked, both the mark's text and its reason must be empty, not just hidden.
        QCOMPARE(state.showsFailureMark, marked);
        QCOMPARE(state.failureMarkText, marked ? QStringLiteral("Generation failed") : QString());
        QCOMPARE(state.failureReason, marked ? QStringLiteral("Generation Failed: Text too long.") : QString());
    }

    void theRoomForGeneratingFollowsOnlyTheUser_data()
    {
        // keepsHeight tells whether the line's generating phases must keep the height of the phase
        // before them.
        QTest::addColumn<ScriptLineRowInputs>("line");
        QTest::addColumn<bool>("keepsHeight");
        QTest::addColumn<double>("scale");
        ScriptLineRowInputs voiced;
        voiced.hasVoice = true;
        voiced.voiceName = QStringLiteral("Keeper");
        voiced.text = QStringLiteral("Hello");
        // A direction recording adds the direction section above, yet the row still keeps its
        // height while generating.
        ScriptLineRowInputs directed = voiced;
        directed.directionMode = DirectionMode::Voice;
        directed.directionURL = QStringLiteral("/d.wav");
        // Derived from directed, so the direction section still shows while the text is blank and
        // Generate is not offered.
        ScriptLineRowInputs blank = directed;
        blank.text = QStringLiteral(" \n");
        // A cast member without the service's voice: the row offers no
        // Generate, yet the menu's command may still try it.
        ScriptLineRowInputs uncast = voiced;
        uncast.hasVoice = false;
        // Every kind of line runs at both scales; addRow formats the scale into the row's name.
        for (const double scale : {1.0, 1.5}) {
            QTest::addRow("voice and text at %.1f", scale) << voiced << true << scale;
            QTest::addRow("directed by a recording at %.1f", scale) << directed << true << scale;
            QTest::addRow("blank text at %.1f", scale) << blank << false << scale;
            QTest::addRow("no service voice at %.1f", scale) << uncast << false << scale;
        }
    }
    // Whatever a generation does to a line that offers Generate (it starts,
    // sends its direction audio, is cancelled, fails and is marked, starts
    // again), the row keeps its height: the generating placeholder takes
    // the Generate row's place. Only a first take grows it, by its strip,
    // and the row keeps that height through the generations after it. A
    // row keeps no blank room for what it has never shown.
    void theRoomForGeneratingFollowsOnlyTheUser()
    {
        QFETCH(ScriptLineRowInputs, line);
        QFETCH(bool, keepsHeight);
        QFETCH(double, scale);
        const LineGenerationFailure failure{QStringLiteral("Generation Failed"), QStringLiteral("Text too long.")};
        // Each phase, and whether the row keeps the height it had in the
        // last phase its line was not generating in.
        QList<std::tuple<QString, ScriptLineRowInputs, bool>> phases;
        // One inputs value is changed step by step, and each append stores a copy, so every phase
        // keeps the fields set so far; for example "failed" still has no upload progress because
        // it was reset two steps before.
        ScriptLineRowInputs phase = line;
        // The third element says whether this phase must match the last non-generating phase's
        // height; "before" says true but nothing is compared on the first pass.
        phases.append({QStringLiteral("before"), phase, true});
        phase.isGenerating = true;
        phases.append({QStringLiteral("generating"), phase, keepsHeight});
        phase.uploadProgress = 0.42;
        phases.append({QStringLiteral("sending"), phase, keepsHeight});
        phase.uploadProgress.reset();
        phase.isGenerating = false;
        phases.append({QStringLiteral("cancelled"), phase, keepsHeight});
        phase.isGenerating = true;
        phases.append({QStringLiteral("generating again"), phase, keepsHeight});
        phase.isGenerating = false;
        phase.generationFailure = failure;
        phases.append({QStringLiteral("failed"), phase, keepsHeight});
        // Only lines with a voice go on to a take; the blank line has one too, so only the uncast
        // line stops after "failed".
        if (line.hasVoice) {
            phase.generationFailure.reset();
            phase.generatedURL = QStringLiteral("/a.wav");
            phase.generatedDuration = 2.5;
            phase.activeTakeNumber = 1;
            phase.takeCount = 1;
            // The first take grows the row by its strip, so no comparison is made here.
            phases.append({QStringLiteral("its first take"), phase, false});
            phase.generatedIsCurrent = true;
            phase.isPlaying = true;
            phase.playbackProgress = 0.4;
            // Playing, with the take current and its progress at 0.4, must not change the height
            // the first take gave.
            phases.append({QStringLiteral("playing"), phase, true});
            // Playback is cleared before generating again, so the following phases differ from
            // "its first take" only in generation fields.
            phase.generatedIsCurrent = phase.isPlaying = false;
            phase.isGenerating = true;
            phases.append({QStringLiteral("generating with its take"), phase, keepsHeight});
            phase.uploadProgress = 0.42;
            phases.append({QStringLiteral("sending with its take"), phase, keepsHeight});
            phase.uploadProgress.reset();
            phase.isGenerating = false;
            phase.generationFailure = failure;
            phases.append({QStringLiteral("failed with its take"), phase, keepsHeight});
        }
        // A fixed width and a one-line text height let compute run without any widget or laid-out
        // editor.
        const int width = 560;
        const int textHeight = 17;
        // Holds the geometry of the last phase whose line was not generating; each phase is
        // compared with it, never with a generating phase.
        std::optional<ScriptLineRowGeometry> before;
        for (const auto &[name, inputs, holds] : std::as_const(phases)) {
            const ScriptLineRowState state = ScriptLineRowState::from(inputs);
            const ScriptLineRowGeometry g = ScriptLineRowGeometry::compute(state, width, textHeight, scale);
            const auto says = [&name](const QString &what) { return (name + QStringLiteral(": ") + what).toLocal8Bit(); };
            // Skipped on the first phase, when nothing is recorded yet, and on phases whose third
            // element is false.
            if (before && holds)
                QVERIFY2(g.height == before->height,
                         says(QStringLiteral("%1 high, not %2").arg(g.height).arg(before->height)).constData());
            // What shows lies under the text, in order, and nothing overlaps.
            int lowest = std::max(g.editor.bottom(), g.recordButton.shown ? g.recordButton.bottom() : 0);
            // The Generate row comes before the status band; each shown band must start strictly
            // below the lowest thing above it.
            for (const ScriptLineRowGeometry::Band &band : {g.generateRow, g.status})
                if (band.shown) {
                    QVERIFY2(band.top > lowest, says(QStringLiteral("overlaps what lies above")).constData());
                    lowest = band.bottom();
                }
            // At least 10 pixels must stay under the lowest shown part, or the row would cut it
            // off.
            QVERIFY2(lowest <= g.height - 10, says(QStringLiteral("cut")).constData());
            // before is always set here, since the first phase is "before" and not generating; the
            // placeholder must sit exactly where that phase's Generate row was, and be at least 32
            // high.
            if (state.statusArea == ScriptLineRowState::StatusArea::Generating && keepsHeight) {
                // The placeholder in the Generate row's place, at its height.
                QCOMPARE(g.status.top, before->generateRow.top);
                QCOMPARE(g.status.height, before->generateRow.height);
                QVERIFY(g.status.height >= 32);
            } else if (state.statusArea == ScriptLineRowState::StatusArea::Generating) {
                // Where the height is not kept, the placeholder takes exactly 32 pixels.
                QCOMPARE(g.status.height, 32);
            } else {
                // No blank room under what shows.
                QVERIFY2(lowest == g.height - 10, says(QStringLiteral("%1 blank").arg(g.height - 10 - lowest)).constData());
            }
            // Only non-generating phases are recorded: "cancelled" is compared with "before", and
            // "failed" with "cancelled".
            if (state.statusArea != ScriptLineRowState::StatusArea::Generating)
                before = g;
        }
    }

    void recordButtonAndBorders()
    {
        // With voice direction but no recording yet, the button offers to record one.
        ScriptLineRowInputs in;
        in.directionMode = DirectionMode::Voice;
        QCOMPARE(ScriptLineRowState::from(in).recordText, QStringLiteral("Record direction"));
        // Once a direction file exists, the button and the drop target both speak of replacing it.
        in.directionURL = QStringLiteral("/d.wav");
        QCOMPARE(ScriptLineRowState::from(in).recordText, QStringLiteral("Re-record"));
        QCOMPARE(ScriptLineRowState::from(in).dropTitle, QStringLiteral("Drop to replace direction"));
        in.hasRecorder = true;
        in.isRecording = true;
        // 61.2 seconds reads as one minute and one second on the timer.
        in.recordingDuration = 61.2;
        ScriptLineRowState state = ScriptLineRowState::from(in);
        QCOMPARE(state.recordTimerText, QStringLiteral("1:01"));
        QCOMPARE(state.recordText, QStringLiteral("Recording. Click to stop"));
        // An error wins over the timer; the dot still shows the recording.
        in.recorderError = QStringLiteral("Microphone access denied.");
        state = ScriptLineRowState::from(in);
        QCOMPARE(state.recordText, QStringLiteral("Microphone access denied."));
        QVERIFY(state.recordDotIsRecording);
        // Text mode: no direction section at all.
        in.directionMode = DirectionMode::Text;
        QVERIFY(!ScriptLineRowState::from(in).showsDirectionSection);

        using B = ScriptLineRowState::Border;
        ScriptLineRowInputs row;
        // Default inputs: plain border.
        QCOMPARE(ScriptLineRowState::from(row).border, B::Plain);
        row.isSelected = true;
        QCOMPARE(ScriptLineRowState::from(row).border, B::Selected);
        QVERIFY(ScriptLineRowState::from(row).usesSelectedBackground);
        // Editing outranks selected, and the editing row drops the selected background.
        row.isEditing = true;
        QCOMPARE(ScriptLineRowState::from(row).border, B::Editing);
        QVERIFY(!ScriptLineRowState::from(row).usesSelectedBackground);
        // A drag ghost outranks editing: ghost border, 0.35 opacity, and it takes no clicks.
        row.isDragGhost = true;
        QCOMPARE(ScriptLineRowState::from(row).border, B::Ghost);
        QCOMPARE(ScriptLineRowState::from(row).opacity, 0.35);
        QVERIFY(!ScriptLineRowState::from(row).takesClicks);
    }

    void durationsAndTakeHistoryTexts()
    {
        // Durations round to the nearest second: 0.4 gives 0:00, 0.9 gives 0:01, 59.99 rounds to
        // 60 and carries to 1:00, 95.7 rounds to 96 and reads 1:36, and minutes never roll into
        // hours, so 3600 reads 60:00.
        QCOMPARE(formatLineAudioDuration(0.4), QStringLiteral("0:00"));
        QCOMPARE(formatLineAudioDuration(0.9), QStringLiteral("0:01"));
        QCOMPARE(formatLineAudioDuration(2.9), QStringLiteral("0:03"));
        QCOMPARE(formatLineAudioDuration(59.99), QStringLiteral("1:00"));
        QCOMPARE(formatLineAudioDuration(95.7), QStringLiteral("1:36"));
        QCOMPARE(formatLineAudioDuration(3600), QStringLiteral("60:00"));
        // A NaN duration reads as zero.
        QCOMPARE(formatLineAudioDuration(std::nan("")), QStringLiteral("0:00"));
        // The header counts generations, with the singular for one.
        QCOMPARE(takeHistoryHeader(1), QStringLiteral("TAKES · 1 generation"));
        QCOMPARE(takeHistoryHeader(3), QStringLiteral("TAKES · 3 generations"));

        // a and c share a timestamp while b is ten seconds newer, so the order shows both the sort
        // by date and what happens on a tie.
        const QDateTime at = QDateTime::currentDateTimeUtc();
        const Take a = makeTake(QStringLiteral("a"), at);
        const Take b = makeTake(QStringLiteral("b"), at.addSecs(10));
        const Take c = makeTake(QStringLiteral("c"), at);
        // Newest first: b, then a and c in the order they were given, since their dates are equal.
        const QList<Take> ordered = takeHistoryOrder({a, b, c});
        QCOMPARE(ordered.at(0).id, b.id);
        QCOMPARE(ordered.at(1).id, a.id); // equal dates keep their stored order
        QCOMPARE(ordered.at(2).id, c.id);
        // A take's number is its 1-based place in the stored list, so c is 3; an id not in the
        // list gives 1.
        QCOMPARE(takeNumber({a, b, c}, c.id), 3);
        QCOMPARE(takeNumber({a, b, c}, QUuid::createUuid()), 1);
        // 150 seconds back reads as 2 minutes, the partial minute dropped; a day back uses the
        // singular.
        QCOMPARE(abbreviatedRelativeAge(at.addSecs(-150), at), QStringLiteral("2 min. ago"));
        QCOMPARE(abbreviatedRelativeAge(at.addDays(-1), at), QStringLiteral("1 day ago"));
    }

    // ---- The widget

    void heightIsComputedWithoutAWidget_data()
    {
        // Each case gives the index of one of the fixture's four lines, the width to lay the row
        // out at, and whether the width is set while the row is hidden.
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whileHidden"); // the row takes the width while hidden, as a pooled row does
        // All four lines at both widths, laid out while shown.
        for (int line = 0; line < 4; ++line)
            for (const int width : {300, 560})
                QTest::addRow("line %d at %d", line, width) << line << width << false;
        QTest::newRow("a long line narrowed while hidden") << 1 << 300 << true;
        QTest::newRow("a long line widened while hidden") << 1 << 560 << true;
    }

    // The row's own height at a width is the one the list measures without
    // a row, at once: never a height its text editor reported for another
    // width before it was laid out anew.
    void heightIsComputedWithoutAWidget()
    {
        QFETCH(int, line);
        QFETCH(int, width);
        QFETCH(bool, whileHidden);
        RowFixture fixture;
        // The index picks one line kind in this order: plain, with takes, directed, without voice.
        const QUuid lineId = QList<QUuid>{fixture.plain, fixture.takes, fixture.directed, fixture.noVoice}.at(line);
        ScriptLineView *row = fixture.makeRow(lineId);
        // The hidden cases first lay the row out at the other width, then hide it and resize it,
        // so its text editor last reported a height for the wrong width.
        if (whileHidden) {
            // Two rows of text at 300, one at 560.
            fixture.store->updateLine(lineId, [](ProjectLine &changed) {
                changed.setText(QStringLiteral("The light has burned for ninety years, and who keeps it now?"));
            });
            // Confirms the longer text wraps differently at the two widths, so the height really
            // depends on the width.
            QVERIFY(ScriptLineView::heightFor(*fixture.store, lineId, 300, 1.0)
                    > ScriptLineView::heightFor(*fixture.store, lineId, 560, 1.0));
            const int other = width == 300 ? 560 : 300;
            // The row takes the other width's height first, so a height cached from that layout
            // would differ from the one expected.
            row->setGeometry(0, 0, other, row->heightForWidth(other));
            processPendingEvents();
            row->hide();
            // The new width arrives while hidden; heightForWidth must still answer for it at once,
            // before the row is shown again.
            row->resize(width, row->height());
            QCOMPARE(row->heightForWidth(width), ScriptLineView::heightFor(*fixture.store, lineId, width, 1.0));
            row->show();
        }
        // The row is given exactly the height it asks for, as the list does, then events run so
        // its children lay out.
        row->setGeometry(0, 0, width, row->heightForWidth(width));
        processPendingEvents();
        const int measured = ScriptLineView::heightFor(*fixture.store, lineId, width, 1.0);
        QCOMPARE(row->heightForWidth(width), measured);
        QCOMPARE(row->height(), measured);
        // heightForWidth, the actual height, sizeHint and the list's measure without a widget must
        // all agree.
        QCOMPARE(row->height(), row->sizeHint().height());
        // The parts all lie inside the row.
        for (QWidget *part : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (part->isVisible() && part->objectName() != QLatin1String("dropOverlay"))
                QVERIFY2(row->rect().contains(part->geometry()), qPrintable(part->objectName()));
    }

    void generateStopsPlaybackAndQueuesTheLine()
    {
        RowFixture fixture;
        // Playback is put on the other line with takes first, so the click must stop it even
        // though this row's line was not the one playing.
        fixture.playback.become(fixture.takes, true, true);
        ScriptLineView *row = fixture.makeRow(fixture.plain);
        QCOMPARE(row->state().generateTitle, QStringLiteral("Generate"));
        click(child(row, "generateButton"));
        // Exactly one playback call, a stop with reset, and the line goes to the fixture's
        // generate queue.
        QCOMPARE(fixture.playback.calls.size(), 1);
        QCOMPARE(fixture.playback.calls.first().command, QStringLiteral("stop(reset)"));
        QCOMPARE(fixture.generated, QList<QUuid>{fixture.plain});

        // Generating: the button and the chip go, the placeholder comes.
        ScriptLineView *takes = fixture.makeRow(fixture.takes);
        // The takes line shows its chip before generating, so the checks below see it go.
        QVERIFY(child(takes, "takeChip")->isVisible());
        fixture.store->setGenerating(true, fixture.takes);
        processPendingEvents();
        QVERIFY(!child(takes, "generateButton")->isVisible());
        QVERIFY(!child(takes, "takeChip")->isVisible());
        QCOMPARE(takes->state().statusArea, ScriptLineRowState::StatusArea::Generating);
        // Looks through the texts the row painted for one that matches exactly and was drawn
        // whole, not clipped.
        const auto shows = [&](const QString &text) {
            const QList<PaintedText> painted = paintedTexts(takes);
            return std::any_of(painted.cbegin(), painted.cend(),
                               [&](const PaintedText &shown) { return shown.text == text && shown.isWhole(); });
        };
        QVERIFY(shows(QStringLiteral("Generating...")));

        // While its direction audio goes out, the row says how far it is.
        fixture.store->setGenerationUploadProgress(0.42, fixture.takes);
        processPendingEvents();
        // Progress 0.42 reads as 42%.
        QVERIFY(shows(QStringLiteral("Sending direction audio... 42%")));
        // Clearing the progress brings the plain generating text back.
        fixture.store->setGenerationUploadProgress(std::nullopt, fixture.takes);
        processPendingEvents();
        QVERIFY(shows(QStringLiteral("Generating...")));
        // Progress is set and then generation ends: the store drops the progress with it, and the
        // line's existing audio brings the strip back.
        fixture.store->setGenerationUploadProgress(0.5, fixture.takes);
        fixture.store->setGenerating(false, fixture.takes);
        processPendingEvents();
        QCOMPARE(fixture.store->runtimeState(fixture.takes)->uploadProgress, std::nullopt);
        QCOMPARE(takes->state().statusArea, ScriptLineRowState::StatusArea::GeneratedStrip);
    }

    void aShownRowKeepsItsHeightWhileItsLineGenerates_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("at 1.0") << 1.0;
        QTest::newRow("at 1.5") << 1.5;
    }
    // The shown row of a line never generated, through a generation that
    // is cancelled, one that fails and one that stores its first take, then
    // through generations of that take: the row wants one height before
    // its first take and one after it, the one the list measures without
    // it, and everything it shows lies inside it.
    void aShownRowKeepsItsHeightWhileItsLineGenerates()
    {
        QFETCH(double, scale);
        // The scale lives in a shared setting; the scope guard puts it back to 1.0 even when a
        // failed check returns from the case early.
        UiScale::shared().setStoredValue(scale);
        const auto restore = qScopeGuard([] { UiScale::shared().setStoredValue(1.0); });
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.plain);
        // The height before any generation, which must equal the list's measure at the same scale.
        int height = row->heightForWidth(560);
        QCOMPARE(ScriptLineView::heightFor(*fixture.store, fixture.plain, 560, scale), height);
        // After events run, each phase must keep the height, agree with the list's measure, and
        // keep every shown part except the drop overlay inside the row.
        const auto holds = [&](const char *phase) {
            processPendingEvents();
            QVERIFY2(row->heightForWidth(560) == height,
                     qPrintable(QStringLiteral("%1: %2 high, not %3")
                                    .arg(QLatin1String(phase))
                                    .arg(row->heightForWidth(560))
                                    .arg(height)));
            QVERIFY2(ScriptLineView::heightFor(*fixture.store, fixture.plain, 560, scale) == height, phase);
            for (QWidget *part : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (part->isVisible() && part->objectName() != QLatin1String("dropOverlay"))
                    QVERIFY2(row->rect().contains(part->geometry()),
                             qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(phase), part->objectName())));
        };
        const LineGenerationFailure failure{QStringLiteral("Generation Failed"), QStringLiteral("Text too long.")};

        fixture.store->setGenerating(true, fixture.plain);
        holds("generating");
        fixture.store->setGenerating(false, fixture.plain);
        holds("cancelled");
        // After a cancel the Generate button is back, not the placeholder.
        QVERIFY(child(row, "generateButton")->isVisible());
        fixture.store->setGenerating(true, fixture.plain);
        fixture.store->setGenerationUploadProgress(0.42, fixture.plain);
        holds("sending");
        fixture.store->setGenerating(false, fixture.plain);
        fixture.store->setGenerationFailure(failure, fixture.plain);
        holds("failed");
        // The failure shows its mark beside the Generate button.
        QVERIFY(child(row, "generationFailureMark")->isVisible());
        fixture.store->setGenerating(true, fixture.plain);
        holds("generating again");

        // Its first take adds the strip; the row keeps that height through
        // the generations after it.
        LineRuntimeState generated = fixture.store->runtimeState(fixture.plain).value_or(LineRuntimeState{});
        generated.isGenerating = false;
        generated.generationFailure.reset();
        // The file of the fixture's takes line is used so the strip has real audio to draw.
        generated.generatedAudioURL = fixture.file(fixture.takes);
        fixture.store->setRuntimeState(generated, fixture.plain);
        processPendingEvents();
        QCOMPARE(row->state().statusArea, ScriptLineRowState::StatusArea::GeneratedStrip);
        QVERIFY(child(row, "generatedWaveform")->isVisible());
        // The strip makes the row taller; that becomes the height every later phase must keep.
        QVERIFY(row->heightForWidth(560) > height);
        height = row->heightForWidth(560);
        // As the list gives a row the height it asks for.
        row->setGeometry(0, 0, 560, height);
        holds("its first take");
        fixture.store->setGenerating(true, fixture.plain);
        holds("regenerating");
        // Regenerating replaces the strip's status with the placeholder while the row keeps its
        // height.
        QCOMPARE(row->state().statusArea, ScriptLineRowState::StatusArea::Generating);
        fixture.store->setGenerationUploadProgress(0.42, fixture.plain);
        holds("sending again");
        fixture.store->setGenerating(false, fixture.plain);
        fixture.store->setGenerationFailure(failure, fixture.plain);
        holds("failed with audio");
        QVERIFY(child(row, "generationFailureMark")->isVisible());
        // After the failure both the mark and the previous take's waveform show.
        QVERIFY(child(row, "generatedWaveform")->isVisible());
    }

    void playsStopsAndSeeksTheGeneratedAudio()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        const QString file = fixture.file(fixture.takes);
        // The takes line plays its active take, the second one.
        QVERIFY(file.endsWith(QLatin1String("take-2.wav")));
        click(child(row, "generatedPlayButton"));
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("playLine"));
        QCOMPARE(fixture.playback.calls.last().path, file);
        processPendingEvents();
        // Once playback is on this line, the button shows the stop symbol, and a second click
        // stops with reset.
        QCOMPARE(row->state().generatedPlaySymbol, QStringLiteral("stop.fill"));
        click(child(row, "generatedPlayButton"));
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("stop(reset)"));

        // Pressing at the far left seeks to 0; dragging past the end holds 1.
        auto *waveform = child(row, "generatedWaveform");
        // A press at x 0 seeks straight to the start.
        QTest::mousePress(waveform, Qt::LeftButton, {}, QPoint(0, 10));
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("seek"));
        QCOMPARE(fixture.playback.calls.last().fraction, 0.0);
        // A move 40 pixels past the right edge with the left button held clamps the seek at the
        // end.
        QMouseEvent move(QEvent::MouseMove, QPointF(waveform->width() + 40, 10), waveform->mapToGlobal(QPointF(0, 0)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(waveform, &move);
        QCOMPARE(fixture.playback.calls.last().fraction, 1.0);
        QTest::mouseRelease(waveform, Qt::LeftButton, {}, QPoint(waveform->width() - 1, 10));
        // After the release, a move that still reports the left button held seeks again: half the
        // width gives 0.5.
        QMouseEvent middle(QEvent::MouseMove, QPointF(waveform->width() / 2.0, 10),
                           waveform->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(waveform, &middle);
        QCOMPARE(fixture.playback.calls.last().fraction, 0.5);

        // The playhead follows the progress of this line only.
        fixture.playback.progress = 0.25;
        fixture.playback.become(fixture.takes, true, true);
        processPendingEvents();
        auto *bars = static_cast<WaveformBarsView *>(waveform);
        QCOMPARE(bars->barsStyle().progress, 0.25);
        // Playback on another line puts the bars' progress at 0 and the button back to play.
        fixture.playback.become(fixture.plain, true, true);
        processPendingEvents();
        QCOMPARE(bars->barsStyle().progress, 0.0);
        QCOMPARE(row->state().generatedPlaySymbol, QStringLiteral("play.fill"));
    }

    // A take plays for seconds and the progress ticks every few hundredths
    // of a second: a tick repaints the strip of bars that changed sides and
    // the playhead, never the rest of the row.
    void aPlaybackTickRepaintsOnlyWhatMoved()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        auto *waveform = child<WaveformBarsView>(row, "generatedWaveform");
        // The samples and the duration are read in the background; waiting for both keeps their
        // repaints out of the ticks measured below.
        QTRY_VERIFY(!waveform->barsStyle().samples.isEmpty());
        // The take's length, read in the background, redraws the row when
        // it comes: on a loaded machine that may be during the ticks.
        QTRY_VERIFY(row->state().generatedDurationText.has_value());
        // The window must be exposed, or no paint events would reach the filter at all.
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
        fixture.playback.progress = 0.1;
        // Playback starts on this line at 0.1, so the row already shows stop before the first
        // counted tick.
        fixture.playback.become(fixture.takes, true, true);
        processPendingEvents();
        QCOMPARE(row->state().generatedPlaySymbol, QStringLiteral("stop.fill"));

        // Records every paint's widget and region and returns false, so each paint still goes
        // through.
        struct Paints : QObject {
            QList<std::pair<QWidget *, QRegion>> seen;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    seen.append({static_cast<QWidget *>(watched), static_cast<QPaintEvent *>(event)->region()});
                return false;
            }
        } paints;
        // The filter watches the row itself and every descendant, so a repaint anywhere in the row
        // is counted.
        row->installEventFilter(&paints);
        for (QWidget *part : row->findChildren<QWidget *>())
            part->installEventFilter(&paints);

        // Three ticks move the progress by 0.1 each; each emits changed and runs events, and the
        // bars take the new value.
        for (const double progress : {0.2, 0.3, 0.4}) {
            fixture.playback.progress = progress;
            emit fixture.playback.changed();
            processPendingEvents();
            QCOMPARE(waveform->barsStyle().progress, progress);
        }
        // The ticks must have painted something, or the checks below would pass on nothing.
        QVERIFY(!paints.seen.isEmpty());
        for (const auto &[widget, region] : paints.seen) {
            // Only the row or the waveform may repaint; any other part fails with its object name.
            QVERIFY2(widget == row || widget == waveform, qPrintable(widget->objectName()));
            // The row's regions are shifted into the waveform's coordinates, so both are checked
            // against the waveform's own rect.
            const QRect within = widget == row ? region.boundingRect().translated(-waveform->pos())
                                               : region.boundingRect();
            QVERIFY2(waveform->rect().contains(within),
                     qPrintable(QStringLiteral("%1 painted %2,%3 %4x%5")
                                    .arg(widget->objectName())
                                    .arg(within.x())
                                    .arg(within.y())
                                    .arg(within.width())
                                    .arg(within.height())));
            // Each painted area is narrower than a quarter of the waveform, so a tick never
            // redraws the whole strip.
            QVERIFY2(within.width() < waveform->width() / 4, qPrintable(QString::number(within.width())));
        }
    }

    void switchesTakesInTheHistory()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        // The chip names the active take, the second.
        QCOMPARE(row->state().takeChipText, QStringLiteral("Take 2"));
        click(child(row, "takeChip"));
        auto *history = qobject_cast<TakeHistoryPopover *>(row->takeHistory());
        QVERIFY(history);
        QVERIFY(history->isVisible());
        const QList<QWidget *> rows = history->findChildren<QWidget *>(QStringLiteral("takeRow"));
        // Two takes, listed newest first.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first()->accessibleName(), QStringLiteral("Take 2")); // newest first

        // Another take: made active (one undo step) and played.
        history->clickPlayButton(fixture.firstTake);
        QCOMPARE(fixture.line(fixture.takes).activeTakeId(), std::optional(fixture.firstTake));
        QCOMPARE(fixture.store->undoManager().undoActionName(), QStringLiteral("Switch Take"));
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("playLine"));
        QVERIFY(fixture.playback.calls.last().path.endsWith(QLatin1String("take-1.wav")));
        processPendingEvents();
        QCOMPARE(row->state().takeChipText, QStringLiteral("Take 1"));
        // Pressed again while it plays: stops, no further step.
        const qsizetype steps = fixture.store->undoManager().undoStepCount();
        // The same button again while that take plays stops it and adds no undo step.
        history->clickPlayButton(fixture.firstTake);
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("stop(reset)"));
        QCOMPARE(fixture.store->undoManager().undoStepCount(), steps);
        // The active take's row closes the history without touching playback.
        const qsizetype calls = fixture.playback.calls.size();
        // QPointer turns null if the history is deleted as it closes, so either closing or hiding
        // passes.
        QPointer<QWidget> open = history;
        history->clickRow(fixture.firstTake);
        processPendingEvents();
        QVERIFY(!open || !open->isVisible());
        // No playback call was made by clicking the active take's row.
        QCOMPARE(fixture.playback.calls.size(), calls);
        // Undo brings the earlier take back.
        fixture.store->undoManager().undo();
        processPendingEvents();
        QCOMPARE(row->state().takeChipText, QStringLiteral("Take 2"));
    }

    void theHistoryShowsEachTakesLengthOnceItIsKnown()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        click(child(row, "takeChip"));
        auto *history = qobject_cast<TakeHistoryPopover *>(row->takeHistory());
        QVERIFY(history && history->isVisible());
        // Reads the duration labels in the order the history lists them.
        const auto lengths = [history] {
            QStringList shown;
            for (const QLabel *label : history->findChildren<QLabel *>(QStringLiteral("takeDuration")))
                shown << label->text();
            return shown;
        };
        // Newest first: take 2 (2.5 s), take 1 (1.5 s); measured while the
        // list is open.
        QTRY_COMPARE_WITH_TIMEOUT(lengths(), (QStringList{QStringLiteral("0:03"), QStringLiteral("0:02")}), 20000);
    }

    // A row near the bottom of the screen: the history opens over the chip,
    // inside the screen, and its last take can be reached.
    void theHistoryNearTheScreensBottomOpensOverTheChip()
    {
        RowFixture fixture;
        // Five more takes, each more than ten minutes older, give seven in all, enough to make the
        // history tall.
        fixture.store->updateLine(fixture.takes, [](ProjectLine &line) {
            QList<Take> takes = line.takes();
            for (int extra = 0; extra < 5; ++extra)
                takes.append(makeTake(QStringLiteral("take-%1.wav").arg(extra + 3),
                                      QDateTime::currentDateTimeUtc().addSecs(-600 - extra)));
            line.setTakes(takes);
        });
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        const QRect available = fixture.window.screen()->availableGeometry();
        // The window's bottom is placed on the available area's bottom, and the row at the
        // window's bottom.
        fixture.window.move(available.left() + 20, available.bottom() - fixture.window.height() + 1);
        row->move(0, fixture.window.height() - row->height());
        processPendingEvents();
        QWidget *chip = child(row, "takeChip");
        const QRect chipOnScreen(chip->mapToGlobal(QPoint(0, 0)), chip->size());
        // The chip itself is fully on screen, so any part of the history off screen is the
        // history's own placement.
        QVERIFY(available.contains(chipOnScreen));

        click(chip);
        auto *history = qobject_cast<TakeHistoryPopover *>(row->takeHistory());
        QVERIFY(history && history->isVisible());
        QVERIFY2(available.contains(history->frameGeometry()), "the history runs off the screen");
        // The history opens above the chip, its bottom above the chip's top.
        QVERIFY(history->frameGeometry().bottom() < chipOnScreen.top());
        const QList<QWidget *> rows = history->findChildren<QWidget *>(QStringLiteral("takeRow"));
        QCOMPARE(rows.size(), 7);
        QWidget *last = rows.last();
        // The last of the seven rows lies inside the history, so it can be reached.
        QVERIFY(history->rect().contains(QRect(last->mapTo(history, QPoint(0, 0)), last->size())));
        // Its row answers a click: that take becomes the active one.
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(last->width() - 40, last->height() / 2));
        processPendingEvents();
        QVERIFY(fixture.line(fixture.takes).activeTakeId() != std::optional(fixture.secondTake));
    }

    void stopInTheHistoryWorksWhilePlaybackTicks()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        click(child(row, "takeChip"));
        auto *history = qobject_cast<TakeHistoryPopover *>(row->takeHistory());
        QVERIFY(history && history->isVisible());
        fixture.playback.become(fixture.takes, true, true);
        processPendingEvents();
        QPointer<QWidget> stop;
        // The stop button for take 2 is found by its accessible name.
        for (QWidget *button : history->findChildren<QWidget *>(QStringLiteral("takePlayButton")))
            if (button->accessibleName() == QLatin1String("Stop take 2"))
                stop = button;
        QVERIFY(stop);

        // A press and then a tick before the release; the button must survive the tick's redraw
        // for the release to count.
        QTest::mousePress(stop, Qt::LeftButton, {}, stop->rect().center());
        // A progress tick between the press and the release.
        fixture.playback.progress = 0.4;
        fixture.playback.become(fixture.takes, true, true);
        processPendingEvents();
        QVERIFY(stop);
        const qsizetype before = fixture.playback.calls.size();
        QTest::mouseRelease(stop, Qt::LeftButton, {}, stop->rect().center());
        processPendingEvents();
        // Exactly one new call, a stop with reset, and the history stays open.
        QCOMPARE(fixture.playback.calls.size(), before + 1);
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("stop(reset)"));
        QVERIFY(history->isVisible());
        // The same button now offers to play take 2.
        QCOMPARE(stop->accessibleName(), QStringLiteral("Play take 2"));
        // The list is 320 wide inside 12 of padding on each side.
        QCOMPARE(history->contentsRect().width(), 320 + 2 * 12);
    }

    void clicksSelectAndBeginEditing()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.plain);
        // A click near the row's bottom-right corner, away from its parts, only selects the line.
        click(row, QPoint(row->width() - 5, row->height() - 5));
        QCOMPARE(fixture.selected, QList<QUuid>{fixture.plain});
        // A click into the text begins editing the line.
        fixture.selected.clear();
        // A click into the text begins editing and selects the line too.
        click(row->editor()->textView()->viewport(), QPoint(5, 5));
        QCOMPARE(fixture.store->editingLineId(), std::optional(fixture.plain));
        QVERIFY(fixture.store->selectedLineIds().contains(fixture.plain));
        QVERIFY(!fixture.selected.isEmpty());
        // Escape ends editing; the selection stays.
        row->setLine(fixture.plain, {.isSelected = true});
        QTest::keyClick(row->editor()->textView(), Qt::Key_Escape);
        processPendingEvents();
        QCOMPARE(fixture.store->editingLineId(), std::nullopt);
        QVERIFY(fixture.store->selectedLineIds().contains(fixture.plain));

        // A drag ghost takes no clicks.
        fixture.selected.clear();
        row->setLine(fixture.plain, {.isDragGhost = true});
        // A drag ghost becomes transparent to the mouse.
        QVERIFY(row->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void changesTheVoiceOfTheLineTheChooserWasOpenedFor()
    {
        // The voices come from the loopback stand-in of the service.
        ServiceTestFixture serviceFixture;
        serviceFixture.server.setVoices({LoopbackSpeechService::exampleVoice(QStringLiteral("voice-a"), QStringLiteral("Ada")),
                                         LoopbackSpeechService::exampleVoice(QStringLiteral("voice-b"), QStringLiteral("Bram"))});
        std::unique_ptr<ElevenLabsService> client = serviceFixture.connectedService();
        QVERIFY(client);
        // Waits until the client has received both voices.
        QUILLORA_WAIT_FOR(client->voices().size() == 2);
        RowFixture fixture;
        fixture.service = client.get();
        ScriptLineActions::VoiceCommit commit;
        // The chooser is replaced by a callback that keeps its commit function for the case to
        // call later.
        fixture.actions.presentVoiceChooser = [&](QWidget *, ScriptLineActions::VoiceCommit done,
                                                  ScriptLineActions::VoiceCancel) { commit = std::move(done); };
        ScriptLineView *row = fixture.makeRow(fixture.noVoice);
        QCOMPARE(row->state().voiceName, QStringLiteral("Voice"));
        click(child(row, "voiceButton"));
        QVERIFY(commit);
        // The row shows another line before the choice is made.
        row->setLine(fixture.plain, {});
        commit(ChosenVoice{QStringLiteral("voice-b"), QStringLiteral("Bram")});
        processPendingEvents();
        const std::optional<ProjectVoice> voice = fixture.store->voice(fixture.line(fixture.noVoice));
        QVERIFY(voice);
        QCOMPARE(voice->castName, QStringLiteral("Bram"));
        QCOMPARE(voice->displayName, QStringLiteral("Bram"));
        // The new voice's stripe is palette entry 1, compared in upper case.
        QCOMPARE(voice->colorStripeHex.toUpper(), voiceColourHex(ElevenLabsService::voiceColorPalette().at(1)));
        QCOMPARE(fixture.store->undoManager().undoActionName(), QStringLiteral("Change Voice"));
        // Choosing Bram adds a second voice to the project in one step named "Change Voice".
        QCOMPARE(fixture.store->project().voices.size(), 2);
        // The same voice again: no step.
        const qsizetype steps = fixture.store->undoManager().undoStepCount();
        // Applying the voice the line already has adds no undo step.
        ScriptLineView::applyChosenVoice(*fixture.store, *fixture.service, fixture.noVoice,
                                         ChosenVoice{QStringLiteral("voice-b"), QStringLiteral("Bram")});
        QCOMPARE(fixture.store->undoManager().undoStepCount(), steps);
        // One undo removes the voice and the line's change.
        fixture.store->undoManager().undo();
        QVERIFY(!fixture.line(fixture.noVoice).voiceId());
        QCOMPARE(fixture.store->project().voices.size(), 1);
    }

    void aCastVoiceWithoutAServiceVoiceAsksForOneInsteadOfGenerating()
    {
        RowFixture fixture;
        Project project = fixture.store->project();
        // The cast voice loses its service voice id, so the row offers the voice hint instead of
        // Generate while still naming Keeper.
        project.voices.first().elevenLabsVoiceId.clear();
        fixture.store->setProject(project);
        ScriptLineView *row = fixture.makeRow(fixture.plain);
        QCOMPARE(row->state().statusArea, ScriptLineRowState::StatusArea::VoiceHint);
        QCOMPARE(row->state().voiceName, QStringLiteral("Keeper"));
        auto *generate = child(row, "generateButton");
        QVERIFY(!generate->isVisible());
        // A click where the button would be only selects the line.
        click(row, QPoint(generate->geometry().center().x(), row->height() - 12));
        QVERIFY(fixture.generated.isEmpty());

        // The voice gets its service voice: Generate is back.
        project.voices.first().elevenLabsVoiceId = QStringLiteral("voice-keeper");
        fixture.store->setProject(project);
        processPendingEvents();
        QVERIFY(generate->isVisible());
        click(generate);
        QCOMPARE(fixture.generated, QList<QUuid>{fixture.plain});
    }

    void dragsOutACopyOfTheAudio()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        const QString source = fixture.file(fixture.takes);
        // The row's own audio goes out as one copy, named for the line's clip, outside the
        // fixture's folder and the same size as the source.
        const QStringList own = row->makeDragExportFiles();
        QCOMPARE(own.size(), 1);
        QCOMPARE(QFileInfo(own.first()).fileName(),
                 fixture.store->clipName(fixture.line(fixture.takes)) + QStringLiteral(".wav"));
        QVERIFY(!own.first().startsWith(fixture.folder.path()));
        QCOMPARE(QFileInfo(own.first()).size(), QFileInfo(source).size());

        // Two selected lines with audio: one joined file named for both.
        fixture.store->setGenerating(false, fixture.plain);
        // The plain line gets a 1.0 second tone as a take, so two selected lines have audio.
        QVERIFY(fixture.store->addGeneratedTake(fixture.plain, AudioFixtures::shared().makeTone(
                                                                   QStringLiteral("tone-3.wav"), 1.0, {}),
                                                std::nullopt));
        // With both lines selected, the row offers one joined file named for both lines.
        fixture.store->setSelectedLineIds({fixture.takes, fixture.plain});
        const QStringList joined = row->makeDragExportFiles();
        QCOMPARE(joined.size(), 1);
        QCOMPARE(QFileInfo(joined.first()).completeBaseName(),
                 fixture.store->clipNameForLines({fixture.line(fixture.plain), fixture.line(fixture.takes)}));
        // ffprobe prints only the joined file's duration as a bare number.
        const ToolRun probed = runTool(QStringLiteral("ffprobe"),
                                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), joined.first()});
        QVERIFY2(probed.succeeded(), qPrintable(probed.describe()));
        QVERIFY(std::abs(probed.output.trimmed().toDouble() - 3.5) < 0.1); // 1.0 s then 2.5 s

        // A row that is not selected drags its own audio.
        fixture.store->setSelectedLineIds({fixture.plain, fixture.directed});
        QCOMPARE(QFileInfo(row->makeDragExportFiles().first()).fileName(), QFileInfo(own.first()).fileName());

        // The file vanished: nothing is offered.
        QFile::remove(source);
        fixture.store->setSelectedLineIds({});
        fixture.store->setRuntimeState(std::nullopt, fixture.takes);
        QVERIFY(row->makeDragExportFiles().isEmpty());
    }

    void aSelectionWhoseJoinedFileCannotBeCopiedDragsNothing()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        fixture.store->setGenerating(false, fixture.plain);
        QVERIFY(fixture.store->addGeneratedTake(
            fixture.plain, AudioFixtures::shared().makeTone(QStringLiteral("tone-3.wav"), 1.0, {}), std::nullopt));
        fixture.store->setSelectedLineIds({fixture.takes, fixture.plain});
        const QStringList inputs{fixture.file(fixture.plain), fixture.file(fixture.takes)};
        // Preparing the joined file runs in the background; the spy waits up to 20 seconds for
        // stitchedDragPrepared.
        QSignalSpy prepared(fixture.store.get(), &ProjectController::stitchedDragPrepared);
        fixture.store->prepareStitchedDrag(inputs);
        QVERIFY(prepared.wait(20000));
        // dragURLs gives the path of the prepared joined file for these inputs.
        const std::optional<QString> joined = fixture.store->dragURLs(inputs);
        QVERIFY(joined);
        // The prepared file turns into something no copy reads.
        QVERIFY(QFile::remove(*joined));
        // A named pipe with mode 0600 takes the joined file's place at the same path; mkfifo
        // returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(*joined).constData(), 0600), 0);
        processPendingEvents();

        auto *handle = child<MultiFileDragSourceView>(row, "dragHandle");
        QVERIFY(handle->isVisible());
        QList<QStringList> dragged;
        // The performer records the dragged file paths instead of running a real drag.
        handle->setDragPerformer([&](QDrag *drag, Qt::DropActions) {
            QStringList files;
            for (const QUrl &url : drag->mimeData()->urls())
                files << url.toLocalFile();
            dragged << files;
        });
        // Press, move 8 pixels and release on the handle, enough to start a drag.
        const auto dragOut = [&] {
            const QPoint at = handle->rect().center();
            QTest::mousePress(handle, Qt::LeftButton, {}, at);
            QTest::mouseMove(handle, at + QPoint(0, 8));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(0, 8));
        };
        dragOut();
        // The joined file cannot be copied, so no drag runs.
        QVERIFY(dragged.isEmpty());

        // Once the join can be made again, the selection goes out as one file.
        QVERIFY(QFile::remove(*joined));
        dragOut();
        QCOMPARE(dragged.size(), 1);
        QCOMPARE(dragged.first().size(), 1);
        QCOMPARE(QFileInfo(dragged.first().first()).completeBaseName(),
                 fixture.store->clipNameForLines({fixture.line(fixture.plain), fixture.line(fixture.takes)}));
    }

    void aRemovedLineShowsTheEmptyPlaceholder()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.takes);
        // The line being edited is removed from the script lines while the row still shows it.
        fixture.store->setEditingLineId(fixture.takes);
        QList<ProjectLine> lines = fixture.store->scriptLines();
        lines.removeIf([&](const ProjectLine &line) { return line.lineId() == fixture.takes; });
        fixture.store->setScriptLines(lines);
        processPendingEvents();
        // The row falls back to the empty placeholder: the "Voice" name, no Generate row, no
        // direction section, no text, and a plain border though its line was being edited.
        QCOMPARE(row->state().voiceName, QStringLiteral("Voice"));
        QVERIFY(!row->state().showsGenerateRow);
        QVERIFY(!row->state().showsDirectionSection);
        QCOMPARE(row->editor()->textView()->toPlainText(), QString());
        QCOMPARE(row->state().border, ScriptLineRowState::Border::Plain);
    }
};

// QTEST_MAIN makes the main function that creates the application and runs every case; the moc
// include is needed because the class with Q_OBJECT is declared in this file.
QTEST_MAIN(TestScriptLineView)
#include "tst_ScriptLineView.moc"
