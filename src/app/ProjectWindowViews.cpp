/*
 * Wires concrete views into the hooks project windows use: the script editor's sheet factories,
 * the inspector sidebar factory and the script editor factory. The sidebar and the editor both
 * open the voice chooser through presentVoiceChooser, which gives each showing its own preview
 * service. When the chooser closes, presentVoiceChooser runs either the commit or the cancel
 * callback. The sidebar also opens the pronunciation list and reports its close to the caller.
 */
#include "app/ProjectWindowViews.h"

#include "editor/ScriptEditorSheets.h"
#include "editor/ScriptEditorView.h"
#include "inspector/SidebarView.h"
#include "pronunciation/PronunciationEditorView.h"
#include "tagviews/CustomTagEditorView.h"
#include "tagviews/DeliveryTipsView.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "voices/ChooseVoiceSheet.h"
#include "voices/ElevenLabsVoicePreviewService.h"
#include "voices/RoutedPreviewPlayer.h"
#include "windows/WindowHooks.h"

#include <QDialog>
#include <QPointer>

namespace quillora {

namespace {

// The chooser over `parent`; exactly one of `commit` and `cancel` runs when
// it closes. Each showing has its own previews, dropped with the sheet.
QWidget *presentVoiceChooser(QWidget *parent, ElevenLabsService &service,
                             std::function<void(const VoiceCatalogEntry &)> commit, std::function<void()> cancel)
{
    auto previews = std::make_shared<ElevenLabsVoicePreviewService>(service, RoutedPreviewPlayer::factory());
    // Set on the commit path and read when the sheet finishes: a finish after a choice skips
    // cancel, and any other finish runs it.
    auto committed = std::make_shared<bool>(false);
    QPointer<ChooseVoiceSheet> sheet = ChooseVoiceSheet::present(
        parent, service, previews, [committed, commit = std::move(commit)](const VoiceCatalogEntry &chosen) {
            *committed = true;
            if (commit)
                commit(chosen);
        });
    // With no sheet, nothing is connected and neither callback runs.
    if (!sheet)
        return nullptr;
    // The sheet is the connection's context, so the connection ends with it; the dialog's result
    // code is ignored in favour of the committed flag.
    QObject::connect(sheet, &QDialog::finished, sheet, [committed, cancel = std::move(cancel)](int) {
        if (!*committed && cancel)
            cancel();
    });
    return sheet;
}

} // namespace

void installProjectWindowViews()
{
    // The editor's sheets and popover come from the tag views.
    ScriptEditorSheets sheets;
    // Each factory gives the new widget `parent`, so Qt's parent ownership deletes it.
    sheets.makeCustomTagEditor = [](ProjectController &store, QWidget *parent) -> QDialog * {
        return new CustomTagEditorView(store, parent);
    };
    sheets.makeTagCategoryPicker = [](const TagCategoryDialogRequest &request, std::function<void(TagCategory)> select,
                                      std::function<void()> cancel, QWidget *parent) -> QWidget * {
        return new TagCategoryPickerDialog(request, std::move(select), std::move(cancel), parent);
    };
    sheets.showDeliveryTips = showDeliveryTipsPopover;
    ScriptEditorSheets::setShared(std::move(sheets));
    ProjectWindowViews::setInspectorFactory([](const ProjectWindowServices &services, QWidget *parent) -> QWidget * {
        auto *sidebar = new SidebarView(services.controller, services.elevenLabsService, parent);
        sidebar->setVoiceChooserPresenter([](const SidebarView::VoiceChooserRequest &request) -> QWidget * {
            // A request without a service opens no chooser and returns null.
            if (!request.service)
                return nullptr;
            return presentVoiceChooser(request.parent, *request.service, request.commit, request.cancel);
        });
        sidebar->setPronunciationListPresenter(
            [](const SidebarView::PronunciationListRequest &request) -> QWidget * {
                if (!request.controller)
                    return nullptr;
                PronunciationEditorView *list = PronunciationEditorView::present(*request.controller, request.parent);
                // closed runs on every finish of the list dialog, whatever its result.
                if (list && request.closed)
                    QObject::connect(list, &QDialog::finished, list, [closed = request.closed](int) { closed(); });
                return list;
            });
        return sidebar;
    });
    ProjectWindowViews::setEditorFactory([](const ProjectWindowServices &services, QWidget *parent) -> QWidget * {
        auto *editor = new ScriptEditorView(ScriptEditorEnvironment{services.controller, services.elevenLabsService,
                                                                    services.dawManager,
                                                                    &services.playbackController},
                                            parent);
        // The lambda keeps only this pointer, so the service must outlive the editor's line
        // actions.
        ElevenLabsService *service = &services.elevenLabsService;
        editor->model().lineActions().presentVoiceChooser =
            [service](QWidget *row, ScriptLineActions::VoiceCommit commit, ScriptLineActions::VoiceCancel cancel) {
                // The chooser is parented to the row's top-level window, or to nothing when no row
                // is given; the catalog entry is narrowed to the id and name that ChosenVoice
                // carries.
                presentVoiceChooser(
                    row ? row->window() : nullptr, *service,
                    [commit = std::move(commit)](const VoiceCatalogEntry &chosen) {
                        if (commit)
                            commit(ChosenVoice{chosen.id, chosen.name});
                    },
                    std::move(cancel));
            };
        return editor;
    });
}

} // namespace quillora
