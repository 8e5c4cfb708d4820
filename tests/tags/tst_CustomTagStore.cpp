/*
 * Tests of the custom tag store against a real file in a data folder of each test's own: upserts
 * and lookups by a folded key, the compact JSON it writes, record-by-record reading, setting aside
 * a file that does not read in full, links, the size cap, injected file failures, changes made
 * again after another writer replaced the file, and two processes adding at once. init() points
 * XDG_DATA_HOME at a fresh temporary folder before every test, so the store's file lands there.
 * Helpers write raw bytes or seed through save(), and child processes running the add-custom-tags
 * program act as a second Quillora.
 */
#include "platform/formats/JsonWriter.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "support/ExternalTool.h"
#include "support/TestFiles.h"
#include "tags/CustomTagFileWatcher.h"
#include "tags/CustomTagStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Fixed ids so that expected lists can compare whole tags; recordsAreReadOneByOne writes idA's
// last digit as a lower-case a and still expects it to equal idA.
const QUuid idA("{00000000-0000-4000-8000-00000000000A}");
const QUuid idB("{00000000-0000-4000-8000-00000000000B}");
const QUuid idC("{00000000-0000-4000-8000-00000000000C}");
const QUuid idD("{00000000-0000-4000-8000-00000000000D}");

// A tag never classified by the model; the category defaults to Emotion and the tag to enabled.
CustomTag tag(const QUuid &id, const QString &label, const QString &category = QStringLiteral("Emotion"),
              bool enabled = true)
{
    return CustomTag{id, label, category, enabled, false};
}

QStringList labels(const QList<CustomTag> &tags)
{
    QStringList out;
    for (const CustomTag &t : tags)
        out << t.label;
    return out;
}

QList<QUuid> ids(const QList<CustomTag> &tags)
{
    QList<QUuid> out;
    for (const CustomTag &t : tags)
        out << t.id;
    return out;
}

} // namespace

class TestCustomTagStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dataHome;

    // What CustomTagStore::fileURL() must resolve to under the test's XDG_DATA_HOME; init() checks
    // the two agree.
    QString folder() const { return dataHome->filePath(QStringLiteral("Quillora")); }
    QString file() const { return folder() + QStringLiteral("/customtags.json"); }

    // QVERIFY and QCOMPARE in a void helper return from the helper only, so a failure here marks
    // the test failed but the caller goes on.
    void writeRaw(const QByteArray &bytes)
    {
        QDir().mkpath(folder());
        QFile out(file());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
    }
    // Empty bytes when the file is missing or cannot be opened.
    QByteArray readRaw(const QString &path) const
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Seeding through save() gives the file the store's own format, so later byte comparisons see
    // what the store writes.
    void seed(const QList<CustomTag> &tags) { QVERIFY(CustomTagStore::save(tags)); }
    QStringList setAsideFiles() const
    {
        // Files the store renamed aside; their names start with customtags.json.unreadable- and
        // are counted, never parsed.
        return QDir(folder()).entryList({QStringLiteral("customtags.json.unreadable-*")}, QDir::Files);
    }

