/*
 * Tests the JSON reader and writer for project files against one fixed document, baseDocument, in
 * which the quoted tokens such as "V1" are replaced by the UUID constants before parsing. changed
 * and withChange edit a single value at a key path written with dots and brackets. decoded and
 * encoded unwrap the result objects, so a failed read or write shows up as a failed comparison and
 * not a crash. The tests cover which faults fail a read and at which key path, which keys may be
 * absent or null, repairs and defaults made while reading, and round trips. They also run jq and
 * Python as external processes to check the output and the date grammar against readers written
 * elsewhere.
 */
#include "model/ProjectJson.h"
#include "model/SafeFileName.h"
#include "support/ExternalTool.h"

#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace quillora;
using namespace quillora::test;
using DecodeKind = JsonDecodeError::Kind;

namespace {

// Fixed ids that the document uses and the tests compare decoded values with; each is a
// well-formed UUID string.
const char *const V1 = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1";
const char *const P1 = "1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D";
const char *const L1 = "11111111-1111-4111-8111-111111111111";
const char *const L2 = "22222222-2222-4222-8222-222222222222";
const char *const T1 = "33333333-3333-4333-8333-333333333333";
const char *const K1 = "44444444-4444-4444-8444-444444444444";
const char *const S1 = "55555555-5555-4555-8555-555555555555";

// A project file with every kind of value in it: the first line has every
// optional field, the second none.
QByteArray baseDocument()
{
    // The replace chain searches with the quotes included, so only a value that is exactly the
    // token, such as "V1", is replaced, and never a token that sits inside a longer string such as
    // "svc-1". The pronunciation id is already written out in full and is not touched.
    return QByteArray(R"({
  "schema_version": 1,
  "project_id": "9F8E7D6C-5B4A-4938-A716-151413121110",
  "project_name": "Radio Play",
  "created_at": "2025-03-01T14:05:09Z",
  "modified_at": "2025-03-02T08:00:00+01:00",
  "audio_settings": {"sample_rate": 48000, "bit_depth": 24, "format": "wav"},
  "voices": [{"id": "V1", "elevenlabs_voice_id": "svc-1", "display_name": "Ava", "cast_name": "Narrator", "color_stripe_hex": "#112233"}],
  "presets": [{"id": "P1", "name": "Calm", "direction_mode": "text", "model": "v2", "mode": "Natural",
               "stability": 0.5, "similarity_boost": 0.75, "style": 0, "speed": 1.1,
               "voice": {"elevenlabs_voice_id": "svc-2", "display_name": "Ben", "cast_name": "Hero", "color_stripe_hex": "#445566"}}],
  "lines": [
    {"line_id": "L1", "order": 0, "text": "Hello [whispers] there", "voice_id": "V1", "preset_id": "P1",
     "settings": {"stability": 0.4, "similarity_boost": 0.8, "style": 0.1, "speed": 0.95, "model": "v3", "mode": "Creative", "direction_mode": "voice"},
     "takes": [{"id": "K1", "filename": "take1.wav", "generated_at": "2025-03-01T14:06:00Z", "voice_id": "V1", "preset_id": "P1",
                "settings_snapshot": {"stability": 0.4, "similarity_boost": 0.8, "style": 0.1, "speed": 0.95, "model": "v3", "mode": "Creative", "direction_mode": "text"},
                "character_count": 22}],
     "source_recordings": [{"id": "S1", "filename": "rec1.wav", "recorded_at": "2025-03-01T14:05:30Z", "duration_seconds": 2.5}],
     "active_take_id": "K1", "active_source_id": "S1", "notes": "first"},
    {"line_id": "L2", "order": 1, "text": "", "takes": [], "source_recordings": [], "notes": ""}
  ],
  "selection": {"selected_line_ids": ["L1"], "active_line_id": "L2"},
  "pronunciations": [{"id": "33333333-0000-4333-8333-333333333333", "spelling": "tomato", "phonetic_override": "tuh-MAY-toh",
                      "notes": "", "created_at": "2025-03-01T14:05:09Z", "mode": "simple", "is_enabled": true}],
  "tabs": [{"id": "T1", "name": "Scene 1", "line_ids": ["L1", "L2"]}],
  "active_tab_id": "T1"
})")
        .replace("\"V1\"", QByteArray("\"") + V1 + "\"")
        .replace("\"P1\"", QByteArray("\"") + P1 + "\"")
        .replace("\"L1\"", QByteArray("\"") + L1 + "\"")
        .replace("\"L2\"", QByteArray("\"") + L2 + "\"")
        .replace("\"T1\"", QByteArray("\"") + T1 + "\"")
        .replace("\"K1\"", QByteArray("\"") + K1 + "\"")
        .replace("\"S1\"", QByteArray("\"") + S1 + "\"");
}

// Parses one of the constants above into a QUuid, for comparison with decoded ids.
QUuid id(const char *text)
{
    return QUuid(QString::fromLatin1(text));
}

