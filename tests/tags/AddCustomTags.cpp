// A second Quillora changing the custom tag file: adds tags one change at a
// time, as a window does.
//   quillora-add-custom-tags PREFIX COUNT
// The file is the one of the data folder in the environment. "ready" on
// standard output says it has started; a line on standard input then starts
// the adds, so that two of these run side by side. Prints each tag that
// could not be added and exits 0 when every add was written.

#include "tags/CustomTagStore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using namespace quillora;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const CustomTag tag{QUuid::createUuid(), prefix + QString::number(i), QStringLiteral("Vocal"), true, false};
        if (const auto added = CustomTagStore::add(tag); !added) {
            std::printf("%s: %s\n", qPrintable(tag.label), qPrintable(added.error().description()));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
