// The voice chooser's list on a catalogue of 5,000 voices: each keystroke of
// the search field (the text set, then the listed voices filtered, searched
// and sorted afresh), while typing words that keep many, few or no voices,
// under each sort column. The target is one display frame, 16 ms.

#include "Benchmark.h"

#include "platform/testing/FakeClock.h"
#include "service/ElevenLabsModels.h"
#include "voices/ChooseVoiceModel.h"
#include "voices/ChooseVoiceSheet.h"
#include "voices/ElevenLabsVoiceCatalogService.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"
#include "voices/VoiceCatalogService.h"
#include "voices/VoiceListModel.h"
#include "voices/VoiceListView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quillora::bench {
namespace {

constexpr int voiceCount = 5000;

// A catalogue handed over as it is.
class FixedCatalog final : public VoiceCatalogService {
public:
    explicit FixedCatalog(QList<VoiceCatalogEntry> entries) : entries_(std::move(entries)) {}
    void fetchVoices(FetchCompletion done) override { done(entries_); }

private:
    QList<VoiceCatalogEntry> entries_;
};

// Does nothing: no preview plays here.
class SilentPreview final : public VoicePreviewService {
public:
    void play(const QString &, const QString &, const CancellationToken &, std::function<void()>,
              std::function<void(PlayResult)>) override
    {
    }
    void stop() override {}
    double currentProgress() const override { return 0; }
    void clearCache() override {}
};

class MemoryFavorites final : public FavoritesStore {
public:
    QSet<QString> favoriteIDs() const override { return ids; }
    void toggle(const QString &id) override { ids.contains(id) ? void(ids.remove(id)) : void(ids.insert(id)); }
    void removeAll() override { ids.clear(); }
    QSet<QString> ids;
};

class MemoryRecents final : public RecentsStore {
public:
    QStringList recentIDs() const override { return ids; }
    void push(const QString &id) override { ids.prepend(id); }
    void clear() override { ids.clear(); }
    QStringList ids;
};

// Voices as an account with a large voice library lists them: names from a
// few hundred first names and surnames (some accented, many repeated),
// descriptions of a dozen words, labels spread over every classification.
QList<VoiceCatalogEntry> makeCatalogue(const std::shared_ptr<FavoritesStore> &favorites)
{
    const QStringList first{"Aria", "bram", "Cleo", QString::fromUtf8("\u00C9mile"), "Nova", "Zed", "Oskar",
                            "Hana", QString::fromUtf8("J\u00FCrgen"), "Lucia", "Mateo", "Priya", "Sven", "Yuki",
                            "Amara", "Dmitri", "Freya", "Kwame", "Leilani", "Rafael"};
    const QStringList last{"Stone", "Rivers", "Vale", QString::fromUtf8("Ca\u00F1o"), "Hart", "Quill", "Moreau",
                           "Tanaka", "Okafor", "Lind", "Brooks", "Weiss", "Nakamura", "Silva", "Reyes"};
    const QStringList accents{"american", "british", "spanish", "brazilian", "german", "japanese", "arabic",
                              "australian"};
    const QStringList ages{"young", "middle aged", "old", ""};
    const QStringList uses{"conversational", "narration", "characters", "news", "social media", "audiobook"};
    const QStringList words{"warm", "gravelly", "bright", "calm", "storyteller", "crisp", "deep", "airy",
                            "late-night", "radio", "trailer", "confident", "gentle", "documentary", "playful"};
    ElevenLabsVoiceCatalogService classifier(nullptr, favorites);
    QList<VoiceCatalogEntry> entries;
    entries.reserve(voiceCount);
    for (int i = 0; i < voiceCount; ++i) {
        Voice voice;
        voice.voiceId = QStringLiteral("voice%1").arg(i, 6, 10, QLatin1Char('0'));
        voice.name = first[(i * 7) % first.size()] + u' ' + last[(i * 11) % last.size()];
        voice.category = i % 3 == 0 ? QStringLiteral("professional") : QStringLiteral("premade");
        voice.labels = QMap<QString, QString>{{"accent", accents[(i * 3) % accents.size()]},
                                              {"gender", i % 2 ? "male" : "female"},
                                              {"age", ages[(i * 5) % ages.size()]},
                                              {"use_case", uses[(i * 13) % uses.size()]}};
        QStringList description;
        for (int w = 0; w < 12; ++w)
            description << words[(i * 17 + w * 7) % words.size()];
        voice.description = description.join(u' ');
        entries.append(classifier.makeEntry(voice));
    }
    return entries;
}

// The same keystrokes in the chooser's sheet, as the user sees them: the
// list takes in the new voices (its model, the layout of its rows) and
// paints what is in sight.
bool runSheetKeystrokes(const std::shared_ptr<MemoryFavorites> &favorites, const QStringList &typed)
{
    FakeClock clock;
    auto model = std::make_unique<ChooseVoiceModel>(std::make_shared<FixedCatalog>(makeCatalogue(favorites)),
                                                    std::make_shared<SilentPreview>(), favorites,
                                                    std::make_shared<MemoryRecents>(), clock);
    model->load();
    ChooseVoiceModel &vm = *model;
    ChooseVoiceSheet sheet(std::move(model), {}, {});
    sheet.show();
    QCoreApplication::processEvents();
    VoiceListView &list = *sheet.voiceList();
    std::vector<double> keystrokes;
    // The first pass fills the caches of fonts and glyphs, as the first
    // seconds of any session do; the second is measured.
    for (const bool measured : {false, true}) {
        for (const QString &word : typed) {
            for (qsizetype length = 0; length <= word.size(); ++length) {
                QElapsedTimer timer;
                timer.start();
                vm.setSearch(word.left(length));
                list.listModel().refreshNow();
                list.doItemsLayout();
                list.viewport()->grab();
                if (measured)
                    keystrokes.push_back(timer.nsecsElapsed() / 1e6);
            }
        }
    }
    vm.setSearch(QString());
    list.listModel().refreshNow();
    if (list.listModel().rowCount() != voiceCount)
        return false;
    report(QStringLiteral("keystroke in the sheet (list laid out and painted), median"), median(keystrokes),
           QStringLiteral("ms (target < 16)"));
    report(QStringLiteral("keystroke in the sheet, slowest"), *std::max_element(keystrokes.begin(), keystrokes.end()),
           QStringLiteral("ms (target < 16)"));
    return true;
}

bool runVoiceChooserBenchmark()
{
    // Sorting by name follows the user's locale; measure real collation
    // even where the benchmark runs under the C locale.
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    auto favorites = std::make_shared<MemoryFavorites>();
    for (int i = 0; i < voiceCount; i += 9)
        favorites->ids.insert(QStringLiteral("voice%1").arg(i, 6, 10, QLatin1Char('0')));
    FakeClock clock;
    ChooseVoiceModel model(std::make_shared<FixedCatalog>(makeCatalogue(favorites)),
                           std::make_shared<SilentPreview>(), favorites, std::make_shared<MemoryRecents>(), clock);
    model.load();
    if (model.voices().size() != voiceCount) {
        std::printf("the catalogue holds %lld voices, not %d\n", qlonglong(model.voices().size()), voiceCount);
        QLocale::setDefault(previousLocale);
        return false;
    }

    // The chooser lists its voices as it opens, before the first keystroke;
    // that first listing makes what each voice sorts by.
    QElapsedTimer opening;
    opening.start();
    const qsizetype openingCount = model.visibleVoices().size();
    report(QStringLiteral("first listing after the catalogue loaded"), opening.nsecsElapsed() / 1e6,
           QStringLiteral("ms"));
    if (openingCount != voiceCount) {
        QLocale::setDefault(previousLocale);
        return false;
    }

    // Each word typed a letter at a time and erased again: the first
    // letters keep most voices, the whole word few or none.
    const QStringList typed{"a", "ar", "ari", "aria", "narrator", "documentary", "xyz", "uk"};
    const QList<std::pair<ChooseVoiceModel::SortKey, QString>> columns{
        {ChooseVoiceModel::SortKey::Name, "name"},         {ChooseVoiceModel::SortKey::Demo, "gender and age"},
        {ChooseVoiceModel::SortKey::Language, "language"}, {ChooseVoiceModel::SortKey::UseCase, "use case"},
        {ChooseVoiceModel::SortKey::Quality, "quality"}};
    std::vector<double> all;
    for (const auto &[key, label] : columns) {
        QElapsedTimer click;
        click.start();
        model.setSortKey(key);
        model.visibleVoices();
        report(QStringLiteral("click on the %1 column").arg(label), click.nsecsElapsed() / 1e6, QStringLiteral("ms"));
        std::vector<double> keystrokes;
        qsizetype listed = 0;
        for (int round = 0; round < 3; ++round) {
            for (const QString &word : typed) {
                for (qsizetype length = 0; length <= word.size(); ++length) {
                    QElapsedTimer timer;
                    timer.start();
                    model.setSearch(word.left(length));
                    listed += model.visibleVoices().size();
                    keystrokes.push_back(timer.nsecsElapsed() / 1e6);
                }
            }
        }
        if (listed == 0) {
            QLocale::setDefault(previousLocale);
            return false;
        }
        report(QStringLiteral("keystroke, sorted by %1, median").arg(label), median(keystrokes),
               QStringLiteral("ms"));
        report(QStringLiteral("keystroke, sorted by %1, slowest").arg(label),
               *std::max_element(keystrokes.begin(), keystrokes.end()), QStringLiteral("ms"));
        all.insert(all.end(), keystrokes.begin(), keystrokes.end());
    }
    report(QStringLiteral("keystroke on 5,000 voices, median of every column"), median(all),
           QStringLiteral("ms (target < 16)"));
    report(QStringLiteral("keystroke on 5,000 voices, slowest"), *std::max_element(all.begin(), all.end()),
           QStringLiteral("ms (target < 16)"));
    const bool sheetListed = runSheetKeystrokes(favorites, typed);
    QLocale::setDefault(previousLocale);
    return sheetListed;
}

const bool registered = registerBenchmark({QStringLiteral("voice-chooser"),
                                           QStringLiteral("filtering and sorting 5,000 voices on each keystroke "
                                                          "of the chooser's search field"),
                                           runVoiceChooserBenchmark});

} // namespace
} // namespace quillora::bench
