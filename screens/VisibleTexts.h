#pragma once

#include <QStringList>

class QWidget;

namespace quillora::screens {

// Every text a shown window puts before the user: what its widgets draw
// (painted texts included, caught from the painting itself), their tool
// tips and window titles, the text of text editors, and the texts and
// shortcuts of their actions.
QStringList visibleTexts(QWidget *window);

// The texts that name the Mac or its keys where a Linux desktop has its own
// words: Mac-only words and the Mac's modifier glyphs.
QStringList macOnlyTexts(const QStringList &texts);

} // namespace quillora::screens
