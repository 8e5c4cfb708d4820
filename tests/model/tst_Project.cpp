/*
 * Checks the project data model: the contents of a new project, how a line resolves its effective
 * settings from its own settings, a preset or a fallback, lookup of the active take and source by
 * id, ordering in default tabs, a single shared default preset, and structural equality with
 * matching hashes. One test also builds a thousand lines to show that copying a project shares
 * each line's body until that line is edited. The helpers fill the settings, presets and takes
 * with known values so that each comparison isolates the fields it varies.
 */
#include "model/Project.h"

#include <QSet>
#include <QtTest>

#include <thread>

using namespace quillora;

namespace {

// Starting from newLineDefaults means the result differs from those defaults only in stability and
// model.
ProjectLineSettings settings(double stability, const QString &model)
{
    ProjectLineSettings s = ProjectLineSettings::newLineDefaults();
    s.stability = stability;
    s.model = model;
    return s;
}

// Every field but id, stability and model is fixed, so tests can give two presets the same id and
// tell from stability or model which one was chosen.
ProjectPreset preset(const QUuid &id, double stability, const QString &model)
{
    ProjectPreset p;
    p.id = id;
    p.name = QStringLiteral("P");
    p.directionMode = DirectionMode::Voice;
    p.model = model;
    p.mode = QStringLiteral("Robust");
    p.stability = stability;
    p.similarityBoost = 0.1;
    p.style = 0.2;
    p.speed = 0.9;
    p.voice = ProjectPresetVoice{QStringLiteral("svc"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("#000000")};
    return p;
}

Take take(const QUuid &id, const QString &file)
{
    Take t;
    t.id = id;
    t.filename = file;
    return t;
}

} // namespace

class TestProject : public QObject {
    Q_OBJECT

private slots:
    void aNewProjectHasOneBlankLineInItsActiveTab()
    {
        // The 250 ms added on top of whole seconds checks that createdAt keeps the millisecond
        // part.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1740837909, Qt::UTC).addMSecs(250);
        const Project project(QStringLiteral("Radio Play"), now);
        QCOMPARE(project.schemaVersion, 1);
        QVERIFY(!project.projectId.isNull());
        QCOMPARE(project.projectName, QStringLiteral("Radio Play"));
        QCOMPARE(project.createdAt, now);
        QCOMPARE(project.modifiedAt, project.createdAt);
        QCOMPARE(project.audioSettings.sampleRate, 48000);
        QCOMPARE(project.audioSettings.bitDepth, 24);
        QCOMPARE(project.audioSettings.format, QStringLiteral("wav"));
        QVERIFY(project.voices.isEmpty() && project.presets.isEmpty() && project.pronunciations.isEmpty());
        QVERIFY(project.selection.selectedLineIds.isEmpty() && !project.selection.activeLineId);

        QCOMPARE(project.lines.size(), 1);
        const ProjectLine &line = project.lines.first();
        QVERIFY(!line.lineId().isNull());
        QCOMPARE(line.order(), 0);
        QVERIFY(line.text().isEmpty() && line.notes().isEmpty());
        QVERIFY(!line.voiceId() && !line.presetId() && !line.activeTakeId() && !line.activeSourceId());
        QVERIFY(line.takes().isEmpty() && line.sourceRecordings().isEmpty());
        // A new project's line carries newLineDefaults as its own settings, with model "v3",
        // unlike the fallback's "v2" checked further on.
        QCOMPARE(line.settings(), ProjectLineSettings::newLineDefaults());
        QCOMPARE(line.settings()->model, QStringLiteral("v3"));

        QCOMPARE(project.tabs.size(), 1);
        QCOMPARE(project.tabs.first().name, QStringLiteral("Script 1"));
        // The single tab lists the single line by id and is the active tab.
        QCOMPARE(project.tabs.first().lineIds, QList<QUuid>{line.lineId()});
        QCOMPARE(project.activeTabId, project.tabs.first().id);

        // Fresh identities every time.
        const Project other(QStringLiteral("Radio Play"));
        QVERIFY(other.projectId != project.projectId);
        QVERIFY(other.tabs.first().id != project.tabs.first().id);
        QVERIFY(other.lines.first().lineId() != line.lineId());
        // Even with no time given, creation and modification times come out equal.
        QCOMPARE(other.createdAt, other.modifiedAt);
    }

