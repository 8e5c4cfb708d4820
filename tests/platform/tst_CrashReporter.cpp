/*
 * Tests the crash reporter's helpers and application defaults: the release name built from a short
 * version and a build value, the scrubbing of request headers from an event before it is sent, and
 * the options the application passes when it starts the reporter. The last test installs a Linux
 * reporter as the shared one, starts it through the shared accessor, reads back the options it
 * kept and then clears the shared reporter.
 */
#include "platform/system/CrashReporter.h"

#include <QtTest>

using namespace quillora;

class TestCrashReporter : public QObject {
    Q_OBJECT

private slots:
    void releaseNameFallsBackForMissingOrOddVersions_data()
    {
        QTest::addColumn<QVariant>("shortVersion");
        QTest::addColumn<QVariant>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QVariant(QStringLiteral("1.4")) << QVariant(QStringLiteral("212"))
                              << QStringLiteral("quillora@1.4+212");
        QTest::newRow("neither") << QVariant() << QVariant() << QStringLiteral("quillora@0.0+0");
        // Values that are not strings count as missing, giving the same 0.0 and 0 fallback as when
        // neither is given.
        QTest::newRow("not strings") << QVariant(1.4) << QVariant(212) << QStringLiteral("quillora@0.0+0");
    }
    void releaseNameFallsBackForMissingOrOddVersions()
    {
        QFETCH(QVariant, shortVersion);
        QFETCH(QVariant, build);
        QFETCH(QString, expected);
        QCOMPARE(crashReleaseName(shortVersion, build), expected);
    }

    void requestHeadersNeverLeaveAndNoEventIsDropped()
    {
        // The event's request carries an API-key header, which must not travel with a report.
        CrashEvent withRequest{QStringLiteral("boom"),
                               CrashEventRequest{QStringLiteral("https://api.elevenlabs.io/v1/voices"),
                                                 {{QStringLiteral("xi-api-key"), QStringLiteral("sk_secret")}}}};
        const CrashEvent scrubbed = scrubRequestHeaders(withRequest);
        QVERIFY(scrubbed.request);
        QVERIFY(scrubbed.request->headers.isEmpty());
        QCOMPARE(scrubbed.request->url, withRequest.request->url);
        QCOMPARE(scrubbed.message, QStringLiteral("boom"));
        // An event without a request stays without one after scrubbing.
        QVERIFY(!scrubRequestHeaders(CrashEvent{QStringLiteral("plain"), std::nullopt}).request);
    }

    void theApplicationStartsItWithAnEmptyEndpointByDefault()
    {
        const CrashReporterOptions options = applicationCrashReporterOptions(QString(), QStringLiteral("1.0"), QVariant());
        QVERIFY(options.endpoint.isEmpty());
        QCOMPARE(options.releaseName, QStringLiteral("quillora@1.0+0"));
        QCOMPARE(options.environment, QStringLiteral("production"));
        QVERIFY(!options.debug && !options.sendDefaultPersonalInformation && !options.captureFailedRequests
                && !options.networkBreadcrumbs && !options.memoryIntrospection);
        QCOMPARE(options.traceSampleRate, 0.0);
        CrashEvent event{QString(), CrashEventRequest{QString(), {{QStringLiteral("a"), QStringLiteral("b")}}}};
        // The default beforeSend empties request headers the same way scrubRequestHeaders does.
        QVERIFY(options.beforeSend(event).request->headers.isEmpty());

        auto reporter = std::make_shared<LinuxCrashReporter>();
        CrashReporter::setShared(reporter);
        // The endpoint is trimmed of the spaces around it before the reporter keeps it.
        CrashReporter::shared().start(
            applicationCrashReporterOptions(QStringLiteral(" https://reports.example/1 "), QVariant(), QVariant()));
        QCOMPARE(reporter->options()->endpoint, QStringLiteral("https://reports.example/1"));
        // Clears the shared reporter so this one does not outlive the test.
        CrashReporter::setShared(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_CrashReporter.moc"
