// The voice chooser in its scopes and states: a catalogue with a selected,
// a playing and a failed voice; the recent scope narrowed by a filter and a
// search; the favourites sorted by quality; and the chooser of an account
// that is not connected.

#include "AccountSamples.h"
#include "ScreenTour.h"

#include "platform/system/Clock.h"
#include "voices/ChooseVoiceSheet.h"
#include "voices/FavoritesStore.h"
#include "voices/RecentsStore.h"
#include "voices/VoiceCatalogService.h"
#include "voices/VoicePreviewService.h"

#include <QCoreApplication>
#include <QSet>

using namespace quillora;
using namespace quillora::screens;

namespace {

using Entry = VoiceCatalogEntry;

// The tour's catalogue answers at once with its voices.
class TourCatalog final : public VoiceCatalogService {
public:
    explicit TourCatalog(QList<Entry> voices) : voices_(std::move(voices)) {}
    // Calls the completion synchronously with every voice, so load() has the catalogue before the
    // sheet is built.
    void fetchVoices(FetchCompletion done) override { done(voices_); }

private:
    QList<Entry> voices_;
};

// Previews start at once (or fail, or never answer, for the voices named
// so), a little under half played.
class TourPreview final : public VoicePreviewService {
public:
    TourPreview(QSet<QString> failing, QSet<QString> waiting)
        : failing_(std::move(failing)), waiting_(std::move(waiting))
    {
    }
    void play(const QString &voiceID, const QString &voiceName, const CancellationToken &,
              std::function<void()>, std::function<void(PlayResult)> started) override
    {
        // A waiting voice never calls started, so its preview stays requested. A failing one gets
        // the error, and any other starts at 44100 under its name.
        if (waiting_.contains(voiceID))
            return;
        if (failing_.contains(voiceID))
            started(failure(VoicePreviewError::failed(QStringLiteral("The preview could not be made."))));
        else
            started(PreviewPlaybackInfo{44100, voiceName});
    }
    void stop() override {}
    // The same fixed progress for every preview.
    double currentProgress() const override { return 0.42; }
    void clearCache() override {}

private:
    QSet<QString> failing_;
    QSet<QString> waiting_;
};

// Favourites and recents of one picture only, so that no picture's stored
// choices show up in the next.
class TourFavorites final : public FavoritesStore {
public:
    explicit TourFavorites(QSet<QString> ids) : ids_(std::move(ids)) {}
    QSet<QString> favoriteIDs() const override { return ids_; }
    void toggle(const QString &voiceID) override
    {
        // remove() returns false when the id was absent, and only then is it inserted, which
        // toggles the id.
        if (!ids_.remove(voiceID))
            ids_.insert(voiceID);
    }
    void removeAll() override { ids_.clear(); }

private:
    QSet<QString> ids_;
};

class TourRecents final : public RecentsStore {
public:
    explicit TourRecents(QStringList ids) : ids_(std::move(ids)) {}
    QStringList recentIDs() const override { return ids_; }
    void push(const QString &voiceID) override
    {
        // Any earlier copy is removed first, so each id appears once, newest first.
        ids_.removeAll(voiceID);
        ids_.prepend(voiceID);
    }
    void clear() override { ids_.clear(); }

private:
    QStringList ids_;
};

// Timers that tick once, as soon as they start: the progress shows at once.
class TourClock final : public Clock {
    class Timer final : public ClockTimer {
    public:
        // Fires as soon as it starts and always reports itself inactive, so anything waiting on a
        // tick runs at once.
        void start(std::chrono::milliseconds) override { fire(); }
        void stop() override {}
        bool isActive() const override { return false; }
    };

public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    // Always zero.
    std::chrono::milliseconds elapsed() const override { return {}; }
    std::unique_ptr<ClockTimer> createTimer() override { return std::make_unique<Timer>(); }

