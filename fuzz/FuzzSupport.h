#pragma once

// What the harnesses share: the bytes as Qt's types, and a check that fails
// loudly (a property a reader must keep, whatever its input).

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quillora::fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Aborts (which the fuzzer reports, with the input) when `condition` fails.
inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

} // namespace quillora::fuzz
