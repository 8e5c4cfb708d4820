#pragma once

#include <QObject>

namespace quillora {

// A counter that moves whenever window focus changes: a window becomes
// active (two steps: it takes the keyboard, and it becomes the window the
// commands act on) or stops being active, or a window is asked to close.
// Menu commands read it so that their enabled states and targets follow the
// newly focused project window. One per application; GUI thread only.
class WindowFocusMonitor : public QObject {
    Q_OBJECT

public:
    // Watches every top-level window of the application from now on.
    explicit WindowFocusMonitor(QObject *parent = nullptr);
    ~WindowFocusMonitor() override;

    qint64 revision() const { return revision_; }

signals:
    void revisionChanged(qint64 revision);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bump();

    qint64 revision_ = 0;
};

} // namespace quillora
