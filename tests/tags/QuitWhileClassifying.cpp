// A process that quits while the application's tag classifier waits for the
// local model server: whatever the shared language model holds (its network
// access manager, timers, replies) must be gone before the application
// object is, not left to static destruction. Exits 0 when nothing went
// wrong on the way out.
//   quillora-quit-while-classifying probe|classify
// The server's address and the opt-in come from the user settings the test
// writes. The line "ready" on standard output says the request is on its
// way; a line on standard input then ends the run.

#include "tags/TagClassifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace quillora;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillora"));
    const bool classify = argc > 1 && qstrcmp(argv[1], "classify") == 0;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        input.setEnabled(false);
        QCoreApplication::quit();
    });
    const auto ready = [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    };

    TagClassifier &classifier = TagClassifier::shared();
    if (classify) {
        // The first look at the server finds its model; then a tag no table
        // knows goes to it.
        QObject::connect(&classifier, &TagClassifier::availabilityChanged, &application, [&classifier, ready] {
            if (classifier.availability() != IntelligenceAvailability::Available)
                return;
            classifier.classify(QStringLiteral("[grumbles quietly]"), std::nullopt, true, QCoreApplication::instance(),
                                [](Result<TagCategory, TagClassifierError>) {});
            ready();
        });
        classifier.availability();
    } else {
        // The look at the server is still under way when the run ends.
        classifier.availability();
        ready();
    }
    return QCoreApplication::exec();
}