private slots:
    void init()
    {
        // Each test gets its own data folder: tests run in parallel.
        dataHome = std::make_unique<QTemporaryDir>();
        // The QCOMPARE below confirms the store follows the new XDG_DATA_HOME, so parallel tests
        // never share a file.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome->path()));
        QCOMPARE(CustomTagStore::fileURL(), file());
    }

    void noFileReadsEmptyAndTheFirstUpsertCreatesIt()
    {
        QDir(folder()).removeRecursively();
        // Neither load() nor category() creates the file when it is missing.
        QVERIFY(CustomTagStore::load().isEmpty());
        QCOMPARE(CustomTagStore::category(u"whispers", std::nullopt), std::nullopt);
        QVERIFY(!QFile::exists(file()));

        QDir(folder()).removeRecursively();
        // The stored label loses the surrounding spaces, newline and brackets but keeps the inner
        // double space; TagCategory::Stress is written as the text STRESS, while Emotion below is
        // written as Emotion.
        QVERIFY(CustomTagStore::upsert(u"  [Sotto  Voce] \n", TagCategory::Stress, false));
        const QList<CustomTag> tags = CustomTagStore::load();
        QCOMPARE(tags.size(), 1);
        QCOMPARE(tags[0].label, QStringLiteral("Sotto  Voce"));
        QCOMPARE(tags[0].category, QStringLiteral("STRESS"));
        QVERIFY(tags[0].isEnabled);
        QVERIFY(!tags[0].wasClassifiedByLLM);
        QVERIFY(!tags[0].id.isNull());

        // Filing it again in another form updates that entry.
        QVERIFY(CustomTagStore::upsert(u"sotto voce", TagCategory::Emotion, true));
        const QList<CustomTag> again = CustomTagStore::load();
        QCOMPARE(again.size(), 1);
        // sotto voce, lower case with one space, finds the Sotto  Voce entry, so the key folds
        // case and runs of spaces; the id and the label stay, while the category and the model
        // flag are replaced.
        QCOMPARE(again[0].id, tags[0].id);
        QCOMPARE(again[0].label, QStringLiteral("Sotto  Voce"));
        QCOMPARE(again[0].category, QStringLiteral("Emotion"));
        QVERIFY(again[0].wasClassifiedByLLM);
    }

    void upsertKeepsADisabledEntryDisabled()
    {
        seed({tag(idA, "Grumbles", "Vocal", false)});
        QVERIFY(CustomTagStore::upsert(u"[grumbles]", TagCategory::Pacing, true));
        const QList<CustomTag> tags = CustomTagStore::load();
        QCOMPARE(tags.size(), 1);
        // The upsert sets the category and the model flag but leaves isEnabled false and the label
        // as it was.
        QCOMPARE(tags[0], (CustomTag{idA, "Grumbles", "Pacing", false, true}));
        // A disabled entry is never found by category(), even right after its category was set.
        QCOMPARE(CustomTagStore::category(u"grumbles", std::nullopt), std::nullopt);
    }

    void upsertOfAnEmptyKeyLeavesTheFileAlone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        // Once the brackets and spaces are stripped, nothing of this key is left.
        QTest::newRow("brackets around spaces") << "[   ]";
    }

    void upsertOfAnEmptyKeyLeavesTheFileAlone()
    {
        QFETCH(QString, text);
        QVERIFY(CustomTagStore::upsert(text, TagCategory::Vocal, false));
        QVERIFY(!QFile::exists(file()));
        seed({tag(idA, "Grumbles")});
        const QByteArray before = readRaw(file());
        QVERIFY(CustomTagStore::upsert(text, TagCategory::Vocal, false));
        // With the file present, an empty key leaves its bytes exactly as they were, not merely
        // its tags.
        QCOMPARE(readRaw(file()), before);
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUuid>("excluding");
        QTest::addColumn<std::optional<TagCategory>>("category");
        const auto none = std::optional<TagCategory>();
        // Spaces, brackets and upper case all fold away before the lookup, so this finds
        // Whispered.
        QTest::newRow("by key") << "  [WHISPERED] " << QUuid() << std::optional(TagCategory::Vocal);
        QTest::newRow("excluded entry") << "whispered" << idA << none;
        // Loud comes first with the category text vocal, which names no category; the lookup
        // answers nothing rather than moving on to the later loud filed under Emotion.
        QTest::newRow("first entry has no valid category") << "loud" << QUuid() << none;
        // The disabled Soft entry is passed over and the later enabled soft decides: Character.
        QTest::newRow("disabled entry skipped") << "soft" << QUuid() << std::optional(TagCategory::Character);
        // CAFE matches Café, so accents fold as well as case.
        QTest::newRow("accent folded") << "CAFE" << QUuid() << std::optional(TagCategory::Emotion);
        QTest::newRow("empty key") << "[ ]" << QUuid() << none;
        QTest::newRow("unknown") << "grumbles" << QUuid() << none;
    }

    void lookups()
    {
        QFETCH(QString, text);
        QFETCH(QUuid, excluding);
        QFETCH(std::optional<TagCategory>, category);
        seed({tag(idA, "Whispered", "Vocal"), tag(idB, "Loud", "vocal"), tag(idC, "loud", "Emotion"),
              tag(idD, "Soft", "Pacing", false), tag(QUuid::createUuid(), "soft", "Character"),
              tag(QUuid::createUuid(), "Caf\u00E9", "Emotion")});
        // A null QUuid in the data rows stands for no exclusion at all.
        QCOMPARE(CustomTagStore::category(text, excluding.isNull() ? std::nullopt : std::optional(excluding)),
                 category);
    }

    void saveWritesEveryRecordWithAllItsKeys()
    {
        // One label with double quotes and one with accented letters, to check escaping and UTF-8
        // on the way back.
        const QList<CustomTag> tags{CustomTag{idA, "Sotto \"voce\"", "STRESS", false, true},
                                    CustomTag{idB, "\u00E9l\u00E9gant", "Character", true, false}};
        seed(tags);
        QCOMPARE(CustomTagStore::load(), tags);

        // Read back by Python's json module, as any other reader would: the
        // keys in the record's own order, not sorted, and no pretty printing.
        const char *script = R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
print(any(c in text for c in "\n\t") or ": " in text or ", " in text)
for record in json.loads(text):
    print(list(record.keys()), record["label"], record["category"], record["isEnabled"],
          record["was_classified_by_llm"], record["id"])
)";
        // runTool runs the script with the file's path as sys.argv[1]; its first line prints False
        // only when the text holds no newline, tab, ': ' or ', ', so pretty printing or spaced
        // separators fail the comparison.
        const ToolRun python = runTool(systemPython(), {"-c", QString::fromLatin1(script), file()});
        QVERIFY2(python.succeeded(), qPrintable(python.describe()));
        // Each record's keys print in the order they stand in the file, the ids without braces,
        // and the quotes and accents come back unchanged.
        QCOMPARE(QString::fromUtf8(python.output),
                 QStringLiteral("False\n"
                                "['id', 'label', 'category', 'isEnabled', 'was_classified_by_llm'] Sotto \"voce\" "
                                "STRESS False True 00000000-0000-4000-8000-00000000000A\n"
                                "['id', 'label', 'category', 'isEnabled', 'was_classified_by_llm'] \u00E9l\u00E9gant "
                                "Character True False 00000000-0000-4000-8000-00000000000B\n"));
    }

    void recordsAreReadOneByOne()
    {
        writeRaw(R"([
            {"id": "00000000-0000-4000-8000-00000000000a", "label": "first", "category": "Vocal",
             "isEnabled": false, "was_classified_by_llm": true},
            {"id": 5, "label": "bad id"},
            "not a record",
            {"label": "bare"},
            {"label": "bad flag", "isEnabled": "yes"},
            {"id": "00000000-0000-4000-8000-00000000000B", "label": "last", "category": "Pacing"}
        ])");
        const CustomTagFileContents contents = CustomTagStore::read();
        // Skipped records alone do not mark the file unreadable.
        QVERIFY(!contents.unreadable);
        // Skipped: the id given as a number, the bare string, and isEnabled given as text; a
        // record with a key of the wrong type is dropped, one with keys missing is kept.
        QCOMPARE(contents.skippedRecords, 3);
        QCOMPARE(labels(contents.tags), (QStringList{"first", "bare", "last"}));
        // The lower-case a of the file's id still compares equal to idA.
        QCOMPARE(contents.tags[0], (CustomTag{idA, "first", "Vocal", false, true}));
        // Missing keys take the record's defaults.
        QVERIFY(!contents.tags[1].id.isNull());
        QCOMPARE(contents.tags[1].category, QStringLiteral("Emotion"));
        QVERIFY(contents.tags[1].isEnabled);
        QVERIFY(!contents.tags[1].wasClassifiedByLLM);
        // The last record lacks isEnabled, takes the default of enabled, and is found by
        // category().
        QCOMPARE(CustomTagStore::category(u"last", std::nullopt), TagCategory::Pacing);
    }

    void aFileThatCannotBeReadInFullIsSetAsideBeforeASave_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("readable");
        QTest::newRow("not JSON") << QByteArray("[{\"label\": \"whis") << QStringList();
        QTest::newRow("object, not a list") << QByteArray(R"({"label": "whispers"})") << QStringList();
        QTest::newRow("empty file") << QByteArray() << QStringList();
        // The {"label": 7} record is skipped, so the file reads only in part and kept is the one
        // tag.
        QTest::newRow("one bad record") << QByteArray(R"([{"label": "kept"}, {"label": 7}])") << QStringList{"kept"};
        // The byte spoils its own record, not the file.
        QTest::newRow("a byte that is not UTF-8")
            << QByteArray("[{\"label\": \"kept\"}, {\"label\": \"bad \xff\"}, {\"label\": \"also, [kept]\"}]")
            << QStringList{"kept", "also, [kept]"};
    }

    void aFileThatCannotBeReadInFullIsSetAsideBeforeASave()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, readable);
        writeRaw(bytes);
        QCOMPARE(labels(CustomTagStore::load()), readable);
        // An unreadable file and one with skipped records both count as partial, and either is set
        // aside before the next save.
        QVERIFY(CustomTagStore::read().isPartial());

        ScopedTraceCapture trace;
        const auto saved = CustomTagStore::add(tag(idA, "new"));
        QVERIFY(saved);
        // The add first renames the old file aside whole, byte for byte, then writes the readable
        // tags with the new one after them.
        QVERIFY(saved->setAsidePath);
        QCOMPARE(setAsideFiles().size(), 1);
        QCOMPARE(folder() + u'/' + setAsideFiles().first(), *saved->setAsidePath);
        QCOMPARE(readRaw(*saved->setAsidePath), bytes);
        QCOMPARE(labels(CustomTagStore::load()), readable + QStringList{"new"});
        // ScopedTraceCapture gathers trace messages while it lives; exactly one set-aside message
        // is expected.
        QCOMPARE(trace->messagesStartingWith(QStringLiteral("CustomTagStore unreadable file set aside")).size(), 1);

        // The new file reads in full, so the next save replaces it in place.
        const auto next = CustomTagStore::save({tag(idA, "newer")});
        QVERIFY(next && !next->setAsidePath);
        // Still one: the earlier set-aside file stays and no second one is made.
        QCOMPARE(setAsideFiles().size(), 1);
    }

    void onlyARegularFileOfItsOwnWithinTheCapIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("beyond the size cap") << "large";
    }

    void onlyARegularFileOfItsOwnWithinTheCapIsRead()
    {
        QFETCH(QString, kind);
        QDir().mkpath(folder());
        const QByteArray record = R"([{"label": "whispers"})";
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
        } else {
            // Valid JSON, but longer than maximumFileSize by the record and the closing bracket,
            // so only its size makes it unreadable.
            writeRaw(record + QByteArray(CustomTagStore::maximumFileSize, ' ') + "]");
        }
        // Read on a thread of its own, so that a read that waits cannot hang
        // the test.
        std::promise<CustomTagFileContents> done;
        auto result = done.get_future();
        std::thread reader([&] { done.set_value(CustomTagStore::read()); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Opening the FIFO for writing releases a reader blocked in its own open, so the
            // thread can be joined before the test fails; without a reader the non-blocking open
            // fails, hence the check before closing.
            const int writer = ::open(QFile::encodeName(file()).constData(), O_WRONLY | O_NONBLOCK);
            reader.join();
            if (writer >= 0)
                ::close(writer);
            QFAIL("reading the custom tags waited for a writer");
        }
        reader.join();
        const CustomTagFileContents contents = result.get();
        // In both cases nothing is read, and the save that follows renames what is there aside
        // instead of reading or writing through it.
        QVERIFY(contents.unreadable);
        QVERIFY(contents.tags.isEmpty());
        QVERIFY(CustomTagStore::load().isEmpty());
        // What is there is kept aside, never followed, before a save.
        const auto saved = CustomTagStore::save({tag(idA, "new")});
        QVERIFY(saved && saved->setAsidePath);
        QCOMPARE(labels(CustomTagStore::load()), QStringList{"new"});
    }

    // A dotfile setup links the file to one kept elsewhere.
    void aLinkIsFollowedOnlyToARegularFileOfTheUsersOwn_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        QTest::newRow("own file") << "own" << true;
        QTest::newRow("another user's file") << "foreign" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("nothing") << "dangling" << false;
    }

    void aLinkIsFollowedOnlyToARegularFileOfTheUsersOwn()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        QDir().mkpath(folder());
        const QString elsewhere = dataHome->filePath(QStringLiteral("dotfiles/customtags.json"));
        QDir().mkpath(QFileInfo(elsewhere).path());
        const QByteArray bytes = R"([{"label": "whispers"}])";
        if (target == u"folder") {
            QVERIFY(QDir().mkpath(elsewhere));
        } else if (target != u"dangling") {
            QFile out(elsewhere);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();
            if (target == u"foreign")
                QCOMPARE(::chown(QFile::encodeName(elsewhere).constData(), ::geteuid() == 0 ? 65534 : 0, -1), 0);
        }
        QVERIFY(QFile::link(elsewhere, file()));

        const CustomTagFileContents contents = CustomTagStore::read();
        // linkLeftAlone is set whenever the link is not followed: to another owner's file, to a
        // folder, or to nothing.
        QCOMPARE(contents.linkLeftAlone, !followed);
        QCOMPARE(labels(contents.tags), followed ? QStringList{"whispers"} : QStringList{});
        const auto saved = CustomTagStore::save({tag(idA, "new")});
        // The save succeeds only through a followed link; otherwise it fails with LinkLeftAlone,
        // and no set-aside file is made in either case.
        QCOMPARE(saved.has_value(), followed);
        // The link stays a link either way; only a file of the user's own is
        // written, through it.
        QCOMPARE(QFileInfo(file()).symLinkTarget(), elsewhere);
        QVERIFY(setAsideFiles().isEmpty());
        if (followed) {
            QCOMPARE(labels(CustomTagStore::load()), QStringList{"new"});
        } else {
            QCOMPARE(saved.error().kind, CustomTagStoreError::Kind::LinkLeftAlone);
            QVERIFY(saved.error().description().contains(QStringLiteral("Quillora left it as it is")));
            if (target == u"foreign")
                QCOMPARE(readRaw(elsewhere), bytes);
        }
    }

    void neverReadsNorWritesAnAmplifiedList()
    {
        // Records without a label are no tags at all.
        QByteArray empties = "[";
        for (int i = 0; i < 5000; ++i)
            empties += i == 0 ? "{}" : ",{}";
        writeRaw(empties + R"(,{"label": "kept"}])");
        const CustomTagFileContents contents = CustomTagStore::read();
        QCOMPARE(labels(contents.tags), QStringList{"kept"});
        // Each {} counts as a skipped record, none becomes a tag, so 5000 empty records cannot
        // grow into 5000 tags.
        QCOMPARE(contents.skippedRecords, 5000);

        // A list the reader would refuse is never written.
        seed({tag(idA, "kept")});
        const QByteArray before = readRaw(file());
        QList<CustomTag> many;
        const QString label(200, u'x');
        // Each record here encodes to more than 250 bytes (200 x's, a 36-character id and four
        // more keys), so a list that stops at the first count whose count × 250 passes the cap
        // must encode beyond it.
        while (many.size() * 250 <= CustomTagStore::maximumFileSize)
            many.append(tag(QUuid::createUuid(), label));
        const auto saved = CustomTagStore::save(many);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, CustomTagStoreError::Kind::TooLarge);
        // The refused save leaves the seeded file's bytes untouched.
        QCOMPARE(readRaw(file()), before);
        // Just within the cap, it is written and read back in full.
        many.resize(many.size() / 2);
        QVERIFY(CustomTagStore::save(many));
        QCOMPARE(CustomTagStore::load().size(), many.size());
    }

    // However short its records, the reader takes no more of a file than
    // the store can write again: what reads can be saved, the rest of the
    // file is kept aside, and a change that shrinks the list always holds.
    void whatReadsCanBeSavedAndShrunk()
    {
        QByteArray bytes = "[";
        constexpr int records = 9000;
        // Each record is about a dozen bytes in the file but far more once written back with an id
        // and every key; the checks below expect the reader to keep only as many as it could save
        // again.
        for (int i = 0; i < records; ++i)
            bytes += (i == 0 ? "{\"label\":\"t" : ",{\"label\":\"t") + QByteArray::number(i) + "\"}";
        bytes += ']';
        QVERIFY(bytes.size() < CustomTagStore::maximumFileSize);
        writeRaw(bytes);
        const CustomTagFileContents contents = CustomTagStore::read();
        QVERIFY(contents.isPartial());
        QVERIFY(contents.recordsBeyondCapacity > 0);
        // No record is lost from the count: the ones read and the ones beyond capacity add up to
        // all 9000.
        QCOMPARE(contents.tags.size() + contents.recordsBeyondCapacity, records);
        QCOMPARE(contents.tags.first().label, QStringLiteral("t0"));
        QVERIFY(CustomTagStore::encode(contents.tags).size() <= CustomTagStore::maximumFileSize);

        const CustomTag first = contents.tags.first();
        const auto removed = CustomTagStore::remove(first.id, first.label);
        QVERIFY2(removed, removed ? "" : qPrintable(removed.error().description()));
        // Removing one tag sets the original file aside whole, records beyond capacity included,
        // before writing the rest.
        QVERIFY(removed->setAsidePath);
        QCOMPARE(readRaw(*removed->setAsidePath), bytes);
        const CustomTagFileContents saved = CustomTagStore::read();
        QVERIFY(!saved.isPartial());
        // The ids handed out for the id-less records survive the rewrite, so the remaining tags
        // compare equal.
        QCOMPARE(saved.tags, contents.tags.mid(1));

        // Full to the cap: a change that grows the list is refused, one that
        // shrinks it is saved.
        CustomTag grown = saved.tags.last();
        // The label is sized so the list's encoding passes the cap by one byte: with an encoding
        // of E bytes and an old label of L characters, the new label has cap − E + L + 1 x's, one
        // byte each.
        grown.label = QString(CustomTagStore::maximumFileSize - CustomTagStore::encode(saved.tags).size()
                                  + grown.label.size() + 1,
                              u'x');
        const auto refused = CustomTagStore::update(grown);
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, CustomTagStoreError::Kind::TooLarge);
        CustomTag shorter = saved.tags.last();
        shorter.label = QStringLiteral("t");
        // A change that shrinks the list is saved even with the file full to the cap.
        QVERIFY(CustomTagStore::update(shorter));
        QCOMPARE(CustomTagStore::load().last(), shorter);
    }

    void aFileThatCannotBeSetAsideIsNotOverwritten()
    {
        const QByteArray bytes("not json at all");
        writeRaw(bytes);
        FaultInjectingFileOperations operations;
        // The first rename, the one that would set the unreadable file aside, fails with EACCES.
        operations.failOn(FaultInjectingFileOperations::Operation::Rename, 1, EACCES);
        const auto saved = CustomTagStore::save({tag(idA, "new")}, operations);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, CustomTagStoreError::Kind::SetAside);
        QCOMPARE(readRaw(file()), bytes);
        // Once the set-aside fails, no new file is even created, so nothing is written at all.
        QCOMPARE(operations.calls(FaultInjectingFileOperations::Operation::CreateExclusive), 0);
        QVERIFY(setAsideFiles().isEmpty());
    }

    void aFailedWriteKeepsThePreviousFile()
    {
        seed({tag(idA, "kept")});
        const QByteArray before = readRaw(file());
        FaultInjectingFileOperations operations;
        // The first fsync fails with EIO; the file in place keeps its old bytes, so the new ones
        // never replaced it before they were on disk.
        operations.failOn(FaultInjectingFileOperations::Operation::Fsync, 1, EIO);
        const auto saved = CustomTagStore::save({tag(idB, "lost")}, operations);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, CustomTagStoreError::Kind::Write);
        QCOMPARE(readRaw(file()), before);
    }

    void eachChangeAppliesItselfAloneByID()
    {
        seed({tag(idA, "whispers"), tag(idB, "Gentle"), tag(idC, "loud")});
        const CustomTag renamed = tag(idA, "Whisper", "Vocal");
        // The update changes only the tag with idA and keeps the others in their order.
        QCOMPARE(CustomTagStore::update(renamed)->tags,
                 (QList<CustomTag>{renamed, tag(idB, "Gentle"), tag(idC, "loud")}));
        // A tag the file no longer holds is not brought back by a change of it.
        const QByteArray before = readRaw(file());
        QCOMPARE(ids(CustomTagStore::update(tag(idD, "gone"))->tags), (QList<QUuid>{idA, idB, idC}));
        // Updating an id the file does not hold answers the tags as they are and leaves the bytes
        // unchanged.
        QCOMPARE(readRaw(file()), before);
        // Another tag with a key already there is a tag of its own.
        const CustomTag sameKey = tag(idD, "GENTLE", "Pacing");
        QVERIFY(CustomTagStore::add(sameKey));
        // A second add with an id already in the file reports success but adds nothing, as the
        // load below shows.
        QVERIFY(CustomTagStore::add(tag(idD, "twice")));
        // GENTLE under idD stands beside Gentle under idB; the remove below, whose label the file
        // holds as Gentle, takes both whatever label the caller passes.
        QCOMPARE(CustomTagStore::load(), (QList<CustomTag>{renamed, tag(idB, "Gentle"), tag(idC, "loud"), sameKey}));
        // Removing a tag removes every entry with its key as the file has
        // it; one without a label goes by its id alone.
        QCOMPARE(ids(CustomTagStore::remove(idB, QStringLiteral("Renamed elsewhere"))->tags), (QList<QUuid>{idA, idC}));
        QVERIFY(CustomTagStore::add(tag(idB, "")));
        QVERIFY(CustomTagStore::add(tag(idD, "")));
        // With no label only idB goes; idD, also without a label, stays.
        QCOMPARE(ids(CustomTagStore::remove(idB, QString())->tags), (QList<QUuid>{idA, idC, idD}));
        // removeTag goes by key alone: [LOUD] folds to loud and removes idC.
        QCOMPARE(ids(CustomTagStore::removeTag(u"[LOUD]")->tags), (QList<QUuid>{idA, idD}));
    }

    // Records without an id (written by hand) keep the ids they read with
    // until a change writes them down, so a change by id finds its tag.
    void aFileWithoutIdsIsChangedTagByTag()
    {
        writeRaw(R"([{"label": "calm"}, {"label": "calm"}, {"label": "tense"}])");
        const QList<CustomTag> read = CustomTagStore::load();
        // Two loads of the same id-less file give equal lists, so the ids made up for missing ids
        // stay the same between reads.
        QCOMPARE(CustomTagStore::load(), read);
        const QList<QUuid> readIds = ids(read);
        // Every record gets an id of its own, the two calm records included.
        QCOMPARE(QSet<QUuid>(readIds.cbegin(), readIds.cend()).size(), 3);
        CustomTag changed = read.at(1);
        changed.category = QStringLiteral("Pacing");
        const auto updated = CustomTagStore::update(changed);
        QVERIFY(updated);
        // Only the second calm changes, found by the id it was read with.
        QCOMPARE(updated->tags, (QList<CustomTag>{read.at(0), changed, read.at(2)}));
        QCOMPARE(CustomTagStore::load(), updated->tags);
    }

    // Another Quillora that replaces the file between a change's read and
    // its write: the change is made again on what that one wrote, and both
    // hold.
    void aChangeIsMadeAgainOnWhatAnotherWriterWroteMeanwhile()
    {
        seed({tag(idA, "calm")});
        int rounds = 0;
        // change() reads the file, runs the callback on its list and writes the result; in the
        // first round the callback itself replaces the file by a rename, so the write finds
        // another file than the one read.
        const auto changed = CustomTagStore::change([&](QList<CustomTag> &tags) {
            if (++rounds == 1) {
                const QString other = file() + QStringLiteral(".other");
                QFile out(other);
                if (!out.open(QIODevice::WriteOnly)
                    || out.write(CustomTagStore::encode({tag(idA, "calm"), tag(idB, "theirs")})) < 0)
                    return false;
                out.close();
                if (::rename(QFile::encodeName(other).constData(), QFile::encodeName(file()).constData()) != 0)
                    return false;
            }
            tags.append(tag(idC, "mine"));
            return true;
        });
        QVERIFY(changed);
        // Two rounds: the first result is dropped and the callback runs again on calm and theirs,
        // giving calm, theirs, mine.
        QCOMPARE(rounds, 2);
        QCOMPARE(ids(CustomTagStore::load()), (QList<QUuid>{idA, idB, idC}));
        QCOMPARE(changed->tags, CustomTagStore::load());
    }

    // A partly readable file that another Quillora replaces with one that
    // reads in full between a change's read and its set-aside: the good
    // file is neither set aside nor lost, not even to a third writer that
    // acts the moment a file goes aside, and the change is made on it.
    void aFileReplacedBeforeItsSetAsideStaysInPlace()
    {
        writeRaw(R"([{"label": "kept"}, {"label": 7}])");
        FaultInjectingFileOperations operations;
        // Fires after each rename; only a rename of a file aside would add third, so the final
        // list without idC also shows no set-aside took place.
        operations.afterRename = [](const QByteArray &, const QByteArray &to) {
            if (to.contains(".unreadable-"))
                QVERIFY(CustomTagStore::add(tag(idC, "third")));
        };
        int rounds = 0;
        const auto changed = CustomTagStore::change(
            [&](QList<CustomTag> &tags) {
                if (++rounds == 1) {
                    const QString other = file() + QStringLiteral(".other");
                    if (!writeFileBytes(other, CustomTagStore::encode({tag(idB, "theirs")}))
                        || ::rename(QFile::encodeName(other).constData(), QFile::encodeName(file()).constData()) != 0)
                        return false;
                }
                tags.append(tag(idA, "mine"));
                return true;
            },
            operations);
        QVERIFY(changed);
        // The first round read the partial file; before setting it aside the store found it
        // replaced by one that reads in full, ran the callback again on it, and set nothing aside.
        QCOMPARE(rounds, 2);
        QVERIFY(!changed->setAsidePath);
        QCOMPARE(setAsideFiles(), QStringList{});
        QCOMPARE(ids(CustomTagStore::load()), (QList<QUuid>{idB, idA}));
    }

    // Two Quilloras adding tags at the same moment, each change on its own:
    // every tag either was told was saved is in the file.
    void twoProcessesAddingAtOnceLoseNoTag()
    {
        constexpr int each = 50;
        // An empty list is saved first, so both writers start from an existing file.
        seed({});
        std::array<QProcess, 2> writers;
        const std::array<QString, 2> prefixes{QStringLiteral("first-"), QStringLiteral("second-")};
        for (std::size_t i = 0; i < writers.size(); ++i) {
            // Merged channels put each writer's reports of failed adds into the output read below.
            writers[i].setProcessChannelMode(QProcess::MergedChannels);
            // QUILLORA_ADD_CUSTOM_TAGS is a string literal naming the program started here.
            writers[i].start(QStringLiteral(QUILLORA_ADD_CUSTOM_TAGS), {prefixes[i], QString::number(each)});
            QVERIFY(writers[i].waitForStarted());
            // Each writer's ready line is awaited before either gets go, so both are past start-up
            // and their adds overlap.
            while (!writers[i].canReadLine())
                QVERIFY2(writers[i].waitForReadyRead(30000), "the writer did not start");
            QCOMPARE(writers[i].readLine(), QByteArray("ready\n"));
        }
        // Both start at once.
        for (QProcess &writer : writers)
            writer.write("go\n");
        for (QProcess &writer : writers)
            QVERIFY(writer.waitForBytesWritten(30000));
        for (QProcess &writer : writers) {
            QVERIFY(writer.waitForFinished(120000));
            // The writer's output, listing each tag it failed to add, becomes the failure message.
            QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0,
                     writer.readAll().constData());
        }
        const QStringList stored = labels(CustomTagStore::load());
        // Exactly 100 labels, each of the 50 of both prefixes: none lost and none doubled.
        QCOMPARE(stored.size(), 2 * each);
        for (const QString &prefix : prefixes)
            for (int i = 0; i < each; ++i)
                QVERIFY2(stored.contains(prefix + QString::number(i)), qPrintable(prefix + QString::number(i)));
    }

    void theWatcherTellsOfAnotherProcesssChange_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("over a file there already") << true;
        QTest::newRow("before any file was there") << false;
    }
    // A change another process writes reaches every window of this one,
    // also the first tag anyone adds.
    void theWatcherTellsOfAnotherProcesssChange()
    {
        QFETCH(bool, fileThere);
        if (fileThere)
            seed({tag(idA, "calm")});
        QVERIFY(QFile::exists(file()) == fileThere);
        // The watcher is shared by the whole process; watch() is called in each row, after init()
        // has pointed the data folder elsewhere.
        CustomTagFileWatcher &watcher = CustomTagFileWatcher::shared();
        watcher.watch();
        QSignalSpy changed(&watcher, &CustomTagFileWatcher::changed);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::MergedChannels);
        writer.start(QStringLiteral(QUILLORA_ADD_CUSTOM_TAGS), {QStringLiteral("other-"), QStringLiteral("1")});
        QVERIFY(writer.waitForStarted());
        writer.write("go\n");
        QVERIFY(writer.waitForBytesWritten(30000));
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        // The signal may already have arrived while the writer ran, so the count is checked before
        // waiting.
        QVERIFY(changed.count() > 0 || changed.wait(10000));
        QCOMPARE(labels(CustomTagStore::load()), fileThere ? (QStringList{"calm", "other-0"}) : (QStringList{"other-0"}));

        // Nothing more is told while the file stays as it is.
        changed.clear();
        // 200 ms without another signal shows the watcher does not report the unchanged file
        // again.
        QVERIFY(!changed.wait(200));
    }
};

// Runs the tests under a QCoreApplication, whose event loop QSignalSpy::wait and the watcher
// depend on.
QTEST_GUILESS_MAIN(TestCustomTagStore)
#include "tst_CustomTagStore.moc"
