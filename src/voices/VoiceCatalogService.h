#pragma once

#include "platform/Result.h"
#include "voices/VoiceCatalogEntry.h"

#include <QList>
#include <QString>

#include <functional>

namespace quillora {

// A catalogue that could not be read; the chooser drops it silently.
class VoiceCatalogError {
public:
    explicit VoiceCatalogError(QString message = {}) : message_(std::move(message)) {}
    QString description() const { return message_; }

private:
    QString message_;
};

// Where the voice chooser gets its voices from.
class VoiceCatalogService {
public:
    using FetchResult = Result<QList<VoiceCatalogEntry>, VoiceCatalogError>;
    using FetchCompletion = std::function<void(FetchResult)>;

    virtual ~VoiceCatalogService() = default;

    // The whole catalogue, in the source's order, each entry's favourite
    // flag as the favourites store holds it. `done` runs later on the GUI
    // thread, never inside the call, and not at all once the service is
    // destroyed.
    virtual void fetchVoices(FetchCompletion done) = 0;

    // From now on `changed` gets the whole catalogue afresh each time its
    // source changes (voices that arrive once a connection is made, say):
    // later on the GUI thread, and not once the service is destroyed. A
    // catalogue that never changes by itself ignores it.
    using ChangeHandler = std::function<void(QList<VoiceCatalogEntry>)>;
    virtual void setChangeHandler(ChangeHandler changed) { (void)changed; }
};

} // namespace quillora
