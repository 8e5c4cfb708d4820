// One Quillora per user: the socket a later launch hands its folders over,
// against peers that connect and never finish, a running Quillora that does
// not answer (its queue full, or the process stopped), one that was killed,
// and a program it started that lives on.

#include "app/SingleInstance.h"
#include "platform/testing/FakeClock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillora;
using Launch = SingleInstance::Launch;

namespace {

// A connection that sends nothing; -1 when the listener's queue is full.
int connectIdle(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the other end closed the connection.
bool closedByListener(int fd)
{
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

struct IdleConnections {
    std::vector<int> descriptors;
    ~IdleConnections()
    {
        for (int fd : descriptors)
            ::close(fd);
    }
    qsizetype closed() const
    {
        return std::count_if(descriptors.begin(), descriptors.end(), closedByListener);
    }
};

// Stands in for a running Quillora that answers "ready", reads what a
// launch sends, and then gives `reply` (maybe nothing) in place of "taken"
// before it waits for the launch to hang up.
class HalfAnsweringOwner {
public:
    HalfAnsweringOwner(const QString &path, QByteArray reply) : reply_(std::move(reply))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        listening_ = ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(listener_, 4) == 0;
        if (listening_)
            thread_ = std::thread([this] { serveOne(); });
    }
    ~HalfAnsweringOwner()
    {
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    bool isListening() const { return listening_; }
    // What the launch sent after "ready" (its folders), once it hung up.
    QByteArray received()
    {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    void serveOne()
    {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0)
            return;
        (void)::write(peer, SingleInstance::readyAnswer, std::strlen(SingleInstance::readyAnswer));
        char buffer[512];
        while (!received_.contains('\n')) {
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received_.append(buffer, got);
        }
        if (!reply_.isEmpty())
            (void)::write(peer, reply_.constData(), size_t(reply_.size()));
        while (::read(peer, buffer, sizeof buffer) > 0) {
        }
        ::close(peer);
    }

    QByteArray reply_;
    int listener_ = -1;
    bool listening_ = false;
    QByteArray received_;
    std::thread thread_;
};

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir runtime; // private to the user, as the runtime folder is
    QString socketPath() const { return runtime.filePath(QStringLiteral("quillora-instance")); }

    // The built program, run as the user's next launch: its runtime folder
    // is this test's, and it has settings and data of its own.
    void startProgram(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Its start sweeps the temporary folder's working files: its own.
        QVERIFY(QDir().mkpath(runtime.filePath(QStringLiteral("tmp"))));
        environment.insert(QStringLiteral("TMPDIR"), runtime.filePath(QStringLiteral("tmp")));
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString own = runtime.filePath(QString::fromLatin1(folder));
            QVERIFY(QDir().mkpath(own));
            environment.insert(QString::fromLatin1(folder), own);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLORA_PROGRAM), arguments);
        QVERIFY(process.waitForStarted());
    }

private slots:
    void cleanup()
    {
        QLocalServer::removeServer(socketPath());
    }

