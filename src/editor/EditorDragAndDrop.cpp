/*
 * Carries line and tab reorder drags, and audio files dropped from outside, for the script editor.
 * An application-wide event filter turns a left press on a tab chip or a row's handle or body,
 * followed by a move past the start distance, into beginTabDrag or beginLineDrag. These record the
 * dragged id in ScriptEditorModel, arm a DragCleanupController watchdog and run a QDrag whose
 * payload is a ReorderMimeData. Drag events on the list viewport and the tab strip go to the list
 * and strip handlers, which match the payload against the model's dragging id and ask
 * ProjectController to move, copy or import. Every path that ends a drag clears the model's
 * dragging ids and insertion indexes, and the watchdog does so when a drag ends without a drop.
 */
#include "editor/EditorDragAndDrop.h"

#include "audio/AudioImporter.h"
#include "document/ProjectController.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptTabChip.h"
#include "editor/ScriptTabStrip.h"
#include "platform/formats/UuidText.h"
#include "ui/AppPalette.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillora {

// ---- Payload

ReorderMimeData::ReorderMimeData(const QUuid &id)
{
    // The id goes in as 36 upper-case characters without braces: exactly the length
    // ownReorderPayload later insists on.
    setData(reorderMimeType, id.toString(QUuid::WithoutBraces).toUpper().toUtf8());
}

QMimeData *makeReorderMimeData(const QUuid &id)
{
    // QDrag takes ownership of the mime data once beginLineDrag or beginTabDrag passes it to
    // setMimeData.
    return new ReorderMimeData(id);
}

std::optional<QUuid> ownReorderPayload(const QMimeData *mimeData)
{
    // Another program's bytes under our type arrive in a plain QMimeData.
    if (!qobject_cast<const ReorderMimeData *>(mimeData))
        return std::nullopt;
    const QByteArray bytes = mimeData->data(reorderMimeType);
    const QUuid id = QUuid::fromString(QString::fromUtf8(bytes));
    // QUuid::fromString also accepts other spellings, such as a braced form, which this payload
    // never writes. The length test refuses them, and a null id is refused as well.
    if (id.isNull() || bytes.size() != 36)
        return std::nullopt;
    return id;
}

// ---- Geometry

qsizetype lineInsertionIndexForY(double y, const QList<ProjectLine> &lines, const QHash<QUuid, QRectF> &rowFrames)
{
    // Remembers the last row that has a frame, so that a pointer below every realised row inserts
    // just after that row rather than after rows that are not shown.
    std::optional<qsizetype> lastFramed;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const auto frame = rowFrames.constFind(lines[index].lineId());
        if (frame == rowFrames.cend())
            continue;
        // Rows without a frame (not realised) are skipped. With framed rows 3 to 6 centred at y
        // 10, 30, 50 and 70, a y of 40 gives index 5 and a y of 100 gives 7.
        if (frame->center().y() > y)
            return index;
        lastFramed = index;
    }
    // No framed row at all puts the insertion at the end of the list.
    if (!lastFramed)
        return lines.size();
    return std::min(*lastFramed + 1, lines.size());
}

qsizetype tabInsertionIndexForX(double x, const QList<ProjectTab> &tabs, const QHash<QUuid, QRectF> &tabFrames)
{
    // The same rule runs across: the first framed chip whose centre lies right of x. Chips centred
    // at 40, 120 and 200 give index 1 for an x of 90 and 3 for an x of 250.
    for (qsizetype index = 0; index < tabs.size(); ++index) {
        const auto frame = tabFrames.constFind(tabs[index].id);
        if (frame != tabFrames.cend() && frame->center().x() > x)
            return index;
    }
    return tabs.size();
}

bool isImportableAudioFileName(const QString &path)
{
    // The extension after the last dot is compared in lower case, so "Take.WAV" passes and
    // "take.wav.txt" does not.
    static const QStringList extensions{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("m4a"),
                                        QStringLiteral("aiff"), QStringLiteral("aif")};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

std::optional<QString> droppedAudioFile(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return std::nullopt;
    for (const QUrl &url : mimeData->urls()) {
        // The first importable local file of the drop. A relative URL
        // ("file:take.wav") names no file: resolved against the working
        // folder it would import whatever happens to lie there. A file of
        // another host ("file://server/take.wav") is none of this machine's,
        // whatever path its name reads as here.
        if (!url.isLocalFile())
            continue;
        QUrl local = url;
        if (!url.host().isEmpty()) {
            if (url.host().compare(u"localhost", Qt::CaseInsensitive) != 0)
                continue;
            // Qt reads any host as a share ("//localhost/..."): this
            // machine's own name stands for no host at all.
            local.setHost(QString());
        }
        const QString path = local.toLocalFile();
        // A NUL ends the name the system opens ("words.txt%00.wav" is
        // words.txt), and no file we import has a control character in its
        // path.
        const bool hasControl = std::any_of(path.cbegin(), path.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f;
        });
        // Only an absolute local path that does not begin with "//" and has an importable
        // extension is returned. Later URLs in the drop are tried when one fails.
        if (!hasControl && path.startsWith(u'/') && !path.startsWith(u"//") && isImportableAudioFileName(path))
            return path;
    }
    return std::nullopt;
}

