/*
 * Tests a clipboard codec for script lines. write turns lines and a project id into compact JSON
 * under one custom type, replacing what the QMimeData held. read parses and validates bytes that
 * may come from any program, canPaste gates pasting by project id, and makePastedCopy gives copies
 * fresh ids. Helpers build a line with takes and a source recording, and let data rows edit a
 * written payload to probe read's checks.
 */
#include "model/ScriptLinePasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QtTest>

using namespace quillora;

namespace {

// A fixed instant for take and recording dates; each take is 1.5 s later than the one before.
const QDateTime generated = QDateTime::fromSecsSinceEpoch(1740837909, Qt::UTC); // 2025-03-01T14:05:09Z

// Builds a line of order 4 with fresh ids for everything; activeIndex -1 leaves no active take.
ProjectLine lineWithTakes(int takeCount, int activeIndex)
{
    ProjectLine line(4);
    line.setText(QStringLiteral("Over here! [shouting]"));
    line.setNotes(QStringLiteral("louder"));
    line.setVoiceId(QUuid::createUuid());
    QList<Take> takes;
    for (int i = 0; i < takeCount; ++i) {
        Take take;
        take.id = QUuid::createUuid();
        take.filename = QStringLiteral("take%1.wav").arg(i);
        take.generatedAt = generated.addMSecs(i * 1500);
        take.voiceId = *line.voiceId();
        take.settingsSnapshot = ProjectLineSettings::newLineDefaults();
        take.characterCount = 21;
        takes.append(take);
    }
    line.setTakes(takes);
    if (activeIndex >= 0)
        line.setActiveTakeId(takes[activeIndex].id);
    SourceRecording recording{QUuid::createUuid(), QStringLiteral("direction.wav"), generated, 3.25};
    line.setSourceRecordings({recording});
    line.setActiveSourceId(recording.id);
    return line;
}

// The caller owns the returned object; the tests hold it in unique_ptr.
QMimeData *withPayload(const QByteArray &bytes)
{
    auto *data = new QMimeData;
    data->setData(ScriptLinePasteboard::linesType(), bytes);
    return data;
}

// Yields an empty object when write refuses the lines.
QJsonObject writtenPayload(const QList<ProjectLine> &lines, const QUuid &projectId)
{
    QMimeData data;
    if (!ScriptLinePasteboard::write(lines, projectId, data))
        return {};
    return QJsonDocument::fromJson(data.data(ScriptLinePasteboard::linesType())).object();
}

QByteArray payloadWith(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestScriptLinePasteboard : public QObject {
    Q_OBJECT

private slots:
    void linesRoundTripUnderTheirOwnType()
    {
        const QUuid project = QUuid::createUuid();
        // A bare line of order 9 checks that a line with no takes or recordings also survives the
        // round trip.
        const QList<ProjectLine> lines{lineWithTakes(2, 1), ProjectLine(9)};
        QMimeData data;
        data.setText(QStringLiteral("earlier contents"));
        QVERIFY(ScriptLinePasteboard::write(lines, project, data));
        // Only the lines type is left; the earlier text format is gone.
        QCOMPARE(data.formats(), QStringList{QStringLiteral("com.bramblecote.quillora.lines")});

        const QByteArray bytes = data.data(ScriptLinePasteboard::linesType());
        QVERIFY(!bytes.contains('\n') && !bytes.contains(": ")); // compact
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(object.keys(), (QStringList{"lines", "projectId", "version"}));
        QCOMPARE(object[u"version"].toInt(), 1);
        // The project id is written in uppercase, without braces.
        QCOMPARE(object[u"projectId"].toString(), project.toString(QUuid::WithoutBraces).toUpper());
        const QJsonObject take = object[u"lines"][0][u"takes"][1].toObject();
        QVERIFY(take.contains(u"settings_snapshot")); // the line's own snake_case form
        // Dates are seconds since 1 January 2001.
        QCOMPARE(take[u"generated_at"].toDouble(), 762530709.0 + 1.5);
        QCOMPARE(object[u"lines"][0][u"source_recordings"][0][u"recorded_at"].toDouble(), 762530709.0);

        const auto payload = ScriptLinePasteboard::read(data);
        QVERIFY(payload);
        QCOMPARE(payload->projectId, project);
        QCOMPARE(payload->lines, lines);
    }

    // With no lines, write returns false and leaves the data as it was.
    void nothingIsWrittenForNoLines()
    {
        QMimeData data;
        data.setText(QStringLiteral("earlier contents"));
        QVERIFY(!ScriptLinePasteboard::write({}, QUuid::createUuid(), data));
        QCOMPARE(data.text(), QStringLiteral("earlier contents"));
        QVERIFY(!data.hasFormat(ScriptLinePasteboard::linesType()));

        // An infinite speed cannot be written as JSON, so write fails and the earlier contents
        // stay.
        ProjectLine unwritable(1);
        ProjectLineSettings settings = *unwritable.settings();
        settings.speed = std::numeric_limits<double>::infinity();
        unwritable.setSettings(settings);
        QVERIFY(!ScriptLinePasteboard::write({unwritable}, QUuid::createUuid(), data));
        QCOMPARE(data.text(), QStringLiteral("earlier contents"));
    }

    void canPasteOnlyIntoTheProjectItCameFrom()
    {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        QMimeData data;
        // With no payload there is nothing to paste, even with no target project.
        QVERIFY(!ScriptLinePasteboard::canPaste(std::nullopt, data));
        QVERIFY(ScriptLinePasteboard::write({ProjectLine(0)}, a, data));
        QVERIFY(ScriptLinePasteboard::canPaste(a, data));
        // A nullopt target accepts a payload from any project.
        QVERIFY(ScriptLinePasteboard::canPaste(std::nullopt, data));
        QVERIFY(!ScriptLinePasteboard::canPaste(b, data));

        // A payload whose line list is empty still reads, but it can never be pasted.
        QJsonObject empty = writtenPayload({ProjectLine(0)}, a);
        empty[u"lines"] = QJsonArray();
        std::unique_ptr<QMimeData> none(withPayload(payloadWith(empty)));
        QVERIFY(ScriptLinePasteboard::read(*none));
        QVERIFY(!ScriptLinePasteboard::canPaste(a, *none));
        QVERIFY(!ScriptLinePasteboard::canPaste(std::nullopt, *none));
    }

    // Whatever claims our type may come from any program.
    void untrustedPayloadsAreRefusedOrMadeSafe_data()
    {
        // A newer version or an extra key is accepted; a missing or fractional version, a missing
        // id, or a bad type is refused.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        const QJsonObject good = writtenPayload({lineWithTakes(1, 0)}, QUuid::createUuid());
        auto changed = [&](const std::function<void(QJsonObject &)> &change) {
            QJsonObject copy = good;
            change(copy);
            return payloadWith(copy);
        };
        auto changedTake = [&](const QString &key, const QJsonValue &value) {
            return changed([&](QJsonObject &o) {
                QJsonArray lines = o[u"lines"].toArray();
                QJsonObject line = lines[0].toObject();
                QJsonArray takes = line[u"takes"].toArray();
                QJsonObject take = takes[0].toObject();
                take[key] = value;
                takes[0] = take;
                line[u"takes"] = takes;
                lines[0] = line;
                o[u"lines"] = lines;
            });
        };
        QTest::newRow("as written") << payloadWith(good) << true;
        QTest::newRow("version 2") << changed([](QJsonObject &o) { o[u"version"] = 2; }) << true;
        QTest::newRow("extra key") << changed([](QJsonObject &o) { o[u"source"] = "elsewhere"; }) << true;
        QTest::newRow("no version") << changed([](QJsonObject &o) { o.remove(u"version"); }) << false;
        QTest::newRow("fractional version") << changed([](QJsonObject &o) { o[u"version"] = 1.5; }) << false;
        QTest::newRow("no project id") << changed([](QJsonObject &o) { o.remove(u"projectId"); }) << false;
        QTest::newRow("lines not a list") << changed([](QJsonObject &o) { o[u"lines"] = "x"; }) << false;
        // Dates must be numbers within bounds; text, huge, negative or out-of-range values reject
        // the whole payload.
        QTest::newRow("date as text") << changedTake(QStringLiteral("generated_at"), "2025-03-01T14:05:09Z") << false;
        QTest::newRow("date beyond reason") << changedTake(QStringLiteral("generated_at"), 1e300) << false;
        QTest::newRow("negative date") << changedTake(QStringLiteral("generated_at"), -1e20) << false;
        // Dates a project file cannot hold (a year without four digits).
        QTest::newRow("date before year 1") << changedTake(QStringLiteral("generated_at"), -1e12) << false;
        QTest::newRow("date after year 9999") << changedTake(QStringLiteral("generated_at"), 9e13) << false;
        QTest::newRow("malformed take id") << changedTake(QStringLiteral("id"), "../x") << false;
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << false;
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":1,\"projectId\":\"\xff\xfe\"}") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("a list") << QByteArray("[]") << false;
        // 100000 nested brackets must be refused, not parsed.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << false;
        // Whitespace padding keeps the JSON valid, so only the size bound can refuse it.
        QByteArray oversized = payloadWith(good);
        oversized.append(QByteArray(ScriptLinePasteboard::maximumPayloadSize, ' '));
        QTest::newRow("over the size bound") << oversized << false;
    }

    void untrustedPayloadsAreRefusedOrMadeSafe()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        std::unique_ptr<QMimeData> data(withPayload(bytes));
        QCOMPARE(ScriptLinePasteboard::read(*data).has_value(), readable);
        // canPaste with no target agrees with read on every row.
        QCOMPARE(ScriptLinePasteboard::canPaste(std::nullopt, *data), readable);
    }

