// A process that posts disk work and quits while the first of it still
// runs: what is queued behind it must run before the process ends. Each job
// appends its number to the file it is given, one line each.
//   quillora-quit-with-disk-work-queued FILE COUNT

#include "platform/files/OrderedDiskWork.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quillora;

namespace {

// Holds the disk thread until the application's end has begun to stop it,
// which the disk work itself shows: from then on, what is posted runs at
// once on the thread that posts it.
void holdUntilStopping()
{
    for (;;) {
        auto ranAtOnce = std::make_shared<std::atomic<bool>>(false);
        OrderedDiskWork::post([ranAtOnce] { *ranAtOnce = true; });
        if (*ranAtOnce)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    const QString file = arguments.at(1);
    const int count = arguments.at(2).toInt();
    OrderedDiskWork::post(holdUntilStopping);
    for (int job = 1; job <= count; ++job) {
        OrderedDiskWork::post([file, job] {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
                qFatal("cannot open %s", qPrintable(file));
            out.write(QByteArray::number(job) + '\n');
        });
    }
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return application.exec();
}
