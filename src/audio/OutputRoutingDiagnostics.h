#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quillora {

// The last failure to route sound to the chosen output device, kept for the
// settings window to show. Whoever applies an output device or starts
// playback records its failures here; a later successful output selection
// clears them. GUI thread only.
class OutputRoutingDiagnostics : public QObject {
    Q_OBJECT

public:
    explicit OutputRoutingDiagnostics(QObject *parent = nullptr);

    // The process-wide instance, created on first use.
    static OutputRoutingDiagnostics &shared();

    std::optional<QString> lastRoutingErrorMessage() const { return lastRoutingErrorMessage_; }
    std::optional<QString> lastRoutingErrorContext() const { return lastRoutingErrorContext_; }

    // Stores the failure's description (the error's description()) and the
    // context naming the step; replaces any earlier record.
    void recordRoutingFailure(const QString &errorDescription, const QString &context);
    // Forgets a stored failure; the context names who clears it.
    void clearRoutingFailure(const QString &context);

signals:
    // Sent only when the value really changed.
    void lastRoutingErrorMessageChanged();
    void lastRoutingErrorContextChanged();

private:
    void setFields(const std::optional<QString> &message, const std::optional<QString> &context);

    std::optional<QString> lastRoutingErrorMessage_;
    std::optional<QString> lastRoutingErrorContext_;
};

} // namespace quillora