// Sets (or, without a value, removes) the value at a path such as
// "lines[0].takes[0].filename".
QJsonValue changed(const QJsonValue &node, QStringView path, const std::optional<QJsonValue> &value)
{
    // An array step: the digits between '[' and the first ']' give the index. For example,
    // "[0].takes[0].filename" yields index 0 and, once the joining dot is dropped, the rest
    // "takes[0].filename".
    if (path.startsWith(u'[')) {
        const qsizetype close = path.indexOf(u']');
        const int index = path.sliced(1, close - 1).toInt();
        QStringView rest = path.sliced(close + 1);
        if (rest.startsWith(u'.'))
            rest = rest.sliced(1);
        QJsonArray array = node.toArray();
        // Last step: store the value, or, given std::nullopt, remove the element, which shifts the
        // later elements down by one.
        if (rest.isEmpty()) {
            if (value)
                array[index] = *value;
            else
                array.removeAt(index);
        } else {
            // Not the last step: recurse into the element and store the rebuilt child. Qt JSON
            // containers are values, so the parent sees the change only once the child is written
            // back here.
            array[index] = changed(array[index], rest, value);
        }
        return array;
    }
    // An object step: the key runs up to the next '.' or '['. So "lines[0].order" gives the key
    // "lines" and the rest "[0].order", which the next call handles as an array step.
    qsizetype end = 0;
    while (end < path.size() && path[end] != u'.' && path[end] != u'[')
        ++end;
    const QString key = path.first(end).toString();
    QStringView rest = path.sliced(end);
    if (rest.startsWith(u'.'))
        rest = rest.sliced(1);
    QJsonObject object = node.toObject();
    // Setting QJsonValue::Null keeps the key with a null value, while std::nullopt removes the key
    // entirely; the tests use the two to tell a null value from an absent key.
    if (rest.isEmpty()) {
        if (value)
            object[key] = *value;
        else
            object.remove(key);
    } else {
        object[key] = changed(object[key], rest, value);
    }
    return object;
}

// Parses baseDocument afresh on every call, so each test row starts from the same document and
// differs from it by exactly one change.
QByteArray withChange(const QString &path, const std::optional<QJsonValue> &value)
{
    const QJsonValue root = QJsonDocument::fromJson(baseDocument()).object();
    return QJsonDocument(changed(root, path, value).toObject()).toJson();
}

// When decoding fails, the reason is logged and a default Project is returned, so the test goes
// on, fails at its next comparison and leaves the reason in the log.
Project decoded(const QByteArray &json)
{
    auto project = decodeProject(json);
    if (!project)
        qWarning("%s", qPrintable(project.error().description()));
    return project ? *project : Project();
}

// Returns empty bytes when encoding fails; tests that need the failure itself call encodeProject
// directly.
QByteArray encoded(const Project &project)
{
    auto bytes = encodeProject(project);
    return bytes ? *bytes : QByteArray();
}

} // namespace

// Each private slot is one test; QtTest pairs a slot with the slot of the same name ending in
// _data and runs it once for each row added there.
class TestProjectJson : public QObject {
    Q_OBJECT

private slots:
    void readsEveryField()
    {
        const auto project = decodeProject(baseDocument());
        QVERIFY2(project, project ? "" : qPrintable(project.error().description()));
        QCOMPARE(project->schemaVersion, 1);
        QCOMPARE(project->projectName, QStringLiteral("Radio Play"));
        // 1740837909 is 2025-03-01T14:05:09Z: 2025-01-01 is 1735689600, plus 59 days for January
        // and February (5097600 s), plus 14:05:09 (50709 s).
        QCOMPARE(project->createdAt, QDateTime::fromSecsSinceEpoch(1740837909, Qt::UTC));
        // The +01:00 offset is applied on reading, so 08:00 local time becomes 07:00 UTC.
        QCOMPARE(project->modifiedAt, QDateTime(QDate(2025, 3, 2), QTime(7, 0), Qt::UTC));
        QCOMPARE(project->voices.size(), 1);
        QCOMPARE(project->voices[0].castName, QStringLiteral("Narrator"));
        QCOMPARE(project->presets[0].speed, 1.1);
        QCOMPARE(project->presets[0].voice->displayName, QStringLiteral("Ben"));
        const ProjectLine &line = project->lines[0];
        QCOMPARE(line.lineId(), id(L1));
        QCOMPARE(line.voiceId(), id(V1));
        // The line's settings say "voice" while its take's snapshot says "text", so this checks
        // that the line-level value is the one read here.
        QCOMPARE(line.settings()->directionMode, DirectionMode::Voice);
        // activeTake resolves active_take_id K1 against the line's own takes.
        QCOMPARE(line.activeTake()->filename, QStringLiteral("take1.wav"));
        QCOMPARE(line.activeTake()->settingsSnapshot.mode, QStringLiteral("Creative"));
        QCOMPARE(line.activeSource()->durationSeconds, 2.5);
        QCOMPARE(line.notes(), QStringLiteral("first"));
        // The second line carries none of the optional keys, so each optional accessor comes back
        // empty.
        const ProjectLine &bare = project->lines[1];
        QVERIFY(!bare.settings() && !bare.voiceId() && !bare.presetId() && !bare.activeTakeId());
        QCOMPARE(project->selection.activeLineId, id(L2));
        QCOMPARE(project->pronunciations[0].spelling, QStringLiteral("tomato"));
        QCOMPARE(project->tabs[0].lineIds, (QList<QUuid>{id(L1), id(L2)}));
        QCOMPARE(project->activeTabId, id(T1));
    }

