#pragma once

#include "model/PronunciationEntry.h"
#include "pronunciation/PronunciationImportNotice.h"
#include "ui/ScaledFonts.h"
#include "ui/WidgetSupport.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace quillora {

class ProjectController;

// The project's pronunciation dictionary as a sheet: every entry with its
// word, kind and text, a checkbox that enables it, buttons that edit and
// delete it, "Add Entry" and "Import from Project…". Every change goes
// through the window's controller as one undo step; the list follows the
// project live (edits, imports, Undo and Redo alike). A fixed 480 by 420;
// only fonts follow the UI scale.
class PronunciationEditorView : public QDialog {
    Q_OBJECT

public:
    explicit PronunciationEditorView(ProjectController &controller, QWidget *parent = nullptr);

    // The inspector's way in: builds the sheet over `window` and shows it
    // through the dialog presenter.
    static PronunciationEditorView *present(ProjectController &controller, QWidget *window);

    // "Add Entry" and a row's edit button: the entry editor over this sheet.
    void addEntry();
    void editEntry(const PronunciationEntry &entry);
    // "Import from Project…": the folder chooser, then the import.
    void importFromProject();
    // The import of the project at `location`, reported in an alert.
    void importFromLocation(const QString &location);

    // The view state of this presentation.
    bool isAddingNew() const { return isAddingNew_; }
    const std::optional<PronunciationEntry> &editingEntry() const { return editingEntry_; }
    const std::optional<ImportNotice> &importNotice() const { return importNotice_; }

private:
    class EntryRow;

    void refresh();
    // Brings the list to the entries: rows are kept by entry id and updated
    // in place, so the scroll position and the keyboard focus stay.
    void updateBody(const QList<PronunciationEntry> &entries);
    void setUiScale(double scale);

    QPointer<ProjectController> controller_;
    ScaledFonts fonts_;
    CoalescedRefresh refresh_;
    QVBoxLayout *bodyHolder_ = nullptr;
    QWidget *emptyState_ = nullptr;
    QScrollArea *list_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
    QHash<QUuid, EntryRow *> rowsById_;
    std::optional<QList<PronunciationEntry>> shownEntries_;
    bool isAddingNew_ = false;
    std::optional<PronunciationEntry> editingEntry_;
    std::optional<ImportNotice> importNotice_;
};

} // namespace quillora
