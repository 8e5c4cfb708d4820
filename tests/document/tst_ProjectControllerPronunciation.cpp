/*
 * Checks how ProjectController handles the pronunciation dictionary. Entry edits are recorded as
 * undo steps that raise a revision counter and mark the dictionary as needing upload. Entries can
 * be imported from another project on disk, with Unicode-aware duplicate detection. Simple entries
 * rewrite text locally, bracketed tags can be stripped, and the dictionary is uploaded to a
 * loopback speech server. Upload results arrive through the event loop, so tests wait with
 * QUILLORA_WAIT_FOR. They hold and release requests at the server to catch the controller while an
 * upload is still running.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "model/ProjectStore.h"
#include "platform/testing/FakeClock.h"
#include "service/ServiceTestFixture.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Each call makes a fresh id, so two entries with the same spelling are still distinct. The fixed
// creation time keeps entry comparisons stable.
PronunciationEntry entry(const QString &spelling, const QString &override, bool enabled = true,
                         PronunciationMode mode = PronunciationMode::Simple)
{
    PronunciationEntry made;
    made.id = QUuid::createUuid();
    made.spelling = spelling;
    made.phoneticOverride = override;
    made.mode = mode;
    made.isEnabled = enabled;
    made.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return made;
}

// A one-line, one-tab project whose only varying part is its dictionary.
Project projectWithEntries(const QList<PronunciationEntry> &entries)
{
    Project project = projectWithTabs({{"a"}});
    project.pronunciations = entries;
    return project;
}

// The server path of the dictionary upload, used to count, hold, release and script those
// requests.
const QString dictionaryUploadPath = QStringLiteral("/v1/pronunciation-dictionaries/add-from-file");

} // namespace

class TestProjectControllerPronunciation : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    // Every kind of entry edit is one named undo step; edits aimed at unknown ids record nothing.
    void entryEditsAreStepsThatMarkTheDictionaryForUpload()
    {
        const PronunciationEntry colonel = entry(QStringLiteral("colonel"), QStringLiteral("kernel"));
        ProjectController controller(projectWithEntries({colonel}), std::nullopt, clock);
        // Clears the upload mark first so the test can see the next edit set it again.
        controller.setPronunciationDirty(false);
        const qint64 revision = controller.pronunciationRevision();

        PronunciationEntry same = colonel;
        controller.updatePronunciation(same); // identical: still a step
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Edit Pronunciation"));
        QVERIFY(controller.pronunciationDirty());
        // Each edit raises the revision by exactly one.
        QCOMPARE(controller.pronunciationRevision(), revision + 1);
        // Lets queued events run so the next edit is a separate undo step.
        processPendingEvents();

        controller.togglePronunciation(colonel.id);
        // The step's name follows the entry's new state: disabling an enabled entry, then enabling
        // it again.
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Disable Pronunciation"));
        processPendingEvents();
        controller.togglePronunciation(colonel.id);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Enable Pronunciation"));
        processPendingEvents();
        const PronunciationEntry added = entry(QStringLiteral("York"), QStringLiteral("yawk"));
        controller.addPronunciation(added);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Add Pronunciation"));
        processPendingEvents();
        controller.deletePronunciation(colonel.id);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Delete Pronunciation"));
        QCOMPARE(controller.project().pronunciations, QList<PronunciationEntry>{added});
        processPendingEvents();
        const qsizetype steps = controller.undoManager().undoStepCount();

        // None of these three edits finds its entry: the update carries a new id and the other two
        // use random ids.
        controller.setPronunciationDirty(false);
        controller.updatePronunciation(entry(QStringLiteral("x"), QStringLiteral("y")));
        controller.deletePronunciation(QUuid::createUuid());
        controller.togglePronunciation(QUuid::createUuid());
        processPendingEvents();
        QCOMPARE(controller.undoManager().undoStepCount(), steps);
        QVERIFY(!controller.pronunciationDirty());

        // Undo puts the entries back and marks them for upload again.
        controller.undoManager().undo();
        QCOMPARE(controller.project().pronunciations, (QList<PronunciationEntry>{colonel, added}));
        QVERIFY(controller.pronunciationDirty());
    }

    // Imports from a second project saved on disk next to the project being edited.
    void importingFromAnotherProject()
    {
        ProjectFolder own;
        ProjectFolder other;
        const PronunciationEntry colonel = entry(QStringLiteral("colonel"), QStringLiteral("kernel"));
        QVERIFY(own.create(projectWithEntries({colonel})));
        // Shows how each source entry is counted. " Colonel\n" matches "colonel" once trimmed and
        // case-folded, so it is skipped. The blank spelling is neither added nor skipped. "Ngaio"
        // is added, and "ngaio" is skipped as its duplicate. That gives added 1 and skipped 2.
        Project source = projectWithEntries({entry(QStringLiteral(" Colonel\n"), QStringLiteral("k")),
                                             entry(QStringLiteral("  "), QStringLiteral("blank")),
                                             entry(QStringLiteral("Ngaio"), QStringLiteral("nye-oh")),
                                             entry(QStringLiteral("ngaio"), QStringLiteral("again"))});
        QVERIFY(ProjectStore::createProject(other.path, QStringLiteral("Other Show"), source));
        ProjectController controller(projectWithEntries({colonel}), own.path, clock);

        const auto imported = controller.importPronunciations(other.path);
        QVERIFY(imported);
        QCOMPARE(imported->sourceName, QStringLiteral("Other Show"));
        QCOMPARE(imported->added, 1);
        QCOMPARE(imported->skipped, 2);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Import Pronunciations"));
        const PronunciationEntry copied = controller.project().pronunciations.last();
        QCOMPARE(copied.spelling, QStringLiteral("Ngaio"));
        // The imported entry gets a new id and a creation time from the controller's clock instead
        // of the source's.
        QVERIFY(copied.id != source.pronunciations[2].id);
        QCOMPARE(copied.createdAt, clock.now());
        processPendingEvents();

        // Everything present already: counts, but no change and no step.
        const qsizetype steps = controller.undoManager().undoStepCount();
        // The second import skips Colonel, Ngaio and ngaio, giving 3; the blank entry is still not
        // counted.
        const auto again = controller.importPronunciations(other.path);
        QVERIFY(again);
        QCOMPARE(again->added, 0);
        QCOMPARE(again->skipped, 3);
        processPendingEvents();
        QCOMPARE(controller.undoManager().undoStepCount(), steps);

        // A path with no project yields an error whose cause comes from the project store.
        const auto missing = controller.importPronunciations(other.parent.filePath(QStringLiteral("nothing.qlv")));
        QVERIFY(!missing);
        QVERIFY(std::holds_alternative<ProjectStoreError>(missing.error().cause));
    }

    // Spellings are compared after Unicode normalisation, trimming and case folding, so the two
    // encodings of one word count as a duplicate while a genuinely different letter does not.
    void anImportedWordIsTheSameWordInAnyNormalForm_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QStringList>("incoming");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("skipped");
        const QString precomposed = QStringLiteral("Caf\u00E9");
        const QString decomposed = QStringLiteral("cafe\u0301");
        QTest::newRow("decomposed against precomposed") << precomposed << QStringList{decomposed, QStringLiteral(" CAFE\u0301 ")}
                                                        << 0 << 2;
        QTest::newRow("precomposed against decomposed") << decomposed << QStringList{precomposed} << 0 << 1;
        // Both source spellings are the same word, so the first is added and the second is skipped
        // against it.
        QTest::newRow("twice in the source, in both forms")
            << QStringLiteral("tea") << QStringList{decomposed, precomposed} << 1 << 1;
        QTest::newRow("the angstrom sign is the letter") << QStringLiteral("\u00C5ngstr\u00F6m")
                                                         << QStringList{QStringLiteral("\u212Bngstro\u0308m")} << 0
                                                         << 1;
        QTest::newRow("an accent still makes another word") << QStringLiteral("cafe") << QStringList{precomposed} << 1
                                                            << 0;
    }
    void anImportedWordIsTheSameWordInAnyNormalForm()
    {
        QFETCH(QString, existing);
        QFETCH(QStringList, incoming);
        QFETCH(int, added);
        QFETCH(int, skipped);
        ProjectController controller(projectWithEntries({entry(existing, QStringLiteral("x"))}), std::nullopt, clock);
        QList<PronunciationEntry> entries;
        for (const QString &word : incoming)
            entries.append(entry(word, QStringLiteral("y")));
        // Merges straight from a Project in memory and returns the counts, with no file access or
        // error path.
        const auto merged = controller.mergePronunciations(projectWithEntries(entries));
        QCOMPARE(merged.added, added);
        QCOMPARE(merged.skipped, skipped);
        QCOMPARE(controller.project().pronunciations.size(), 1 + added);
    }

    // The open project is refused as an import source whatever the path used to reach it: a
    // trailing "/./", a symbolic link to the folder, or the project file inside it.
    void theOpenProjectIsNeverItsOwnSource()
    {
        ProjectFolder own;
        QVERIFY(own.create(projectWithEntries({})));
        const QString link = own.parent.filePath(QStringLiteral("Alias.qlv"));
        QVERIFY(makeSymlink(own.path, link));
        ProjectController controller(projectWithEntries({}), own.path, clock);
        const auto projectFile = ProjectStore::locateProjectFile(own.path);
        QVERIFY(projectFile);
        for (const QString &path : {own.path, own.path + QStringLiteral("/./"), link, *projectFile}) {
            const auto imported = controller.importPronunciations(path);
            QVERIFY2(!imported, qPrintable(path));
            QCOMPARE(imported.error().description(),
                     QStringLiteral("Choose a different project. This is the project you are editing."));
        }
    }

    // Each row lists the entries, the input text and the text expected after local replacement.
    void localReplacement_data()
    {
        QTest::addColumn<QList<PronunciationEntry>>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const auto colonel = entry(QStringLiteral("colonel"), QStringLiteral("kernel"));
        // The replacement is inserted as written, so "Colonel" becomes lower-case "kernel".
        // "colonel_1" is not matched because an underscore joins a word.
        QTest::newRow("whole words, capitalised too, never in a tag")
            << QList<PronunciationEntry>{colonel} << "Colonel [whispers] colonel_1 and colonel."
            << "kernel [whispers] colonel_1 and kernel.";
        // Only the first letter may differ in case, so "ICE" is left alone while "Ice" is
        // replaced.
        QTest::newRow("case-sensitive beyond the first letter")
            << QList<PronunciationEntry>{entry(QStringLiteral("ice"), QStringLiteral("eyes"))}
            << "ICE, iceberg, nice, ice_1, [ice] Ice ice" << "ICE, iceberg, nice, ice_1, [ice] eyes eyes";
        QTest::newRow("earlier entries win overlaps")
            << QList<PronunciationEntry>{entry(QStringLiteral("New York"), QStringLiteral("Noo Yawk")),
                                         entry(QStringLiteral("York"), QStringLiteral("Yoik"))}
            << "New York, York" << "Noo Yawk, Yoik";
        // Only enabled simple-mode entries with a non-empty respelling take part in local
        // replacement.
        QTest::newRow("advanced, disabled and empty entries are not applied")
            << QList<PronunciationEntry>{entry(QStringLiteral("tomato"), QStringLiteral("t@'mA:t@U"), true,
                                               PronunciationMode::Advanced),
                                         entry(QStringLiteral("potato"), QStringLiteral("pot"), false),
                                         entry(QStringLiteral("leek"), QString())}
            << "tomato potato leek" << "tomato potato leek";
        // Any letter or digit next to the spelling joins the word, so "Zoëé" and "Zoë2" do not
        // match.
        QTest::newRow("letters of any script bound words")
            << QList<PronunciationEntry>{entry(QStringLiteral("Zoë"), QStringLiteral("Zoey"))}
            << "Zoë, Zoëé and Zoë2" << "Zoey, Zoëé and Zoë2";
        QTest::newRow("regular-expression characters are literal")
            << QList<PronunciationEntry>{entry(QStringLiteral("a.b"), QStringLiteral("ab")),
                                         entry(QStringLiteral("(x"), QStringLiteral("ex"))}
            << "a.b axb (x" << "ab axb ex";
        QTest::newRow("a word that ends inside a character is left alone")
            << QList<PronunciationEntry>{entry(QStringLiteral("cafe"), QStringLiteral("kafay"))}
            << QStringLiteral("cafe\u0301 time, cafe time") << QStringLiteral("cafe\u0301 time, kafay time");
        // Matches do not overlap: once "a-a" is replaced in "a-a-a", the trailing "-a" is left.
        QTest::newRow("overlapping repeats of one word: the first wins")
            << QList<PronunciationEntry>{entry(QStringLiteral("a-a"), QStringLiteral("X"))} << "a-a-a, a-a"
            << "X-a, X";
        // Per the row's name, the character before the first "go" counts as a letter and blocks
        // the match, while the symbol before the second does not.
        QTest::newRow("letters beyond the basic plane bound words, other symbols do not")
            << QList<PronunciationEntry>{entry(QStringLiteral("go"), QStringLiteral("went"))}
            << QStringLiteral("\U0001D400go \U0001F600go") << QStringLiteral("\U0001D400go \U0001F600went");
        QTest::newRow("the same word twice: the first entry's respelling")
            << QList<PronunciationEntry>{entry(QStringLiteral("tag"), QStringLiteral("one")),
                                         entry(QStringLiteral("tag"), QStringLiteral("two"))}
            << "tag Tag" << "one one";
    }
    void localReplacement()
    {
        QFETCH(QList<PronunciationEntry>, entries);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        ProjectController controller(projectWithEntries(entries), std::nullopt, clock);
        QCOMPARE(controller.applyPronunciations(text), expected);
    }

    // Each change to the entries, and each undo, shows up in the very next replacement.
    void localReplacementFollowsEveryChangeOfTheEntries()
    {
        const PronunciationEntry colonel = entry(QStringLiteral("colonel"), QStringLiteral("kernel"));
        ProjectController controller(projectWithEntries({colonel}), std::nullopt, clock);
        const QString text = QStringLiteral("colonel sergeant");
        QCOMPARE(controller.applyPronunciations(text), QStringLiteral("kernel sergeant"));
        controller.addPronunciation(entry(QStringLiteral("sergeant"), QStringLiteral("sarge")));
        QCOMPARE(controller.applyPronunciations(text), QStringLiteral("kernel sarge"));
        processPendingEvents(); // the next edit is an undo step of its own
        controller.togglePronunciation(colonel.id);
        QCOMPARE(controller.applyPronunciations(text), QStringLiteral("colonel sarge"));
        processPendingEvents();
        controller.undoManager().undo();
        QCOMPARE(controller.applyPronunciations(text), QStringLiteral("kernel sarge"));
    }

    // Whitespace is tidied only when at least one tag was removed: the "no tag" and blank-bracket
    // rows stay exactly as they came in.
    void tagStripping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tag, double space, space before comma") << "Hello [laughs]  there , friend"
                                                               << "Hello there, friend";
        QTest::newRow("no tag: unchanged") << "Hello  there , friend" << "Hello  there , friend";
        QTest::newRow("leading tag") << "[whispers] Go on ." << "Go on.";
        QTest::newRow("a blank bracket is no tag") << "[ ] Go  on" << "[ ] Go  on";
        QTest::newRow("line breaks stay") << "[sighs]\tOne\n  [beat] two" << "One\n two";
        // The text from the first "[" to the first "]" counts as one tag, so "[a [b]" goes as a
        // whole and only "c" is left.
        QTest::newRow("an unclosed bracket stays") << "[a [b] c" << "c";
        QTest::newRow("a bracket across a line break is no tag") << "[a\nb] [c] d" << "[a\nb] d";
    }
    void tagStripping()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // collapseWhitespace is static, so no controller is needed.
        QCOMPARE(ProjectController::collapseWhitespace(text), expected);
    }

    // The upload clears the upload mark only when no entry changed while it ran, and a failed
    // upload keeps the earlier dictionary.
    void theDictionaryIsUploadedOncePerChange()
    {
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        const PronunciationEntry advanced = entry(QStringLiteral("tomato"), QStringLiteral("təˈmɑːtoʊ"), true,
                                                  PronunciationMode::Advanced);
        ProjectController controller(projectWithEntries({advanced, entry(QStringLiteral("off"), QStringLiteral("x"), false)}),
                                     std::nullopt, clock);
        // A new controller starts with the dictionary marked for upload.
        QVERIFY(controller.pronunciationDirty());

        std::optional<Outcome<ServiceError>> done;
        controller.ensurePronunciationDictionary(*service, [&](Outcome<ServiceError> outcome) { done = outcome; });
        QUILLORA_WAIT_FOR(done);
        QVERIFY(*done);
        QCOMPARE(controller.pronunciationDictionaryId(), QStringLiteral("dict0000000000000001"));
        QVERIFY(controller.pronunciationDictionaryVersionId());
        QVERIFY(!controller.pronunciationDirty());
        const QList<RecordedRequest> uploads = f.server.requests(dictionaryUploadPath);
        QCOMPARE(uploads.size(), 1);
        // Splits the recorded multipart body on the boundary named in its Content-Type header.
        const auto parts = LoopbackSpeechService::parseMultipart(
            uploads[0].body, *LoopbackSpeechService::multipartBoundary(*uploads[0].header("Content-Type")));
        QVERIFY(parts);
        QStringList fields;
        for (const FormPart &part : *parts) {
            fields << part.name + u'=' + (part.fileName ? *part.fileName : QString::fromUtf8(part.body));
            if (part.name == u"file") {
                // The advanced entry's phonetic text is in the file, but the disabled entry "off"
                // is not.
                QVERIFY(part.body.contains("təˈmɑːtoʊ"));
                QVERIFY(!part.body.contains("<grapheme>off</grapheme>"));
            }
        }
        QCOMPARE(fields, (QStringList{"name=Quillora Pronunciation", "description=Auto-generated by Quillora",
                                      "file=pronunciation.pls"}));
        // The loopback server found nothing wrong in the requests it received.
        QVERIFY(f.server.problems().isEmpty());

        // An entry added while an upload runs keeps the mark for the next one.
        controller.addPronunciation(entry(QStringLiteral("Ngaio"), QStringLiteral("nye-oh")));
        // Holds uploads at the server so an entry can be added while one is running.
        f.server.setHolding(dictionaryUploadPath, true);
        done.reset();
        controller.ensurePronunciationDictionary(*service, [&](Outcome<ServiceError> outcome) { done = outcome; });
        // Waits until the upload has reached the server and is being held.
        QUILLORA_WAIT_FOR(f.server.heldCount(dictionaryUploadPath) == 1);
        controller.addPronunciation(entry(QStringLiteral("Aoife"), QStringLiteral("ee-fa")));
        f.server.releaseHeld(dictionaryUploadPath);
        QUILLORA_WAIT_FOR(done);
        // The upload finishes and a new dictionary id is stored, but the entry added during it
        // keeps the upload mark.
        QCOMPARE(controller.pronunciationDictionaryId(), QStringLiteral("dict0000000000000002"));
        QVERIFY(controller.pronunciationDirty());

        // A failed upload changes nothing.
        f.server.setHolding(dictionaryUploadPath, false);
        // Makes the next upload fail with a server error.
        f.server.enqueueReply("POST", dictionaryUploadPath, ScriptedReply::serverError(QStringLiteral("down")));
        done.reset();
        controller.ensurePronunciationDictionary(*service, [&](Outcome<ServiceError> outcome) { done = outcome; });
        QUILLORA_WAIT_FOR(done);
        QVERIFY(!*done);
        QCOMPARE(controller.pronunciationDictionaryId(), QStringLiteral("dict0000000000000002"));
        QVERIFY(controller.pronunciationDirty());
    }

    // With no enabled entries, the stored dictionary ids and the upload mark are cleared at once
    // and nothing is sent.
    void withNothingEnabledTheDictionaryIsClearedWithoutAnUpload()
    {
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        ProjectController controller(projectWithEntries({entry(QStringLiteral("off"), QStringLiteral("x"), false)}),
                                     std::nullopt, clock);
        controller.setPronunciationDictionaryId(QStringLiteral("old"));
        controller.setPronunciationDictionaryVersionId(QStringLiteral("v"));
        bool reported = false;
        controller.ensurePronunciationDictionary(*service, [&](Outcome<ServiceError> outcome) {
            QVERIFY(outcome);
            reported = true;
        });
        QVERIFY(!reported); // never inside the call
        QVERIFY(!controller.pronunciationDictionaryId());
        QVERIFY(!controller.pronunciationDictionaryVersionId());
        QVERIFY(!controller.pronunciationDirty());
        QUILLORA_WAIT_FOR(reported);
        // Even after the callback has run, the server saw no upload request.
        QCOMPARE(f.server.requestCount(dictionaryUploadPath), 0);
    }

    // Destroying the controller during an upload means its callback never runs, even after the
    // reply arrives.
    void aControllerGoneBeforeTheUploadEndsHearsNothing()
    {
        ServiceTestFixture f;
        auto service = f.connectedService();
        QVERIFY(service);
        auto controller = std::make_unique<ProjectController>(
            projectWithEntries({entry(QStringLiteral("Ngaio"), QStringLiteral("nye-oh"))}), std::nullopt, clock);
        f.server.setHolding(dictionaryUploadPath, true);
        bool reported = false;
        controller->ensurePronunciationDictionary(*service, [&](Outcome<ServiceError>) { reported = true; });
        QUILLORA_WAIT_FOR(f.server.heldCount(dictionaryUploadPath) == 1);
        controller.reset();
        f.server.releaseHeld(dictionaryUploadPath);
        // Waits until the server has let the held request go.
        QUILLORA_WAIT_FOR(f.server.heldCount(dictionaryUploadPath) == 0);
        // Runs any queued events so a late callback would have had its chance to fire.
        processPendingEvents();
        QVERIFY(!reported);
    }
};

// No GUI application object is needed, since nothing here uses the clipboard.
QTEST_GUILESS_MAIN(TestProjectControllerPronunciation)
#include "tst_ProjectControllerPronunciation.moc"
