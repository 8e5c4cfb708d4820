#pragma once

#include "voices/ChooseVoiceSheetState.h"
#include "voices/VoiceRowPainter.h"

#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <optional>

namespace quillora {

class VoiceListModel;

// The chooser's scrolling list of voices: a list view over `VoiceListModel`
// whose delegate paints each row and the player strip. Clicks go to the
// sheet's row callbacks (selection box, star, preview button, elsewhere on
// the row); the list keeps no selection of its own and leaves the arrow
// keys, Space, Return and Escape to the sheet. It takes the keyboard focus
// on a click, so that those keys then reach the sheet and not the search
// field. GUI thread.
class VoiceListView final : public QListView {
    Q_OBJECT

public:
    explicit VoiceListView(ChooseVoiceSheetState &sheet, QWidget *parent = nullptr);

    VoiceListModel &listModel() const { return *model_; }

    // Where the voice's row, or one of its buttons, lies in the viewport;
    // empty when the row is not listed.
    QRect rowRect(const QString &voiceID) const;
    QPoint partCentre(const QString &voiceID, VoiceRowPart part) const;

    VoiceRowPainter::Hover hoverOf(const QString &voiceID) const;
    double spinnerPhase() const;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Target {
        QString voiceID;
        VoiceRowPart part = VoiceRowPart::Row;
        friend bool operator==(const Target &, const Target &) = default;
    };
    std::optional<Target> targetAt(QPoint position) const;
    void setHovered(const std::optional<Target> &target);
    void repaintVoice(const QString &voiceID);
    void followLoading();

    ChooseVoiceSheetState &sheet_;
    VoiceListModel *model_;
    std::optional<Target> hovered_;
    std::optional<Target> pressed_;
    QTimer spinnerTimer_;
    QElapsedTimer spinnerClock_;
    // The scroll position over a new list, kept where the new list allows.
    int keptScrollValue_ = 0;
};

} // namespace quillora
