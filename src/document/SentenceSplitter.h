#pragma once

#include <QStringList>
#include <QStringView>

namespace quillora {

// Cuts a script line's text into sentences for "Split into Sentences". Pure;
// any thread.
//
// The text is cut into paragraphs at blank lines, each paragraph into the
// sentences of the platform's sentence tokenizer, and each of those further
// at ".", "!" and "?" followed by white space. Nothing is cut inside a
// bracketed tag such as "[sighs. softly]", after an ellipsis, or after an
// abbreviation ("Dr.", "e.g."), an initial ("J.") or an acronym ("U.S.").
// Every piece is trimmed and non-empty; tags stay with the text they stand in.
QStringList splitIntoSentences(QStringView text);

// The paragraphs of a text: lines joined by single spaces, blank lines
// between paragraphs, every run of white space made one space.
QStringList splitIntoParagraphs(QStringView text);

// One sentence (or paragraph) cut at the terminators that end a sentence.
QStringList splitAtTerminators(QStringView text);

} // namespace quillora