    // Each row takes baseDocument with one value set or removed and names the kind of error
    // decoding must report and the key path it must report it at, in the same dotted and bracketed
    // form used to make the edit.
    void anyFaultFailsTheWholeReadAtItsKeyPath_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<DecodeKind>("kind");
        QTest::addColumn<QString>("path");
        auto row = [](const char *name, const QString &path, const std::optional<QJsonValue> &value, DecodeKind kind,
                      const QString &expectedPath = QString()) {
            // The expected path defaults to the edited path. The last two rows are built by hand
            // and expect an empty path, since their fault lies in the document as a whole.
            QTest::newRow(name) << withChange(path, value) << kind << (expectedPath.isNull() ? path : expectedPath);
        };
        row("no schema version", "schema_version", std::nullopt, DecodeKind::KeyNotFound);
        row("no project id", "project_id", std::nullopt, DecodeKind::KeyNotFound);
        row("name not text", "project_name", 5, DecodeKind::TypeMismatch);
        // A date with a fraction of a second is refused as unreadable, not rounded to a whole
        // second.
        row("fractional second", "created_at", "2025-03-01T14:05:09.123Z", DecodeKind::DataCorrupted);
        // A null required value is ValueNotFound, which keeps it apart from an absent key
        // (KeyNotFound).
        row("null date", "modified_at", QJsonValue::Null, DecodeKind::ValueNotFound);
        row("no audio settings", "audio_settings", std::nullopt, DecodeKind::KeyNotFound);
        // JSON has a single number type, so an integer field given a fraction fails as
        // DataCorrupted, not as TypeMismatch.
        row("fractional sample rate", "audio_settings.sample_rate", 44100.5, DecodeKind::DataCorrupted);
        row("no format", "audio_settings.format", std::nullopt, DecodeKind::KeyNotFound);
        // Setting the bare token "V1" gives an id that doesn't parse as a UUID.
        row("bad voice id", "voices[0].id", "V1", DecodeKind::DataCorrupted);
        // Enum strings must match exactly, case included: "text" is read, but "Text" is not.
        row("direction mode case", "presets[0].direction_mode", "Text", DecodeKind::DataCorrupted);
        row("preset without speed", "presets[0].speed", std::nullopt, DecodeKind::KeyNotFound);
        // The second line's notes, takes and source recordings are empty in baseDocument, yet each
        // key must still be present.
        row("line without notes", "lines[1].notes", std::nullopt, DecodeKind::KeyNotFound);
        row("line without takes", "lines[1].takes", std::nullopt, DecodeKind::KeyNotFound);
        row("line without recordings", "lines[1].source_recordings", std::nullopt, DecodeKind::KeyNotFound);
        // 1e30 is a valid JSON number but lies beyond any 64-bit integer, so it can't be held as
        // an order.
        row("order beyond 64 bits", "lines[0].order", 1e30, DecodeKind::DataCorrupted);
        row("settings not an object", "lines[0].settings", "v3", DecodeKind::TypeMismatch);
        // An empty string is not taken as an absent optional id; it fails as a malformed one.
        row("empty voice id", "lines[0].voice_id", "", DecodeKind::DataCorrupted);
        row("take date without zone", "lines[0].takes[0].generated_at", "2025-03-01T14:06:00", DecodeKind::DataCorrupted);
        row("take direction mode", "lines[0].takes[0].settings_snapshot.direction_mode", "speech", DecodeKind::DataCorrupted);
        row("fractional count", "lines[0].takes[0].character_count", 1.5, DecodeKind::DataCorrupted);
        // A take must name its voice, even though a line's voice id is optional.
        row("take without voice", "lines[0].takes[0].voice_id", std::nullopt, DecodeKind::KeyNotFound);
        row("duration as text", "lines[0].source_recordings[0].duration_seconds", "2", DecodeKind::TypeMismatch);
        row("selection without ids", "selection.selected_line_ids", std::nullopt, DecodeKind::KeyNotFound);
        row("selected id malformed", "selection.selected_line_ids[0]", "x", DecodeKind::DataCorrupted);
        row("pronunciation mode", "pronunciations[0].mode", "fancy", DecodeKind::DataCorrupted);
        row("tab without line ids", "tabs[0].line_ids", std::nullopt, DecodeKind::KeyNotFound);
        row("tab name null", "tabs[0].name", QJsonValue::Null, DecodeKind::ValueNotFound);
        row("active tab malformed", "active_tab_id", "T1", DecodeKind::DataCorrupted);
        row("lines not an array", "lines", QJsonObject(), DecodeKind::TypeMismatch);
        // Truncated JSON fails as DataCorrupted and a top-level array as TypeMismatch, both at the
        // empty root path.
        QTest::newRow("not JSON") << QByteArray("{\"schema_version\": 1,") << DecodeKind::DataCorrupted << QString();
        QTest::newRow("not an object") << QByteArray("[1]") << DecodeKind::TypeMismatch << QString();
    }

    void anyFaultFailsTheWholeReadAtItsKeyPath()
    {
        QFETCH(QByteArray, json);
        QFETCH(DecodeKind, kind);
        QFETCH(QString, path);
        // A single bad value fails the whole document: no partial project is returned.
        const auto project = decodeProject(json);
        QVERIFY(!project);
        QCOMPARE(project.error().codingPath, path);
        QCOMPARE(project.error().kind, kind);
    }

    void optionalKeysMayBeMissingOrNull()
    {
        // Runs twice, once with each optional key removed and once with it set to JSON null; both
        // runs must read the same.
        for (const std::optional<QJsonValue> &absent : {std::optional<QJsonValue>(), std::optional<QJsonValue>(QJsonValue::Null)}) {
            QJsonValue root = QJsonDocument::fromJson(baseDocument()).object();
            // The key inside selection is cleared before selection itself is removed. Voices and
            // presets are removed while the take still names V1, so the read must not require a
            // voice id to match an entry in those lists.
            for (const char *path : {"selection.active_line_id", "voices", "presets", "selection", "pronunciations",
                                     "lines[0].voice_id", "lines[0].preset_id", "lines[0].settings",
                                     "lines[0].active_take_id", "lines[0].active_source_id",
                                     "lines[0].takes[0].preset_id"})
                root = changed(root, QString::fromLatin1(path), absent);
            // decoded returns an empty Project on failure, so the line count below also checks
            // that the read succeeded.
            const Project project = decoded(QJsonDocument(root.toObject()).toJson());
            QCOMPARE(project.lines.size(), 2);
            QVERIFY(project.voices.isEmpty() && project.presets.isEmpty() && project.pronunciations.isEmpty());
            QVERIFY(project.selection.selectedLineIds.isEmpty() && !project.selection.activeLineId);
            const ProjectLine &line = project.lines[0];
            QVERIFY(!line.voiceId() && !line.presetId() && !line.settings());
            // The take itself stays, even though active_take_id is gone.
            QVERIFY(!line.activeTakeId() && !line.activeSourceId() && !line.takes()[0].presetId);
            QCOMPARE(line.takes().size(), 1);
        }
    }

    // A missing, a null and an empty tabs value must all lead to the same single default tab.
    void aFileWithoutTabsGetsOneDefaultTab_data()
    {
        QTest::addColumn<std::optional<QJsonValue>>("tabs");
        QTest::newRow("missing") << std::optional<QJsonValue>();
        QTest::newRow("null") << std::optional<QJsonValue>(QJsonValue::Null);
        QTest::newRow("empty") << std::optional<QJsonValue>(QJsonArray());
    }

    void aFileWithoutTabsGetsOneDefaultTab()
    {
        QFETCH(std::optional<QJsonValue>, tabs);
        // active_tab_id is removed as well, since it names T1, the tab dropped here. L1's order
        // becomes 7, so the default tab can't follow file order by chance.
        QJsonValue root = QJsonDocument::fromJson(withChange(QStringLiteral("tabs"), tabs)).object();
        root = changed(root, u"active_tab_id", std::nullopt);
        root = changed(root, u"lines[0].order", 7);
        const Project project = decoded(QJsonDocument(root.toObject()).toJson());
        QCOMPARE(project.tabs.size(), 1);
        QCOMPARE(project.tabs[0].name, QStringLiteral("Script 1"));
        // L2 has order 1 and L1 now has 7, so sorting by order puts L2 first, the reverse of their
        // order in the file.
        QCOMPARE(project.tabs[0].lineIds, (QList<QUuid>{id(L2), id(L1)})); // by order
        QCOMPARE(project.activeTabId, project.tabs[0].id);
    }

    void theActiveTabIdIsTakenAsReadOrDefaultsToTheFirstTab()
    {
        // Without active_tab_id, the first tab, T1, becomes active.
        QCOMPARE(decoded(withChange(QStringLiteral("active_tab_id"), std::nullopt)).activeTabId, id(T1));
        const QString stray = QStringLiteral("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
        // An id that names no tab is kept as read, not replaced by the first tab's id.
        QCOMPARE(decoded(withChange(QStringLiteral("active_tab_id"), stray)).activeTabId, QUuid(stray));
    }

    void repeatedIdsAreRenumberedAndTheLineStaysVisible()
    {
        // Lines: L1, L2, L1 again, L1 a third time. Tabs: T1 [L1, L2], T1
        // again [L2], and a tab whose id is a line's id.
        QJsonValue root = QJsonDocument::fromJson(baseDocument()).object();
        // The copy of the bare second line takes L1's id, so L1 appears three times; each copy
        // gets its own text so the copies can be told apart after renumbering.
        QJsonArray lines = root[u"lines"].toArray();
        QJsonObject copy = lines[1].toObject();
        copy[u"line_id"] = QString::fromLatin1(L1);
        copy[u"text"] = QStringLiteral("second");
        lines.append(copy);
        copy[u"text"] = QStringLiteral("third");
        lines.append(copy);
        root = changed(root, u"lines", lines);
        QJsonArray tabs = root[u"tabs"].toArray();
        // A second tab reuses T1, and a third reuses L2, which is a line's id.
        tabs.append(QJsonObject{{"id", QString::fromLatin1(T1)}, {"name", "Twin"}, {"line_ids", QJsonArray{QString::fromLatin1(L2)}}});
        tabs.append(QJsonObject{{"id", QString::fromLatin1(L2)}, {"name", "Shares an id"}, {"line_ids", QJsonArray()}});
        root = changed(root, u"tabs", tabs);

        const Project project = decoded(QJsonDocument(root.toObject()).toJson());
        QCOMPARE(project.lines.size(), 4);
        // The first occurrence of L1 keeps its id and text; the two later ones get fresh ids,
        // different from L1 and from each other.
        QCOMPARE(project.lines[0].lineId(), id(L1));
        QCOMPARE(project.lines[0].text(), QStringLiteral("Hello [whispers] there"));
        const QUuid second = project.lines[2].lineId();
        const QUuid third = project.lines[3].lineId();
        QVERIFY(second != id(L1) && third != id(L1) && second != third);

        QCOMPARE(project.tabs.size(), 3);
        QCOMPARE(project.tabs[0].id, id(T1));
        // The renumbered lines join the tab that listed the repeated id.
        QCOMPARE(project.tabs[0].lineIds, (QList<QUuid>{id(L1), id(L2), second, third}));
        // The repeated tab id is renumbered too, and that tab keeps its own list of lines.
        QVERIFY(project.tabs[1].id != id(T1));
        QCOMPARE(project.tabs[1].lineIds, QList<QUuid>{id(L2)});
        QCOMPARE(project.tabs[2].id, id(L2)); // tab and line ids are apart
        // The selection still names L1, which now means its first occurrence.
        QCOMPARE(project.selection.selectedLineIds, QList<QUuid>{id(L1)});
    }

    void voicesFillInMissingFields_data()
    {
        QTest::addColumn<QJsonObject>("voice");
        QTest::addColumn<QStringList>("expected"); // service id, display, cast, colour
        const QString v = QString::fromLatin1(V1);
        // With only an id, the display and cast names both become "Voice", the colour becomes
        // "#7F78DE" and the service id is empty.
        QTest::newRow("only id") << QJsonObject{{"id", v}} << QStringList{"", "Voice", "Voice", "#7F78DE"};
        // The cast name falls back to the display name, not to "Voice".
        QTest::newRow("display only") << QJsonObject{{"id", v}, {"display_name", "Ava"}} << QStringList{"", "Ava", "Ava", "#7F78DE"};
        // The older key color_stripe is read when color_stripe_hex is absent.
        QTest::newRow("older colour key") << QJsonObject{{"id", v}, {"color_stripe", "#010203"}} << QStringList{"", "Voice", "Voice", "#010203"};
        // When both colour keys are present, color_stripe_hex wins.
        QTest::newRow("both colour keys") << QJsonObject{{"id", v}, {"color_stripe", "#010203"}, {"color_stripe_hex", "#AABBCC"}}
                                          << QStringList{"", "Voice", "Voice", "#AABBCC"};
        // A null service id or cast name is treated as absent and gets the same defaults.
        QTest::newRow("nulls") << QJsonObject{{"id", v}, {"elevenlabs_voice_id", QJsonValue::Null}, {"cast_name", QJsonValue::Null}}
                               << QStringList{"", "Voice", "Voice", "#7F78DE"};
    }

    void voicesFillInMissingFields()
    {
        QFETCH(QJsonObject, voice);
        QFETCH(QStringList, expected);
        const Project project = decoded(withChange(QStringLiteral("voices"), QJsonArray{voice}));
        QCOMPARE(project.voices.size(), 1);
        const ProjectVoice &read = project.voices[0];
        QCOMPARE((QStringList{read.elevenLabsVoiceId, read.displayName, read.castName, read.colorStripeHex}), expected);
        // Written back with the current colour key only.
        const QByteArray written = encoded(project);
        // The search text includes the writer's ": " between key and value, so it matches only the
        // written colour pair.
        QVERIFY(written.contains("\"color_stripe_hex\": \"" + expected[3].toLatin1() + "\""));
        QVERIFY(!written.contains("\"color_stripe\""));
    }

    // Each row sets presets[0].voice to one value; kept says whether the preset still has a voice
    // after reading.
    void aPresetVoiceThatCannotBeReadIsDropped_data()
    {
        QTest::addColumn<QJsonValue>("voice");
        QTest::addColumn<bool>("kept");
        // An empty service id makes the voice unreadable, while the preset itself survives.
        QTest::newRow("empty service id") << QJsonValue(QJsonObject{{"elevenlabs_voice_id", ""}, {"display_name", "Ben"}}) << false;
        QTest::newRow("no service id") << QJsonValue(QJsonObject{{"display_name", "Ben"}}) << false;
        QTest::newRow("service id not text") << QJsonValue(QJsonObject{{"elevenlabs_voice_id", 7}}) << false;
        QTest::newRow("display name not text") << QJsonValue(QJsonObject{{"elevenlabs_voice_id", "svc"}, {"display_name", 1}}) << false;
        QTest::newRow("not an object") << QJsonValue("svc") << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("spaces are not empty") << QJsonValue(QJsonObject{{"elevenlabs_voice_id", " "}}) << true;
    }

    void aPresetVoiceThatCannotBeReadIsDropped()
    {
        QFETCH(QJsonValue, voice);
        QFETCH(bool, kept);
        // Only the nested voice is dropped: the whole read succeeds and the preset's other fields
        // read as in baseDocument.
        const Project project = decoded(withChange(QStringLiteral("presets[0].voice"), voice));
        QCOMPARE(project.presets.size(), 1);
        const ProjectPreset &preset = project.presets[0];
        QCOMPARE(preset.name, QStringLiteral("Calm"));
        QCOMPARE(preset.speed, 1.1);
        QCOMPARE(preset.voice.has_value(), kept);
        if (kept) {
            // Missing fields take defaults; there is no older colour key here.
            QCOMPARE(preset.voice->displayName, QStringLiteral("Voice"));
            QCOMPARE(preset.voice->castName, QStringLiteral("Voice"));
            QCOMPARE(preset.voice->colorStripeHex, QStringLiteral("#7F78DE"));
        } else {
            // A dropped voice is not written back as an object.
            QVERIFY(!encoded(project).contains("\"voice\": {"));
        }
    }

    void storedFileNamesAreReducedToBareNames_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("bare") << "take.wav" << "take.wav";
        // Only the last path component survives, so folder parts, a leading slash and ".." steps
        // all vanish.
        QTest::newRow("folders") << "Audio Files/Generated/take.wav" << "take.wav";
        QTest::newRow("absolute") << "/etc/passwd" << "passwd";
        QTest::newRow("climbing") << "../../secret.wav" << "secret.wav";
        // A trailing slash is set aside before the last component is taken, so "folder/name/"
        // gives "name".
        QTest::newRow("trailing slash") << "folder/name/" << "name";
        QTest::newRow("empty") << "" << "";
        // A name that is empty, "." or ".." after reduction comes back empty.
        QTest::newRow("dot") << "." << "";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("ends in dot dot") << "a/.." << "";
        QTest::newRow("slash") << "/" << "";
        QTest::newRow("slashes") << "///" << "";
        // Only '/' separates components; a backslash stays part of the name.
        QTest::newRow("backslash is a character") << "a\\b.wav" << "a\\b.wav";
        // fromUtf8 with an explicit length of 13 keeps the NUL and ".txt", where a C string would
        // end at the NUL.
        QTest::newRow("NUL") << QString::fromUtf8("take.wav\0.txt", 13) << "";
        // A control character anywhere in the final name empties it: C0 characters such as line
        // feed and escape, DEL, and the C1 range alike.
        QTest::newRow("line feed") << "take\n.wav" << "";
        QTest::newRow("escape") << "take\x1b[2J.wav" << "";
        QTest::newRow("delete") << "take\x7f.wav" << "";
        QTest::newRow("C1 control") << QStringView(u"take\u009b.wav").toString() << "";
        // A control character in a folder part is harmless, since that part is dropped.
        QTest::newRow("control in a folder only") << "a\nb/take.wav" << "take.wav";
        // Non-ASCII letters in the file name are kept.
        QTest::newRow("unicode") << QString::fromUtf8("Szene 1/\xC3\xA9t\xC3\xA9.wav") << QString::fromUtf8("\xC3\xA9t\xC3\xA9.wav");
    }

    void storedFileNamesAreReducedToBareNames()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        // Checks safeFileName alone first, then the same reduction through decoding both a take's
        // and a source recording's file name.
        QCOMPARE(safeFileName(stored), read);

        QJsonValue root = QJsonDocument::fromJson(baseDocument()).object();
        root = changed(root, u"lines[0].takes[0].filename", stored);
        root = changed(root, u"lines[0].source_recordings[0].filename", stored);
        const Project project = decoded(QJsonDocument(root.toObject()).toJson());
        QCOMPARE(project.lines[0].takes()[0].filename, read);
        QCOMPARE(project.lines[0].sourceRecordings()[0].filename, read);
        // The value read is written back as it is.
        QCOMPARE(decoded(encoded(project)).lines[0].takes()[0].filename, read);
    }

    void unknownKeysAreIgnoredAndNotWrittenBack()
    {
        QJsonValue root = QJsonDocument::fromJson(baseDocument()).object();
        // Unknown keys are added at the top level, inside a take and inside a tab.
        root = changed(root, u"future_feature", QJsonObject{{"x", 1}});
        root = changed(root, u"lines[0].takes[0].loudness", -23.5);
        root = changed(root, u"tabs[0].colour", "red");
        const QByteArray written = encoded(decoded(QJsonDocument(root.toObject()).toJson()));
        QVERIFY(!written.isEmpty());
        QVERIFY(!written.contains("future_feature") && !written.contains("loudness") && !written.contains("colour"));
        // The output equals that of the untouched document byte for byte, so the extra keys leave
        // no trace in layout or key order either.
        QCOMPARE(written, encoded(decoded(baseDocument())));
    }

    void aRoundTripKeepsEveryFieldAndWholeSeconds()
    {
        Project project = decoded(baseDocument());
        // 1740837909999 ms is 14:05:09.999. It is written as 14:05:09, so the fraction is cut off,
        // not rounded up to the next second.
        project.createdAt = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1740837909999), Qt::UTC);
        const QByteArray first = encoded(project);
        const Project again = decoded(first);
        // Encoding the decoded output again gives the same bytes, so the first write already
        // produces whole seconds in UTC.
        QCOMPARE(encoded(again), first);
        QCOMPARE(again.createdAt, QDateTime::fromSecsSinceEpoch(1740837909, Qt::UTC)); // the fraction is dropped
        QVERIFY(first.contains(R"("created_at": "2025-03-01T14:05:09Z")"));
        // The +01:00 input is written back in UTC, with a Z suffix.
        QVERIFY(first.contains(R"("modified_at": "2025-03-02T07:00:00Z")"));
        QCOMPARE(again.lines, project.lines);
        QCOMPARE(again.tabs, project.tabs);
        QCOMPARE(again.voices, project.voices);
        QCOMPARE(again.presets, project.presets);
        QCOMPARE(again.pronunciations, project.pronunciations);
        QCOMPARE(again.selection.selectedLineIds, project.selection.selectedLineIds);
        QCOMPARE(again.activeTabId, project.activeTabId);

        // A new project survives too, its ids written in upper case.
        const Project fresh(QStringLiteral("New"));
        const QByteArray bytes = encoded(fresh);
        QVERIFY(bytes.contains(fresh.projectId.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
        // A new project's lines come back unchanged from a write and a read.
        QCOMPARE(decoded(bytes).lines, fresh.lines);
    }

    // The two tools we did not write: jq prints our output unchanged (so its
    // layout and key order are jq's), and Python's json module reads it, with
    // the keys of every object in ascending order.
    void theWriterOutputIsWhatJqPrintsAndPythonReads()
    {
        Project project = decoded(baseDocument());
        // A copy of the bare second line becomes a third line whose text needs escaping: a quote,
        // a backslash, a tab, a newline, NUL, DEL and multi-byte UTF-8 characters.
        ProjectLine odd = project.lines[1];
        odd.setText(QString::fromUtf8("Quote \" backslash \\ tab \t newline \n NUL ") + QChar(0) +
                    QString::fromUtf8(" emoji \xF0\x9F\x8E\xAD \xE6\x97\xA5\xE6\x9C\xAC \x7f"));
        // If the writer escaped '<', '/', '&' or a quote differently from jq, the byte comparison
        // below would fail.
        odd.setNotes(QStringLiteral("</script> & 'single'"));
        ProjectLineSettings settings = ProjectLineSettings::newLineDefaults();
        // Numbers that test formatting: a repeating binary fraction, a small exponent, negative
        // zero and a large value with a binary fraction. Each must come out exactly as jq prints
        // it.
        settings.stability = 1.0 / 3.0;
        settings.similarityBoost = 1e-7;
        settings.style = -0.0;
        settings.speed = 123456789.125;
        odd.setSettings(settings);
        odd.setOrder(-42);
        project.lines.append(odd);
        // The default preset is appended as a second preset, so the output also holds a preset
        // built in code and not read from a file.
        project.presets.append(ProjectPreset::defaultPreset());
        const QByteArray ours = encoded(project);
        QVERIFY(!ours.isEmpty());

        // jq -S sorts keys, and the '.' filter prints its input otherwise unchanged. Equal bytes
        // therefore mean that the keys are already sorted and that the layout, string escapes and
        // number forms all match jq's.
        const ToolRun jq = runTool(QStringLiteral("jq"), {QStringLiteral("-S"), QStringLiteral(".")}, ours);
        QVERIFY2(jq.succeeded(), qPrintable(jq.describe()));
        QCOMPARE(jq.output, ours);

        // The hook sees each object's keys in file order and exits with an error if they aren't
        // sorted. The script then prints the project name, the odd line's text, its stability and
        // the line count as one JSON array.
        const char *check = R"(
import json, sys
def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    if keys != sorted(keys):
        raise SystemExit("keys out of order: %r" % keys)
    return dict(pairs)
doc = json.loads(sys.stdin.buffer.read().decode("utf-8"), object_pairs_hook=sorted_pairs)
print(json.dumps([doc["project_name"], doc["lines"][2]["text"], doc["lines"][2]["settings"]["stability"], len(doc["lines"])]))
)";
        // The Python output is parsed back with QJsonDocument, so each value is compared as JSON,
        // not as text.
        const ToolRun python = runTool(systemPython(), {QStringLiteral("-c"), QString::fromLatin1(check)}, ours);
        QVERIFY2(python.succeeded(), qPrintable(python.describe()));
        const QJsonArray seen = QJsonDocument::fromJson(python.output).array();
        QCOMPARE(seen[0].toString(), QStringLiteral("Radio Play"));
        QCOMPARE(seen[1].toString(), odd.text());
        // 1/3 must come back as the same double, so the writer emits enough digits for an exact
        // round trip.
        QCOMPARE(seen[2].toDouble(), 1.0 / 3.0);
        // Three lines: the two from baseDocument and the one appended above.
        QCOMPARE(seen[3].toInt(), 3);
    }

    // The date grammar against a parser we did not write (Debian's
    // python3-rfc3339). Fractions of a second are valid there but refused
    // here on purpose: a stored date has whole seconds.
    void datesAgreeWithAnIndependentRfc3339Reader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fraction");
        // No expectation is written here: each text is judged by the Python library at run time,
        // and the reader here must agree with it.
        const char *texts[] = {
            "2025-03-01T14:05:09Z", "2025-03-01t14:05:09z", "2025-03-01T14:05:09+05:30",
            "2025-03-01T14:05:09-00:00", "2024-02-29T23:59:59Z", "1970-01-01T00:00:00Z",
            "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2025-03-01T14:05:09+23:59",
            "2025-03-01 14:05:09Z", "2025-03-01T14:05:09", "2025-03-01T14:05Z", "2025-3-01T14:05:09Z",
            "2025-03-01T14:05:09+0530", "2025-03-01T14:05:09+05", "2025-02-29T10:00:00Z",
            "2025-04-31T10:00:00Z", "2025-13-01T10:00:00Z", "2025-00-01T10:00:00Z", "2025-01-00T10:00:00Z",
            "2025-03-01T24:00:00Z", "2025-03-01T23:60:00Z", "2025-03-01T23:59:61Z", "2025-03-01T14:05:09+24:00",
            "20250301T140509Z", "2025-03-01T14:05:09ZZ", " 2025-03-01T14:05:09Z", "2025-03-01T14:05:09Z ",
            "+2025-03-01T14:05:09Z", "2025-03-01", "", "2025-03-01T14:05:09.Z",
            "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa5-03-01T14:05:09Z"};
        for (const char *text : texts)
            QTest::newRow(text) << QString::fromUtf8(text) << false;
        // Rows with a fraction of a second: the library must accept each of them, and the reader
        // here must refuse it.
        for (const char *text : {"2025-03-01T14:05:09.5Z", "2025-03-01T14:05:09.000Z", "2025-03-01T14:05:09.123456789+01:00"})
            QTest::newRow(text) << QString::fromUtf8(text) << true;
    }

    void datesAgreeWithAnIndependentRfc3339Reader()
    {
        QFETCH(QString, text);
        QFETCH(bool, fraction);
        const char *script = R"(
import sys, pyrfc3339
try:
    pyrfc3339.parse(sys.stdin.buffer.read().decode("utf-8"), utc=True)
    print("valid")
except Exception:
    print("invalid")
)";
        // The text reaches the script on stdin, so leading and trailing spaces and non-ASCII
        // characters get to the parser unchanged.
        const ToolRun python = runTool(systemPython(), {QStringLiteral("-c"), QString::fromLatin1(script)}, text.toUtf8());
        QVERIFY2(python.succeeded(), qPrintable(python.describe() + QStringLiteral(" (needs python3-rfc3339)")));
        const bool rfcValid = python.output.trimmed() == "valid";
        // The reader's verdict is whether a whole document with that created_at value decodes.
        const bool ours = decodeProject(withChange(QStringLiteral("created_at"), text)).has_value();
        QCOMPARE(ours, rfcValid && !fraction);
        if (fraction)
            QVERIFY(rfcValid);
    }

    void numbersJsonCannotHoldFailTheWrite()
    {
        Project project = decoded(baseDocument());
        // The second line has no settings, so it gets a copy of the first line's settings with
        // speed set to NaN, which JSON has no form for.
        ProjectLineSettings settings = *project.lines[0].settings();
        settings.speed = std::numeric_limits<double>::quiet_NaN();
        project.lines[1].setSettings(settings);
        const auto bytes = encodeProject(project);
        QVERIFY(!bytes);
        // The error names the key path of the number that can't be written.
        QCOMPARE(bytes.error().codingPath, QStringLiteral("lines[1].settings.speed"));
    }
};

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestProjectJson)
#include "tst_ProjectJson.moc"
