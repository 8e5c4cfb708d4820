#pragma once

#include "pronunciation/PronunciationEntryEditorState.h"
#include "ui/ScaledFonts.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace quillora {

class Clock;
class PhonemeTokenEditor;
class PlainButton;
class ProjectController;
class SegmentedControl;

// The sheet that adds a pronunciation entry or edits one: the word, and how
// to say it as a respelling (Simple) or as phonemes in ARPAbet or IPA
// (Advanced, with the token editor and the phoneme library). Save writes the
// entry through the window's controller as one undo step ("Add
// Pronunciation" / "Edit Pronunciation") and closes the sheet; Cancel
// writes nothing. A fixed 520 by 580; only fonts follow the UI scale.
class PronunciationEntryEditorView : public QDialog {
    Q_OBJECT

public:
    // No entry: a new one. `clock` dates a new entry.
    PronunciationEntryEditorView(ProjectController &controller, std::optional<PronunciationEntry> existingEntry,
                                 QWidget *parent = nullptr, Clock *clock = nullptr);

    // Builds the sheet over `parent`'s window and shows it through the
    // dialog presenter; `closed` runs when it has closed (saved or not).
    static PronunciationEntryEditorView *present(ProjectController &controller,
                                                 std::optional<PronunciationEntry> existingEntry, QWidget *parent,
                                                 std::function<void()> closed = {});

    const PronunciationEntryEditorState &state() const { return state_; }

    void save();

protected:
    // Typing starts in the word, not on the first segment of the mode picker.
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void setUiScale(double scale);

    QPointer<ProjectController> controller_;
    Clock *clock_;
    PronunciationEntryEditorState state_;
    ScaledFonts fonts_;
    QLabel *title_ = nullptr;
    SegmentedControl *modePicker_ = nullptr;
    QLineEdit *wordField_ = nullptr;
    QWidget *simpleGroup_ = nullptr;
    QLineEdit *aliasField_ = nullptr;
    QWidget *advancedGroup_ = nullptr;
    SegmentedControl *alphabetPicker_ = nullptr;
    PhonemeTokenEditor *tokenEditor_ = nullptr;
    PlainButton *saveButton_ = nullptr;
};

} // namespace quillora