    // Take and recording file names are cut down to their last path component; ".." becomes empty.
    void fileNamesFromAPayloadAreBareNames()
    {
        QJsonObject payload = writtenPayload({lineWithTakes(1, 0)}, QUuid::createUuid());
        QJsonArray lines = payload[u"lines"].toArray();
        QJsonObject line = lines[0].toObject();
        QJsonArray takes = line[u"takes"].toArray();
        QJsonObject take = takes[0].toObject();
        take[u"filename"] = "../../../home/someone/.ssh/id_rsa";
        takes[0] = take;
        line[u"takes"] = takes;
        QJsonArray recordings = line[u"source_recordings"].toArray();
        QJsonObject recording = recordings[0].toObject();
        recording[u"filename"] = "..";
        recordings[0] = recording;
        line[u"source_recordings"] = recordings;
        lines[0] = line;
        payload[u"lines"] = lines;
        std::unique_ptr<QMimeData> data(withPayload(payloadWith(payload)));
        const auto read = ScriptLinePasteboard::read(*data);
        QVERIFY(read);
        QCOMPARE(read->lines[0].takes()[0].filename, QStringLiteral("id_rsa"));
        QCOMPARE(read->lines[0].sourceRecordings()[0].filename, QString());
    }

    void aPayloadTooLargeToReadBackIsNotWritten()
    {
        ProjectLine huge(0);
        // maximumPayloadSize characters of text alone, with the JSON around them, exceed the
        // bound, so write refuses and keeps the earlier contents.
        huge.setText(QString(ScriptLinePasteboard::maximumPayloadSize, u'a'));
        QMimeData data;
        data.setText(QStringLiteral("earlier contents"));
        QVERIFY(!ScriptLinePasteboard::write({huge}, QUuid::createUuid(), data));
        QCOMPARE(data.text(), QStringLiteral("earlier contents"));
    }

