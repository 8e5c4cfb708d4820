/*
 * Holds the last output-routing failure as a message and context pair for the whole process,
 * traces each update, and emits a field's change signal only when that field's value differs.
 */
#include "audio/OutputRoutingDiagnostics.h"

#include "platform/audio/AudioDebugLogger.h"

namespace quillora {

OutputRoutingDiagnostics::OutputRoutingDiagnostics(QObject *parent) : QObject(parent) {}

OutputRoutingDiagnostics &OutputRoutingDiagnostics::shared()
{
    // Kept for the life of the process.
    static auto *instance = new OutputRoutingDiagnostics;
    return *instance;
}

void OutputRoutingDiagnostics::recordRoutingFailure(const QString &errorDescription, const QString &context)
{
    setFields(errorDescription, context);
    AudioDebugLogger::log(QStringLiteral("OutputRoutingDiagnostics updated failure context=") + context
                          + QStringLiteral(", error=") + errorDescription);
}

void OutputRoutingDiagnostics::clearRoutingFailure(const QString &context)
{
    // With no message held, a clear does nothing: it writes no trace entry and emits no signals.
    if (!lastRoutingErrorMessage_)
        return;
    setFields(std::nullopt, std::nullopt);
    AudioDebugLogger::log(QStringLiteral("OutputRoutingDiagnostics cleared failure context=") + context);
}

void OutputRoutingDiagnostics::setFields(const std::optional<QString> &message, const std::optional<QString> &context)
{
    // Both fields are compared before either is assigned, so each signal follows its own field;
    // for example, the same error text with a new context emits only the context signal.
    const bool messageChanged = lastRoutingErrorMessage_ != message;
    const bool contextChanged = lastRoutingErrorContext_ != context;
    lastRoutingErrorMessage_ = message;
    lastRoutingErrorContext_ = context;
    if (messageChanged)
        emit lastRoutingErrorMessageChanged();
    if (contextChanged)
        emit lastRoutingErrorContextChanged();
}

} // namespace quillora
