#pragma once

#include "document/LineRuntimeState.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace quillora {

class ProjectController;

// Follows one line's runtime state for a view: changed() fires whenever the
// line's state changes, also across the replacement of the line's signal
// after its state was removed. A row holds one and redraws on changed().
class LineRuntimeObserver : public QObject {
    Q_OBJECT

public:
    LineRuntimeObserver(ProjectController *controller, const QUuid &lineId, QObject *parent = nullptr);

    const QUuid &lineId() const { return lineId_; }
    // Follows another line (a row reused for another line).
    void setLineId(const QUuid &lineId);
    // The line's current state (none when it has none, or the controller is
    // gone).
    std::optional<LineRuntimeState> state() const;

signals:
    void changed();

private:
    void follow();

    QPointer<ProjectController> controller_;
    QUuid lineId_;
    QPointer<LineRuntimeSignal> signal_;
};

} // namespace quillora