QString droppedAudioImportMessage(const ProjectControllerError &error)
{
    // The importer's texts that tell the user what to do pass; every other
    // failure is its plain "Couldn't import this file."
    for (const AudioImporterError &told :
         {AudioImporterError::unsupportedFormat(), AudioImporterError::tooLong(), AudioImporterError::tooShort()}) {
        // The controller's error carries only the importer's text, so the match is made on the
        // description of an Underlying error.
        if (error.kind == ProjectControllerError::Kind::Underlying
            && error.underlyingDescription == told.description())
            return told.description();
    }
    // Any other error, of whatever kind, shows importFailed's text without detail.
    return AudioImporterError::importFailed(QString()).description();
}

namespace {

// Three passes of a box blur of `radius` pixels over an alpha mask: close
// to a gaussian blur, in time linear in the pixels.
void blurAlpha(QImage &mask, int radius)
{
    // A radius of zero or less, or an empty image, leaves the mask untouched.
    if (radius <= 0 || mask.isNull())
        return;
    const int width = mask.width();
    const int height = mask.height();
    // One buffer, sized for the longer side, serves both the row passes and the column passes.
    std::vector<int> line(std::size_t(std::max(width, height)));
    // A pass over `count` lines of `length` pixels. Each line is copied out first, so values
    // written back through `at` never feed the running sum of that same line.
    const auto pass = [&](int count, int length, auto &&at) {
        for (int index = 0; index < count; ++index) {
            for (int position = 0; position < length; ++position)
                line[std::size_t(position)] = at(index, position);
            int sum = 0;
            // Before position 0, the window holds radius + 1 copies of the first pixel, because
            // offsets clamp at 0. With radius 2 over [9, 0, 0, 0], the sum starts at 9 + 9 + 9 + 0
            // + 0 = 27, and 27 / 5 gives 5.
            for (int offset = -radius; offset <= radius; ++offset)
                sum += line[std::size_t(std::clamp(offset, 0, length - 1))];
            for (int position = 0; position < length; ++position) {
                at(index, position) = uchar(sum / (2 * radius + 1));
                // Slides the window by one pixel: it adds the pixel entering at position + radius
                // + 1 (clamped to the last) and drops the one leaving at position − radius
                // (clamped to the first).
                sum += line[std::size_t(std::min(position + radius + 1, length - 1))] -
                       line[std::size_t(std::max(position - radius, 0))];
            }
        }
    };
    // Each round blurs the rows first, then the columns.
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> uchar & { return mask.scanLine(y)[x]; });
        pass(width, height, [&](int x, int y) -> uchar & { return mask.scanLine(y)[x]; });
    }
}

} // namespace

// ---- Watchdog

DragCleanupController::DragCleanupController(ScriptEditorModel &model, Kind kind, Clock &clock, QObject *parent)
    : QObject(parent), model_(model), kind_(kind), clock_(clock),
      logger_(kind == Kind::Tab ? QStringLiteral("TabDrag") : QStringLiteral("LineDrag")),
      timeout_(clock.createTimer())
{
    // The timeout goes through fire like every other trigger, so it carries the arming it was
    // scheduled under. It is forced, which adds the Default-level log line.
    timeout_->setCallback([this] { fire(QStringLiteral("timeout"), true); });
}

DragCleanupController::~DragCleanupController()
{
    // disarm returns at once when not armed, so destroying an idle controller touches neither the
    // filter nor the timer.
    disarm();
}

void DragCleanupController::arm()
{
    // Disarming first means a second arm never installs a second filter or a second set of
    // observers.
    disarm();
    armed_ = true;
    // Every arming gets a new number. Callbacks scheduled by fire remember it, and forceCancel
    // drops those from an earlier arming.
    ++arming_;
    qApp->installEventFilter(this);
    // The state and focus observers exist only in a GUI application. Without one, the filter and
    // the timeout still run.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        observers_.append(connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive)
                fire(QStringLiteral("resign-active"), false);
        }));
        // Any window giving up the keyboard, to another window of ours or
        // to another program.
        keyWindow_ = gui->focusWindow();
        observers_.append(connect(gui, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            // Fires when focus moves away from the window that last held it. A change from no
            // window to some window does not fire.
            const bool resigned = keyWindow_ && keyWindow_ != window;
            keyWindow_ = window;
            if (resigned)
                fire(QStringLiteral("resign-key"), false);
        }));
    }
    // A drag that outlasts `timeout` is ended even when no event ever reaches the filter.
    timeout_->start(timeout);
}

void DragCleanupController::disarm()
{
    // A second disarm, or one before any arm, stops here.
    if (!armed_)
        return;
    armed_ = false;
    qApp->removeEventFilter(this);
    for (const QMetaObject::Connection &observer : std::as_const(observers_))
        disconnect(observer);
    observers_.clear();
    timeout_->stop();
}

bool DragCleanupController::eventFilter(QObject *watched, QEvent *event)
{
    // Each event reaches the filter once per receiver on its way up; only
    // the window's own delivery counts.
    if (armed_ && watched && watched->isWindowType()) {
        // Only the left and right buttons end a drag; another button (the
        // middle one, a mouse's back and forward) leaves it alone.
        const auto leftOrRight = [event] {
            const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
            return button == Qt::LeftButton || button == Qt::RightButton;
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A left or right press during a drag is forced.
            if (leftOrRight())
                fire(QStringLiteral("force-cancel-click"), true);
            break;
        case QEvent::MouseButtonRelease:
            // A release is fired only after `releaseDeferral`. If the drag's own drop has cleared
            // the model by then, forceCancel finds nothing and returns without logging.
            if (leftOrRight())
                fire(QStringLiteral("mouse-up-outside"), false, releaseDeferral);
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                fire(QStringLiteral("escape"), false);
            break;
        default:
            break;
        }
    }
    // The filter never consumes an event; it only watches.
    return QObject::eventFilter(watched, event);
}