    // Resolution order: the line's own settings win even when a preset id is set; otherwise the
    // first preset with a matching id supplies the values; otherwise the fallback is used. Two
    // presets share presetId, and the first (0.3, "v3") must beat the second (0.7, "v2").
    void effectiveSettingsTakeTheFirstRuleThatApplies()
    {
        Project project(QStringLiteral("P"));
        const QUuid presetId = QUuid::createUuid();
        project.presets = {preset(QUuid::createUuid(), 0.9, QStringLiteral("Flash")),
                           preset(presetId, 0.3, QStringLiteral("v3")),
                           preset(presetId, 0.7, QStringLiteral("v2"))};

        // The integer is the line's order, as the default-tab and equality tests rely on.
        ProjectLine own(1);
        own.setSettings(settings(0.11, QStringLiteral("Flash")));
        own.setPresetId(presetId);
        QCOMPARE(own.effectiveSettings(project), settings(0.11, QStringLiteral("Flash")));

        ProjectLine byPreset(2);
        // Clearing the line's own settings is what lets the preset rule apply.
        byPreset.setSettings(std::nullopt);
        byPreset.setPresetId(presetId);
        const ProjectLineSettings fromPreset = byPreset.effectiveSettings(project);
        QCOMPARE(fromPreset.stability, 0.3); // the first preset with the id
        QCOMPARE(fromPreset.similarityBoost, 0.1);
        QCOMPARE(fromPreset.style, 0.2);
        QCOMPARE(fromPreset.speed, 0.9);
        QCOMPARE(fromPreset.model, QStringLiteral("v3"));
        QCOMPARE(fromPreset.mode, QStringLiteral("Robust"));
        QCOMPARE(fromPreset.directionMode, DirectionMode::Voice);

        ProjectLine unknownPreset(3);
        unknownPreset.setSettings(std::nullopt);
        unknownPreset.setPresetId(QUuid::createUuid());
        // A preset id that matches no preset raises no error and falls through to the fallback.
        QCOMPARE(unknownPreset.effectiveSettings(project), ProjectLineSettings::fallback());
        QCOMPARE(ProjectLineSettings::fallback().model, QStringLiteral("v2"));

        ProjectLine bare;
        // A default-constructed line resolves to the fallback, not to the "v3" new-line defaults.
        QCOMPARE(bare.effectiveSettings(project), ProjectLineSettings::fallback());
        // Aggregate order is stability, similarityBoost, style, speed, model, mode, directionMode,
        // so these literals spell out every fallback field.
        const ProjectLineSettings expected{0.5, 0.75, 0.0, 1.0, QStringLiteral("v2"), QStringLiteral("Natural"), DirectionMode::Text};
        QCOMPARE(bare.effectiveSettings(project), expected);
    }

    void activeTakeAndSourceAreTheFirstWithTheirId()
    {
        const QUuid shared = QUuid::createUuid();
        ProjectLine line(0);
        // Two takes share an id, so the lookup has a duplicate to choose between.
        line.setTakes({take(QUuid::createUuid(), QStringLiteral("a.wav")), take(shared, QStringLiteral("b.wav")),
                       take(shared, QStringLiteral("c.wav"))});
        // No active take id is set yet, so there is no active take.
        QVERIFY(!line.activeTake());
        line.setActiveTakeId(shared);
        // With duplicates the first match wins: b.wav, not c.wav.
        QCOMPARE(line.activeTake()->filename, QStringLiteral("b.wav"));
        // An id with no matching take clears the result instead of keeping the earlier one.
        line.setActiveTakeId(QUuid::createUuid());
        QVERIFY(!line.activeTake());

        SourceRecording recording{QUuid::createUuid(), QStringLiteral("r.wav"), QDateTime(), 2.5};
        line.setSourceRecordings({recording});
        QVERIFY(!line.activeSource());
        line.setActiveSourceId(recording.id);
        // The active source is compared with the stored recording by value.
        QCOMPARE(line.activeSource(), recording);
    }

    void defaultTabsListLinesByStableOrder()
    {
        // Even with no lines there is one "Script 1" tab with an empty list.
        const QList<ProjectTab> none = Project::defaultTabs({});
        QCOMPARE(none.size(), 1);
        QCOMPARE(none.first().name, QStringLiteral("Script 1"));
        QVERIFY(none.first().lineIds.isEmpty());

        const ProjectLine a(5), b(1), c(5), d(-2), e(1);
        // Orders 5, 1, 5, -2, 1 give d(-2), b(1), e(1), a(5), c(5): ascending, with equal orders
        // kept in input order.
        const QList<ProjectTab> tabs = Project::defaultTabs({a, b, c, d, e});
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(tabs.first().lineIds, (QList<QUuid>{d.lineId(), b.lineId(), e.lineId(), a.lineId(), c.lineId()}));
        // Each call creates a new tab id.
        QVERIFY(Project::defaultTabs({}).first().id != none.first().id);
    }

