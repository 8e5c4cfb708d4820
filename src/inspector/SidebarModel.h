#pragma once

#include "document/ProjectController.h"
#include "inspector/AccountBoxState.h"
#include "model/Project.h"
#include "platform/system/Clock.h"
#include "service/ElevenLabsService.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillora {

struct VoiceCatalogEntry;

// A short-lived message under one line's PRESET section.
struct PresetNotice {
    QUuid id;     // new for every notice; its removal timer knows it by this
    QUuid lineId; // shown only in this line's section
    QString text;

    friend bool operator==(const PresetNotice &, const PresetNotice &) = default;
};

// What the inspector shows for the current selection.
enum class SidebarContent { NoLine, SeveralLines, OneLine };

// The inspector sidebar without its widgets: the view state it keeps (which
// sheets and popovers are open, what is typed, the slider being dragged,
// the notices) and every action of its sections. The document changes only
// through the window's ProjectController, each change one undo step of the
// controller's; the account only through the window's ElevenLabsService.
// The widgets map this state to Qt and redraw on viewStateChanged() and the
// controller's and the client's own change signals.
//
// GUI thread. The controller and the client are the window's and are held
// weakly: once either is gone the actions that need it do nothing.
class SidebarModel : public QObject {
    Q_OBJECT

public:
    SidebarModel(ProjectController &store, ElevenLabsService &service, Clock &clock = Clock::system(),
                 QObject *parent = nullptr);
    ~SidebarModel() override;

    ProjectController *store() const { return store_; }
    ElevenLabsService *service() const { return service_; }

    static constexpr std::chrono::milliseconds presetNoticeDuration{6000};
    static constexpr std::chrono::milliseconds savedFeedbackDuration{1500};

    // ---- Selection
    SidebarContent content() const;
    qsizetype selectedLineCount() const;
    // The one selected line, when it is among the active tab's lines.
    std::optional<ProjectLine> selectedLine() const;
    // The selected line's effective settings; none without one.
    std::optional<ProjectLineSettings> selectedLineSettings() const;
    // Runs the operation on the controller with the id of the one selected
    // line; nothing unless exactly one id is selected.
    void applyToSelectedLine(const std::function<void(ProjectController &, const QUuid &)> &operation);
    // "2 lines selected"
    static QString severalLinesCaption(qsizetype count);

    // ---- Voice
    bool showVoiceSheet() const { return showVoiceSheet_; }
    void openVoiceChooser();
    // The chooser's commit: the voice joins the cast when new (in the colour
    // of its place in the client's list) and becomes the selected line's
    // ("Change Voice"); the chooser closes either way.
    void applyChosenVoice(const QString &voiceId, const QString &name);
    void applyChosenVoice(const VoiceCatalogEntry &entry);
    // The chooser's cancel.
    void closeVoiceChooser();
    // The "openVoiceBrowser" notification: opens the chooser when it is
    // addressed to this window's controller (or to no controller) and
    // exactly one line is selected.
    void handleOpenVoiceBrowser(QObject *object);

    // ---- Preset
    bool showPresetPicker() const { return showPresetPicker_; }
    void setShowPresetPicker(bool shown);
    void togglePresetPicker() { setShowPresetPicker(!showPresetPicker_); }
    bool showSavedFeedback() const { return showSavedFeedback_; }
    bool showSaveAsAlert() const { return showSaveAsAlert_; }
    const QString &newPresetName() const { return newPresetName_; }
    void setNewPresetName(const QString &name);
    const std::optional<PresetNotice> &presetNotice() const { return presetNotice_; }
    // The notice to show under this line's section, if any.
    std::optional<QString> presetNoticeText(const QUuid &lineId) const;
    // The preset popover's height for this many presets (it is 220 wide).
    static int presetPickerHeight(qsizetype presetCount);
    static constexpr int presetPickerWidth = 220;

