#pragma once

#include "platform/appleevents/AppleEventTransport.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/RunningApplications.h"
#include "platform/testing/FakeAppleEventTransport.h"
#include "platform/testing/FakeRunningApplications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <bit>
#include <memory>

#include <unistd.h>

namespace quillora::test {

inline constexpr qint32 proToolsProcess = 4242;
inline constexpr qint32 logicProcess = 5151;

inline RunningApplication proTools(qint32 process = proToolsProcess)
{
    return {QStringLiteral("com.avid.ProTools"), process};
}

inline RunningApplication logicPro(qint32 process = logicProcess)
{
    return {QStringLiteral("com.apple.logic10"), process};
}

// The bytes of a number as a descriptor in this host's byte order carries it.
inline QByteArray hostBytes(qint32 value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i) {
        const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (width - 1 - i);
        bytes.append(char((quint32(value) >> shift) & 0xff));
    }
    return bytes;
}

inline QString codeText(FourCharCode code)
{
    return fourCharCodeText(code);
}

inline QStringList codeTexts(const QList<FourCharCode> &codes)
{
    QStringList texts;
    for (const FourCharCode code : codes)
        texts << fourCharCodeText(code);
    return texts;
}

// Tables of failures have three columns: the scenario a test scripts, the
// description the user sees, and how many events were sent. These rows are
// the same for every sender: the answers of the permission question.
inline void addFailureColumnsAndPermissionRows(const QString &dawName)
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("sentEvents");
    QTest::newRow("permission: quit meanwhile")
        << "permission -600" << "Failed to send to DAW: " + dawName + " is not running." << 0;
    QTest::newRow("permission refused")
        << "permission -1743"
        << "Failed to send to DAW: Automation permission denied. Allow Quillora to control the DAW, then try again."
        << 0;
    QTest::newRow("permission pending")
        << "permission -1744"
        << "Failed to send to DAW: Automation permission required. Please approve the dialog and try again." << 0;
}

// Scripts the scenarios every sender knows: "permission <status>" and
// "send <status>"; any other scenario is left to the test.
inline void scriptSharedScenario(const QString &scenario, FakeAppleEventTransport &transport)
{
    if (scenario.startsWith(u"permission "))
        transport.permissionAnswer = scenario.mid(11).toInt();
    else if (scenario.startsWith(u"send "))
        transport.sendResults = {{scenario.mid(5).toInt(), std::nullopt}};
}

// The shared running-applications directory and event transport replaced by
// doubles, and the temporary folder moved into a folder of this test, for
// as long as the fixture lives.
struct SpotFixture {
    QTemporaryDir folder;
    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeAppleEventTransport> transport = std::make_shared<FakeAppleEventTransport>();
    QByteArray previousTemporary = qgetenv("TMPDIR");

    SpotFixture()
    {
        RunningApplications::setShared(applications);
        AppleEventTransport::setShared(transport);
        qputenv("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))));
        QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
    }
    ~SpotFixture()
    {
        RunningApplications::setShared(nullptr);
        AppleEventTransport::setShared(nullptr);
        qputenv("TMPDIR", previousTemporary);
    }

    // A mono 16-bit WAV file of `frames` silent frames at 48 kHz.
    QString silentWAV(const QString &name, qint64 frames)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(*wavFileHeader(quint64(frames) * 2, 48000, 1, 16));
        file.write(QByteArray(qsizetype(frames) * 2, '\0'));
        return path;
    }

    // The folder Logic Pro's copies are staged in.
    QString stagingRoot() const
    {
        return folder.filePath(QStringLiteral("tmp/quillora-%1/.Quillora_Spot").arg(::getuid()));
    }
};

} // namespace quillora::test
