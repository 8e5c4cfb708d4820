#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "support/EventWait.h"
#include "tags/CustomTagFileWatcher.h"
#include "tags/CustomTagStore.h"
#include "tags/TagClassifier.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace quillora;
using namespace quillora::test;

namespace {

CustomTag customTag(const QString &label, TagCategory category, bool enabled = true)
{
    return CustomTag{QUuid::createUuid(), label, rawValue(category), enabled, false};
}

QStringList labels(const QList<CustomTag> &tags)
{
    QStringList out;
    for (const CustomTag &tag : tags)
        out << tag.label;
    return out;
}

} // namespace

class TestProjectControllerTags : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dataHome;
    std::unique_ptr<Preferences> defaults;
    std::unique_ptr<ScriptedLanguageModel> model;
    FakeClock clock;
    std::unique_ptr<TagClassifier> classifier;

    std::unique_ptr<ProjectController> makeController(const QList<QStringList> &tabs = {{"Hello"}})
    {
        auto controller = std::make_unique<ProjectController>(projectWithTabs(tabs), std::nullopt, clock);
        controller->setTagClassifier(*classifier);
        return controller;
    }

    void optInToTheModel()
    {
        defaults->setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
        model->setAvailability(LanguageModelAvailability::Available);
    }

    // What the custom tag file holds now, as another window reads it.
    static QList<CustomTag> fileTags() { return CustomTagStore::load(); }

    static std::optional<CustomTag> fileTag(const QString &label)
    {
        for (const CustomTag &tag : fileTags())
            if (tag.label == label)
                return tag;
        return std::nullopt;
    }

