/*
 * A popup frame listing one script line's takes, kept in step with the project controller and the
 * playback object. refresh() is the central step: it reads the line, orders its takes, builds the
 * row widgets anew only when the list of take ids differs from the one shown, and then sets each
 * row's active and playing state and its play button's accessible name. Rows call back into
 * clickRow and clickPlayButton, which switch the active take through the controller and start or
 * stop playback. Lengths come from a shared reader and fill in when it reports them. Controller
 * and playback are held through QPointer, and most entry points return early once the controller
 * is gone.
 */
#include "editor/TakeHistoryPopover.h"

#include "document/ProjectController.h"
#include "editor/RowPaintedButton.h"
#include "editor/ScriptLineAudioDurationReader.h"
#include "editor/ScriptLinePlayback.h"
#include "editor/ScriptLineRowState.h"
#include "ui/AppPalette.h"
#include "ui/PopoverPlacement.h"
#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

namespace {

// refreshDurations finds rows whose length is still missing by comparing a label's text with this
// string, so both uses must stay identical.
QString unknownDuration()
{
    return QStringLiteral("--:--");
}

// Only a count of exactly 1 takes the singular form: 1 gives "1 day", 0 or 3 give "0 days" or "3
// days".
QString plural(qint64 count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

// One take's row: drawn background and active bar, a click on it outside
// its button runs the row's action. Its state changes in place, so a row
// (and the button under the mouse) lives as long as its take is listed.
class TakeRow : public QWidget {
public:
    TakeRow(std::function<void()> clicked, QWidget *parent) : QWidget(parent), clicked_(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

    bool isActive() const { return active_; }
    bool isPlaying() const { return playing_; }
    // refresh calls this on every playback tick, so the early return keeps unchanged rows from
    // repainting.
    void setState(bool active, bool playing)
    {
        if (active == active_ && playing == playing_)
            return;
        active_ = active;
        playing_ = playing;
        // The left margin is 8 when active and 10 otherwise; the 10 must match the margins rebuild
        // gives a new row.
        if (QLayout *own = layout())
            own->setContentsMargins(active ? 8 : 10, 7, 8, 7);
        update();
        // The play button's painter reads isActive() and isPlaying() at paint time, so without
        // this update it would keep showing the old ring and icon.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->update();
    }

protected:
    // An inactive row paints nothing and shows the list behind it. An active row gets a rounded
    // wash and a 2-wide accent bar at its left edge, inset 5 at top and bottom: a 40-high row gets
    // a bar from y 5 to 35. The max keeps rows under 10 high from giving a negative height.
    void paintEvent(QPaintEvent *) override
    {
        if (!active_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::accentWashStrong().resolved(palette()));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setBrush(AppPalette::accent());
        painter.drawRoundedRect(QRectF(0, 5, 2, std::max(0, height() - 10)), 1, 1);
    }
    // The action fires only when the left button is released still inside the row, so pressing and
    // dragging off the row cancels it.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked_)
            clicked_();
    }
    // Accepting the press makes this row the mouse grabber, so the matching release arrives here
    // rather than at a parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    bool active_ = false;
    bool playing_ = false;
    std::function<void()> clicked_;
};

} // namespace

// secsTo is positive when `date` lies before `now`. Units are truncated and months and years are
// 30 and 365 days: 90 seconds gives "1 min. ago", and 10 days (864000 s, at least 604800) gives "1
// wk. ago". Anything under a second is "now" in either direction.
QString abbreviatedRelativeAge(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    const qint64 magnitude = std::llabs(seconds);
    QString amount;
    if (magnitude < 1)
        return QStringLiteral("now");
    if (magnitude < 60)
        amount = QStringLiteral("%1 sec.").arg(magnitude);
    else if (magnitude < 3600)
        amount = QStringLiteral("%1 min.").arg(magnitude / 60);
    else if (magnitude < 86400)
        amount = QStringLiteral("%1 hr.").arg(magnitude / 3600);
    else if (magnitude < 7 * 86400)
        amount = plural(magnitude / 86400, QStringLiteral("day"), QStringLiteral("days"));
    else if (magnitude < 30 * 86400)
        amount = QStringLiteral("%1 wk.").arg(magnitude / (7 * 86400));
    else if (magnitude < 365 * 86400)
        amount = QStringLiteral("%1 mo.").arg(magnitude / (30 * 86400));
    else
        amount = QStringLiteral("%1 yr.").arg(magnitude / (365 * 86400));
    return seconds >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

// A Qt::Popup with WA_DeleteOnClose, so any close, including a click outside or clickRow on the
// active take, destroys it. Its signal connections are queued: refresh and refreshDurations run
// later from the event loop, not inside the emitter's call.
TakeHistoryPopover::TakeHistoryPopover(ProjectController &store, ScriptLinePlayback *playback, const QUuid &lineId,
                                       double uiScale, QWidget *parent)
    : QFrame(parent, Qt::Popup), store_(&store), playback_(playback), lineId_(lineId), uiScale_(uiScale),
      header_(makePlainTextLabel(QString(), this)), list_(new QWidget(this)), rows_(new QVBoxLayout(list_))
{
    setObjectName(QStringLiteral("takeHistory"));
    setAccessibleName(QStringLiteral("Take history"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, AppPalette::cardBackground().resolved(colours));
    setPalette(colours);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    header_->setFont(designFont(10, uiScale, QFont::DemiBold));
    header_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(header_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    // As tall as its rows, unless the screen has less room than that: then
    // the rows scroll.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("takeHistoryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list_);
    scroll->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    layout->addWidget(scroll);
    // The list is 320 wide inside the padding.
    setFixedWidth(320 + 2 * 12 + 2 * frameWidth());
    if (playback_)
        connect(playback_, &ScriptLinePlayback::changed, this, &TakeHistoryPopover::refresh, Qt::QueuedConnection);
    connect(&store, &ProjectController::projectChanged, this, &TakeHistoryPopover::refresh, Qt::QueuedConnection);
    // The other takes' lengths are measured once the list asks: they show
    // as they arrive.
    connect(&ScriptLineAudioDurationReader::shared(), &ScriptLineAudioDurationReader::durationAvailable, this,
            &TakeHistoryPopover::refreshDurations, Qt::QueuedConnection);
    // The rows exist before popUp places the frame, so its size already reflects them.
    refresh();
}

void TakeHistoryPopover::popUp(QWidget *anchor)
{
    popUpBeside(this, anchor, PopoverAnchoring::BelowCentred, 4);
}

void TakeHistoryPopover::refresh()
{
    if (!store_)
        return;
    const std::optional<ProjectLine> line = store_->line(lineId_);
    // A missing line counts as no takes: the rows are removed and the header shows a count of
    // zero.
    const QList<Take> takes = line ? line->takes() : QList<Take>{};
    const QList<Take> ordered = takeHistoryOrder(takes);
    QList<QUuid> order;
    for (const Take &take : ordered)
        order.append(take.id);
    // Playback ticks come every few hundredths of a second: the rows stay
    // and change in place; only another list of takes builds them anew.
    if (order != shownTakes_) {
        rebuild(ordered, takes);
        shownTakes_ = order;
    }
    header_->setText(takeHistoryHeader(takes.size()));
    // Only the active take can show as playing, and only while the playback's current item is this
    // line's generated audio and it is playing.
    const bool currentPlaying = playback_ && playback_->isCurrentGenerated(lineId_) && playback_->isPlaying();
    for (const Take &take : ordered) {
        // rowWidgets_ holds only the TakeRow objects rebuild inserts, so the cast is sound; an id
        // without a row is skipped.
        auto *row = static_cast<TakeRow *>(rowWidgets_.value(take.id));
        if (!row)
            continue;
        const bool active = line && line->activeTakeId() == take.id;
        const bool playing = active && currentPlaying;
        row->setState(active, playing);
        // The number comes from `takes`, not from the display order in `ordered`.
        const int number = takeNumber(takes, take.id);
        if (auto *play = row->findChild<QWidget *>(QStringLiteral("takePlayButton")))
            play->setAccessibleName(playing ? QStringLiteral("Stop take %1").arg(number)
                                            : QStringLiteral("Play take %1").arg(number));
    }
}

// No file URL, or no measured length yet from the shared reader, shows the placeholder;
// refreshDurations retries once the reader signals a measurement.
QString TakeHistoryPopover::durationText(const Take &take) const
{
    const std::optional<QString> url = store_->takeFileURL(take);
    const std::optional<double> seconds =
        url ? ScriptLineAudioDurationReader::shared().duration(*url, QStringLiteral("ScriptLineView.takeDuration"))
            : std::nullopt;
    return seconds ? formatLineAudioDuration(*seconds) : unknownDuration();
}

void TakeHistoryPopover::refreshDurations()
{
    if (!store_)
        return;
    const std::optional<ProjectLine> line = store_->line(lineId_);
    if (!line)
        return;
    // Only the lengths still missing: a known one stays as it is.
    for (const Take &take : line->takes())
        if (QLabel *duration = durations_.value(take.id); duration && duration->text() == unknownDuration())
            duration->setText(durationText(take));
}

// Deleting each row widget also destroys its button and labels, so both hashes must be cleared
// with it or they would hold dangling pointers.
void TakeHistoryPopover::rebuild(const QList<Take> &ordered, const QList<Take> &takes)
{
    while (QLayoutItem *item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rowWidgets_.clear();
    durations_.clear();
    // Every age is measured from this one instant. refresh never updates the age labels, so they
    // change only when the rows are rebuilt.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double scale = uiScale_;
    for (const Take &take : ordered) {
        const int number = takeNumber(takes, take.id);
        const QUuid takeId = take.id;
        TakeHistoryPopover *popover = this;

        // The callback captures the take's id, not the Take, and looks the take up again on click,
        // so it acts on the controller's current data.
        auto *row = new TakeRow([popover, takeId] { popover->clickRow(takeId); }, list_);
        row->setObjectName(QStringLiteral("takeRow"));
        row->setAccessibleName(QStringLiteral("Take %1").arg(number));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 7, 8, 7);
        layout->setSpacing(8);

        auto *play = new RowPaintedButton(row);
        nameControl(play, QStringLiteral("takePlayButton"), QStringLiteral("Play take %1").arg(number));
        play->setFixedSize(22, 22);
        // The painter checks row state on each paint: an active row gets a filled accent disc with
        // a white symbol, any other row a half-transparent accent ring 0.8 wide. The 0.4 inset
        // keeps that pen inside the 22-pixel box.
        play->setPainter([row, scale](QPainter &painter, const RowPaintedButton &button) {
            const bool active = row->isActive();
            const QRectF box = QRectF(button.rect()).adjusted(0.4, 0.4, -0.4, -0.4);
            QColor symbol = AppPalette::accent();
            if (active) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(AppPalette::accent());
                symbol = Qt::white;
            } else {
                QColor ring = AppPalette::accent();
                ring.setAlphaF(0.5);
                painter.setPen(QPen(ring, 0.8));
                painter.setBrush(Qt::NoBrush);
            }
            painter.drawEllipse(box);
            const QPixmap icon =
                SymbolIcons::tinted(row->isPlaying() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                                    9 * scale, symbol, painter.device()->devicePixelRatioF());
            // Dividing by the pixmap's ratio gives its logical size, which is what centring in
            // logical coordinates needs.
            const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
            painter.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2),
                               icon);
        });
        connect(play, &QAbstractButton::clicked, this, [popover, takeId] { popover->clickPlayButton(takeId); });
        layout->addWidget(play);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel *title = makePlainTextLabel(QStringLiteral("Take %1").arg(number), row);
        title->setFont(designFont(12, scale, QFont::DemiBold));
        QLabel *age = makePlainTextLabel(abbreviatedRelativeAge(take.generatedAt, now), row);
        age->setFont(designFont(10, scale));
        age->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(age);
        layout->addLayout(texts);
        layout->addStretch(1);

        // Registered in durations_ so refreshDurations can later replace the placeholder. The
        // width is 38 scaled and rounded up: 57 at scale 1.5.
        QLabel *duration = makePlainTextLabel(durationText(take), row);
        duration->setObjectName(QStringLiteral("takeDuration"));
        durations_.insert(takeId, duration);
        QFont mono = designFont(10, scale);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        duration->setFont(mono);
        duration->setForegroundRole(QPalette::PlaceholderText);
        duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        duration->setFixedWidth(int(std::ceil(38 * scale)));
        layout->addWidget(duration);
        rows_->addWidget(row);
        rowWidgets_.insert(takeId, row);
    }
    // The scroll area adjusts to its contents, so the popup's height follows the number of rows.
    adjustSize();
}

// The take counts as playing under the same test refresh uses for a row, and then the button stops
// it; otherwise it makes the take active and plays it. An id not among the line's takes does
// nothing.
void TakeHistoryPopover::clickPlayButton(const QUuid &takeId)
{
    if (!store_)
        return;
    const std::optional<ProjectLine> line = store_->line(lineId_);
    if (!line)
        return;
    for (const Take &take : line->takes()) {
        if (take.id != takeId)
            continue;
        const bool playing = line->activeTakeId() == takeId && playback_ &&
                             playback_->isCurrentGenerated(lineId_) && playback_->isPlaying();
        if (playing) {
            playback_->stop(true);
        } else {
            activateTake(take);
            playTake(take);
        }
        return;
    }
}

// With WA_DeleteOnClose set, close() on the active row also destroys the popover, so nothing may
// touch members afterwards.
void TakeHistoryPopover::clickRow(const QUuid &takeId)
{
    if (!store_)
        return;
    const std::optional<ProjectLine> line = store_->line(lineId_);
    if (!line)
        return;
    if (line->activeTakeId() == takeId) {
        close();
        return;
    }
    for (const Take &take : line->takes())
        if (take.id == takeId) {
            activateTake(take);
            playTake(take);
            return;
        }
}

// The caller checks store_ first; this reads it without a check.
void TakeHistoryPopover::activateTake(const Take &take)
{
    const std::optional<ProjectLine> line = store_->line(lineId_);
    if (!line || line->activeTakeId() == take.id)
        return;
    store_->switchTake(lineId_, take.id);
    // The list redraws with the new active take.
    QMetaObject::invokeMethod(this, &TakeHistoryPopover::refresh, Qt::QueuedConnection);
}

// A take without a file URL plays nothing and leaves the current playback as it is.
void TakeHistoryPopover::playTake(const Take &take)
{
    if (!store_ || !playback_)
        return;
    if (const std::optional<QString> url = store_->takeFileURL(take))
        playback_->playLine(lineId_, *url);
}

} // namespace quillora
