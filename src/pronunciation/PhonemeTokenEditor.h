#pragma once

#include "model/PronunciationEntry.h"
#include "pronunciation/PhonemeToken.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quillora {

class ElidedLabel;
class PhonemeLibraryPalette;
class PlainButton;
class PronunciationEntryEditorState;
class RoundedFrame;
class ScaledFonts;
class WrappingHStack;

// The Advanced mode's token editor for the state's alphabet: the token box
// with one chip per phoneme (stress badge on ARPAbet vowels, remove button
// on every chip), the raw text line that "Edit" turns into a field and
// "Done" parses, the "Sounds like:" row, the phoneme library and the hint on
// stress. Works on the editor's state; `edited` tells the sheet the tokens
// changed.
class PhonemeTokenEditor : public QWidget {
    Q_OBJECT

public:
    PhonemeTokenEditor(PronunciationEntryEditorState &state, ScaledFonts &fonts, QWidget *parent = nullptr);

    // Shows the state: chips, raw area, respelling, the library of the
    // state's alphabet (made anew when the alphabet changed).
    void refresh();
    // Makes the chips and the library again (after a change of the UI scale).
    void rebuild();

signals:
    void edited();

private:
    void rebuildChips();
    QWidget *makeChip(const PhonemeToken &token, qsizetype position);
    void changed();

    PronunciationEntryEditorState &state_;
    ScaledFonts &fonts_;
    RoundedFrame *tokenBox_ = nullptr;
    WrappingHStack *chipLayout_ = nullptr;
    QList<QWidget *> chips_;
    PlainButton *addChip_ = nullptr;
    QLabel *rawTitle_ = nullptr;
    PlainButton *editButton_ = nullptr;
    RoundedFrame *readOnlyFrame_ = nullptr;
    ElidedLabel *readOnlyLine_ = nullptr;
    QLineEdit *rawField_ = nullptr;
    QLabel *rawNote_ = nullptr;
    QWidget *soundsLikeRow_ = nullptr;
    QLabel *soundsLike_ = nullptr;
    QVBoxLayout *libraryHolder_ = nullptr;
    PhonemeLibraryPalette *library_ = nullptr;
    QLabel *hint_ = nullptr;
    std::optional<PhonemeAlphabet> shownAlphabet_;
};

} // namespace quillora
