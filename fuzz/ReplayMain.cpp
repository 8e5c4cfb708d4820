// Replays inputs through a fuzz harness without libFuzzer:
// `quillora-fuzz-replay READER PATH...` feeds every file named, and every file
// in the folders named, to the harness of READER. Built with the ordinary
// compiler and sanitizers, it runs each harness over its seed corpus in the
// test suite, so that no harness stops building or running while nobody
// fuzzes.

#include "FuzzHarnesses.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool replay(const FuzzHarness &harness, const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A copy of exactly the input's size, so that the sanitizers see any read
    // beyond its end, as libFuzzer's own buffer would show it.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    harness.testOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const FuzzHarness *harness = nullptr;
    if (argc > 1) {
        for (const FuzzHarness &candidate : fuzzHarnesses) {
            if (std::strcmp(candidate.reader, argv[1]) == 0)
                harness = &candidate;
        }
    }
    if (!harness) {
        std::fprintf(stderr, "usage: %s READER PATH...\nreaders:", argc > 0 ? argv[0] : "quillora-fuzz-replay");
        for (const FuzzHarness &candidate : fuzzHarnesses)
            std::fprintf(stderr, " %s", candidate.reader);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The harness sees the arguments libFuzzer would give it.
    int count = argc - 1;
    char **arguments = argv + 1;
    arguments[0] = argv[0];
    if (harness->initialize)
        harness->initialize(&count, &arguments);
    int replayed = 0;
    bool ok = true;
    for (int i = 1; i < count; ++i) {
        const std::filesystem::path path(arguments[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto &file : files) {
                ok = replay(*harness, file) && ok;
                ++replayed;
            }
        } else {
            ok = replay(*harness, path) && ok;
            ++replayed;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    return ok && replayed > 0 ? 0 : 1;
}