    void theDefaultPresetIsBuiltOnce()
    {
        const ProjectPreset &first = ProjectPreset::defaultPreset();
        // Equal addresses show every call returns a reference to the same object.
        QCOMPARE(&ProjectPreset::defaultPreset(), &first);
        QCOMPARE(ProjectPreset::defaultPreset().id, first.id);
        QVERIFY(!first.id.isNull());
        QCOMPARE(first.name, QStringLiteral("Default"));
        QCOMPARE(first.directionMode, DirectionMode::Text);
        QCOMPARE(first.model, QStringLiteral("v2"));
        QCOMPARE(first.mode, QStringLiteral("Natural"));
        QCOMPARE(first.stability, 0.5);
        QCOMPARE(first.similarityBoost, 0.75);
        QCOMPARE(first.style, 0.0);
        QCOMPARE(first.speed, 1.0);
        QVERIFY(!first.voice);

        // Concurrent first uses see one value.
        QList<QUuid> seen(8);
        // Eight threads read the preset at the same time and must all see the id of the first
        // call.
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&seen, i] { seen[i] = ProjectPreset::defaultPreset().id; });
        for (auto &t : threads)
            t.join();
        for (const QUuid &id : seen)
            QCOMPARE(id, first.id);
    }

    void copiesShareLinesUntilOneIsChanged()
    {
        Project project(QStringLiteral("Big"));
        // Together with the line every new project starts with, this gives 1000 lines, and the
        // line at index i has text "line i".
        for (int i = 1; i < 1000; ++i) {
            ProjectLine line(i);
            line.setText(QStringLiteral("line %1").arg(i));
            line.setTakes({take(QUuid::createUuid(), QStringLiteral("t%1.wav").arg(i))});
            project.lines.append(line);
        }
        const Project snapshot = project;
        project.lines[500].setText(QStringLiteral("edited"));

        QCOMPARE(snapshot.lines[500].text(), QStringLiteral("line 500"));
        QCOMPARE(project.lines[500].text(), QStringLiteral("edited"));
        QVERIFY(!project.lines[500].isSharedWith(snapshot.lines[500]));
        // Every other line still shares its body with the snapshot.
        for (qsizetype i = 0; i < project.lines.size(); ++i)
            if (i != 500)
                QVERIFY2(project.lines[i].isSharedWith(snapshot.lines[i]), qPrintable(QString::number(i)));
        // Equality is by value, so a shared line compares equal and the edited one does not.
        QVERIFY(project.lines[499] == snapshot.lines[499]);
        QVERIFY(!(project.lines[500] == snapshot.lines[500]));
    }

    void equalityIsStructuralAndHashingAgrees()
    {
        ProjectLine a(3);
        a.setText(QStringLiteral("Hello"));
        a.setTakes({take(QUuid::createUuid(), QStringLiteral("x.wav"))});
        ProjectLine b;
        // b is built field by field to match a without copying it, so the two are equal yet share
        // nothing.
        b.setLineId(a.lineId());
        b.setOrder(3);
        b.setText(QStringLiteral("Hello"));
        b.setSettings(a.settings());
        b.setTakes(a.takes());
        QVERIFY(!a.isSharedWith(b));
        QVERIFY(a == b);
        // Equal lines must hash alike under the same seed.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        b.setNotes(QStringLiteral("n"));
        // Notes take part in equality.
        QVERIFY(!(a == b));

        // Real numbers compare as numbers: 0.0 equals -0.0, and hashes alike.
        ProjectLineSettings plus = ProjectLineSettings::fallback();
        ProjectLineSettings minus = plus;
        plus.style = 0.0;
        // IEEE comparison treats 0.0 and -0.0 as equal although their bits differ, so the hash
        // must not be taken from the raw bits.
        minus.style = -0.0;
        QVERIFY(plus == minus);
        QCOMPARE(qHash(plus, 1), qHash(minus, 1));

        // An absent optional differs from a present one.
        ProjectPreset p = preset(QUuid::createUuid(), 0.5, QStringLiteral("v2"));
        ProjectPreset q = p;
        // Removing the voice is the only difference between the presets.
        q.voice.reset();
        QVERIFY(!(p == q));
        QSet<ProjectPreset> set{p, q, p};
        // The duplicate p collapses, while q, differing only by its absent voice, stays separate.
        QCOMPARE(set.size(), 2);

        const ProjectTab t1{QUuid::createUuid(), QStringLiteral("T"), {QUuid::createUuid(), QUuid::createUuid()}};
        ProjectTab t2 = t1;
        std::swap(t2.lineIds[0], t2.lineIds[1]);
        // Swapping the two line ids is enough to make the tabs unequal.
        QVERIFY(!(t1 == t2)); // list order counts
    }
};

// The test needs no GUI, so a core application object is enough.
QTEST_GUILESS_MAIN(TestProject)
#include "tst_Project.moc"
