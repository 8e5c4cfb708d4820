#pragma once

#include "model/PronunciationEntry.h"

#include <QList>
#include <QWidget>

class QGridLayout;

namespace quillora {

class PlainButton;
class PronunciationEntryEditorState;
class ScaledFonts;

// The phoneme library under the token editor: the phonemes of one alphabet,
// one category at a time chosen by tabs, each cell appending its phoneme as
// a new token. Works on the editor's state; `edited` tells the editor that
// the tokens changed.
class PhonemeLibraryPalette : public QWidget {
    Q_OBJECT

public:
    PhonemeLibraryPalette(PronunciationEntryEditorState &state, PhonemeAlphabet alphabet, ScaledFonts &fonts,
                          QWidget *parent = nullptr);

    PhonemeAlphabet alphabet() const { return alphabet_; }
    // Shows the state's open tab and its cells.
    void refresh();

signals:
    void edited();

private:
    void rebuildCells();
    int selectedTab() const;

    PronunciationEntryEditorState &state_;
    PhonemeAlphabet alphabet_;
    ScaledFonts &fonts_;
    QList<PlainButton *> tabs_;
    QGridLayout *grid_ = nullptr;
    QWidget *cellArea_ = nullptr;
    int shownTab_ = -1;
};

} // namespace quillora
