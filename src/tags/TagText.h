#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quillora {

// A tag's text as the user means it: surrounding white space (Unicode white
// space and line breaks) trimmed and one outer pair of square brackets taken
// off, then trimmed again. The brackets go only when the text holds at least
// three user-perceived characters, so "[]" stays as it is. Case and inner
// spacing are kept.
QString tagTextWithoutBrackets(QStringView text);

} // namespace quillora
