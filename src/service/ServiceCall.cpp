/*
 * Gives a reply's body from its file or from memory, finds a header case-insensitively, and acts
 * on the state that every copy of a ServiceCall shares.
 */
#include "service/ServiceCall.h"

#include "platform/net/HttpBodyFile.h"

namespace quillora {

QByteArrayView ServiceReply::bodyView() const
{
    // When a reply file took the body, it is read from the file and the in-memory body is ignored.
    return file ? file->body() : QByteArrayView(body);
}

std::optional<QByteArray> ServiceResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

void ServiceCall::cancel() const
{
    if (!state_ || state_->cancelled || state_->finished)
        return;
    state_->cancelled = true;
    // The handler is moved out and cleared before it runs, so it runs at most once, and a cancel()
    // reached from inside it returns at the cancelled check.
    if (auto onCancel = std::move(state_->onCancel)) {
        state_->onCancel = nullptr;
        onCancel();
    }
}

void ServiceCall::setUploadProgressHandler(std::function<void(qint64, qint64)> handler) const
{
    if (state_)
        state_->onUploadProgress = std::move(handler);
}

} // namespace quillora