private slots:
    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome->path()));
        defaults = std::make_unique<Preferences>(dataHome->filePath(QStringLiteral("prefs.ini")));
        model = std::make_unique<ScriptedLanguageModel>();
        model->setAvailability(LanguageModelAvailability::DeviceNotEligible);
        classifier = std::make_unique<TagClassifier>(*defaults, *model, clock);
    }

    void cleanup()
    {
        processPendingEvents();
        classifier.reset();
    }

    void aBuiltInTagIsAnsweredAtOnceAndRemembered()
    {
        auto controller = makeController();
        QCOMPARE(controller->tagCategory(QStringLiteral(" [Laughs] ")), TagCategory::Vocal);
        QCOMPARE(controller->renderedTagCategories().value(QStringLiteral("laughs")), TagCategory::Vocal);
        QCOMPARE(controller->tagCategory(QStringLiteral("[ ]")), std::nullopt);
        QCOMPARE(controller->tagCategory(QStringLiteral("[grumbles]")), std::nullopt);
        QVERIFY(!controller->renderedTagCategories().contains(QStringLiteral("grumbles")));

        QSignalSpy version(controller.get(), &ProjectController::tagClassificationVersionChanged);
        controller->classifyTagIfNeeded(QStringLiteral("laughs"), true);
        QCOMPARE(version.count(), 1);
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
        processPendingEvents();
        QCOMPARE(model->requests().size(), 0);
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
    }

    void anUnknownTagAsksTheUserAndACancelIsRemembered()
    {
        auto controller = makeController();
        controller->classifyTagIfNeeded(QStringLiteral("[Grumbles]"), true);
        QCOMPARE(controller->pendingTagClassificationKeys(), QSet<QString>{QStringLiteral("grumbles")});
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt); // not while the view draws
        processPendingEvents();
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
        const auto request = controller->pendingTagCategoryDialog();
        QVERIFY(request);
        QCOMPARE(request->tagText, QStringLiteral("Grumbles"));

        controller->declineTagCategory(QStringLiteral("grumbles "));
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
        QCOMPARE(controller->declinedTagCategoryKeys(), QSet<QString>{QStringLiteral("grumbles")});
        controller->classifyTagIfNeeded(QStringLiteral("[grumbles]"), true);
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
        processPendingEvents();
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);

        // A category chosen later (from the tag's menu) forgets the cancel.
        QSignalSpy version(controller.get(), &ProjectController::tagClassificationVersionChanged);
        controller->assignTagCategory(TagCategory::Pacing, QStringLiteral(" [Grumbles] "));
        const auto filed = fileTag(QStringLiteral("Grumbles"));
        QVERIFY(filed);
        QCOMPARE(filed->category, QStringLiteral("Pacing"));
        QVERIFY(!filed->wasClassifiedByLLM);
        QVERIFY(filed->isEnabled);
        QCOMPARE(labels(controller->customTags()), QStringList{"Grumbles"});
        QVERIFY(controller->declinedTagCategoryKeys().isEmpty());
        QCOMPARE(controller->tagCategory(QStringLiteral("GRUMBLES")), TagCategory::Pacing);
        QCOMPARE(version.count(), 1);
        QVERIFY(!controller->hasUnsavedChanges());
        QVERIFY(!controller->undoManager().canUndo());
    }

    // Every keystroke in a line reports its tags again. A tag the model
    // cannot file is asked of it once; the open question stays as it is
    // while another tag fails too, and that one is asked in its turn.
    void aTagIsClassifiedOnceAndQuestionsComeInTurn()
    {
        optInToTheModel();
        auto controller = makeController();
        const auto fail = [&] {
            return model->replyToOldest(failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, {}}));
        };
        const auto typeOn = [&](int keys) {
            for (int key = 0; key < keys; ++key) {
                controller->classifyTagIfNeeded(QStringLiteral("[zorbs]"), true);
                controller->classifyTagIfNeeded(QStringLiteral("[Blorps]"), true);
                processPendingEvents();
                while (model->pendingCount() > 0)
                    QVERIFY(fail());
            }
        };
        controller->classifyTagIfNeeded(QStringLiteral("[zorbs]"), true);
        processPendingEvents();
        QVERIFY(fail());
        const std::optional<TagCategoryDialogRequest> first = controller->pendingTagCategoryDialog();
        QVERIFY(first);
        QCOMPARE(first->tagText, QStringLiteral("zorbs"));

        typeOn(6);
        QCOMPARE(model->requests().size(), 2); // one for each tag
        QCOMPARE(controller->pendingTagCategoryDialog(), first);

        // A category from the tag's menu while the question waits: it is
        // not asked about.
        controller->classifyTagIfNeeded(QStringLiteral("[hums]"), true);
        processPendingEvents();
        QVERIFY(fail());
        controller->assignTagCategory(TagCategory::Pacing, QStringLiteral("hums"));

        controller->declineTagCategory(first->tagText);
        const std::optional<TagCategoryDialogRequest> second = controller->pendingTagCategoryDialog();
        QVERIFY(second);
        QCOMPARE(second->tagText, QStringLiteral("Blorps"));
        typeOn(3);
        QCOMPARE(model->requests().size(), 3);
        QCOMPARE(controller->pendingTagCategoryDialog(), second);
        controller->assignTagCategory(TagCategory::Vocal, second->tagText);
        controller->setPendingTagCategoryDialog(std::nullopt);
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
        typeOn(3);
        QCOMPARE(model->requests().size(), 3);
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
        QCOMPARE(controller->tagCategory(QStringLiteral("blorps")), TagCategory::Vocal);
    }

    void aModelAnswerIsShownAndFiledAsACustomTag()
    {
        optInToTheModel();
        auto controller = makeController();
        controller->classifyTagIfNeeded(QStringLiteral("[mutters]"), true);
        controller->classifyTagIfNeeded(QStringLiteral("Mutters"), true); // already running
        processPendingEvents();
        QCOMPARE(model->pendingCount(), 1);
        QCOMPARE(controller->pendingTagClassificationKeys(), QSet<QString>{QStringLiteral("mutters")});

        QSignalSpy version(controller.get(), &ProjectController::tagClassificationVersionChanged);
        QVERIFY(model->replyToOldest(QStringLiteral("vocal")));
        QCOMPARE(controller->renderedTagCategories().value(QStringLiteral("mutters")), TagCategory::Vocal);
        QCOMPARE(version.count(), 1);
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
        const auto filed = fileTag(QStringLiteral("mutters"));
        QVERIFY(filed);
        QVERIFY(filed->wasClassifiedByLLM);

        // A failed model asks the user only when the caller wants that.
        controller->classifyTagIfNeeded(QStringLiteral("[hums]"), false);
        processPendingEvents();
        QVERIFY(model->replyToOldest(failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, {}})));
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
        controller->classifyTagIfNeeded(QStringLiteral("[hums]"), true);
        processPendingEvents();
        QVERIFY(model->replyToOldest(failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, {}})));
        QCOMPARE(controller->pendingTagCategoryDialog()->tagText, QStringLiteral("hums"));
    }

    void aControllerClosedDuringClassificationIsLeftAlone()
    {
        optInToTheModel();
        auto controller = makeController();
        controller->classifyTagIfNeeded(QStringLiteral("[mutters]"), true);
        processPendingEvents();
        controller.reset();
        QVERIFY(model->replyToOldest(QStringLiteral("pacing")));
        // The classifier still keeps the answer.
        QCOMPARE(classifier->cache().value(QStringLiteral("mutters")), QStringLiteral("Pacing"));
    }

    void classifyUnknownTagsClassifiesEachTagOnceInTurn()
    {
        optInToTheModel();
        auto controller = makeController({{"[mutters] Hi [laughs]", "Yes [Mutters]."}, {"[grunts] no [ ] [hums]"}});
        QCOMPARE(controller->tagCategory(QStringLiteral("laughs")), TagCategory::Vocal);
        controller->declineTagCategory(QStringLiteral("grunts"));

        controller->classifyUnknownTags();
        QCOMPARE(controller->pendingTagClassificationKeys(),
                 (QSet<QString>{QStringLiteral("mutters"), QStringLiteral("hums")}));
        processPendingEvents();
        QCOMPARE(model->pendingCount(), 1); // one after another, never together
        QVERIFY(model->replyToOldest(failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, {}})));
        processPendingEvents();
        QCOMPARE(model->pendingCount(), 1);
        QCOMPARE(controller->pendingTagClassificationKeys().size(), 1);
        QVERIFY(model->replyToOldest(QStringLiteral("character")));
        processPendingEvents();
        QCOMPARE(model->requests().size(), 2);
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt); // never asks
        QCOMPARE(controller->renderedTagCategories().size(), 2);
        // The tag the user declined to file is neither asked of the model
        // nor filed behind their back.
        for (const ScriptedLanguageModel::Request &request : model->requests())
            QVERIFY2(!request.prompt.endsWith(u"grunts"), qPrintable(request.prompt));
        QVERIFY(!controller->renderedTagCategories().contains(QStringLiteral("grunts")));
        QVERIFY(!fileTag(QStringLiteral("grunts")));
        QCOMPARE(controller->tagCategory(QStringLiteral("grunts")), std::nullopt);

        // Nothing left to classify: nothing starts.
        controller->assignTagCategory(TagCategory::Emotion, QStringLiteral("mutters"));
        controller->classifyUnknownTags();
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());
    }

    void removingACustomTagFallsBackToTheBuiltInCategory()
    {
        QVERIFY(CustomTagStore::save({customTag(QStringLiteral("Laughs"), TagCategory::Emotion),
                                      customTag(QStringLiteral("hums"), TagCategory::Vocal)}));
        auto controller = makeController();
        QCOMPARE(controller->tagCategory(QStringLiteral("[laughs]")), TagCategory::Emotion);
        QVERIFY(controller->hasCustomCategory(QStringLiteral("LAUGHS")));

        controller->removeFromCustomDatabase(QStringLiteral("[laughs]"));
        QCOMPARE(labels(fileTags()), QStringList{"hums"});
        QCOMPARE(labels(controller->customTags()), QStringList{"hums"});
        QVERIFY(!controller->hasCustomCategory(QStringLiteral("laughs")));
        QVERIFY(!controller->renderedTagCategories().contains(QStringLiteral("laughs")));
        processPendingEvents();
        QCOMPARE(controller->renderedTagCategories().value(QStringLiteral("laughs")), TagCategory::Vocal);
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);
    }

    void hasCustomCategoryReadsTheFileEveryTime()
    {
        auto controller = makeController();
        QVERIFY(!controller->hasCustomCategory(QStringLiteral("hums")));
        QVERIFY(CustomTagStore::save({customTag(QStringLiteral("Hums"), TagCategory::Vocal, false)}));
        QVERIFY(controller->hasCustomCategory(QStringLiteral("[hums]"))); // disabled counts
        QCOMPARE(controller->tagCategory(QStringLiteral("hums")), std::nullopt); // but has no category
        QVERIFY(!controller->hasCustomCategory(QStringLiteral("[ ]")));
    }

    void aDrawnPillIsRemembered()
    {
        auto controller = makeController();
        controller->noteRenderedTagCategory(TagInstance{QUuid(), QStringLiteral("[Hums]"), QString(), TagCategory::Pacing});
        QCOMPARE(controller->tagCategory(QStringLiteral("hums")), TagCategory::Pacing);
        controller->noteRenderedTagCategory(
            TagInstance{QUuid(), QStringLiteral("ignored"), QStringLiteral("hums"), TagCategory::Character});
        QCOMPARE(controller->tagCategory(QStringLiteral("HUMS")), TagCategory::Character);
    }

    void customTagEditsGoToTheFileAndAreNoDocumentEdits()
    {
        classifier->cacheCategory(TagCategory::Vocal, QStringLiteral("old"));
        classifier->cacheCategory(TagCategory::Vocal, QStringLiteral("new"));
        classifier->cacheCategory(TagCategory::Vocal, QStringLiteral("other"));
        auto controller = makeController();
        QSignalSpy changed(controller.get(), &ProjectController::customTagsChanged);
        controller->addCustomTag();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(controller->customTags().size(), 1);
        CustomTag tag = controller->customTags().first();
        QCOMPARE(tag.label, QString());
        QCOMPARE(tag.category, QStringLiteral("Emotion"));
        QVERIFY(tag.isEnabled);
        QVERIFY(!tag.wasClassifiedByLLM);
        // A blank tag is no tag: written once it has a label.
        QVERIFY(fileTags().isEmpty());
        tag.isEnabled = false;
        controller->updateCustomTag(tag);
        QVERIFY(fileTags().isEmpty());
        QCOMPARE(controller->customTags(), QList<CustomTag>{tag});

        tag.label = QStringLiteral("old");
        controller->updateCustomTag(tag);
        QCOMPARE(fileTags(), QList<CustomTag>{tag});
        tag.isEnabled = true;
        tag.label = QStringLiteral("new");
        tag.category = QStringLiteral("Pacing");
        controller->updateCustomTag(tag);
        QCOMPARE(labels(fileTags()), QStringList{"new"});
        QCOMPARE(fileTags().first().category, QStringLiteral("Pacing"));
        QVERIFY(!classifier->cache().contains(QStringLiteral("old")));
        QVERIFY(!classifier->cache().contains(QStringLiteral("new")));
        controller->updateCustomTag(customTag(QStringLiteral("stranger"), TagCategory::Vocal)); // unknown id
        QCOMPARE(labels(fileTags()), QStringList{"new"});

        // A tag added elsewhere shows here at once.
        QVERIFY(CustomTagStore::add(customTag(QStringLiteral("other"), TagCategory::Character)));
        QCOMPARE(labels(controller->customTags()), (QStringList{"new", "other"}));

        // A label cleared is not written, and shows the file's again once
        // the sheet closes without a new one.
        CustomTag cleared = tag;
        cleared.label.clear();
        controller->updateCustomTag(cleared);
        QCOMPARE(labels(controller->customTags()), (QStringList{"", "other"}));
        QCOMPARE(labels(fileTags()), (QStringList{"new", "other"}));
        controller->discardBlankCustomTags();
        QCOMPARE(controller->customTags(), fileTags());
        controller->deleteCustomTag(tag.id);
        QCOMPARE(labels(fileTags()), QStringList{"other"});
        QCOMPARE(labels(controller->customTags()), QStringList{"other"});
        QVERIFY(classifier->cache().contains(QStringLiteral("other")));

        processPendingEvents();
        QVERIFY(!controller->hasUnsavedChanges());
        QVERIFY(!controller->undoManager().canUndo());
    }

    void anUnreadableCustomTagFileIsSetAsideNotOverwritten()
    {
        const QString file = CustomTagStore::fileURL();
        QVERIFY(writeFileBytes(file, "[{\"id\": \"not a tag\""));
        auto controller = makeController();
        QVERIFY(controller->customTags().isEmpty());
        controller->assignTagCategory(TagCategory::Vocal, QStringLiteral("[hums]"));
        QCOMPARE(labels(fileTags()), QStringList{"hums"});
        const QStringList aside = QDir(QFileInfo(file).path())
                                      .entryList({QStringLiteral("customtags.json.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString kept = QFileInfo(file).path() + u'/' + aside.first();
        QCOMPARE(readFileBytes(kept), QByteArray("[{\"id\": \"not a tag\""));
        // The user is told where it went, once.
        QCOMPARE(controller->customTagAlertTitle(), QStringLiteral("Quillora couldn't read all of your custom tags."));
        QCOMPARE(controller->customTagSaveFailure(),
                 QStringLiteral("The custom tag file could not be read in full, so Quillora kept it as \"%1\" and "
                                "saved your custom tags in a new file. Tags it could not read are only in the kept "
                                "file.")
                     .arg(kept));
        controller->setCustomTagSaveFailure(std::nullopt);
        QCOMPARE(controller->customTagAlertTitle(), QStringLiteral("Quillora couldn't save your custom tags."));
    }

    // A model answer filed in a file that could not be read in full moves
    // that file aside, as the user's own edits do, and the user is told
    // where it went.
    void theClassifierKeepsAFileItCannotReadInFullAndSaysWhere()
    {
        const QString file = CustomTagStore::fileURL();
        const QByteArray bytes("[{\"label\": \"kept\"}, {\"label\": \"bad \xff\"}]");
        QVERIFY(writeFileBytes(file, bytes));
        optInToTheModel();
        auto controller = makeController({{"[murmurs]"}});
        QCOMPARE(labels(controller->customTags()), QStringList{"kept"});
        controller->classifyTagIfNeeded(QStringLiteral("murmurs"), true);
        processPendingEvents();
        QVERIFY(model->replyToOldest(QStringLiteral("pacing")));
        processPendingEvents();
        QCOMPARE(controller->tagCategory(QStringLiteral("murmurs")), TagCategory::Pacing);
        QCOMPARE(labels(fileTags()), (QStringList{"kept", "murmurs"}));
        QCOMPARE(labels(controller->customTags()), (QStringList{"kept", "murmurs"}));
        const QStringList aside =
            QDir(QFileInfo(file).path()).entryList({QStringLiteral("customtags.json.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFileBytes(QFileInfo(file).path() + u'/' + aside.first()), bytes);
        QCOMPARE(controller->customTagAlertTitle(), QStringLiteral("Quillora couldn't read all of your custom tags."));
        QVERIFY(controller->customTagSaveFailure()->contains(aside.first()));
    }

    // A model answer the custom tag file cannot take (full to its cap) is
    // still shown here, and the user is told that it was not filed.
    void aFilingTheFileCannotTakeIsTold()
    {
        // Long tags, then one-letter ones (shorter than "mutters" filed)
        // until not one more fits.
        QList<CustomTag> full;
        qint64 size = 1; // "[" and "]", less the first record's comma
        const auto fill = [&](const QString &label, qint64 room) {
            for (;;) {
                const CustomTag next = customTag(label, TagCategory::Emotion);
                const qint64 record = CustomTagStore::encode({next}).size() - 1; // with its comma
                if (size + record > room)
                    return;
                full.append(next);
                size += record;
            }
        };
        fill(QString(200, u'x'), CustomTagStore::maximumFileSize - 1000);
        fill(QStringLiteral("x"), CustomTagStore::maximumFileSize);
        QCOMPARE(CustomTagStore::encode(full).size(), size);
        QVERIFY(CustomTagStore::save(full));
        optInToTheModel();
        auto controller = makeController({{"[mutters]"}});
        QSignalSpy reported(controller.get(), &ProjectController::customTagSaveFailureChanged);
        controller->classifyTagIfNeeded(QStringLiteral("mutters"), true);
        processPendingEvents();
        QVERIFY(model->replyToOldest(QStringLiteral("vocal")));
        processPendingEvents();
        QCOMPARE(controller->tagCategory(QStringLiteral("mutters")), TagCategory::Vocal);
        QVERIFY(!fileTag(QStringLiteral("mutters")));
        QCOMPARE(reported.count(), 1);
        QCOMPARE(controller->customTagAlertTitle(), QStringLiteral("Quillora couldn't save your custom tags."));
        const QString message = controller->customTagSaveFailure().value_or(QString());
        QVERIFY2(message.startsWith(QStringLiteral("The category found for \"mutters\" was not filed")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Remove some custom tags")), qPrintable(message));
    }

    // Two windows changing the custom tags side by side: each change holds,
    // whatever the other window showed when it was made.
    void twoWindowsKeepEachOthersChanges()
    {
        const CustomTag calm = customTag(QStringLiteral("calm"), TagCategory::Emotion);
        const CustomTag tense = customTag(QStringLiteral("tense"), TagCategory::Emotion);
        QVERIFY(CustomTagStore::save({calm, tense}));
        auto one = makeController();
        auto two = makeController();
        CustomTag serene = calm;
        serene.label = QStringLiteral("serene");
        one->updateCustomTag(serene);
        one->deleteCustomTag(tense.id);
        two->addCustomTag();
        CustomTag hushed = two->customTags().last();
        hushed.label = QStringLiteral("hushed");
        two->updateCustomTag(hushed);
        QCOMPARE(fileTags(), (QList<CustomTag>{serene, hushed}));
        QCOMPARE(one->customTags(), fileTags());
        QCOMPARE(two->customTags(), fileTags());

        // A window that still shows a tag another deleted (as one that has
        // not heard yet would) does not bring it back by changing it or
        // another tag.
        QVERIFY(CustomTagStore::save({serene, hushed, tense}));
        const QSignalBlocker deaf(&CustomTagFileWatcher::shared());
        two->deleteCustomTag(tense.id);
        QCOMPARE(labels(one->customTags()), (QStringList{"serene", "hushed", "tense"}));
        CustomTag relabelled = tense;
        relabelled.label = QStringLiteral("tenser");
        one->updateCustomTag(relabelled);
        serene.isEnabled = false;
        one->updateCustomTag(serene);
        QCOMPARE(fileTags(), (QList<CustomTag>{serene, hushed}));
    }

    // A custom tag file that cannot be written (a full disk) never takes a
    // change: the controller shows what the file holds, files no category
    // the file lacks, and tells the user once for a run of failures.
    void aChangeTheFileCannotTakeIsNotKeptAndIsReported()
    {
        const CustomTag laughs = customTag(QStringLiteral("Laughs"), TagCategory::Emotion);
        QVERIFY(CustomTagStore::save({laughs}));
        FaultInjectingFileOperations faults; // outlives the controller
        auto controller = makeController({{"[mutters] and [laughs]"}});
        faults.failAlways(FaultInjectingFileOperations::Operation::CreateExclusive, ENOSPC);
        controller->setFileOperations(faults);
        QSignalSpy reported(controller.get(), &ProjectController::customTagSaveFailureChanged);

        CustomTag renamed = laughs;
        renamed.label = QStringLiteral("Chuckles");
        controller->updateCustomTag(renamed);
        QCOMPARE(controller->customTags(), QList<CustomTag>{laughs});
        QCOMPARE(fileTags(), QList<CustomTag>{laughs});
        QCOMPARE(reported.count(), 1);
        const QString message = controller->customTagSaveFailure().value_or(QString());
        QVERIFY2(message.startsWith(QStringLiteral("Your change was not kept. Make sure the disk has free space")),
                 qPrintable(message));
        QVERIFY2(message.contains(CustomTagStore::fileURL()), qPrintable(message));
        QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(message));

        // Further failures while the alert shows add nothing to it; a new
        // tag that could not be written stays blank.
        controller->addCustomTag();
        CustomTag added = controller->customTags().last();
        added.label = QStringLiteral("Giggles");
        controller->updateCustomTag(added);
        controller->deleteCustomTag(laughs.id);
        added.label.clear();
        QCOMPARE(controller->customTags(), (QList<CustomTag>{laughs, added}));
        controller->discardBlankCustomTags();
        QCOMPARE(controller->customTags(), QList<CustomTag>{laughs});
        QCOMPARE(fileTags(), QList<CustomTag>{laughs});
        QCOMPARE(reported.count(), 1);

        // A category the user picks is not filed, shown or asked for again.
        controller->setCustomTagSaveFailure(std::nullopt);
        controller->assignTagCategory(TagCategory::Pacing, QStringLiteral("[mutters]"));
        QVERIFY(controller->customTagSaveFailure());
        QVERIFY(!fileTag(QStringLiteral("mutters")));
        QVERIFY(!controller->renderedTagCategories().contains(QStringLiteral("mutters")));
        QVERIFY(controller->declinedTagCategoryKeys().contains(QStringLiteral("mutters")));
        controller->classifyTagIfNeeded(QStringLiteral("mutters"), true);
        processPendingEvents();
        QCOMPARE(controller->pendingTagCategoryDialog(), std::nullopt);

        // A tag the file cannot drop keeps its category and is not asked about.
        controller->setCustomTagSaveFailure(std::nullopt);
        QCOMPARE(controller->tagCategory(QStringLiteral("laughs")), TagCategory::Emotion);
        controller->removeFromCustomDatabase(QStringLiteral("[laughs]"));
        QVERIFY(controller->customTagSaveFailure());
        QCOMPARE(fileTags(), QList<CustomTag>{laughs});
        QCOMPARE(controller->renderedTagCategories().value(QStringLiteral("laughs")), TagCategory::Emotion);
        QVERIFY(controller->pendingTagClassificationKeys().isEmpty());

        // Once the file can be written again, changes are kept and nothing
        // more is said.
        faults.stopFailing();
        controller->setCustomTagSaveFailure(std::nullopt);
        controller->updateCustomTag(renamed);
        QCOMPARE(controller->customTags(), QList<CustomTag>{renamed});
        QCOMPARE(fileTags(), QList<CustomTag>{renamed});
        QCOMPARE(controller->customTagSaveFailure(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerTags)
#include "tst_ProjectControllerTags.moc"
