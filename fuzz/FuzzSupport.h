#pragma once

// What the harnesses share: the bytes as Qt's types, and a check that fails
// loudly (a property a reader must keep, whatever its input).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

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

// A new folder of the harness's own under TMPDIR (else /tmp), named after
// `name`, for the files it writes; aborts when none can be made.
inline QString makeWorkFolder(const char *name)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillora-fuzz-" + name + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return QFile::decodeName(pattern.c_str());
}

} // namespace quillora::fuzz
