#pragma once

#include "inspector/SidebarModel.h"
#include "platform/system/Clock.h"
#include "ui/WidgetSupport.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;

namespace quillora {

class AccountBoxView;
class ElevenLabsService;
class ModelSectionView;
class PaintedButton;
class PresetSectionView;
class ProjectController;
class SectionBlock;
class InspectorSymbol;
class TextLine;
class VoiceSectionView;
class VoiceSettingsSectionView;
struct VoiceCatalogEntry;

// The inspector column of a project window: the speech-service account box
// on top; below it, for exactly one selected line, its VOICE, PRESET, MODEL
// and SETTINGS sections (a placeholder for no line or several); and at the
// foot, outside the scrolling part, the link to the pronunciation list. The
// window gives it its width.
//
// Everything it shows comes from its SidebarModel, the window's
// ProjectController and the window's ElevenLabsService; it redraws once per
// event-loop turn however many of their change signals arrive. It opens the
// voice chooser (on a click of the voice row or the "openVoiceBrowser"
// notification) and the pronunciation list through presenters the window
// installs, and the "Save Preset As" alert through the DialogPresenter.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    // The controller and the client are the window's and outlive the view.
    SidebarView(ProjectController &store, ElevenLabsService &service, QWidget *parent = nullptr,
                Clock &clock = Clock::system());
    ~SidebarView() override;

    SidebarModel &model() { return *model_; }

    double uiScale() const { return uiScale_; }
    void setUiScale(double uiScale);

    // ---- How the sheets are shown. Each presenter shows its sheet over
    // `parent` (window-modal) and answers it, or nullptr when it shows
    // nothing; the sidebar closes a sheet it still has when its flag drops.
    // The chooser calls exactly one of commit and cancel.
    struct VoiceChooserRequest {
        QWidget *parent = nullptr;
        ElevenLabsService *service = nullptr;
        std::function<void(const VoiceCatalogEntry &)> commit;
        std::function<void()> cancel;
    };
    using VoiceChooserPresenter = std::function<QWidget *(const VoiceChooserRequest &)>;
    void setVoiceChooserPresenter(VoiceChooserPresenter presenter);

    // The list calls `closed` when the user closes it.
    struct PronunciationListRequest {
        QWidget *parent = nullptr;
        ProjectController *controller = nullptr;
        std::function<void()> closed;
    };
    using PronunciationListPresenter = std::function<QWidget *(const PronunciationListRequest &)>;
    void setPronunciationListPresenter(PronunciationListPresenter presenter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleRefresh() { refresher_.schedule(); }
    void refresh();
    // Opens and closes the sheets and the alert as their flags change.
    void syncPresentations();

    std::unique_ptr<SidebarModel> model_;
    double uiScale_;
    CoalescedRefresh refresher_;

    QScrollArea *scroll_;
    AccountBoxView *account_;
    QWidget *placeholder_;
    InspectorSymbol *placeholderSymbol_;
    TextLine *placeholderCaption_;
    QWidget *sections_;
    SectionBlock *voiceBlock_;
    SectionBlock *presetBlock_;
    SectionBlock *modelBlock_;
    SectionBlock *settingsBlock_;
    VoiceSectionView *voice_;
    PresetSectionView *preset_;
    ModelSectionView *modelSection_;
    VoiceSettingsSectionView *settings_;
    PaintedButton *pronunciationLink_;
    InspectorSymbol *pronunciationSymbol_;
    TextLine *pronunciationTitle_;
    TextLine *pronunciationCount_;

    VoiceChooserPresenter voiceChooserPresenter_;
    PronunciationListPresenter pronunciationListPresenter_;
    QPointer<QWidget> voiceChooser_;
    QPointer<QWidget> pronunciationList_;
    bool saveAsShown_ = false;
};

} // namespace quillora
