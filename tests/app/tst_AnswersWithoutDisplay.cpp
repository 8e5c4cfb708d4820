// `quillora --version` and `--help` where there is no display (a terminal
// over SSH, a build machine): answered on standard output with status 0,
// while the window system would end the process were the application object
// made.
//
// A program of its own, like tst_RunningApplication: the run makes its own
// application object (or, here, none), so no QTest test object. Each check
// prints what failed, and the exit status says whether all held.

#include "app/Application.h"
#include "support/OutputCapture.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quillora;
using namespace quillora::test;

namespace {

int failures = 0;

void check(bool holds, const char *what, const QByteArray &shown = {})
{
    if (!holds) {
        std::fprintf(stderr, "FAIL: %s\n%s\n", what, shown.constData());
        ++failures;
    }
}

// Runs Quillora with the arguments; answers its status and what it printed.
std::pair<int, QByteArray> run(std::vector<const char *> arguments)
{
    std::vector<QByteArray> owned;
    std::vector<char *> argv;
    owned.emplace_back("quillora");
    for (const char *argument : arguments)
        owned.emplace_back(argument);
    for (QByteArray &each : owned)
        argv.push_back(each.data());
    argv.push_back(nullptr);
    int argc = int(owned.size());
    OutputCapture output;
    const int status = runQuillora(argc, argv.data());
    return {status, output.standardOutput()};
}

} // namespace

int main()
{
    // The desktop's window system, and no display to reach it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");

    const QByteArray version = "Quillora " + QuilloraApp::version().toUtf8() + "\n";
    {
        const auto [status, shown] = run({"--version"});
        check(status == 0, "--version ends with status 0");
        check(shown == version, "--version prints the name and the version", shown);
    }
    {
        const auto [status, shown] = run({"-v", "Some Project"});
        check(status == 0 && shown == version, "-v answers before the folders given", shown);
    }
    for (const char *help : {"--help", "-h", "--help-all"}) {
        const auto [status, shown] = run({help});
        check(status == 0, "help ends with status 0", help);
        check(shown.contains("Usage: quillora [options] [project...]"), "help names the usage", shown);
        check(shown.contains("--no-window"), "help lists the options", shown);
    }
    check(!QCoreApplication::instance(), "no application object is left behind");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
