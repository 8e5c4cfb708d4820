// The main() of a folder's test program: runs the one case named first on the
// command line (see RegisteredTestCase.h).

#include "runner/RegisteredTestCase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace quillora::testing {
namespace {

struct Entry
{
    std::string name;
    TestCaseMain run;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> table;
    return table;
}

std::string baseName(const char *path)
{
    std::string name = path;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Cases run side by side in one test environment: one that stores a
// setting (the UI scale, the audio format) would change it under another
// that reads it meanwhile. Each case gets settings of its own, starting as
// the environment's (scripts/test-env's), which the processes it starts
// share with it.
void giveTheCaseSettingsOfItsOwn()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (!std::getenv("QUILLORA_TEST_ENV") || !config || !*config)
        return;
    namespace fs = std::filesystem;
    const char *temporary = std::getenv("TMPDIR");
    const fs::path own = fs::path(temporary && *temporary ? temporary : "/tmp")
        / ("case-settings-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(own, error);
    if (!error)
        fs::copy(config, own, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (!error)
        ::setenv("XDG_CONFIG_HOME", own.c_str(), 1);
}

} // namespace

int registerTestCase(const char *sourceFile, TestCaseMain run)
{
    entries().push_back({baseName(sourceFile), run});
    return 0;
}

} // namespace quillora::testing

int main(int argc, char **argv)
{
    using namespace quillora::testing;
    const Entry *chosen = nullptr;
    if (argc > 1) {
        for (const Entry &entry : entries()) {
            if (entry.name == argv[1])
                chosen = &entry;
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "usage: %s TEST_CASE [QtTest options]\ntest cases:\n", argc > 0 ? argv[0] : "tests");
        for (const Entry &entry : entries())
            std::fprintf(stderr, "  %s\n", entry.name.c_str());
        return 2;
    }

    // The case sees the program name its own program had ("<area>_tst_Name"),
    // so that the application name derived from it, and every setting or
    // cache path derived from that, stays apart from the other cases running
    // beside it.
    std::string program = argv[0];
    std::string folder;
    if (const auto slash = program.find_last_of('/'); slash != std::string::npos) {
        folder = program.substr(0, slash + 1);
        program.erase(0, slash + 1);
    }
    constexpr std::string_view suffix = "tests";
    if (program.ends_with(suffix))
        program.erase(program.size() - suffix.size());
    std::string caseProgram = folder + program + chosen->name;

    std::vector<char *> arguments;
    arguments.push_back(caseProgram.data());
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    giveTheCaseSettingsOfItsOwn();
    int count = argc - 1;
    return chosen->run(count, arguments.data());
}