    void pastedCopiesHaveNewIdsAndKeepTheirActiveTake()
    {
        // Two copies of one source must differ from the source and from each other.
        const ProjectLine source = lineWithTakes(3, 1);
        const ProjectLine first = ScriptLinePasteboard::makePastedCopy(source);
        const ProjectLine second = ScriptLinePasteboard::makePastedCopy(source);
        QVERIFY(first.lineId() != source.lineId() && second.lineId() != source.lineId() && first.lineId() != second.lineId());
        for (const ProjectLine *copy : {&first, &second}) {
            QCOMPARE(copy->takes().size(), 3);
            for (int i = 0; i < 3; ++i) {
                const Take &was = source.takes()[i];
                const Take &is = copy->takes()[i];
                QVERIFY(is.id != was.id);
                // Copies keep the file name, so they share the same audio file.
                QCOMPARE(is.filename, was.filename); // same audio file
                QCOMPARE(is.generatedAt, was.generatedAt);
                QCOMPARE(is.settingsSnapshot, was.settingsSnapshot);
                QCOMPARE(is.characterCount, was.characterCount);
            }
            QCOMPARE(copy->activeTakeId(), copy->takes()[1].id);
            QCOMPARE(copy->activeSourceId(), copy->sourceRecordings()[0].id);
            QVERIFY(copy->sourceRecordings()[0].id != source.sourceRecordings()[0].id);
            QCOMPARE(copy->sourceRecordings()[0].filename, source.sourceRecordings()[0].filename);
            QCOMPARE(copy->order(), source.order());
            QCOMPARE(copy->text(), source.text());
            QCOMPARE(copy->notes(), source.notes());
            QCOMPARE(copy->voiceId(), source.voiceId());
            QCOMPARE(copy->settings(), source.settings());
        }
        QVERIFY(first.takes()[0].id != second.takes()[0].id);
        QCOMPARE(source.takes()[1].id, *source.activeTakeId()); // the source is untouched

        // An active id that names no take gives the copy no active take.
        ProjectLine stray = lineWithTakes(2, -1);
        stray.setActiveTakeId(QUuid::createUuid());
        QVERIFY(!ScriptLinePasteboard::makePastedCopy(stray).activeTakeId());
        QVERIFY(!ScriptLinePasteboard::makePastedCopy(lineWithTakes(2, -1)).activeTakeId());

        // Two takes with one id: the active take is the first of them, and so
        // is its copy's.
        ProjectLine twins = lineWithTakes(2, 0);
        QList<Take> takes = twins.takes();
        takes[1].id = takes[0].id;
        twins.setTakes(takes);
        const ProjectLine copy = ScriptLinePasteboard::makePastedCopy(twins);
        QCOMPARE(copy.activeTake()->filename, twins.activeTake()->filename);
        QVERIFY(copy.takes()[0].id != copy.takes()[1].id);
    }
};

QTEST_GUILESS_MAIN(TestScriptLinePasteboard)
#include "tst_ScriptLinePasteboard.moc"
