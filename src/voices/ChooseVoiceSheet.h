#pragma once

#include "ui/WidgetSupport.h"
#include "voices/ChooseVoiceModel.h"
#include "voices/ChooseVoiceSheetState.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <memory>

namespace quillora {

class ChooserSearchBox;
class ChooserText;
class ClearActionLink;
class ColumnHeader;
class ElevenLabsService;
class FilterMenuButton;
class FooterButton;
class ScopeSegment;
class SymbolButton;
class VoiceListView;

// The voice chooser: a sheet of fixed size (920 by 674 points, whatever the
// UI scale) in which the user browses the speech service's voices, narrows
// and sorts them, listens to previews and picks one. It never closes
// itself: the choice goes to `onCommit` (Ctrl+Return, Return, "Use voice"),
// leaving to `onCancel` (Escape, the close button, "Cancel", the window's
// close), and the opener closes it. Each time it is shown it loads the
// voices; when it goes away every preview stops and the preview cache is
// emptied.
//
// Openers use `present()`, which builds the chooser's services over the
// window's speech-service client and closes the sheet after the choice.
class ChooseVoiceSheet final : public QDialog {
    Q_OBJECT

public:
    using CommitHandler = ChooseVoiceSheetState::CommitHandler;
    using CancelHandler = ChooseVoiceSheetState::CancelHandler;

    // `service` (optional, not owned) is asked only how its connection
    // stands (the credits strip, and the empty list's note).
    ChooseVoiceSheet(std::unique_ptr<ChooseVoiceModel> vm, CommitHandler onCommit, CancelHandler onCancel,
                     ElevenLabsService *service = nullptr, QWidget *parent = nullptr);
    ~ChooseVoiceSheet() override;

    // Opens a new chooser as a sheet of `parent`'s window: new favourites
    // and recents stores, a new catalogue service over `service`, a new
    // model playing its previews through `preview` (a new one per chooser). When the user chooses a voice, `apply` gets it
    // (the opener makes it the voice of its line or lines as the step
    // "Change Voice") and the sheet closes; cancelling only closes it. The
    // sheet deletes itself once closed; the pointer tells whether it still
    // exists.
    static QPointer<ChooseVoiceSheet> present(QWidget *parent, ElevenLabsService &service,
                                              std::shared_ptr<VoicePreviewService> preview, CommitHandler apply);

    // The window's close and QDialog's own Escape: the opener decides.
    void reject() override;

    ChooseVoiceModel &vm() const { return *vm_; }
    ChooseVoiceSheetState &state() const { return *state_; }
    VoiceListView *voiceList() const { return list_; }
    ColumnHeader *columnHeader() const { return header_; }
    ChooserSearchBox *searchBox() const { return search_; }

    static constexpr int sheetWidth = 920;
    static constexpr int sheetHeight = 674;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeaderBar();
    QWidget *makeSearchRow();
    QWidget *makeFilterRow();
    QWidget *makeFooterBar();
    QWidget *makeCreditsStrip();
    void refreshBars();
    void refreshCredits();
    void placeNoVoices();
    void askClearRecent();
    void askClearFavorites();

    std::unique_ptr<ChooseVoiceModel> vm_;
    std::unique_ptr<ChooseVoiceSheetState> state_;
    QPointer<ElevenLabsService> service_;

    ChooserSearchBox *search_ = nullptr;
    std::array<ScopeSegment *, 3> scopes_{};
    ClearActionLink *clearFilters_ = nullptr;
    ChooserText *clearSeparator_ = nullptr;
    ClearActionLink *clearRecent_ = nullptr;
    ClearActionLink *clearFavorites_ = nullptr;
    ColumnHeader *header_ = nullptr;
    VoiceListView *list_ = nullptr;
    FooterButton *useVoice_ = nullptr;
    ChooserText *credits_ = nullptr;
    ChooserText *noVoices_ = nullptr;
    CoalescedRefresh barsRefresh_;
    bool progressOnly_ = false;
};

} // namespace quillora
