/*
 * Keeps a view hooked to one line's runtime signal at the controller: the signal's versionChanged
 * is passed on as changed(), and on retired it hooks to the line's new signal. state() asks the
 * controller afresh on each call.
 */
#include "document/LineRuntimeObserver.h"

#include "document/ProjectController.h"

namespace quillora {

LineRuntimeObserver::LineRuntimeObserver(ProjectController *controller, const QUuid &lineId, QObject *parent)
    : QObject(parent), controller_(controller), lineId_(lineId)
{
    follow();
}

void LineRuntimeObserver::setLineId(const QUuid &lineId)
{
    if (lineId == lineId_)
        return;
    lineId_ = lineId;
    // The new signal is followed before changed() goes out, so a redraw it causes already hears
    // the new line.
    follow();
    emit changed();
}

std::optional<LineRuntimeState> LineRuntimeObserver::state() const
{
    if (!controller_)
        return std::nullopt;
    return controller_->runtimeState(lineId_);
}

void LineRuntimeObserver::follow()
{
    // Without this, a row reused for another line would still redraw on the old line's changes.
    if (signal_)
        signal_->disconnect(this);
    signal_ = nullptr;
    if (!controller_)
        return;
    signal_ = controller_->runtimeSignal(lineId_);
    connect(signal_, &LineRuntimeSignal::versionChanged, this, &LineRuntimeObserver::changed);
    // A retired signal is never raised again; the line's next one is.
    connect(signal_, &LineRuntimeSignal::retired, this, &LineRuntimeObserver::follow);
}

} // namespace quillora
