#pragma once

// What a ProjectController tells its views. ProjectController inherits
// these, so they are ProjectController::projectChanged() and so on, and
// only the controller emits them.
//
// Every observed property of the controller has a `<name>Changed()` signal
// that fires only when a write changed the value. projectChanged() is the
// exception: it fires on every write of the document (also of an equal
// value).

#include <QObject>

namespace quillora {

class ProjectControllerSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // ---- Document, folder, recovery and undo
    void projectChanged();
    void projectURLChanged();
    void recoveryManagerChanged();
    void recoveryProtectionChanged();
    void hasUnsavedChangesChanged();
    void undoStateVersionChanged();
    void typingFlushVersionChanged();

    // ---- Selection and text editing state
    void selectedLineIdsChanged();
    void editingLineIdChanged();
    void selectionAnchorIdChanged();
    void selectionFocusIdChanged();
    void textFieldLastClickedAtChanged();
    void textSelectionRangeChanged();
    void lastNonEmptySelectionChanged();

    // ---- Further observed state for the views
    void spotErrorChanged();
    void exportErrorChanged();
    void tagToolbarExpandedChanged();
    void inspectorVisibleChanged();
    void pronunciationDictionaryIdChanged();
    void pronunciationDictionaryVersionIdChanged();
    void pronunciationDirtyChanged();
    void customTagsChanged();
    void customTagSaveFailureChanged();
    void tagClassificationVersionChanged();
    void pendingTagCategoryDialogChanged();
    void pendingTagClassificationKeysChanged();
    void nextColorIndexChanged();

    // ---- Audio and work under way
    void audioStoreFailureChanged();
    void interruptedRecordingsChanged();
    // A line began to be generated or wait, or the last one ended.
    void generationUnderWayChanged();
    // A background preparation of joined drag-out audio ended.
    void stitchedDragPrepared();
    // The background work of an export that got its panel's answer ended;
    // a failure is in exportError by then.
    void exportFinished();
};

} // namespace quillora