    static TourClock &shared()
    {
        // A function-local static, made on first use and shared by every sheet.
        static TourClock clock;
        return clock;
    }
};

Entry voice(const char *id, const char *name, const char *description, Entry::Gender gender, const char *age,
            Entry::LanguageCode language, Entry::UseCase useCase, Entry::Quality quality, bool favorite = false)
{
    // Converts the UTF-8 literals; favorite defaults to false.
    return Entry{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(description), gender,
                 QString::fromUtf8(age), language, useCase, quality, favorite};
}

QList<Entry> sampleVoices()
{
    using G = Entry::Gender;
    using L = Entry::LanguageCode;
    using U = Entry::UseCase;
    using Q = Entry::Quality;
    // Fourteen voices, three of them favourites (Rachel, Elli and Grace), spread over genders,
    // ages, languages, use cases and both qualities for the filters and sorts.
    return {
        voice("21m00Tcm4TlvDq8ikWAM", "Rachel", "Calm young narrator with a warm, even tone for long audiobooks",
              G::Female, "20s", L::EnUS, U::Narration, Q::Hq, true),
        voice("AZnzlk1XvdvUeBnXmlld", "Domi", "Strong, confident", G::Female, "20s", L::EnUS, U::Conversational,
              Q::Studio),
        voice("EXAVITQu4vr4xnSDxMaL", "Bella", "Soft and gentle", G::Female, "20s", L::EnGB, U::Conversational,
              Q::Hq),
        voice("ErXwobaYiN019PkySvjV", "Antoni", "Well-rounded newsreader", G::Male, "30s", L::EnUS, U::Narration,
              Q::Studio),
        voice("MF3mGyEYCl7XYWbV9V6O", "Elli", "Emotional, animated game character", G::Female, "20s", L::EnUS,
              U::Character, Q::Studio, true),
        voice("TxGEqnHWrfWFTfGW9XjX", "Josh", "Deep documentary voice", G::Male, "30s", L::EnUS, U::Narration, Q::Hq),
        voice("VR6AewLTigWG4xSOukaG", "Arnold", "Crisp trailer announcer", G::Male, "40s", L::EnUS, U::Character,
              Q::Studio),
        voice("pNInz6obpgDQGcFmaJgB", "Adam", "Deep, middle-aged American", G::Male, "40s", L::EnUS,
              U::Conversational, Q::Hq),
        voice("yoZ06aMxZJJ28mfd3POQ", "Sam", "Raspy podcast host", G::Male, "30s", L::EnGB, U::Conversational,
              Q::Studio),
        voice("jsCqWAovK2LkecY7zXl4", "Freya", "Bright conversational read", G::Female, "30s", L::DeDE,
              U::Conversational, Q::Studio),
        voice("oWAxZDx7w5VEj9dCyTzz", "Grace", "Southern storyteller", G::Female, "60s", L::EsLA, U::Narration,
              Q::Hq, true),
        voice("pMsXgVXv3BLzUgSXRplE", "Serena", "Pleasant interactive guide", G::Female, "40s", L::PtBR,
              U::Conversational, Q::Studio),
        voice("zcAOhNBS3c14rBihAFp1", "Giovanni", "English-Italian foreigner", G::Male, "30s", L::JaJP, U::Character,
              Q::Studio),
        voice("t0jbNlBVZ17f02VDIeMI", "Jessie", "Raspy old man, fast-paced", G::Male, "60s", L::ArMS, U::Character,
              Q::Hq),
    };
}

// A chooser over the tour's services, its catalogue loaded; its footer
// tells how `service` (none: not connected) stands.
ChooseVoiceSheet *makeSheet(QList<Entry> voices, QSet<QString> failingPreviews = {},
                            QSet<QString> waitingPreviews = {}, QStringList recentIDs = {},
                            ElevenLabsService *service = AccountSamples::shared().connected.get())
{
    // Favourites are seeded from the entries' own flags, so the favourites scope shows Rachel,
    // Elli and Grace.
    QSet<QString> favoriteIDs;
    for (const Entry &entry : voices) {
        if (entry.isFavorite)
            favoriteIDs.insert(entry.id);
    }
    auto favorites = std::make_shared<TourFavorites>(std::move(favoriteIDs));
    auto recents = std::make_shared<TourRecents>(std::move(recentIDs));
    // Each sheet gets fresh services and stores, so toggles and recents made for one picture never
    // reach another.
    auto model = std::make_unique<ChooseVoiceModel>(std::make_shared<TourCatalog>(std::move(voices)),
                                                    std::make_shared<TourPreview>(std::move(failingPreviews),
                                                                                  std::move(waitingPreviews)),
                                                    std::move(favorites), std::move(recents), TourClock::shared());
    // TourCatalog answers synchronously, so the model holds the voices when the sheet is made.
    model->load();
    return new ChooseVoiceSheet(std::move(model), {}, {}, service);
}

// Starts a preview and lets its request run.
void preview(ChooseVoiceSheet &sheet, const char *id)
{
    sheet.vm().togglePlay(QString::fromUtf8(id));
    // One pass of the event loop.
    QCoreApplication::processEvents();
}

} // namespace

