#pragma once

#include "editor/ScriptLineActions.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace quillora {

class ElevenLabsService;
class PlaybackController;
class ProjectController;
class ScriptTextView;

// A plain row for the line list until the full line row is in: the line's
// tag-aware text in a framed card with its voice stripe, selection and
// editing, built and re-pointed the way the list uses the real row.
class StandInLineRow : public QWidget {
    Q_OBJECT

public:
    struct Flags {
        bool isSelected = false;
        bool isDragGhost = false;
        bool isDirectionAudioDropActive = false;
        bool isDirectionAudioDropTargeted = false;

        friend bool operator==(const Flags &, const Flags &) = default;
    };

    StandInLineRow(ProjectController &store, ElevenLabsService &service, PlaybackController *playback,
                   ScriptLineActions &actions, QWidget *parent = nullptr);

    // Points the row at a line (or the same line with new flags) and
    // redraws it from the document.
    void setLine(const QUuid &lineId, const Flags &flags);
    const QUuid &lineId() const { return lineId_; }
    const Flags &flags() const { return flags_; }

    // The row's height for a line at a width, without a widget.
    static int heightFor(ProjectController &store, const QUuid &lineId, int width, double uiScale);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh();

    QPointer<ProjectController> store_;
    ScriptLineActions &actions_;
    QUuid lineId_;
    Flags flags_;
    QColor stripe_;
    bool editing_ = false;
    ScriptTextView *text_;
};

} // namespace quillora