    void applyPreset(const ProjectPreset &preset, const ProjectLine &line);
    // `line` is the line the list is shown for (the selected line).
    void deletePresetFromList(const ProjectPreset &preset, const ProjectLine &line);
    void showPresetNotice(const QString &text, const ProjectLine &line);
    void saveCurrentPreset(const ProjectLine &line);
    void beginSaveAs();
    void confirmSaveAs();
    void cancelSaveAs();

    // ---- Model
    bool showModelTooltip() const { return showModelTooltip_; }
    void setShowModelTooltip(bool shown);
    void toggleModelTooltip() { setShowModelTooltip(!showModelTooltip_); }
    void chooseModel(const QString &model);
    void chooseMode(const QString &mode);

    // ---- Settings sliders (by label: "Stability", "Similarity", ...)
    // Whether the selected line's effective model is the expressive one.
    bool isV3Model() const;
    // The sliders shown for the selected line, in order.
    QStringList shownSliders() const;
    // The line's effective value (the slider's own value without a line).
    double sliderModelValue(const QString &label) const;
    // What the slider and its text show: the live value while dragged.
    double sliderShownValue(const QString &label) const;
    const std::optional<QString> &draggingSlider() const { return draggingSlider_; }
    // A drag changes only the view state; its end writes once ("Change
    // Settings").
    void beginSliderDrag(const QString &label);
    void dragSlider(const QString &label, double value);
    void endSliderDrag(const QString &label);
    // A change without a drag (keys, a click on the track): written at once.
    void setSliderValue(const QString &label, double value);
    const std::optional<QString> &activeSliderHelp() const { return activeSliderHelp_; }
    void toggleSliderHelp(const QString &label);
    // The help popover of the slider closed by itself.
    void sliderHelpDismissed(const QString &label);

    // ---- Account
    const QString &apiKeyInput() const { return apiKeyInput_; }
    void setApiKeyInput(const QString &text);
    AccountBoxState accountState() const;
    // An attempt with the key the client already holds (the stored one)
    // failed, not because the service refused it, and nothing is typed: the
    // button offers "Try Again" with it.
    bool offersTryAgain() const;
    bool canConnect() const;
    // Hands the typed key, unchanged, to the client and connects; a key
    // that no header can carry is refused here instead (refusedKeyMessage).
    // With nothing typed while "Try Again" is offered, tries the client's
    // own key again.
    void connect();
    void signOut();
    void openAPIKeyHelp();
    // The error line: the box's own refusal, else the client's message.
    std::optional<QString> accountError() const;
    static QString refusedKeyMessage();

    // ---- Pronunciation link
    bool showPronunciationEditor() const { return showPronunciationEditor_; }
    void showPronunciationList();
    void closePronunciationList();
    qsizetype pronunciationCount() const;
    static QString pronunciationCountText(qsizetype count);

signals:
    // Any of the view state above changed (only on a real change).
    void viewStateChanged();

private:
    template <typename T>
    void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit viewStateChanged();
    }
    void setShowVoiceSheet(bool shown) { assign(showVoiceSheet_, shown); }
    void setShowSaveAsAlert(bool shown) { assign(showSaveAsAlert_, shown); }
    void setShowSavedFeedback(bool shown) { assign(showSavedFeedback_, shown); }
    void setPresetNotice(const std::optional<PresetNotice> &notice) { assign(presetNotice_, notice); }
    void updateSelectedLineSettings(const std::function<void(ProjectLineSettings &)> &change);

    QPointer<ProjectController> store_;
    QPointer<ElevenLabsService> service_;
    Clock &clock_;

    QString apiKeyInput_;
    bool keyRefused_ = false;
    bool showSaveAsAlert_ = false;
    QString newPresetName_;
    bool showSavedFeedback_ = false;
    bool showVoiceSheet_ = false;
    bool showPronunciationEditor_ = false;
    bool showPresetPicker_ = false;
    bool showModelTooltip_ = false;
    std::optional<PresetNotice> presetNotice_;
    std::optional<QString> activeSliderHelp_;
    std::optional<QString> draggingSlider_;
    double dragValue_ = 0.0;
};

} // namespace quillora