void DragCleanupController::fire(const QString &trigger, bool forced, std::chrono::milliseconds delay)
{
    // The arming is captured now. A disarm or a re-arm before the callback runs makes forceCancel
    // ignore it.
    const quint64 arming = arming_;
    clock_.singleShot(delay, this, [this, trigger, forced, arming] { forceCancel(trigger, forced, arming); });
}

std::optional<QUuid> DragCleanupController::draggingId() const
{
    // Read from the model rather than kept here, so a drag already ended by a drop or by dragEnded
    // is seen as over.
    return kind_ == Kind::Tab ? model_.draggingTabId() : model_.draggingLineId();
}

bool DragCleanupController::insertionIndexIsEmpty() const
{
    return kind_ == Kind::Tab ? !model_.tabInsertionIndex() : !model_.lineInsertionIndex();
}

void DragCleanupController::forceCancel(const QString &trigger, bool forced, quint64 arming)
{
    // Scheduled for an earlier drag (or after this one was disarmed): a
    // later drag is not this one's to end.
    if (!armed_ || arming != arming_)
        return;
    const std::optional<QUuid> id = draggingId();
    // Nothing recorded means the drag has already ended another way. The controller then stays
    // armed until the next disarm or arm.
    if (!id && insertionIndexIsEmpty())
        return;
    const QString idText = (kind_ == Kind::Tab ? QStringLiteral("tabId=") : QStringLiteral("lineId=")) +
                           (id ? uuidText(*id) : QStringLiteral("none"));
    // Forced triggers also log at Default level; every trigger that gets this far logs the
    // cancellation.
    if (forced)
        logger_.log(LogLevel::Default, QStringLiteral("force-cancel-fired trigger=%1 %2").arg(trigger, idText));
    logger_.info(QStringLiteral("drop-cancelled reason=%1 %2").arg(trigger, idText));
    if (kind_ == Kind::Tab) {
        model_.setTabInsertionIndex(std::nullopt);
        model_.setDraggingTabId(std::nullopt);
    } else {
        model_.setLineInsertionIndex(std::nullopt);
        // A line drag also drops its pending tab switch, so a spring-loaded tab cannot open after
        // the drag is gone.
        model_.cancelLineSpringLoad();
        model_.setDraggingLineId(std::nullopt);
    }
    // Only a cancel that cleared something disarms here.
    disarm();
}

// ---- Drags and drop targets

EditorDragAndDrop::EditorDragAndDrop(QWidget &view, ScriptEditorModel &model, ScriptTabStrip &tabs,
                                     ScriptLineListView &lines, Clock &clock)
    : QObject(&view), view_(view), model_(model), tabs_(tabs), lines_(lines), clock_(clock),
      lineLogger_(QStringLiteral("LineDrag")), tabLogger_(QStringLiteral("TabDrag")),
      tabWatchdog_(std::make_unique<DragCleanupController>(model_, DragCleanupController::Kind::Tab, clock)),
      lineWatchdog_(std::make_unique<DragCleanupController>(model_, DragCleanupController::Kind::Line, clock))
{
    // The model uses these to schedule an unforced cancel under its own trigger name, or to
    // disarm, without knowing the watchdogs. Both capture `this`, which is why the destructor
    // empties them.
    model_.tabDragCleanup = {[this](const QString &trigger) { tabWatchdog_->fire(trigger, false); },
                             [this] { tabWatchdog_->disarm(); }};
    model_.lineDragCleanup = {[this](const QString &trigger) { lineWatchdog_->fire(trigger, false); },
                              [this] { lineWatchdog_->disarm(); }};

    ScriptLineListView *list = &lines_;
    list->viewport()->setAcceptDrops(true);
    // Drag events for the list are filtered at its viewport, the object eventFilter compares
    // against.
    list->viewport()->installEventFilter(this);
    tabs_.setAcceptDrops(true);
    tabs_.installEventFilter(this);
    // Presses on chips and handles: the start of a tab or line drag.
    qApp->installEventFilter(this);
}

EditorDragAndDrop::~EditorDragAndDrop()
{
    model_.tabDragCleanup = {};
    model_.lineDragCleanup = {};
}

Qt::KeyboardModifiers EditorDragAndDrop::modifiers() const
{
    // `modifiers_`, when set, replaces the live keyboard query. Otherwise the keyboard is read at
    // call time rather than taken from the event.
    return modifiers_ ? modifiers_() : QGuiApplication::queryKeyboardModifiers();
}

bool EditorDragAndDrop::wantsCopy(const QDropEvent *event) const
{
    // Alt (Option) copies when the source allows it.
    return (modifiers() & Qt::AltModifier) && (event->possibleActions() & Qt::CopyAction);
}

QHash<QUuid, QRectF> EditorDragAndDrop::rowFrames() const
{
    QHash<QUuid, QRectF> frames;
    ScriptLineListView *list = &lines_;
    // Only realised rows give frames, in viewport coordinates; lineInsertionIndexForY skips the
    // others.
    for (const QUuid &id : list->realisedLineIds())
        if (const std::optional<QRect> frame = list->rowFrame(id))
            frames.insert(id, QRectF(*frame));
    return frames;
}

std::optional<QUuid> EditorDragAndDrop::lineAt(const QPoint &viewportPosition) const
{
    const QHash<QUuid, QRectF> frames = rowFrames();
    for (auto frame = frames.cbegin(); frame != frames.cend(); ++frame)
        if (frame->contains(viewportPosition))
            return frame.key();
    return std::nullopt;
}