QUILLORA_SCREEN("choose-voice", 0)
{
    // Arnold's id is in the failing set, so its preview ends in an error.
    ChooseVoiceSheet *sheet = makeSheet(sampleVoices(), {QStringLiteral("VR6AewLTigWG4xSOukaG")});
    preview(*sheet, "VR6AewLTigWG4xSOukaG"); // Arnold fails
    preview(*sheet, "EXAVITQu4vr4xnSDxMaL"); // Bella plays
    // Selection and keyboard focus both go to Antoni.
    sheet->vm().setSelectedID(QStringLiteral("ErXwobaYiN019PkySvjV"));
    sheet->state().setFocusedRowID(QStringLiteral("ErXwobaYiN019PkySvjV"));
    return sheet;
}

QUILLORA_SCREEN("choose-voice-loading", 0)
{
    // Domi's id is in the waiting set, so its preview never starts.
    ChooseVoiceSheet *sheet = makeSheet(sampleVoices(), {}, {QStringLiteral("AZnzlk1XvdvUeBnXmlld")});
    sheet->vm().setSelectedID(QStringLiteral("AZnzlk1XvdvUeBnXmlld"));
    // Loading: the request is not answered before the picture.
    sheet->vm().togglePlay(QStringLiteral("AZnzlk1XvdvUeBnXmlld"));
    // Focus is on Elli while Domi is selected, so both marks appear on different rows.
    sheet->state().setFocusedRowID(QStringLiteral("MF3mGyEYCl7XYWbV9V6O"));
    return sheet;
}

QUILLORA_SCREEN("choose-voice-recent-filtered", 0)
{
    // Recents, newest first: Freya, Domi, Sam, Rachel and Adam. Of these, only Domi and Adam are
    // both en-US and conversational, so the filters below leave at most those two before the
    // search narrows further.
    ChooseVoiceSheet *sheet =
        makeSheet(sampleVoices(), {}, {},
                  {"jsCqWAovK2LkecY7zXl4", "AZnzlk1XvdvUeBnXmlld", "yoZ06aMxZJJ28mfd3POQ", "21m00Tcm4TlvDq8ikWAM",
                   "pNInz6obpgDQGcFmaJgB"});
    ChooseVoiceModel &vm = sheet->vm();
    vm.setScope(Entry::Scope::Recent);
    vm.setFilterLanguage(Entry::LanguageCode::EnUS);
    vm.setFilterUseCase(Entry::UseCase::Conversational);
    vm.setSearch(QStringLiteral("a"));
    vm.setSortKey(ChooseVoiceModel::SortKey::Language);
    // Adam is one of the two the filters can leave.
    vm.setSelectedID(QStringLiteral("pNInz6obpgDQGcFmaJgB"));
    return sheet;
}

QUILLORA_SCREEN("choose-voice-favorites", 0)
{
    ChooseVoiceSheet *sheet = makeSheet(sampleVoices());
    ChooseVoiceModel &vm = sheet->vm();
    vm.setScope(Entry::Scope::Favorites);
    vm.setSortKey(ChooseVoiceModel::SortKey::Quality);
    // Quality sorting, highest first.
    vm.setSortAscending(false);
    // Chosen before the scope hid it: still the one "Use" names.
    vm.setSelectedID(QStringLiteral("pMsXgVXv3BLzUgSXRplE"));
    return sheet;
}

QUILLORA_SCREEN("choose-voice-empty", 0)
{
    // No voices and no service: the chooser of an account that is not connected.
    return makeSheet({}, {}, {}, {}, nullptr);
}

// Opened while the account is still connecting: no voices yet, and why.
QUILLORA_SCREEN("choose-voice-connecting", 0)
{
    // No voices, with the service still connecting.
    return makeSheet({}, {}, {}, {}, AccountSamples::shared().connecting.get());
}
