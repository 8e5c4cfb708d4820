/*
 * Tests ProjectController's handling of the cast, stripe colours and presets. It covers reading
 * and writing colour text, the palette cycle of nextVoiceColor, and the fallbacks to gray and to
 * "Default". It also covers adding and assigning voices, updating line settings, and applying,
 * saving and deleting presets. Each change is checked as an undo step: stepsAfterTurn ends the
 * event-loop turn and counts the steps, so comparing two counts tells whether a call registered
 * one. voicePresetNamed builds presets with fixed, distinct settings and an optional voice, so a
 * line's settings can be compared with preset.settings().
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "document/VoiceColors.h"
#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsService.h"
#include "support/EventWait.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Settings fields get values that differ from one another, so a line that took this preset's
// settings can be told apart. Each call makes a fresh id, so two presets with the same name are
// still distinct.
ProjectPreset voicePresetNamed(const QString &name, const QString &model, std::optional<ProjectPresetVoice> voice = {})
{
    ProjectPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.model = model;
    preset.mode = QStringLiteral("Robust");
    preset.stability = 0.25;
    preset.similarityBoost = 0.5;
    preset.style = 0.125;
    preset.speed = 1.5;
    preset.voice = std::move(voice);
    return preset;
}

// Shared preset voice. When changePreset applies it, its service voice id and stripe colour are
// what the cast entry must carry.
const ProjectPresetVoice narrator{QStringLiteral("el-narrator"), QStringLiteral("Brian - deep"),
                                  QStringLiteral("Narrator"), QStringLiteral("#7F78DE")};

// Ends the event-loop turn, which closes the turn's undo step.
qsizetype stepsAfterTurn(ProjectController &controller)
{
    // The count is taken after the turn closes. A test compares it with an earlier count to learn
    // whether the calls in between made a step.
    processPendingEvents();
    return controller.undoManager().undoStepCount();
}

} // namespace

class TestProjectControllerVoices : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    void stripeColoursReadFromText_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QColor>>("expected");
        // The expected colour is built from the same three bytes as the text, each divided by 255
        // into a float channel.
        const std::optional<QColor> violet = QColor::fromRgbF(0x7f / 255.0f, 0x78 / 255.0f, 0xde / 255.0f);
        const std::optional<QColor> none;
        // Case, a missing hash, and surrounding spaces or extra hashes are all accepted and give
        // the same colour. A wrong number of digits, a non-hexadecimal digit, a sign, or no text
        // at all give none.
        QTest::newRow("upper case") << std::optional<QString>("#7F78DE") << violet;
        QTest::newRow("no hash, lower case") << std::optional<QString>("7f78de") << violet;
        QTest::newRow("padding") << std::optional<QString>(" ##7F78DE# ") << violet;
        QTest::newRow("five digits") << std::optional<QString>("#7F78D") << none;
        QTest::newRow("eight digits") << std::optional<QString>("#7F78DEFF") << none;
        QTest::newRow("not hexadecimal") << std::optional<QString>("#7G78DE") << none;
        QTest::newRow("a sign") << std::optional<QString>("+7F78D") << none;
        QTest::newRow("absent") << std::optional<QString>() << none;
    }
    void stripeColoursReadFromText()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QColor>, expected);
        QCOMPARE(colorFromHex(text), expected);
        // Whatever form was read, colorHexString writes the colour back upper case with a single
        // leading hash.
        if (expected)
            QCOMPARE(colorHexString(*expected), QStringLiteral("#7F78DE"));
    }

    void paletteColoursBecomeTextAndComeInTurn()
    {
        QCOMPARE(colorHexString(ElevenLabsService::voiceColorPalette().at(1)), QStringLiteral("#1C9E75"));
        ProjectController controller(projectWithTabs({{"a"}}), std::nullopt, clock);
        // Starting at 19, the first call gives palette entry 19 and the second wraps to entry 0.
        // The stored index keeps counting to 21 and does not wrap; the entry used is the index
        // modulo 20, as a later test also relies on.
        controller.setNextColorIndex(19);
        QCOMPARE(controller.nextVoiceColor(), ElevenLabsService::voiceColorPalette().at(19));
        QCOMPARE(controller.nextVoiceColor(), ElevenLabsService::voiceColorPalette().at(0));
        QCOMPARE(controller.nextColorIndex(), 21);
    }

    void lookupsFallBackToGrayAndDefault()
    {
        Project project = projectWithTabs({{"a", "b"}});
        // The cast entry's colour text cannot be read as a colour, so the line that uses it must
        // fall back to gray.
        const ProjectVoice voice{QUuid::createUuid(), QStringLiteral("el"), QStringLiteral("Rachel"),
                                 QStringLiteral("Ann"), QStringLiteral("nonsense")};
        project.voices.append(voice);
        project.lines[0].setVoiceId(voice.id);
        // The preset id matches no preset in the project, so the lookup answers "Default". The
        // line has no voice, so its colour is gray too.
        project.lines[1].setPresetId(QUuid::createUuid());
        ProjectController controller(project, std::nullopt, clock);
        QCOMPARE(controller.voice(*controller.line(project.lines[0].lineId())), voice);
        QCOMPARE(controller.voiceColor(*controller.line(project.lines[0].lineId())), standardGrayColor());
        QCOMPARE(controller.voiceColor(*controller.line(project.lines[1].lineId())), standardGrayColor());
        QCOMPARE(controller.preset(*controller.line(project.lines[1].lineId())), QStringLiteral("Default"));
    }

    void aVoiceJoinsTheCastOnceAndAssigningItIsOneStep()
    {
        const Project project = projectWithTabs({{"a"}});
        const QUuid line = project.lines[0].lineId();
        ProjectController controller(project, std::nullopt, clock);
        // Adding the voice to the cast and assigning it to the line are one "Change Voice" step.
        // The new entry's colour is palette entry 1, whose text
        // paletteColoursBecomeTextAndComeInTurn pins as "#1C9E75".
        controller.assignVoice(line, QStringLiteral("el-1"), QStringLiteral("Rachel"), QStringLiteral("Ann"),
                               ElevenLabsService::voiceColorPalette().at(1));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Change Voice"));
        QCOMPARE(controller.project().voices.size(), 1);
        const ProjectVoice added = controller.project().voices.first();
        QCOMPARE(added.colorStripeHex, QStringLiteral("#1C9E75"));
        QCOMPARE(controller.line(line)->voiceId(), added.id);
        const qsizetype steps = stepsAfterTurn(controller);

        // Same service voice: the cast keeps the first names and colour.
        const ProjectVoice again = controller.addVoice(QStringLiteral("el-1"), QStringLiteral("Other"),
                                                       QStringLiteral("Bob"), QStringLiteral("#000000"));
        // addVoice matches on the service voice id "el-1" and returns the existing entry
        // unchanged; the new names and colour are ignored.
        QCOMPARE(again, added);
        controller.assignVoice(line, QStringLiteral("el-1"), QStringLiteral("Other"), QStringLiteral("Bob"), Qt::red);
        // The line already has that voice, so assigning it again makes no step.
        QCOMPARE(stepsAfterTurn(controller), steps);

        // A single undo removes both the assignment and the cast entry, because they were made in
        // one step.
        controller.undoManager().undo();
        QVERIFY(!controller.line(line)->voiceId());
        QVERIFY(controller.project().voices.isEmpty());
    }

    void settingsChangesAreStepsOnlyWhenSomethingChanges()
    {
        Project project = projectWithTabs({{"own", "none"}});
        project.lines[0].setSettings(ProjectLineSettings::newLineDefaults());
        project.lines[1].setSettings(std::nullopt);
        ProjectController controller(project, std::nullopt, clock);
        const QUuid own = project.lines[0].lineId();
        const QUuid none = project.lines[1].lineId();
        const qsizetype steps = stepsAfterTurn(controller);

        // The line already has settings of its own and the update changes nothing, so no step is
        // made.
        controller.updateSettings([](ProjectLineSettings &) {}, own);
        QCOMPARE(stepsAfterTurn(controller), steps);

        // A line without settings of its own gets its effective settings.
        controller.updateSettings([](ProjectLineSettings &) {}, none);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Change Settings"));
        QCOMPARE(controller.line(none)->settings(), ProjectLineSettings::fallback());
        QCOMPARE(stepsAfterTurn(controller), steps + 1);

        controller.updateSettings([](ProjectLineSettings &s) { s.directionMode = DirectionMode::Voice; }, own);
        QCOMPARE(controller.line(own)->settings()->directionMode, DirectionMode::Voice);
        // An update on a line id that does not exist, made in the same turn as the change above.
        // Together they add one step at most, giving steps + 2 in all.
        controller.updateSettings([](ProjectLineSettings &s) { s.speed = 9; }, QUuid::createUuid());
        QCOMPARE(stepsAfterTurn(controller), steps + 2);
        controller.undoManager().undo();
        // Undo returns to the directionMode of ProjectLineSettings::newLineDefaults, which this
        // comparison shows is Text.
        QCOMPARE(controller.line(own)->settings()->directionMode, DirectionMode::Text);
    }

    void aPresetAppliesItsVoiceOnlyWhenTheAccountHasIt_data()
    {
        QTest::addColumn<std::optional<QSet<QString>>>("available");
        QTest::addColumn<bool>("applied");
        // No set means no account to check against, so the voice is applied. A set must contain
        // the preset's service voice id for the voice to be applied.
        QTest::newRow("no account connected") << std::optional<QSet<QString>>() << true;
        QTest::newRow("in the library") << std::optional<QSet<QString>>(QSet<QString>{"el-narrator"}) << true;
        QTest::newRow("no longer in the library") << std::optional<QSet<QString>>(QSet<QString>{"el-x"}) << false;
    }
    void aPresetAppliesItsVoiceOnlyWhenTheAccountHasIt()
    {
        QFETCH(std::optional<QSet<QString>>, available);
        QFETCH(bool, applied);
        Project project = projectWithTabs({{"a"}});
        const ProjectVoice kept{QUuid::createUuid(), QStringLiteral("el-kept"), QStringLiteral("K"),
                                QStringLiteral("Kay"), QStringLiteral("#010203")};
        project.voices.append(kept);
        project.lines[0].setVoiceId(kept.id);
        const QUuid line = project.lines[0].lineId();
        ProjectController controller(project, std::nullopt, clock);
        const ProjectPreset preset = voicePresetNamed(QStringLiteral("Story"), QStringLiteral("Flash"), narrator);

        // changePreset always sets the preset id and settings as one "Change Preset" step. Only
        // the voice depends on availability. When the voice is not available, the call returns its
        // cast name and the line keeps its earlier voice.
        const std::optional<QString> missing = controller.changePreset(preset, line, available);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Change Preset"));
        QCOMPARE(controller.line(line)->presetId(), preset.id);
        QCOMPARE(controller.line(line)->settings(), preset.settings());
        if (applied) {
            QVERIFY(!missing);
            const ProjectVoice voice = *controller.voice(*controller.line(line));
            QCOMPARE(voice.elevenLabsVoiceId, narrator.elevenLabsVoiceId);
            QCOMPARE(voice.colorStripeHex, narrator.colorStripeHex);
        } else {
            QCOMPARE(missing, QStringLiteral("Narrator"));
            QCOMPARE(controller.line(line)->voiceId(), kept.id);
        }
    }

    void aPresetVoiceWithoutAUsableColourTakesTheNextOne()
    {
        const Project project = projectWithTabs({{"a"}});
        ProjectController controller(project, std::nullopt, clock);
        const qint64 index = controller.nextColorIndex();
        ProjectPresetVoice voice = narrator;
        // "blue" is not hexadecimal text, so the cast entry takes the next palette colour, entry
        // index % 20, and the counter moves on by one.
        voice.colorStripeHex = QStringLiteral("blue");
        voice.castName.clear();
        controller.changePreset(voicePresetNamed(QStringLiteral("P"), QStringLiteral("v2"), voice),
                                project.lines[0].lineId(), std::nullopt);
        QCOMPARE(controller.project().voices.first().colorStripeHex,
                 colorHexString(ElevenLabsService::voiceColorPalette().at(index % 20)));
        QCOMPARE(controller.nextColorIndex(), index + 1);
        // Without a cast name, the display name is the one reported missing.
        QCOMPARE(controller.changePreset(voicePresetNamed(QStringLiteral("P"), QStringLiteral("v2"), voice),
                                         project.lines[0].lineId(), QSet<QString>{}),
                 QStringLiteral("Brian - deep"));
    }

    // The line already sits on "Story" with that preset's settings and no voice, so replacing the
    // preset finds nothing to save and makes no step.
    void savingPresetsFromALine()
    {
        Project project = projectWithTabs({{"a"}});
        const ProjectPreset story = voicePresetNamed(QStringLiteral("Story"), QStringLiteral("v3"));
        project.presets = {ProjectPreset::defaultPreset(), story};
        project.lines[0].setPresetId(story.id);
        project.lines[0].setSettings(story.settings());
        const QUuid line = project.lines[0].lineId();
        ProjectController controller(project, std::nullopt, clock);
        const qsizetype steps = stepsAfterTurn(controller);

        controller.savePresetReplacing(line); // same settings, no voice: nothing to save
        QCOMPARE(stepsAfterTurn(controller), steps);

        controller.updateSettings([](ProjectLineSettings &s) { s.stability = 0.9; }, line);
        controller.assignVoice(line, QStringLiteral("el-n"), QStringLiteral("Brian"), QStringLiteral("Narrator"),
                               Qt::blue);
        // Replacing keeps the preset's id and name at index 1 and takes the line's changed
        // stability and its voice, including the cast name.
        controller.savePresetReplacing(line);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Save Preset"));
        const ProjectPreset saved = controller.project().presets.at(1);
        QCOMPARE(saved.id, story.id);
        QCOMPARE(saved.name, QStringLiteral("Story"));
        QCOMPARE(saved.stability, 0.9);
        QCOMPARE(saved.voice->castName, QStringLiteral("Narrator"));
        // Ending the turn here closes the earlier steps. The undo below then reverses only
        // savePresetNamed, and the replaced "Story" survives it.
        processPendingEvents();

        // The empty name is kept as given. The new preset is appended third, and the line is moved
        // onto it with its current settings.
        controller.savePresetNamed(QString(), line); // any name is taken as it is
        QCOMPARE(controller.project().presets.size(), 3);
        QCOMPARE(controller.project().presets.last().name, QString());
        QCOMPARE(controller.line(line)->presetId(), controller.project().presets.last().id);
        QCOMPARE(controller.project().presets.last().settings(), *controller.line(line)->settings());
        controller.undoManager().undo();
        QCOMPARE(controller.project().presets.size(), 2);
        QCOMPARE(controller.project().presets.at(1), saved);
        QCOMPARE(controller.line(line)->presetId(), story.id);
    }

    void deletingAPresetMovesItsLinesToTheFallback_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("fallback");
        // Row one deletes the first "Default" at index 1, and its lines move to the other
        // "Default" at index 2. In row two no "Default" remains after deleting index 0, so its
        // lines move to "Story" at index 1.
        QTest::newRow("to a remaining Default") << QStringList{"Story", "Default", "Default"} << 1 << 2;
        QTest::newRow("to the first preset") << QStringList{"Default", "Story", "Drama"} << 0 << 1;
    }
    void deletingAPresetMovesItsLinesToTheFallback()
    {
        QFETCH(QStringList, names);
        QFETCH(int, deleted);
        QFETCH(int, fallback);
        Project project = projectWithTabs({{"a", "b"}});
        for (const QString &name : names)
            project.presets.append(voicePresetNamed(name, name == u"Default" ? QStringLiteral("v2") : QStringLiteral("v3")));
        // Only the fallback gets this stability, so matching the line's settings to it shows the
        // line took that preset's settings and no other.
        project.presets[fallback].stability = 0.75;
        project.lines[0].setPresetId(project.presets[deleted].id);
        const QUuid voice = QUuid::createUuid();
        project.lines[0].setVoiceId(voice);
        const QUuid line = project.lines[0].lineId();
        ProjectController controller(project, std::nullopt, clock);

        controller.deletePreset(project.presets[deleted].id);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Delete Preset"));
        QCOMPARE(controller.project().presets.size(), 2);
        QCOMPARE(controller.line(line)->presetId(), project.presets[fallback].id);
        QCOMPARE(controller.line(line)->settings(), project.presets[fallback].settings());
        // Deleting a preset moves the line to another preset but leaves its voice as it was.
        QCOMPARE(controller.line(line)->voiceId(), voice);
    }

    void theLastPresetStays()
    {
        Project project = projectWithTabs({{"a"}});
        ProjectController controller(project, std::nullopt, clock);
        const qsizetype steps = stepsAfterTurn(controller);
        // With a single preset, deleting it removes nothing and makes no step.
        controller.deletePreset(controller.project().presets.first().id);
        QCOMPARE(controller.project().presets.size(), 1);
        QCOMPARE(stepsAfterTurn(controller), steps);

        // An unknown id with two presets is still a step.
        controller.savePresetNamed(QStringLiteral("Second"), project.lines[0].lineId());
        const qsizetype withTwo = stepsAfterTurn(controller);
        // With two presets, even an id that matches none counts as a step, though both presets
        // stay.
        controller.deletePreset(QUuid::createUuid());
        QCOMPARE(stepsAfterTurn(controller), withTwo + 1);
        QCOMPARE(controller.project().presets.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerVoices)
#include "tst_ProjectControllerVoices.moc"