std::optional<QUuid> EditorDragAndDrop::tabAt(const QPointF &stripPosition) const
{
    // Only a chip the user sees: one scrolled out of the row lies, unclipped,
    // under the strip's buttons.
    const QHash<QUuid, QRectF> frames = tabs_.visibleTabFrames();
    for (auto frame = frames.cbegin(); frame != frames.cend(); ++frame)
        if (frame->contains(stripPosition))
            return frame.key();
    return std::nullopt;
}

QPixmap EditorDragAndDrop::lineDragPreview(const QUuid &lineId) const
{
    const ProjectController &store = model_.store();
    const std::optional<ProjectLine> line = store.line(lineId);
    const double scale = UiScale::shared().value();
    // A line missing from the store gives an empty title, shown as "Blank line", with no badge and
    // a gray stripe.
    const QString trimmed = line ? line->text().trimmed() : QString();
    // One line on the capsule: the text's own breaks become spaces.
    QString title = trimmed.isEmpty() ? tr("Blank line") : trimmed;
    for (QChar &character : title)
        if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator || character == u'\v' || character == u'\f')
            character = u' ';
    const qsizetype takes = line ? line->takes().size() : 0;
    // A line with takes shows "·N" after the title, so three takes give "·3".
    const QString badge = takes >= 1 ? QStringLiteral("·%1").arg(takes) : QString();
    const QFont titleFont = designFont(14, scale);
    const QFont badgeFont = designFont(12, scale);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF badgeMetrics(badgeFont);

    const double height = 28 * scale;
    const double maxWidth = 240 * scale;
    const double badgeWidth = badge.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(badge) + 4 * scale;
    // The title's width is what is left after a 14-point leading pad, a 10-point trailing pad and
    // the badge. At scale 1 with a 20-point badge, that is 240 − 14 − 10 − 20 = 196 points.
    const double room = maxWidth - 14 * scale - 10 * scale - badgeWidth;
    const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, room);
    // The capsule shrinks to fit a short title but never grows past 240 points times the scale.
    const double width =
        std::min(maxWidth, 14 * scale + titleMetrics.horizontalAdvance(shownTitle) + badgeWidth + 10 * scale);

    const qreal ratio = view_.devicePixelRatioF();
    // Room for the shadow around the capsule.
    const double margin = 8;
    // The pixmap is sized in device pixels and tagged with the ratio, so it draws at its logical
    // size. A 200 × 28 capsule at ratio 2 gives (216 × 44) × 2 = 432 × 88 pixels.
    QPixmap image(QSize(int(std::ceil(width + 2 * margin)), int(std::ceil(height + 2 * margin))) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip(margin, margin, width, height);
    QPainterPath capsule;
    capsule.addRoundedRect(chip, height / 2, height / 2);
    // The shadow: black at 0.18, blurred over 6 points, 2 points down.
    {
        QImage shape(image.size(), QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter mask(&shape);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.fillPath(capsule.translated(0, 2), Qt::black);
        mask.end();
        // Alpha8 keeps only coverage, one byte per pixel, which is the layout blurAlpha reads and
        // writes.
        QImage shadow = shape.convertToFormat(QImage::Format_Alpha8);
        // The blur works in device pixels, hence a radius of 3 times the ratio.
        blurAlpha(shadow, int(std::lround(3 * ratio)));
        shadow = shadow.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(ratio);
        painter.save();
        painter.setOpacity(0.18);
        painter.drawImage(QPointF(0, 0), shadow);
        painter.restore();
    }
    const QPalette colours = view_.palette();
    painter.fillPath(capsule, AppPalette::cardBackground().resolved(colours));
    painter.save();
    // Clipping to the capsule gives the voice stripe the capsule's rounded left end.
    painter.setClipPath(capsule);
    painter.fillRect(QRectF(chip.left(), chip.top(), 4 * scale, height),
                     line ? store.voiceColor(*line) : QColor(Qt::gray));
    painter.restore();
    // A 1-point outline along the inside of the capsule's edge.
    QPainterPath inner;
    // The path is inset by half a point, with a radius half a point smaller, so a 1-point pen lies
    // inside the fill and follows its curve.
    inner.addRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), height / 2 - 0.5, height / 2 - 0.5);
    painter.setPen(QPen(AppPalette::fieldBorder().resolved(colours), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(inner);
    painter.setFont(titleFont);
    painter.setPen(AppPalette::labelColor(AppPalette::LabelLevel::Primary, colours));
    const double textX = chip.left() + 14 * scale;
    // The title is drawn in the same `room` it was elided to, so it stops before the badge.
    painter.drawText(QRectF(textX, chip.top(), room, height), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     shownTitle);
    if (!badge.isEmpty()) {
        painter.setFont(badgeFont);
        painter.setPen(AppPalette::labelColor(AppPalette::LabelLevel::Secondary, colours));
        // The badge starts 4 points after the title's drawn width.
        painter.drawText(QRectF(textX + titleMetrics.horizontalAdvance(shownTitle) + 4 * scale, chip.top(),
                                badgeWidth, height),
                         Qt::AlignVCenter | Qt::AlignLeft, badge);
    }
    return image;
}

QPixmap EditorDragAndDrop::tabDragPreview(const QUuid &tabId) const
{
    QString name;
    // A tab id not in the project leaves the name empty, and the chip is then only its padding.
    for (const ProjectTab &tab : model_.store().project().tabs)
        if (tab.id == tabId)
            name = tab.name;
    const QFont font = designFont(11, UiScale::shared().value(), QFont::Medium);
    const QFontMetricsF metrics(font);
    // The name padded 10 points left and right and 5 above and below.
    const QSizeF size(std::ceil(metrics.horizontalAdvance(name)) + 20, std::ceil(metrics.height()) + 10);
    const qreal ratio = view_.devicePixelRatioF();
    // The size is in points. Scaling by the ratio and tagging the pixmap keeps it sharp on dense
    // screens.
    QPixmap image((size * ratio).toSize());
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = view_.palette();
    const QRectF chip(QPointF(0, 0), size);
    QPainterPath shape;
    shape.addRoundedRect(chip, 6, 6);
    painter.fillPath(shape, AppPalette::cardBackground().resolved(colours));
    // A 1-point border along the inside of the edge.
    QPainterPath border;
    border.addRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    painter.setPen(QPen(SystemColors::separator(colours), 1));
    painter.drawPath(border);
    painter.setFont(font);
    painter.setPen(AppPalette::labelColor(AppPalette::LabelLevel::Primary, colours));
    painter.drawText(chip.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    return image;
}

void EditorDragAndDrop::runDrag(QDrag *drag)
{
    // With a performer set, the drag is handed to it instead of being executed, then deleted. The
    // callers then skip dragEnded.
    if (performer_) {
        performer_(drag);
        delete drag;
    } else {
        // exec runs its own event loop until the drag ends. Move is the default action, and Copy
        // is offered for drops made with Alt held.
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    }
}

void EditorDragAndDrop::beginLineDrag(const QUuid &lineId)
{
    // A line no longer in the store starts no drag and leaves any earlier drag state as it was.
    if (!model_.store().line(lineId))
        return;
    // An earlier line drag was never ended: it is ended now.
    if (const std::optional<QUuid> stale = model_.draggingLineId()) {
        lineLogger_.log(LogLevel::Default,
                        QStringLiteral("force-cancel-fired trigger=new-drag-start staleLineId=%1").arg(uuidText(*stale)));
        lineLogger_.info(QStringLiteral("drop-cancelled reason=new-drag-start lineId=%1").arg(uuidText(*stale)));
        // The stale drag is cleared in the same order forceCancel uses, and the watchdog is
        // disarmed before the new id is set.
        model_.setLineInsertionIndex(std::nullopt);
        model_.cancelLineSpringLoad();
        lineWatchdog_->disarm();
        model_.setDraggingLineId(std::nullopt);
    }
    model_.setDraggingLineId(lineId);
    // Cleared so that no insertion mark shows until the first drag move computes one.
    model_.setLineInsertionIndex(std::nullopt);
    const std::optional<QUuid> tabId = model_.store().project().activeTabId;
    lineLogger_.info(QStringLiteral("drag-start lineId=%1 tabId=%2")
                         .arg(uuidText(lineId), tabId ? uuidText(*tabId) : QStringLiteral("none")));
    // Armed before runDrag, because exec does not return until the drag is over, and the watchdog
    // must be watching during it.
    lineWatchdog_->arm();
    auto *drag = new QDrag(&view_);
    drag->setMimeData(makeReorderMimeData(lineId));
    drag->setPixmap(lineDragPreview(lineId));
    // The hot spot is in points from the preview's corner: the 8-point shadow margin plus 12
    // across and 14 down. At scale 1 that is mid-height of the 28-point capsule.
    drag->setHotSpot(QPoint(20, 22));
    runDrag(drag);
    // Runs once exec has returned, however the drag ended.
    if (!performer_)
        dragEnded(lineLogger_, false);
}

void EditorDragAndDrop::beginTabDrag(const QUuid &tabId)
{
    // Tab drags have no spring load, so a stale one needs only its mark, watchdog and id cleared.
    if (const std::optional<QUuid> stale = model_.draggingTabId()) {
        tabLogger_.log(LogLevel::Default,
                       QStringLiteral("force-cancel-fired trigger=new-drag-start staleTabId=%1").arg(uuidText(*stale)));
        model_.setTabInsertionIndex(std::nullopt);
        tabWatchdog_->disarm();
        model_.setDraggingTabId(std::nullopt);
    }
    model_.setDraggingTabId(tabId);
    model_.setTabInsertionIndex(std::nullopt);
    tabLogger_.info(QStringLiteral("drag-start tabId=%1").arg(uuidText(tabId)));
    tabWatchdog_->arm();
    auto *drag = new QDrag(&view_);
    drag->setMimeData(makeReorderMimeData(tabId));
    const QPixmap image = tabDragPreview(tabId);
    drag->setPixmap(image);
    // The pointer holds the chip a little way into its name.
    const QSize shown = image.deviceIndependentSize().toSize();
    // The hot spot sits 20 points in, or at the middle of a narrower chip, and halfway down. A
    // 30-point chip gives x = 15.
    drag->setHotSpot(QPoint(std::min(20, shown.width() / 2), shown.height() / 2));
    runDrag(drag);
    if (!performer_)
        dragEnded(tabLogger_, true);
}

void EditorDragAndDrop::dragEnded(SystemLogger &logger, bool tab)
{
    // The drag is over however it ended (dropped anywhere, refused or
    // cancelled): whatever is still recorded goes.
    logger.info(QStringLiteral("qt-drag-ended"));
    if (tab) {
        // When a drop has already cleared both, nothing changes. Otherwise both are cleared and
        // the watchdog is left armed; a later cancel from it then finds nothing.
        if (!model_.draggingTabId() && !model_.tabInsertionIndex())
            return;
        model_.setTabInsertionIndex(std::nullopt);
        model_.setDraggingTabId(std::nullopt);
    } else {
        if (!model_.draggingLineId() && !model_.lineInsertionIndex())
            return;
        model_.setLineInsertionIndex(std::nullopt);
        model_.setDraggingLineId(std::nullopt);
    }
}

// -- The line list

void EditorDragAndDrop::endDirectionAudioHighlight()
{
    model_.setDirectionAudioDropIsActive(false);
    model_.setDirectionAudioDropTargetLineId(std::nullopt);
}

void EditorDragAndDrop::listDragMove(QDragMoveEvent *event, bool entering)
{
    const QMimeData *mime = event->mimeData();
    // Any of our own payloads takes this branch. A drop from another program never arrives as a
    // ReorderMimeData.
    if (const std::optional<QUuid> payload = ownReorderPayload(mime)) {
        // Only the line being dragged, from this editor.
        if (!model_.draggingLineId() || *payload != *model_.draggingLineId()) {
            event->ignore();
            return;
        }
        if (entering)
            lineLogger_.info(QStringLiteral("qt-drag-enter"));
        // Recomputed on every move from the live row frames; only a change is logged and stored.
        const qsizetype index =
            lineInsertionIndexForY(event->position().y(), model_.store().scriptLines(), rowFrames());
        if (model_.lineInsertionIndex() != index) {
            lineLogger_.log(LogLevel::Debug, QStringLiteral("drop-target-changed targetIndex=%1").arg(index));
            model_.setLineInsertionIndex(index);
        }
        event->setDropAction(wantsCopy(event) ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        return;
    }
    // A file from outside: direction audio for the row under the pointer.
    const std::optional<QUuid> row = droppedAudioFile(mime) ? lineAt(event->position().toPoint()) : std::nullopt;
    // While a line drag is recorded, outside files are refused, so one drop cannot both reorder
    // and import.
    if (!row || model_.draggingLineId()) {
        endDirectionAudioHighlight();
        event->ignore();
        return;
    }
    model_.setDirectionAudioDropTargetLineId(row);
    model_.setDirectionAudioDropIsActive(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EditorDragAndDrop::listDragLeave()
{
    // The direction-audio highlight always goes, whichever kind of drag left.
    endDirectionAudioHighlight();
    if (model_.draggingLineId()) {
        lineLogger_.log(LogLevel::Debug, QStringLiteral("qt-drag-leave"));
        // The drag goes on and may come back; only the mark goes.
        model_.setLineInsertionIndex(std::nullopt);
    }
}

void EditorDragAndDrop::listDrop(QDropEvent *event)
{
    ProjectController &store = model_.store();
    const QMimeData *mime = event->mimeData();
    // Not ours: an outside drop, put through the same file and row tests listDragMove used.
    if (!ownReorderPayload(mime)) {
        const std::optional<QString> file = droppedAudioFile(mime);
        const std::optional<QUuid> row = file ? lineAt(event->position().toPoint()) : std::nullopt;
        // The highlight is cleared before any early return, so a refused drop leaves no row lit.
        endDirectionAudioHighlight();
        if (!row || model_.draggingLineId()) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The importer reads only a regular file and writes the project's
        // own copy, in the background; a failure is told like a failed
        // generation.
        store.importDirectionAudio(*row, *file,
                                   [self = QPointer<EditorDragAndDrop>(this)](Outcome<ProjectControllerError> imported) {
                                       // The callback holds only a QPointer, so a result arriving
                                       // after this object is gone is dropped. A success needs
                                       // nothing here.
                                       if (!self || imported)
                                           return;
                                       LineGenerationPipeline &pipeline = self->model_.pipeline();
                                       pipeline.setGenerateErrorTitle(tr("Audio Import Failed"));
                                       pipeline.setGenerateError(droppedAudioImportMessage(imported.error()));
                                   });
        return;
    }
    const std::optional<QUuid> lineId = ownReorderPayload(mime);
    const std::optional<QUuid> targetTab = store.project().activeTabId;
    auto reset = [this] {
        model_.setLineInsertionIndex(std::nullopt);
        model_.setDraggingLineId(std::nullopt);
    };
    // Three cases share one reason: no payload, a payload other than the recorded drag, or a line
    // already gone from the store.
    if (!lineId || model_.draggingLineId() != lineId || !store.line(*lineId)) {
        lineLogger_.info(QStringLiteral("drop-cancelled reason=no-line-id lineId=none"));
        reset();
        event->ignore();
        return;
    }
    if (!targetTab) {
        lineLogger_.info(QStringLiteral("drop-cancelled reason=no-target-tab lineId=%1").arg(uuidText(*lineId)));
        reset();
        event->ignore();
        return;
    }
    const QList<ProjectLine> lines = store.scriptLines();
    // The destination comes from the drop point itself, not from the model's last insertion index.
    const qsizetype destination = lineInsertionIndexForY(event->position().y(), lines, rowFrames());
    // source stays −1 when the line is not among the shown lines; it is only logged.
    qsizetype source = -1;
    for (qsizetype index = 0; index < lines.size(); ++index)
        if (lines[index].lineId() == *lineId)
            source = index;
    const bool copy = wantsCopy(event);
    // A false return is logged as rejected and the event ignored; the drag state is reset either
    // way.
    const bool done = store.copyOrMoveLine(*lineId, destination, *targetTab, copy);
    const QString copyText = copy ? QStringLiteral("true") : QStringLiteral("false");
    if (done) {
        lineLogger_.info(QStringLiteral("qt-drop sourceIndex=%1 destinationIndex=%2 copy=%3")
                             .arg(source)
                             .arg(destination)
                             .arg(copyText));
        lineLogger_.info(QStringLiteral("drop-succeeded lineId=%1 sourceIndex=%2 destinationIndex=%3 "
                                        "targetTabId=%4 copy=%5")
                             .arg(uuidText(*lineId))
                             .arg(source)
                             .arg(destination)
                             .arg(uuidText(*targetTab), copyText));
        event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        lineLogger_.info(QStringLiteral("drop-cancelled reason=store-drop-rejected lineId=%1").arg(uuidText(*lineId)));
        event->ignore();
    }
    // Reset on both outcomes, so the watchdog's later cancel finds nothing to clear.
    reset();
}

// -- The tab strip

void EditorDragAndDrop::enterTab(const std::optional<QUuid> &tabId)
{
    // Moves within the same chip, or from no chip to no chip, change nothing, so the spring-load
    // timer is not restarted on every drag move.
    if (tabId == hoveredTabId_)
        return;
    // Leaving a chip cancels its pending switch.
    if (hoveredTabId_) {
        model_.setLineSpringLoadWorkItem(nullptr);
        // Only the spring load this chip set is cleared; one recorded for another tab stays.
        if (model_.lineSpringLoadedTabId() == hoveredTabId_)
            model_.setLineSpringLoadedTabId(std::nullopt);
    }
    hoveredTabId_ = tabId;
    if (tabId)
        springLoad(*tabId);
}

void EditorDragAndDrop::springLoad(const QUuid &tabId)
{
    ProjectController &store = model_.store();
    // Only a line drag spring-loads, and never onto the tab that is already active.
    if (!model_.draggingLineId() || store.project().activeTabId == tabId)
        return;
    // The list's insertion mark goes while the pointer is over a chip.
    model_.setLineInsertionIndex(std::nullopt);
    model_.setLineSpringLoadedTabId(tabId);
    // The model holds the timer, and enterTab sets it to null when the pointer leaves the chip
    // before it fires.
    std::unique_ptr<ClockTimer> workItem = clock_.createTimer();
    workItem->setCallback([this, tabId] {
        // The drag may have ended meanwhile.
        if (!model_.draggingLineId())
            return;
        // After springLoadDelay on the same chip, playback stops, the tab opens and its first line
        // is selected, so the list under the drag shows the new tab.
        model_.playback().stop(true);
        ProjectController &controller = model_.store();
        controller.setSelectedTabId(tabId);
        const QList<ProjectLine> lines = controller.scriptLines();
        // An empty tab gets an empty selection.
        if (lines.isEmpty())
            controller.setSelectedLineIds({});
        else
            controller.setSelectedLineIds({lines.first().lineId()});
    });
    workItem->start(springLoadDelay);
    model_.setLineSpringLoadWorkItem(std::move(workItem));
}

void EditorDragAndDrop::stripDragMove(QDragMoveEvent *event, bool entering)
{
    const std::optional<QUuid> payload = ownReorderPayload(event->mimeData());
    // Outside files are refused on the strip; only our own payloads are weighed.
    if (!payload) {
        event->ignore();
        return;
    }
    // A payload matching the recorded tab drag moves the reorder mark.
    if (model_.draggingTabId() == payload) {
        if (entering)
            tabLogger_.info(QStringLiteral("qt-drag-enter"));
        const qsizetype index =
            tabInsertionIndexForX(event->position().x(), model_.store().project().tabs, tabs_.tabFrames());
        if (model_.tabInsertionIndex() != index) {
            tabLogger_.log(LogLevel::Debug, QStringLiteral("drop-target-changed targetIndex=%1").arg(index));
            model_.setTabInsertionIndex(index);
        }
        // Tabs only ever move.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // A line drag over the strip is accepted only over a visible chip, and hovering that chip
    // starts the spring load.
    if (model_.draggingLineId() == payload) {
        const std::optional<QUuid> tab = tabAt(event->position());
        enterTab(tab);
        if (!tab) {
            event->ignore();
            return;
        }
        event->setDropAction(wantsCopy(event) ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        return;
    }
    // A payload matching neither recorded drag is refused.
    event->ignore();
}

void EditorDragAndDrop::stripDragLeave()
{
    // Leaving the strip cancels any pending tab switch, as leaving a chip does.
    enterTab(std::nullopt);
    if (model_.draggingTabId()) {
        tabLogger_.log(LogLevel::Debug, QStringLiteral("qt-drag-leave"));
        model_.setTabInsertionIndex(std::nullopt);
    }
}

void EditorDragAndDrop::stripDrop(QDropEvent *event)
{
    ProjectController &store = model_.store();
    const std::optional<QUuid> payload = ownReorderPayload(event->mimeData());
    if (payload && model_.draggingTabId() == payload) {
        const QList<ProjectTab> tabs = store.project().tabs;
        const qsizetype destination = tabInsertionIndexForX(event->position().x(), tabs, tabs_.tabFrames());
        qsizetype source = -1;
        for (qsizetype index = 0; index < tabs.size(); ++index)
            if (tabs[index].id == *payload)
                source = index;
        // moveTab returning false is logged as order-unchanged, and the event is ignored.
        const bool moved = store.moveTab(*payload, destination);
        tabLogger_.info(QStringLiteral("%1 tabId=%2 sourceIndex=%3 destinationIndex=%4")
                            .arg(moved ? QStringLiteral("drop-succeeded")
                                       : QStringLiteral("drop-cancelled reason=order-unchanged"),
                                 uuidText(*payload))
                            .arg(source)
                            .arg(destination));
        model_.setTabInsertionIndex(std::nullopt);
        model_.setDraggingTabId(std::nullopt);
        // Accepting the proposed action keeps the move that stripDragMove set.
        moved ? event->acceptProposedAction() : event->ignore();
        return;
    }
    if (!payload && !model_.draggingTabId() && !model_.draggingLineId()) {
        // Nothing of ours is being dragged: there is no tab to move.
        tabLogger_.info(QStringLiteral("drop-cancelled reason=no-tab-id tabId=none"));
        enterTab(std::nullopt);
        model_.setTabInsertionIndex(std::nullopt);
        event->ignore();
        return;
    }
    const std::optional<QUuid> tabId = tabAt(event->position());
    // A line payload must match the recorded line drag and land on a visible chip; anything else
    // is refused without touching the drag state.
    if (!payload || model_.draggingLineId() != payload || !tabId) {
        enterTab(std::nullopt);
        event->ignore();
        return;
    }
    // A line dropped on a chip goes to the end of that tab.
    qsizetype destination = 0;
    for (const ProjectTab &tab : store.project().tabs)
        if (tab.id == *tabId)
            destination = tab.lineIds.size();
    const bool copy = wantsCopy(event);
    if (store.line(*payload))
        store.copyOrMoveLine(*payload, destination, *tabId, copy);
    lineLogger_.info(QStringLiteral("drop-succeeded lineId=%1 destinationTabId=%2 destinationIndex=%3 copy=%4")
                         .arg(uuidText(*payload), uuidText(*tabId))
                         .arg(destination)
                         .arg(copy ? QStringLiteral("true") : QStringLiteral("false")));
    // Hover, spring load, mark and drag id are all cleared, so the pending switch cannot open
    // after the drop.
    enterTab(std::nullopt);
    model_.cancelLineSpringLoad();
    model_.setLineInsertionIndex(std::nullopt);
    model_.setDraggingLineId(std::nullopt);
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

bool EditorDragAndDrop::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *viewport = lines_.viewport();
    ScriptTabStrip *strip = &tabs_;
    // Drag events on the two targets are always consumed, so the widgets' own drag handlers never
    // see them.
    if (watched == viewport || watched == strip) {
        const bool list = watched == viewport;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *move = static_cast<QDragMoveEvent *>(event);
            list ? listDragMove(move, event->type() == QEvent::DragEnter)
                 : stripDragMove(move, event->type() == QEvent::DragEnter);
            return true;
        }
        case QEvent::DragLeave:
            list ? listDragLeave() : stripDragLeave();
            return true;
        case QEvent::Drop:
            list ? listDrop(static_cast<QDropEvent *>(event)) : stripDrop(static_cast<QDropEvent *>(event));
            return true;
        default:
            break;
        }
    }

    // The start of a drag: a press on a chip, a row's handle column or the
    // row's body, then a movement of a few points with the button held.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        // A press the handle or chip left unhandled travels on to their
        // parents: it is still the press already recorded.
        if (press_ && press_->globalPosition == mouse->globalPosition() && press_->source &&
            press_->source->isWidgetType() &&
            widget->isAncestorOf(static_cast<QWidget *>(press_->source.data())))
            return false;
        // Any other press forgets the earlier one, so a drag starts only from the latest press.
        press_.reset();
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Walks up from the pressed widget to the editor view; the first rename field, chip or row
        // part met decides.
        for (QWidget *at = widget; at && at != &view_; at = at->parentWidget()) {
            // A press in the rename field selects text: never a tab drag.
            if (qobject_cast<QLineEdit *>(at))
                break;
            // A chip counts only when it sits inside this editor's strip.
            if (auto *chip = qobject_cast<ScriptTabChip *>(at); chip && strip->isAncestorOf(chip)) {
                // Recording `watched` means only moves delivered to the same widget count below.
                press_ = Press{watched, mouse->globalPosition(), chip->tabId(), true};
                break;
            }
            // The handle column or the row's own body (its controls, text
            // and waveforms keep their presses).
            if (auto *slot = qobject_cast<LineRowSlot *>(at);
                slot && at != widget && (slot->handleColumn() == widget || slot->row() == widget) &&
                lines_.isAncestorOf(slot)) {
                // The pressed widget must itself be the slot's handle column or row, met on the
                // walk below the slot. A press on one of the row's children, such as its text,
                // records nothing.
                press_ = Press{watched, mouse->globalPosition(), slot->lineId(), false};
                break;
            }
        }
    } else if (event->type() == QEvent::MouseMove && press_ && watched == press_->source) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The start distance is a Manhattan distance in global coordinates: a move of 3 across and
        // 4 down counts as 7 against the platform's start distance.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->globalPosition() - press_->globalPosition).manhattanLength() >= QApplication::startDragDistance()) {
            // Copied and reset before the drag runs, so nothing of this press is left when the
            // drag returns.
            const Press started = *press_;
            press_.reset();
            started.isTab ? beginTabDrag(started.id) : beginLineDrag(started.id);
            // The move that starts a drag is consumed.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A release anywhere ends the chance of a drag from the recorded press.
        press_.reset();
    }
    // Presses and other events always travel on, so chips, handles and rows keep their own
    // handling.
    return false;
}

} // namespace quillora