    // Hundreds of peers that connect and never finish: the running Quillora
    // keeps a few of them, each for a while, and a launch still gets
    // through.
    void peersThatNeverFinishAreBoundedInNumberAndTime()
    {
        FakeClock clock;
        SingleInstance running(socketPath(), clock);
        QCOMPARE(running.handOffOrListen({}), Launch::RunsHere);
        QSignalSpy received(&running, &SingleInstance::foldersReceived);

        IdleConnections idle;
        const qsizetype count = 200;
        for (qsizetype index = 0; index < count; ++index) {
            const int fd = connectIdle(socketPath());
            QVERIFY(fd >= 0);
            idle.descriptors.push_back(fd);
            QCoreApplication::processEvents();
        }
        // The oldest go as newer ones come.
        QTRY_COMPARE(idle.closed(), count - SingleInstance::maximumOpenConnections);
        QVERIFY(!closedByListener(idle.descriptors.back()));

        // A real launch of the program hands its folder over.
        QProcess launch;
        startProgram(launch, {QStringLiteral("/srv/Night Shoot")});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 60'000);
        QCOMPARE(received.constFirst().constFirst().toStringList(), QStringList{QStringLiteral("/srv/Night Shoot")});
        QVERIFY(launch.waitForFinished(60'000));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);

        // Those left go once their time is up.
        clock.advance(SingleInstance::connectionTimeLimit);
        QTRY_COMPARE(idle.closed(), count);
        QVERIFY(running.isListening());
    }

    // A launch whose connection is not taken (a running Quillora whose
    // queue is full) never takes the socket of a process that lives.
    void aLiveOwnersSocketIsNeverTakenOver()
    {
        SingleInstance running(socketPath());
        QCOMPARE(running.handOffOrListen({}), Launch::RunsHere);
        const ino_t socket = inodeOf(socketPath());
        QVERIFY(socket != 0);
        QSignalSpy received(&running, &SingleInstance::foldersReceived);

        // Connections the running process has not taken yet fill its queue.
        IdleConnections queued;
        while (queued.descriptors.size() < 10'000) {
            const int fd = connectIdle(socketPath());
            if (fd < 0)
                break;
            queued.descriptors.push_back(fd);
        }
        QCOMPARE(errno, EAGAIN);

        SingleInstance launch(socketPath());
        launch.setHandOffTimeout(std::chrono::milliseconds(300));
        QCOMPARE(launch.handOffOrListen({QStringLiteral("/srv/Show")}), Launch::OwnerNotAnswering);
        QVERIFY(!launch.isListening());
        QCOMPARE(inodeOf(socketPath()), socket);

        // Once it catches up, the next launch (the program) reaches it.
        for (int fd : queued.descriptors)
            ::close(fd);
        queued.descriptors.clear();
        // It works through the queue in its own time (on a loaded machine,
        // longer than a launch waits): the launch comes once it has room.
        bool hasRoom = false;
        const auto lookForRoom = [&] {
            if (const int probe = hasRoom ? -1 : connectIdle(socketPath()); probe >= 0) {
                ::close(probe);
                hasRoom = true;
            }
            return hasRoom;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lookForRoom(), 60'000);
        QProcess later;
        startProgram(later, {QStringLiteral("/srv/Show")});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 60'000);
        QCOMPARE(received.constFirst().constFirst().toStringList(), QStringList{QStringLiteral("/srv/Show")});
        QVERIFY(later.waitForFinished(60'000));
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(inodeOf(socketPath()), socket);
    }

    // A running Quillora that says "ready" and takes the folders but never
    // says "taken" (it hung, or went away, part way) was handed nothing: the
    // launch says so instead of ending as if the folders had gone over.
    void aLaunchWithoutTakenIsNotHandedOver_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("half an answer") << QByteArray("tak");
        QTest::newRow("another answer") << QByteArray("ready\n");
    }
    void aLaunchWithoutTakenIsNotHandedOver()
    {
        QFETCH(QByteArray, reply);
        HalfAnsweringOwner owner(socketPath(), reply);
        QVERIFY(owner.isListening());
        {
            SingleInstance launch(socketPath());
            launch.setAnswerTimeout(std::chrono::milliseconds(300));
            launch.setHandOffTimeout(std::chrono::milliseconds(300));
            QCOMPARE(launch.handOffOrListen({QStringLiteral("/srv/Half Show")}), Launch::OwnerNotAnswering);
            QVERIFY(!launch.isListening());
        }
        QVERIFY2(owner.received().contains("/srv/Half Show"), owner.received().constData());
    }

    // A running Quillora that is stopped (SIGSTOP) still has the system take
    // connections to its socket: a launch waits for its answer, says on
    // standard error that there was none and ends with status 1; what it
    // meant to hand over never opens later, once the process goes on.
    void aStoppedOwnerIsNotTakenForAnAnswer()
    {
        QProcess owner;
        startProgram(owner, {});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 60'000);
        {
            SingleInstance ready(socketPath());
            QCOMPARE(ready.handOffOrListen({}), Launch::HandedOver);
        }
        const pid_t ownerId = pid_t(owner.processId());
        QCOMPARE(::kill(ownerId, SIGSTOP), 0);
        const auto end = qScopeGuard([&] {
            ::kill(ownerId, SIGCONT);
            ::kill(ownerId, SIGKILL);
            owner.waitForFinished(60'000);
        });

        QProcess launch;
        startProgram(launch, {QStringLiteral("/srv/Stopped Show")});
        QVERIFY(launch.waitForFinished(60'000));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 1);
        const QString told = QString::fromLocal8Bit(launch.readAllStandardError());
        QVERIFY2(told.contains(QStringLiteral("did not answer")), qPrintable(told));

        // Going on, it answers the next launch; the stopped one's folder
        // was never handed over, so only the next one's opens.
        QCOMPARE(::kill(ownerId, SIGCONT), 0);
        SingleInstance next(socketPath());
        QCOMPARE(next.handOffOrListen({QStringLiteral("/srv/Next Show")}), Launch::HandedOver);
        QString printed;
        QTRY_VERIFY_WITH_TIMEOUT((printed += QString::fromUtf8(owner.readAllStandardOutput()))
                                     .contains(QStringLiteral("Opening project at: /srv/Next Show")),
                                 60'000);
        QVERIFY2(!printed.contains(QStringLiteral("Stopped Show")), qPrintable(printed));
    }

    // The running program killed: its socket is left behind, and the next
    // launch runs in its place.
    void aKilledOwnersSocketIsTakenOver()
    {
        QProcess owner;
        startProgram(owner, {});
        // It runs once a launch reaches it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 60'000);
        {
            SingleInstance launch(socketPath());
            QCOMPARE(launch.handOffOrListen({}), Launch::HandedOver);
        }
        ::kill(pid_t(owner.processId()), SIGKILL);
        QVERIFY(owner.waitForFinished(60'000));
        QVERIFY(QFileInfo::exists(socketPath()));

        SingleInstance next(socketPath());
        QCOMPARE(next.handOffOrListen({}), Launch::RunsHere);
        QVERIFY(next.isListening());
    }

    // A program Quillora starts (a browser opened from Help) outlives it
    // without holding its lock: the next launch runs.
    void aProgramStartedFromQuilloraKeepsNoLaunchAway()
    {
        auto running = std::make_unique<SingleInstance>(socketPath());
        QCOMPARE(running->handOffOrListen({}), Launch::RunsHere);
        // Started as the desktop services start a browser.
        qint64 browser = 0;
        QVERIFY(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, {}, &browser));
        const auto closeBrowser = qScopeGuard([browser] { ::kill(pid_t(browser), SIGKILL); });
        running.reset();

        SingleInstance next(socketPath());
        QCOMPARE(next.handOffOrListen({}), Launch::RunsHere);
        QVERIFY(next.isListening());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
