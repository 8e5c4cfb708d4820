/*
 * Checks that the shared language model system reports the device as not eligible for each use
 * case it asks about, and that a session fails each request with Unavailable on a later event-loop
 * turn.
 */
#include "platform/LanguageModel.h"

#include <QtTest>

#include <memory>

using namespace quillora;

// Linux has no on-device language model; the layer must say so and never
// leave a caller waiting.
class TestLanguageModel : public QObject {
    Q_OBJECT

private slots:
    void everyModelReportsItselfUnavailable()
    {
        LanguageModelSystem &system = LanguageModelSystem::shared();
        QVERIFY(!system.requiresNewerOperatingSystem());
        QCOMPARE(system.availability(LanguageModelUseCase::General), LanguageModelAvailability::DeviceNotEligible);
        QCOMPARE(system.availability(LanguageModelUseCase::ContentTagging),
                 LanguageModelAvailability::DeviceNotEligible);
    }

    void aSessionAnswersEveryRequestWithAFailureLater()
    {
        const auto session = LanguageModelSystem::shared().makeSession(LanguageModelUseCase::ContentTagging,
                                                                       QStringLiteral("instructions"));
        session->prewarm();
        QObject context;
        std::optional<Result<QString, LanguageModelError>> reply;
        session->respond(QStringLiteral("prompt"), {QStringLiteral("T"), {QStringLiteral("a")}}, true, {}, &context,
                         [&](Result<QString, LanguageModelError> r) { reply = std::move(r); });
        // The reply must not come back from inside respond(); a single processEvents() turn is
        // then enough to deliver it.
        QVERIFY(!reply);
        QCoreApplication::processEvents();
        QVERIFY(reply && !*reply);
        QCOMPARE(reply->error().kind, LanguageModelError::Kind::Unavailable);

        // No reply reaches a context that is gone.
        auto gone = std::make_unique<QObject>();
        bool called = false;
        session->respond(QStringLiteral("prompt"), {}, false, {}, gone.get(),
                         [&](Result<QString, LanguageModelError>) { called = true; });
        // The context is destroyed after respond() but before the event loop runs, so the already
        // queued failure must be dropped rather than delivered.
        gone.reset();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestLanguageModel)
#include "tst_LanguageModel.moc"
