/*
 * Holds the inspector's view state and turns its requests into calls on a ProjectController and an
 * ElevenLabsService. Everything that acts on "the line" goes through the selection: selectedLine
 * resolves it only when exactly one line id is selected, and edits reach the store through
 * applyToSelectedLine with that id. Popover, alert and feedback flags are members changed through
 * assign. The timed ones, the saved feedback and the preset notice, are cleared again by callbacks
 * on the injected Clock. A slider drag keeps a local value, shown instead of the stored one, until
 * endSliderDrag writes it.
 */
#include "inspector/SidebarModel.h"

#include "inspector/SpeechModelOptions.h"
#include "inspector/VoiceRowLabel.h"
#include "inspector/VoiceSettingSliders.h"
#include "service/ElevenLabsService.h"
#include "ui/HelpLinks.h"
#include "voices/VoiceCatalogEntry.h"

#include <algorithm>

namespace quillora {

namespace {

// Matched by name: a preset with this title is the one Save never overwrites, and the one a line
// falls back to when its own preset is deleted.
const QString defaultPresetTitle = QStringLiteral("Default");

} // namespace

SidebarModel::SidebarModel(ProjectController &store, ElevenLabsService &service, Clock &clock, QObject *parent)
    : QObject(parent), store_(&store), service_(&service), clock_(clock)
{
}

SidebarModel::~SidebarModel() = default;

// ---- Selection

qsizetype SidebarModel::selectedLineCount() const
{
    return store_ ? store_->selectedLineIds().size() : 0;
}

// Two or more selected lines take precedence; a single selected id whose line cannot be found in
// the script counts as no line.
SidebarContent SidebarModel::content() const
{
    if (selectedLineCount() >= 2)
        return SidebarContent::SeveralLines;
    return selectedLine() ? SidebarContent::OneLine : SidebarContent::NoLine;
}

std::optional<ProjectLine> SidebarModel::selectedLine() const
{
    if (selectedLineCount() != 1)
        return std::nullopt;
    const QList<ProjectLine> lines = store_->scriptLines();
    // With a count of one, the set's first element is the only selected id. The index is checked
    // against the line list before it is used, so a stale id gives nullopt.
    const std::optional<qsizetype> index = store_->indexOfLine(*store_->selectedLineIds().cbegin());
    if (!index || *index < 0 || *index >= lines.size())
        return std::nullopt;
    return lines.at(*index);
}

std::optional<ProjectLineSettings> SidebarModel::selectedLineSettings() const
{
    if (const std::optional<ProjectLine> line = selectedLine())
        return line->effectiveSettings(store_->project());
    return std::nullopt;
}

// Does nothing unless exactly one line is selected, so edits requested through here during a
// multiple selection are ignored.
void SidebarModel::applyToSelectedLine(const std::function<void(ProjectController &, const QUuid &)> &operation)
{
    if (selectedLineCount() != 1)
        return;
    operation(*store_, *store_->selectedLineIds().cbegin());
}

void SidebarModel::updateSelectedLineSettings(const std::function<void(ProjectLineSettings &)> &change)
{
    applyToSelectedLine([&](ProjectController &store, const QUuid &lineId) { store.updateSettings(change, lineId); });
}

QString SidebarModel::severalLinesCaption(qsizetype count)
{
    return tr("%1 lines selected").arg(count);
}

// ---- Voice

void SidebarModel::openVoiceChooser()
{
    setShowVoiceSheet(true);
}

void SidebarModel::closeVoiceChooser()
{
    setShowVoiceSheet(false);
}

void SidebarModel::applyChosenVoice(const QString &voiceId, const QString &name)
{
    // A voice new to the cast takes the colour of its place in the
    // account's list (the first colour when it is not listed).
    qsizetype index = 0;
    if (service_) {
        const QList<Voice> &voices = service_->voices();
        const auto found = std::find_if(voices.cbegin(), voices.cend(),
                                        [&](const Voice &voice) { return voice.voiceId == voiceId; });
        if (found != voices.cend())
            index = found - voices.cbegin();
    }
    const QList<QColor> &palette = ElevenLabsService::voiceColorPalette();
    // The index wraps round the palette: with eight colours, the tenth listed voice (index 9)
    // takes the second colour.
    const QColor color = palette.at(index % palette.size());
    applyToSelectedLine([&](ProjectController &store, const QUuid &lineId) {
        store.assignVoice(lineId, voiceId, name, name, color);
    });
    setShowVoiceSheet(false);
}

void SidebarModel::applyChosenVoice(const VoiceCatalogEntry &entry)
{
    applyChosenVoice(entry.id, entry.name);
}

void SidebarModel::handleOpenVoiceBrowser(QObject *object)
{
    // An object that is a different ProjectController is ignored; any other object, or null, is
    // treated as addressed to this one. The sheet opens only for a single line that can be
    // resolved.
    if (auto *addressed = qobject_cast<ProjectController *>(object); addressed && addressed != store_)
        return;
    if (!selectedLine())
        return;
    if (selectedLineCount() == 1)
        setShowVoiceSheet(true);
}

// ---- Preset

void SidebarModel::setShowPresetPicker(bool shown)
{
    assign(showPresetPicker_, shown);
}

void SidebarModel::setNewPresetName(const QString &name)
{
    assign(newPresetName_, name);
}

std::optional<QString> SidebarModel::presetNoticeText(const QUuid &lineId) const
{
    // Only the line the notice was raised for sees it; every other line gets nullopt.
    if (presetNotice_ && presetNotice_->lineId == lineId)
        return presetNotice_->text;
    return std::nullopt;
}

// The inner clamp to 1000 bounds the product before the int conversion. For example, three presets
// give 172 and six give 304.
int SidebarModel::presetPickerHeight(qsizetype presetCount)
{
    // Rows of 44 below a 40-point title, at most 320: from seven presets on
    // the list scrolls.
    return int(std::min<qsizetype>(44 * std::min<qsizetype>(presetCount, 1000) + 40, 320));
}

void SidebarModel::applyPreset(const ProjectPreset &preset, const ProjectLine &line)
{
    if (!store_)
        return;
    // Without an account nobody can tell whether the voice still exists:
    // it is applied.
    const std::optional<QSet<QString>> available =
        service_ ? service_->availableVoiceIds() : std::optional<QSet<QString>>();
    // changePreset returns the name of a preset voice missing from `available`. The picker closes
    // whether or not that happens, and the notice names the voice by the first part of that name.
    const std::optional<QString> missingVoice = store_->changePreset(preset, line.lineId(), available);
    setShowPresetPicker(false);
    if (missingVoice)
        showPresetNotice(tr("Settings applied. This preset's voice, %1, is no longer in your ElevenLabs voice "
                            "library, so the line kept its current voice.")
                             .arg(VoiceRowLabel::firstPart(*missingVoice)),
                         line);
}

void SidebarModel::deletePresetFromList(const ProjectPreset &preset, const ProjectLine &line)
{
    if (!store_)
        return;
    const bool lineUsedIt = line.presetId() == preset.id;
    store_->deletePreset(preset.id);
    const QList<ProjectPreset> &presets = store_->project().presets;
    const auto hasId = [&](const ProjectPreset &candidate) { return candidate.id == preset.id; };
    // The controller refuses to remove the last preset; the line then keeps
    // following it, with nothing changed behind the undo history's back.
    if (!lineUsedIt || std::any_of(presets.cbegin(), presets.cend(), hasId))
        return;
    // When the deleted preset was the line's own, the selected line is pointed at the preset named
    // "Default". If there is no such preset, the fallback stays empty and the line's preset id is
    // cleared.
    std::optional<QUuid> fallback;
    for (const ProjectPreset &candidate : presets) {
        if (candidate.name == defaultPresetTitle) {
            fallback = candidate.id;
            break;
        }
    }
    applyToSelectedLine([&](ProjectController &store, const QUuid &lineId) {
        store.updateLine(lineId, [&](ProjectLine &changed) { changed.setPresetId(fallback); });
    });
}

void SidebarModel::showPresetNotice(const QString &text, const ProjectLine &line)
{
    // Each notice gets a fresh id, and its timer clears the notice only if that same notice is
    // still shown, so a newer notice keeps its full duration.
    const PresetNotice notice{QUuid::createUuid(), line.lineId(), text};
    setPresetNotice(notice);
    clock_.singleShot(presetNoticeDuration, this, [this, id = notice.id] {
        if (presetNotice_ && presetNotice_->id == id)
            setPresetNotice(std::nullopt);
    });
}

void SidebarModel::saveCurrentPreset(const ProjectLine &line)
{
    if (!store_)
        return;
    // The default preset is never overwritten, and a line that follows no
    // preset the project has has nothing to overwrite: both save as new.
    if (store_->preset(line) == defaultPresetTitle) {
        beginSaveAs();
        return;
    }
    const QList<ProjectPreset> &presets = store_->project().presets;
    if (!line.presetId() || std::none_of(presets.cbegin(), presets.cend(), [&](const ProjectPreset &candidate) {
            return candidate.id == *line.presetId();
        })) {
        beginSaveAs();
        return;
    }
    // Only a line whose preset exists and is not the default gets here. Its preset is overwritten
    // from the line, and "Saved!" shows for savedFeedbackDuration.
    store_->savePresetReplacing(line.lineId());
    setShowSavedFeedback(true);
    clock_.singleShot(savedFeedbackDuration, this, [this] { setShowSavedFeedback(false); });
}

void SidebarModel::beginSaveAs()
{
    // The name is cleared before the alert opens, so the field starts empty each time.
    setNewPresetName(QString());
    setShowSaveAsAlert(true);
}

void SidebarModel::confirmSaveAs()
{
    // The alert closes first, so an empty name or a lost selection ends the dialog without saving.
    setShowSaveAsAlert(false);
    const std::optional<ProjectLine> line = selectedLine();
    if (!line || newPresetName_.isEmpty())
        return;
    // Taken as typed: neither trimmed nor required to be unique.
    store_->savePresetNamed(newPresetName_, line->lineId());
    setNewPresetName(QString());
}

void SidebarModel::cancelSaveAs()
{
    setShowSaveAsAlert(false);
    setNewPresetName(QString());
}

// ---- Model

void SidebarModel::setShowModelTooltip(bool shown)
{
    assign(showModelTooltip_, shown);
}

void SidebarModel::chooseModel(const QString &model)
{
    updateSelectedLineSettings([&](ProjectLineSettings &settings) { settings.model = model; });
}

void SidebarModel::chooseMode(const QString &mode)
{
    updateSelectedLineSettings([&](ProjectLineSettings &settings) { settings.mode = mode; });
}

// ---- Settings sliders

bool SidebarModel::isV3Model() const
{
    const std::optional<ProjectLineSettings> settings = selectedLineSettings();
    return settings && SpeechModels::isExpressive(settings->model);
}

QStringList SidebarModel::shownSliders() const
{
    // Non-expressive models show every slider, while the expressive model shows only those flagged
    // for it, in VoiceSettingSliders::all() order.
    const bool expressive = isV3Model();
    QStringList shown;
    for (const VoiceSettingSlider &slider : VoiceSettingSliders::all())
        if (!expressive || slider.shownForExpressiveModel)
            shown << slider.label;
    return shown;
}

double SidebarModel::sliderModelValue(const QString &label) const
{
    const VoiceSettingSlider *slider = VoiceSettingSliders::named(label);
    if (!slider)
        return 0.0;
    const std::optional<ProjectLineSettings> settings = selectedLineSettings();
    // An unknown label reads 0. With no line selected it reads the slider's noLineValue; otherwise
    // it reads the settings member the slider points at.
    return settings ? (*settings).*(slider->field) : slider->noLineValue;
}

double SidebarModel::sliderShownValue(const QString &label) const
{
    // During a drag the dragged slider shows dragValue_, so its handle does not jump back while
    // the store still holds the old value.
    return draggingSlider_ == label ? dragValue_ : sliderModelValue(label);
}

void SidebarModel::beginSliderDrag(const QString &label)
{
    const double start = sliderModelValue(label);
    // Starting the same drag again at the same value emits nothing.
    if (draggingSlider_ == label && dragValue_ == start)
        return;
    draggingSlider_ = label;
    dragValue_ = start;
    emit viewStateChanged();
}

void SidebarModel::dragSlider(const QString &label, double value)
{
    // The value goes to whichever slider beginSliderDrag named; the label passed here is not
    // checked.
    Q_UNUSED(label);
    assign(dragValue_, value);
}

void SidebarModel::endSliderDrag(const QString &label)
{
    // The drag value is written to the line before the drag ends, so sliderShownValue switches
    // from dragValue_ to the stored value only once that value is in place.
    setSliderValue(label, dragValue_);
    assign(draggingSlider_, std::optional<QString>());
}

void SidebarModel::setSliderValue(const QString &label, double value)
{
    const VoiceSettingSlider *slider = VoiceSettingSliders::named(label);
    if (!slider)
        return;
    updateSelectedLineSettings([&](ProjectLineSettings &settings) { settings.*(slider->field) = value; });
}

void SidebarModel::toggleSliderHelp(const QString &label)
{
    // At most one help popover is active: the same label closes it, and another label replaces it.
    assign(activeSliderHelp_, activeSliderHelp_ == label ? std::optional<QString>() : std::optional(label));
}

void SidebarModel::sliderHelpDismissed(const QString &label)
{
    // A dismissal clears only the help it belongs to, so a late dismissal of an old popover leaves
    // a newly opened one alone.
    if (activeSliderHelp_ == label)
        assign(activeSliderHelp_, std::optional<QString>());
}

// ---- Account

void SidebarModel::setApiKeyInput(const QString &text)
{
    if (apiKeyInput_ == text)
        return;
    apiKeyInput_ = text;
    // Editing the key clears the refused-key state, so its message disappears as soon as the text
    // changes.
    keyRefused_ = false;
    emit viewStateChanged();
}

AccountBoxState SidebarModel::accountState() const
{
    if (!service_)
        return AccountBoxState::SignedOut;
    return AccountBox::state(service_->isAuthenticated(), service_->isLoading(), service_->user().has_value(),
                             accountError().has_value());
}

bool SidebarModel::offersTryAgain() const
{
    // Try again needs an empty field, a stored key, no request running, no authentication, an
    // error to show and a key the service has not refused. In that case connect reuses the stored
    // key.
    return service_ && apiKeyInput_.isEmpty() && !service_->apiKey().isEmpty() && !service_->isLoading()
           && !service_->isAuthenticated() && service_->errorMessage().has_value() && !service_->isKeyRefused();
}

bool SidebarModel::canConnect() const
{
    return (!apiKeyInput_.isEmpty() && service_ && !service_->isLoading()) || offersTryAgain();
}

void SidebarModel::connect()
{
    if (!service_)
        return;
    if (offersTryAgain()) {
        service_->connect(true);
        return;
    }
    // A key that isSendableKey rejects is never sent. keyRefused_ makes accountError report
    // refusedKeyMessage ahead of any service error.
    if (!AccountBox::isSendableKey(apiKeyInput_)) {
        assign(keyRefused_, true);
        return;
    }
    assign(keyRefused_, false);
    service_->setApiKey(apiKeyInput_);
    service_->connect(true);
}

void SidebarModel::signOut()
{
    if (service_)
        service_->clearAPIKey();
    setApiKeyInput(QString());
}

void SidebarModel::openAPIKeyHelp()
{
    HelpLinks::open(HelpLinks::connectElevenLabs());
}

std::optional<QString> SidebarModel::accountError() const
{
    if (keyRefused_)
        return refusedKeyMessage();
    return service_ ? service_->errorMessage() : std::nullopt;
}

QString SidebarModel::refusedKeyMessage()
{
    return tr("This key contains a line break or another hidden character. Copy the API key again and paste "
              "only the key.");
}

// ---- Pronunciation link

void SidebarModel::showPronunciationList()
{
    assign(showPronunciationEditor_, true);
}

void SidebarModel::closePronunciationList()
{
    assign(showPronunciationEditor_, false);
}

qsizetype SidebarModel::pronunciationCount() const
{
    return store_ ? store_->project().pronunciations.size() : 0;
}

QString SidebarModel::pronunciationCountText(qsizetype count)
{
    // Zero gives "0 entries"; only a count of exactly 1 takes the singular.
    return count == 1 ? tr("1 entry") : tr("%1 entries").arg(count);
}

} // namespace quillora
