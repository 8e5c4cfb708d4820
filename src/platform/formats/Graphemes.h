#pragma once

#include <QString>
#include <QStringView>

namespace quillora {

// The number of user-perceived characters (extended grapheme clusters) in the
// text, as ICU counts them: "é" written with a combining accent, a flag and a
// family emoji each count as one.
qsizetype graphemeCount(QStringView text);

// The length, in UTF-16 units, of the text's first `count` user-perceived
// characters (the whole text when it has no more).
qsizetype graphemePrefixLength(QStringView text, qsizetype count);

// The length, in UTF-16 units, of the longest start of the text made of
// whole user-perceived characters whose UTF-8 form takes at most `maxBytes`
// bytes (file names are limited in bytes, and a cut must not split a
// character).
qsizetype graphemePrefixLengthWithinUtf8(QStringView text, qsizetype maxBytes);

// The length, in UTF-16 units, of the text's first user-perceived character
// (0 for an empty text).
qsizetype firstGraphemeLength(QStringView text);
// The length, in UTF-16 units, of the text's last user-perceived character
// (0 for an empty text).
qsizetype lastGraphemeLength(QStringView text);

// Whether `position` (in UTF-16 units) lies between two user-perceived
// characters of the text; 0 and the text's length do, positions outside the
// text do not.
bool isGraphemeBoundary(QStringView text, qsizetype position);

// Whether one user-perceived character stands for a number: its first code
// point has a Unicode numeric type ("7", "٣", "½", "Ⅷ", "七").
bool isNumberCharacter(QStringView character);

// The text without the blanks at either end: tabs and every Unicode space
// separator (the blank, the no-break space, the other spaces). Line breaks
// are kept.
QStringView trimmedSpacesAndTabs(QStringView text);

// Whether one user-perceived character counts as lower case: a single code
// point with the Lowercase property, or else a character that is cased (a
// single code point with the Cased property, or one that changes under
// upper- or lower-casing) and equal to its own lower-case form.
bool isLowercaseCharacter(QStringView character);

// Full Unicode case mapping without a locale ("ß" becomes "SS").
QString uppercased(QStringView text);
QString lowercased(QStringView text);

// The text with case and diacritics folded away, for comparing texts the way
// a reader would: full Unicode case folding ("Straße" becomes "strasse"),
// then canonical decomposition, then every non-spacing mark removed ("É"
// becomes "e"). The result stays decomposed (Hangul syllables become their
// jamo), so compare only folded texts with each other.
QString foldedCaseAndDiacritics(QStringView text);

} // namespace quillora
