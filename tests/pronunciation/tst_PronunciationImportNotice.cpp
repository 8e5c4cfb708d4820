/*
 * Checks the wording of the notice shown after importing pronunciation entries from a named
 * source. A data-driven case feeds a source name and counts of added and skipped entries, then
 * compares the result of the free summary function and the title and message of the notice built
 * from a PronunciationImport result. A separate case checks that a failed import gets a fixed
 * title and takes its message from the wrapped store error.
 */
#include "pronunciation/PronunciationImportNotice.h"

#include <QtTest>

using namespace quillora;

class TestPronunciationImportNotice : public QObject {
    Q_OBJECT

private slots:
    // Each row picks one branch of the wording. Any added entries give "Import Complete". With
    // none added, a skipped count of one, more than one, or zero chooses among three "Nothing to
    // Import" messages. Singular nouns and verbs appear exactly where a count is 1.
    void summaries_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("added");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("added and skipped") << "Demo" << qint64(3) << qint64(2) << "Import Complete"
                                           << "Added 3 entries from \u201CDemo\u201D. Skipped 2 entries that already "
                                              "exist in this project.";
        QTest::newRow("one of each") << "Demo" << qint64(1) << qint64(1) << "Import Complete"
                                     << "Added 1 entry from \u201CDemo\u201D. Skipped 1 entry that already exists in "
                                        "this project.";
        QTest::newRow("added only") << "Demo" << qint64(1200) << qint64(0) << "Import Complete"
                                    << "Added 1200 entries from \u201CDemo\u201D.";
        QTest::newRow("the only one known") << "Demo" << qint64(0) << qint64(1) << "Nothing to Import"
                                            << "The only entry in \u201CDemo\u201D already exists in this project.";
        QTest::newRow("all known") << "Demo" << qint64(0) << qint64(2) << "Nothing to Import"
                                   << "All 2 entries in \u201CDemo\u201D already exist in this project.";
        QTest::newRow("none usable") << "Demo" << qint64(0) << qint64(0) << "Nothing to Import"
                                     << "\u201CDemo\u201D has no pronunciation entries.";
        // The expected text here is the same as for zero added and zero skipped, so counts below
        // zero must be treated as nothing to import.
        QTest::newRow("negative counts") << "Demo" << qint64(-1) << qint64(-4) << "Nothing to Import"
                                         << "\u201CDemo\u201D has no pronunciation entries.";
        // A name with markers of its own is not read as a template.
        QTest::newRow("name with markers") << "%1 & %2" << qint64(2) << qint64(0) << "Import Complete"
                                           << "Added 2 entries from \u201C%1 & %2\u201D.";
        // An empty name still gets both curly quotes, with nothing between them, and the plural
        // wording for three skipped entries.
        QTest::newRow("empty name") << "" << qint64(0) << qint64(3) << "Nothing to Import"
                                    << "All 3 entries in \u201C\u201D already exist in this project.";
    }
    void summaries()
    {
        QFETCH(QString, source);
        QFETCH(qint64, added);
        QFETCH(qint64, skipped);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // Both paths are held to the same expected message, so the notice's message must equal the
        // summary function's text in every row.
        QCOMPARE(pronunciationImportSummary(source, added, skipped), message);
        const ImportNotice notice = importNotice(ProjectController::PronunciationImport{source, added, skipped});
        QCOMPARE(notice.title, title);
        QCOMPARE(notice.message, message);
    }

    void aFailureShowsTheErrorsOwnText()
    {
        // The store error is wrapped as an import error and then as a failure, and its own
        // description must reach the notice unchanged.
        const ImportNotice notice = importNotice(
            failure(PronunciationImportError{ProjectStoreError::newerSchemaVersion(9)}));
        QCOMPARE(notice.title, QStringLiteral("Couldn't Import"));
        QCOMPARE(notice.message, QStringLiteral("This project was created with a newer version of Quillora."));
    }
};

QTEST_GUILESS_MAIN(TestPronunciationImportNotice)
#include "tst_PronunciationImportNotice.moc"
