#pragma once

#include <QList>

namespace quillora {

// Whether two lists hold equal elements in the same order. QList's own ==
// compares lists of numbers with memcmp, and hands it the null data of an
// empty list whose twin is empty but allocated (cleared, or reserved and
// never filled): undefined behaviour, which the sanitizers stop at. Empty
// lists are told apart here without touching their data; lists with
// elements always have data.
template <typename T>
bool sameElements(const QList<T> &a, const QList<T> &b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return a == b;
}

} // namespace quillora
