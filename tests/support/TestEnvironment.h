#pragma once

#include <QString>
#include <QtTest/QTest>

namespace quillora::test {

// The services that scripts/test-env starts for a test run. Each answers an
// empty string when the service is up, else why it is not.
QString pulseAudioProblem();
QString secretServiceProblem();

// The id of a process that has just ended (a name or lock of a maker that is
// gone); ids are not reused so soon.
qint64 endedProcessId();

} // namespace quillora::test

// A test that needs the private sound server or the private Secret Service
// says so with one of these; it fails (never skips) when the service could not
// be started, with the reason the test environment gave.
#define QUILLORA_REQUIRE_PULSEAUDIO()                                                   \
    do {                                                                                \
        const QString problem_ = ::quillora::test::pulseAudioProblem();                 \
        if (!problem_.isEmpty())                                                        \
            QFAIL(qPrintable(QStringLiteral("needs the test PulseAudio server: ") + problem_)); \
    } while (false)

#define QUILLORA_REQUIRE_SECRET_SERVICE()                                               \
    do {                                                                                \
        const QString problem_ = ::quillora::test::secretServiceProblem();              \
        if (!problem_.isEmpty())                                                        \
            QFAIL(qPrintable(QStringLiteral("needs the test Secret Service: ") + problem_)); \
    } while (false)
