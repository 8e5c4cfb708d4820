// The row's layout and painting: where its parts sit at a width (also for
// rows the list measures without making them), the parts it makes and how
// each button draws itself, and the row's own background, stripe, captions
// and status area.

#include "editor/ScriptLineView.h"

#include "document/ProjectController.h"
#include "editor/MultiFileDragSourceView.h"
#include "editor/ScriptLineViewParts.h"
#include "editor/ScriptTextEdit.h"
#include "editor/WaveformBarsView.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillora {

using namespace ScriptLineViewParts;

namespace {

// Lays out and paints one script line row, and measures rows the list has not made.
// ScriptLineRowGeometry::compute stacks the row's bands top to bottom from a ScriptLineRowState, a
// width and the editor's text height; heightFor and heightForWidth run it to answer heights, and
// resizeEvent stores its result in geometry_. layoutChildren then places the parts from geometry_,
// and paintEvent draws the card, stripe, editor frame, captions and status area from geometry_.
// build must run first, since it makes every part that layoutChildren positions. The parts'
// painter lambdas read state_, uiScale_ and the palette at paint time, so a repaint is enough to
// show new state.
constexpr int padding = 10;
constexpr int stripeWidth = 4;
constexpr int stripeSpacing = 10;
// Gap put between two stacked bands, never above the first one; editorPaddingX and editorPaddingY
// inset the text editor inside its framed band.
constexpr int columnSpacing = 6;
constexpr int editorPaddingX = 6;
constexpr int editorPaddingY = 4;
// The generating placeholder's height, and the least of the Generate row
// whose place it takes.
constexpr int generatingHeight = 32;

// Shared by rowFontHeights and paintEvent's captions, so the measured caption band fits the
// caption text that is drawn.
QFont captionFont(double scale)
{
    return designFont(9, scale, QFont::DemiBold);
}

int fontHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

// The heights of the row's fonts at a UI scale. Rows ask on every layout
// and the list on every measurement, so they are worked out once for a
// scale, application font and screen resolution.
struct RowFontHeights {
    int caption = 0;
    int header = 0;
    int record = 0;
    int generate = 0;
    int hint = 0;
};

// One cache for every row, held in statics. It refills when the scale, the application font or the
// point size of one design point changes. The reference points at the static, so its values change
// on the next call with a different scale.
const RowFontHeights &rowFontHeights(double scale)
{
    static double knownScale = -1;
    static double knownResolution = -1;
    static QFont knownFont;
    static RowFontHeights heights;
    const QFont application = QApplication::font();
    const double resolution = pointSizeForDesignPoints(1);
    if (scale != knownScale || resolution != knownResolution || application != knownFont) {
        heights.caption = fontHeight(captionFont(scale));
        heights.header = fontHeight(designFont(11, scale, QFont::DemiBold));
        heights.record = fontHeight(designFont(11, scale));
        heights.generate = fontHeight(designFont(12, scale, QFont::Medium));
        heights.hint = fontHeight(designFont(10, scale));
        knownScale = scale;
        knownResolution = resolution;
        knownFont = application;
    }
    return heights;
}

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QColor secondaryText(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.62);
    return colour;
}

QColor tertiaryText(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.38);
    return colour;
}

QColor separatorColour(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.2);
    return colour;
}

// Paints over the row's children without taking clicks.
class RowOverlay : public QWidget {
public:
    explicit RowOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::function<void(QPainter &)> paint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Paints nothing until build assigns paint.
        if (!paint)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
};

// Paints itself with the row's state and takes the hover, for its tooltip.
class RowMark : public QWidget {
public:
    explicit RowMark(QWidget *parent) : QWidget(parent) {}
    std::function<void(QPainter &)> paint;

protected:
    // Calls paint with no null check, so paint must be set before the first paint event; build
    // sets it straight after construction.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
};

} // namespace

namespace ScriptLineViewParts {

// Scales the colour's existing alpha rather than replacing it: secondaryText (0.62) with 0.6 gives
// 0.372.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// The pixmap is rendered at the device's pixel ratio, and dividing its size by that ratio gives
// the logical size; at ratio 2 a 24 x 24 pixel pixmap covers 12 x 12. The symbol is centred in box
// at its own size, not scaled to fit.
void drawSymbol(QPainter &painter, const QRectF &box, const QString &symbol, double points, const QColor &colour)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = SymbolIcons::tinted(symbol, points, colour, ratio);
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), pixmap);
}

} // namespace ScriptLineViewParts

// ---- Geometry

int ScriptLineRowGeometry::textWidth() const
{
    // For a 480 wide row: contentLeft is 10 + 4 + 10 = 24, contentWidth 480 - 24 - 10 = 446, and
    // the text width 446 - 12 = 434.
    return std::max(0, contentWidth - 2 * editorPaddingX);
}

// Each band is placed at the running y, and the final height is the last band's bottom plus
// padding. The text width does not depend on textHeight, so callers may run this once with 0 to
// learn the text width and again with the real height.
ScriptLineRowGeometry ScriptLineRowGeometry::compute(const ScriptLineRowState &state, int width, int textHeight,
                                                     double scale)
{
    ScriptLineRowGeometry geometry;
    geometry.contentLeft = padding + stripeWidth + stripeSpacing;
    geometry.contentWidth = std::max(0, width - geometry.contentLeft - padding);
    const RowFontHeights &fonts = rowFontHeights(scale);
    geometry.captionHeight = fonts.caption;

    int y = padding;
    const auto place = [&](Band &band, int bandHeight) {
        // A band starting at padding is the first one, so it gets no gap above it; the header is
        // at least 22 tall, so every later band sees y past padding.
        if (y > padding)
            y += columnSpacing;
        band = Band{y, bandHeight, true};
        y += bandHeight;
    };
    place(geometry.header, std::max(22, fonts.header));
    place(geometry.editor, std::max(20, textHeight + 2 * editorPaddingY));
    if (state.showsDirectionSection) {
        if (state.showsDirectionStrip)
            place(geometry.directionStrip, geometry.captionHeight + 3 + 24);
        // The record button takes a band whenever the direction section shows, with or without the
        // strip.
        place(geometry.recordButton, std::max(16, fonts.record) + 8);
    }
    // The Generate row is as tall as the generating placeholder that takes
    // its place, and the table keeps room for the GENERATED strip while the
    // line generates again: a row keeps its height while its line
    // generates.
    const int generateRowHeight = std::max(generatingHeight, fonts.generate + 4);
    // Caption, 3 px, then the 28 tall generated waveform row.
    const int stripHeight = geometry.captionHeight + 3 + 28;
    using Room = ScriptLineRowState::GenerationRoom;
    if (state.generationRoom != Room::AsShown) {
        // Room is kept whenever the state asks for it, even when showsGenerateRow hides the
        // button.
        place(geometry.generateRow, generateRowHeight);
        geometry.generateRow.shown = state.showsGenerateRow;
    }
    switch (state.statusArea) {
    case ScriptLineRowState::StatusArea::Generating:
        // With room reserved, the placeholder reuses the Generate row's band and y does not
        // advance, so it draws where the button would be.
        if (state.generationRoom == Room::AsShown)
            place(geometry.status, generatingHeight);
        else
            geometry.status = Band{geometry.generateRow.top, generateRowHeight, true};
        break;
    case ScriptLineRowState::StatusArea::GeneratedStrip:
        place(geometry.status, stripHeight);
        break;
    case ScriptLineRowState::StatusArea::VoiceHint:
        place(geometry.status, fonts.hint + 12);
        break;
    case ScriptLineRowState::StatusArea::Nothing:
        break;
    }
    // The strip's room, blank while the line generates again.
    if (state.generationRoom == Room::GenerateRowAndStrip
        && state.statusArea != ScriptLineRowState::StatusArea::GeneratedStrip) {
        Band blank;
        place(blank, stripHeight);
    }
    geometry.height = y + padding;
    return geometry;
}

// ---- The row's parts

void ScriptLineView::build()
{
    // Read once here; the painters and the layout scale every size by uiScale_.
    uiScale_ = UiScale::shared().value();
    // Parts are parented to the row, are named for accessibility and show a pointing hand.
    const auto button = [this](const QString &name, const QString &accessible) {
        auto *made = new RowPaintedButton(this);
        nameControl(made, name, accessible);
        made->setCursor(Qt::PointingHandCursor);
        return made;
    };

    voiceButton_ = button(QStringLiteral("voiceButton"), QStringLiteral("Voice"));
    // Draws the name at its own width, then a chevron 3 px after it; layoutChildren sizes the
    // button to the text width + 3 + ceil(7 * scale) + 4, so at scale 1 the 9 wide chevron box
    // fits with 2 px to spare.
    voiceButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QFont font = designFont(11, uiScale_, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(voiceColor_);
        const int width = textWidth(font, state_.voiceName);
        painter.drawText(QRectF(0, 0, width, self.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         state_.voiceName);
        drawSymbol(painter, QRectF(width + 3, 0, 7 * uiScale_ + 2, self.height()), QStringLiteral("chevron.down"),
                   7 * uiScale_, withAlpha(voiceColor_, 0.5));
    });
    connect(voiceButton_, &QAbstractButton::clicked, this, &ScriptLineView::openVoiceChooser);

    modeButton_ = button(QStringLiteral("directionModeButton"), QStringLiteral("Direction mode"));
    // The accent wash behind the symbol, and the accent tint, mark voice mode.
    modeButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QRectF box(QRectF(self.rect()));
        if (state_.isVoiceMode) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppPalette::accentWash().resolved(palette()));
            painter.drawRoundedRect(box, 4, 4);
        }
        drawSymbol(painter, box, state_.directionModeSymbol, 11 * uiScale_,
                   state_.isVoiceMode ? AppPalette::accent() : secondaryText(palette()));
    });
    connect(modeButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleDirectionMode);

    // One painter for both play buttons: direction picks directionPlaySymbol or
    // generatedPlaySymbol, and points is scaled at paint time.
    const auto circleButton = [this](RowPaintedButton *made, double points, bool direction) {
        made->setPainter([this, points, direction](QPainter &painter, const RowPaintedButton &self) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(separatorColour(palette()));
            painter.drawEllipse(QRectF(self.rect()));
            drawSymbol(painter, QRectF(self.rect()),
                       direction ? state_.directionPlaySymbol : state_.generatedPlaySymbol, points * uiScale_,
                       voiceColor_);
        });
    };
    directionPlayButton_ = button(QStringLiteral("directionPlayButton"), QStringLiteral("Play direction audio"));
    circleButton(directionPlayButton_, 9, true);
    connect(directionPlayButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleDirectionPlayback);

    directionWaveform_ = new RowWaveform(this);
    nameControl(directionWaveform_, QStringLiteral("directionWaveform"), QStringLiteral("Direction audio waveform"));

    removeDirectionButton_ = button(QStringLiteral("removeDirectionButton"), QStringLiteral("Remove direction audio"));
    removeDirectionButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        drawSymbol(painter, QRectF(self.rect()), QStringLiteral("xmark.circle.fill"), 12 * uiScale_,
                   withAlpha(secondaryText(palette()), 0.6));
    });
    connect(removeDirectionButton_, &QAbstractButton::clicked, this, &ScriptLineView::removeDirectionAudio);

    recordButton_ = button(QStringLiteral("recordButton"), QStringLiteral("Record direction"));
    // The dot sits 16 px in, with an 8 px halo only while recording, and the text starts at 8 + 16
    // + 6 = 30.
    recordButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const bool recording = state_.recordDotIsRecording;
        const QRectF box = QRectF(self.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(recording ? withAlpha(Qt::red, 0.4) : withAlpha(separatorColour(palette()), 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 5, 5);
        const QPointF dot(8 + 8, self.height() / 2.0);
        painter.setPen(Qt::NoPen);
        if (recording) {
            painter.setBrush(withAlpha(Qt::red, 0.3));
            painter.drawEllipse(dot, 8, 8);
        }
        painter.setBrush(recording ? QColor(Qt::red) : separatorColour(palette()));
        painter.drawEllipse(dot, 5, 5);
        double x = 8 + 16 + 6;
        const QFont font = designFont(11, uiScale_);
        const double available = self.width() - x - 8;
        if (state_.recordTextKind == ScriptLineRowState::RecordText::Recording) {
            QFont timer = font;
            // A monospace family keeps the digits at equal widths, so the timer does not jitter as
            // they change.
            timer.setFamily(QStringLiteral("monospace"));
            timer.setStyleHint(QFont::Monospace);
            painter.setFont(timer);
            painter.setPen(Qt::red);
            const int width = textWidth(timer, state_.recordTimerText);
            painter.drawText(QRectF(x, 0, width, self.height()), Qt::AlignVCenter, state_.recordTimerText);
            x += width + 6;
        }
        painter.setFont(font);
        painter.setPen(state_.recordTextKind == ScriptLineRowState::RecordText::Error ? QColor(Qt::red)
                                                                                        : secondaryText(palette()));
        // Elided to what is left after x and an 8 px right margin, clamped at 0, so a timer that
        // pushes x forward shortens the message.
        const QString text = QFontMetrics(font).elidedText(state_.recordText, Qt::ElideRight,
                                                           int(std::max(0.0, self.width() - x - 8)));
        Q_UNUSED(available);
        painter.drawText(QRectF(x, 0, self.width() - x, self.height()), Qt::AlignVCenter | Qt::TextSingleLine, text);
    });
    connect(recordButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleDirectionRecording);

    generateButton_ = button(QStringLiteral("generateButton"), QStringLiteral("Generate"));
    // A filled button shows white on accent and an outlined one shows accent on nothing.
    generateButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QRectF box = QRectF(self.rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        QColor foreground = state_.generateIsFilled ? QColor(Qt::white) : AppPalette::accent();
        if (state_.generateIsFilled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppPalette::accent());
        } else {
            painter.setPen(QPen(AppPalette::accent(), 0.8));
            painter.setBrush(Qt::NoBrush);
        }
        if (!self.isEnabled()) {
            // Opacity is set before anything is drawn, so the frame, icon and title all dim when
            // the button is disabled.
            painter.setOpacity(0.45);
        }
        painter.drawRoundedRect(box, 6, 6);
        const QFont font = designFont(11, uiScale_, QFont::Medium);
        const double iconWidth = 10 * uiScale_ + 2;
        const double total = iconWidth + 4 + textWidth(font, state_.generateTitle);
        // Icon, 4 px and title are centred as one group. layoutChildren adds 24 to that group's
        // width, so at scale 1 the group starts 12 px in.
        const double left = (self.width() - total) / 2;
        drawSymbol(painter, QRectF(left, 0, iconWidth, self.height()), state_.generateSymbol, 10 * uiScale_,
                   foreground);
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(QRectF(left + iconWidth + 4, 0, self.width(), self.height()),
                         Qt::AlignVCenter | Qt::TextSingleLine, state_.generateTitle);
    });
    connect(generateButton_, &QAbstractButton::clicked, this, &ScriptLineView::generate);

    takeChip_ = button(QStringLiteral("takeChip"), QStringLiteral("Take history"));
    // A pill whose radius is half its height, with text 9 px in and a chevron 4 px after it;
    // layoutChildren's width of 9 + text + 4 + ceil(8 * scale) + 2 + 9 matches these offsets.
    takeChip_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QRectF box = QRectF(self.rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(QPen(AppPalette::subtleBorder().resolved(palette()), 0.5));
        painter.setBrush(AppPalette::accentWash().resolved(palette()));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QFont font = designFont(12, uiScale_, QFont::Medium);
        painter.setFont(font);
        painter.setPen(AppPalette::accent());
        const int width = textWidth(font, state_.takeChipText);
        painter.drawText(QRectF(9, 0, width, self.height()), Qt::AlignVCenter | Qt::TextSingleLine,
                         state_.takeChipText);
        drawSymbol(painter, QRectF(9 + width + 4, 0, 8 * uiScale_ + 2, self.height()), QStringLiteral("chevron.down"),
                   8 * uiScale_, AppPalette::accent());
    });
    connect(takeChip_, &QAbstractButton::clicked, this, &ScriptLineView::toggleTakeHistory);

    auto *failure = new RowMark(this);
    nameControl(failure, QStringLiteral("generationFailureMark"), QStringLiteral("Generation failed"));
    failure->paint = [this, failure](QPainter &painter) {
        const QColor red = SystemColors::systemRed(palette());
        const double icon = 10 * uiScale_ + 2;
        drawSymbol(painter, QRectF(0, 0, icon, failure->height()), QStringLiteral("exclamationmark.triangle.fill"),
                   10 * uiScale_, red);
        const QFont font = designFont(11, uiScale_, QFont::Medium);
        painter.setFont(font);
        painter.setPen(red);
        // The room left after the icon, rounded up, and the 4 px gap; it is both the text's box
        // width and its elision width.
        const int room = std::max(0, failure->width() - int(std::ceil(icon)) - 4);
        painter.drawText(QRectF(icon + 4, 0, room, failure->height()), Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(state_.failureMarkText, Qt::ElideRight, room));
    };
    failureMark_ = failure;

    generatedPlayButton_ = button(QStringLiteral("generatedPlayButton"), QStringLiteral("Play generated audio"));
    circleButton(generatedPlayButton_, 11, false);
    connect(generatedPlayButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleGeneratedPlayback);

    auto *generated = new RowWaveform(this);
    nameControl(generated, QStringLiteral("generatedWaveform"), QStringLiteral("Generated audio waveform"));
    // Passes the click's x and the waveform's width to seekGenerated; only the generated waveform
    // gets a seek handler here.
    generated->onSeek = [this](double x, double width) { seekGenerated(x, width); };
    generatedWaveform_ = generated;

    // The handle holds a callback, so the export files come from makeDragExportFiles whenever the
    // handle calls it.
    auto *handle = new DragHandle([this] { return makeDragExportFiles(); }, this);
    nameControl(handle, QStringLiteral("dragHandle"), QStringLiteral("Drag to export audio"));
    handle->setToolTip(QStringLiteral("Drag to export audio"));
    handle->setCursor(Qt::OpenHandCursor);
    dragHandle_ = handle;

    // layoutChildren finds this overlay by its object name, sizes it to the whole row, shows it
    // only when there is a drop highlight and raises it above the other parts.
    auto *overlay = new RowOverlay(this);
    overlay->setObjectName(QStringLiteral("dropOverlay"));
    overlay->paint = [this](QPainter &painter) {
        const QRectF box = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
        const QColor accent = AppPalette::accent();
        switch (state_.dropHighlight) {
        // An accent fill at 10 %, a black layer at alpha 20 that darkens it, then a 1.4 wide
        // accent outline.
        case ScriptLineRowState::DropHighlight::Strong:
            painter.setBrush(withAlpha(accent, 0.10));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(box, 6, 6);
            painter.setBrush(QColor(0, 0, 0, 20));
            painter.drawRoundedRect(box, 6, 6);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(accent, 1.4));
            painter.drawRoundedRect(box, 6, 6);
            break;
        case ScriptLineRowState::DropHighlight::Faint:
            painter.setBrush(withAlpha(accent, 0.035));
            painter.setPen(QPen(withAlpha(accent, 0.35), 0.8));
            painter.drawRoundedRect(box, 6, 6);
            break;
        case ScriptLineRowState::DropHighlight::None:
            break;
        }
        // The overlay is visible only while the highlight is not None, so the badge never shows
        // without a highlight.
        if (!state_.showsDropBadge)
            return;
        const QFont font = designFont(13, uiScale_, QFont::DemiBold);
        const double icon = 13 * uiScale_ + 4;
        // 14 px margin, icon, 6 px gap, title, 14 px margin; the badge is centred in the row, and
        // its shadow is the same pill moved 3 px down.
        const double badgeWidth = 14 + icon + 6 + textWidth(font, state_.dropTitle) + 14;
        const double badgeHeight = fontHeight(font) + 16;
        const QRectF badge(width() / 2.0 - badgeWidth / 2, height() / 2.0 - badgeHeight / 2, badgeWidth, badgeHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 41));
        painter.drawRoundedRect(badge.translated(0, 3), badgeHeight / 2, badgeHeight / 2);
        painter.setBrush(AppPalette::lineRowBackground().resolved(palette()));
        painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(accent, 0.28), 1));
        painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
        drawSymbol(painter, QRectF(badge.left() + 14, badge.top(), icon, badgeHeight), QStringLiteral("waveform"),
                   13 * uiScale_, accent);
        painter.setFont(font);
        painter.setPen(accent);
        painter.drawText(QRectF(badge.left() + 14 + icon + 6, badge.top(), badgeWidth, badgeHeight),
                         Qt::AlignVCenter | Qt::TextSingleLine, state_.dropTitle);
    };

    // 80 ms matches the step paintEvent uses for the spinner's turn. Each tick repaints only a 40
    // px wide slice at the left of the status band, which covers the spinner drawn 12 to 20 px in.
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this,
            [this] { update(geometry_.contentLeft, geometry_.status.top, 40, geometry_.status.height); });

    // Each direct child made above, the overlay included, is filtered by this view; chooseEditor
    // runs after this loop.
    for (QWidget *part : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        part->installEventFilter(this);
    chooseEditor(isTagAwareEditorActive());
}

// Measures a row without making it. A missing line is measured as placeholderLine with found
// false. The first compute with text height 0 gives the editor's text width (434 for width 480),
// the document text is measured at that width, and the second compute gives the height.
int ScriptLineView::heightFor(ProjectController &store, const QUuid &lineId, int width, double uiScale)
{
    const std::optional<ProjectLine> found = store.line(lineId);
    const ScriptLineRowState state =
        ScriptLineRowState::from(documentInputs(store, found ? *found : placeholderLine(), found.has_value(), false));
    const ScriptLineRowGeometry measure = ScriptLineRowGeometry::compute(state, width, 0, uiScale);
    const int text = editorTextHeight(store, found ? found->text() : QString(), isTagAwareEditorActive(), uiScale,
                                      measure.textWidth());
    return ScriptLineRowGeometry::compute(state, width, text, uiScale).height;
}

// Asks the live editor for its layout at this width first. With no store it falls back to the
// editor's current height, or the minimum with no editor. Otherwise it measures the stored text as
// heightFor does.
int ScriptLineView::textHeightAt(int width) const
{
    const int textWidth = ScriptLineRowGeometry::compute(state_, width, 0, uiScale_).textWidth();
    if (editor_) {
        if (const std::optional<int> laidOut = editor_->contentHeightAt(textWidth))
            return *laidOut;
    }
    if (!store_)
        return editor_ ? editor_->contentHeight() : ScriptTextContainer::minimumContentHeight;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    return editorTextHeight(*store_, found ? found->text() : QString(), tagAware_, uiScale_, textWidth);
}

int ScriptLineView::heightForWidth(int width) const
{
    return ScriptLineRowGeometry::compute(state_, width, textHeightAt(width), uiScale_).height;
}

QSize ScriptLineView::sizeHint() const
{
    // The height is only as current as the last resizeEvent, which fills geometry_.
    return QSize(480, geometry_.height);
}

// Needs geometry_ from compute and a non-null editor_, which is used with no check.
void ScriptLineView::layoutChildren()
{
    const ScriptLineRowGeometry &g = geometry_;
    const int left = g.contentLeft;
    const int right = left + g.contentWidth;
    const double scale = uiScale_;

    const QFont voiceFont = designFont(11, scale, QFont::DemiBold);
    voiceButton_->setGeometry(left, g.header.top,
                              textWidth(voiceFont, state_.voiceName) + 3 + int(std::ceil(7 * scale)) + 4,
                              g.header.height);
    // A 22 x 22 button at the right edge, centred in a header band of at least 22, so its offset
    // is never negative.
    modeButton_->setGeometry(right - 22, g.header.top + (g.header.height - 22) / 2, 22, 22);

    editor_->setGeometry(left + editorPaddingX, g.editor.top + editorPaddingY, g.textWidth(),
                         std::max(0, g.editor.height - 2 * editorPaddingY));

    const bool strip = g.directionStrip.shown;
    directionPlayButton_->setVisible(strip);
    directionWaveform_->setVisible(strip);
    removeDirectionButton_->setVisible(strip);
    if (strip) {
        // Below the caption and the 3 px gap, the offsets compute reserved and paintEvent draws
        // the caption at.
        const int rowTop = g.directionStrip.top + g.captionHeight + 3;
        const int removeSize = int(std::ceil(12 * scale)) + 4;
        const int durationWidth = int(std::ceil(36 * scale));
        directionPlayButton_->setGeometry(left, rowTop + 3, 18, 18);
        const int waveLeft = left + 18 + 6;
        // Leaves the remove button, 6 px, the duration text 36 * scale wide and 6 px more; with
        // right at 470 and scale 1 that is 470 - 16 - 6 - 36 - 6 = 406.
        const int waveRight = right - removeSize - 6 - durationWidth - 6;
        directionWaveform_->setGeometry(waveLeft, rowTop, std::max(0, waveRight - waveLeft), 24);
        removeDirectionButton_->setGeometry(right - removeSize, rowTop + (24 - removeSize) / 2, removeSize,
                                            removeSize);
    }
    recordButton_->setVisible(g.recordButton.shown);
    if (g.recordButton.shown) {
        const QFont font = designFont(11, scale);
        // Dot margin and dot (8 + 16 + 6), text, 2, then an 8 px right margin, capped at the
        // content width.
        int width = 8 + 16 + 6 + textWidth(font, state_.recordText) + 2 + 8;
        if (state_.recordTextKind == ScriptLineRowState::RecordText::Recording)
            width += textWidth(font, QStringLiteral("00:00")) + 6;
        recordButton_->setGeometry(left, g.recordButton.top, std::min(width, g.contentWidth), g.recordButton.height);
    }

    generateButton_->setVisible(g.generateRow.shown);
    takeChip_->setVisible(g.generateRow.shown && state_.showsTakeChip);
    // With no Generate row, markLeft stays at right, leaving no room, so the mark stays hidden.
    int markLeft = right;
    if (g.generateRow.shown) {
        const int top = g.generateRow.top + (g.generateRow.height - 24) / 2;
        const int width = int(std::ceil(10 * scale)) + 2 + 4 +
                          textWidth(designFont(11, scale, QFont::Medium), state_.generateTitle) + 24;
        generateButton_->setGeometry(left, top, width, 24);
        const int chip = 9 + textWidth(designFont(12, scale, QFont::Medium), state_.takeChipText) + 4 +
                         int(std::ceil(8 * scale)) + 2 + 9;
        takeChip_->setGeometry(left + width + 8, top, chip, 24);
        // The mark starts 12 px past whichever ends last, the button or the shown chip (chip right
        // + 12).
        markLeft = left + width + 12 + (state_.showsTakeChip ? chip + 8 : 0);
        const int mark = int(std::ceil(10 * scale)) + 2 + 4
                         + textWidth(designFont(11, scale, QFont::Medium), state_.failureMarkText) + 2;
        failureMark_->setGeometry(markLeft, top, std::min(mark, std::max(0, right - markLeft)), 24);
    }
    // Shown only when more than 24 px remain for it.
    failureMark_->setVisible(g.generateRow.shown && state_.showsFailureMark && right - markLeft > 24);

    // The GENERATED strip's parts show only when the status band holds the strip.
    const bool generated = state_.statusArea == ScriptLineRowState::StatusArea::GeneratedStrip && g.status.shown;
    generatedPlayButton_->setVisible(generated);
    generatedWaveform_->setVisible(generated);
    dragHandle_->setVisible(generated);
    if (generated) {
        const int rowTop = g.status.top + g.captionHeight + 3;
        // With no duration text, the waveform extends into the duration's place.
        const int durationWidth = state_.generatedDurationText ? int(std::ceil(36 * scale)) + 6 : 0;
        generatedPlayButton_->setGeometry(left, rowTop + 2, 24, 24);
        const int waveLeft = left + 24 + 6;
        // Leaves the 26 wide drag handle, 6 px and the duration room; paintEvent draws the
        // duration 6 px past the waveform.
        const int waveRight = right - 26 - 6 - durationWidth;
        generatedWaveform_->setGeometry(waveLeft, rowTop, std::max(0, waveRight - waveLeft), 28);
        dragHandle_->setGeometry(right - 26, rowTop, 26, 28);
    }
    if (QWidget *overlay = findChild<QWidget *>(QStringLiteral("dropOverlay"), Qt::FindDirectChildrenOnly)) {
        overlay->setGeometry(rect());
        overlay->setVisible(state_.dropHighlight != ScriptLineRowState::DropHighlight::None);
        overlay->raise();
    }
}

void ScriptLineView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // geometry_ must be recomputed at the new width before the parts move; paintEvent reads the
    // same geometry_.
    geometry_ = ScriptLineRowGeometry::compute(state_, width(), textHeightAt(width()), uiScale_);
    layoutChildren();
}

void ScriptLineView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Every colour is resolved from the palette at paint time, so a repaint picks up the change.
    if (event->type() == QEvent::PaletteChange)
        update();
}

// Paints under the parts: the card, the voice stripe, the editor's frame, the captions and the
// status area; the parts draw themselves on top.
void ScriptLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const ScriptLineRowGeometry &g = geometry_;
    const double scale = uiScale_;

    // Background and border.
    using Border = ScriptLineRowState::Border;
    QPen border(AppPalette::fieldBorder().resolved(colours), 0.5);
    switch (state_.border) {
    // Plain and Editing keep the 0.5 field border. Selected uses the focus colour at 1.1. The
    // ghost kinds draw a 1.0 dashed border in the field or focus colour.
    case Border::Plain:
    case Border::Editing:
        break;
    case Border::Selected:
        border = QPen(AppPalette::focusBorder().resolved(colours), 1.1);
        break;
    case Border::Ghost:
    case Border::SelectedGhost:
        border = QPen(state_.border == Border::Ghost ? AppPalette::fieldBorder().resolved(colours)
                                                     : AppPalette::focusBorder().resolved(colours),
                      1.0);
        border.setDashPattern({5.0, 4.0});
        break;
    }
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    // Insets the card by half the pen width, so a 1.1 pen moves it in 0.55 and the whole stroke
    // stays inside the widget.
    const double inset = border.widthF() / 2;
    const QRectF card = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(border);
    painter.setBrush(state_.usesSelectedBackground ? AppPalette::lineRowSelectedBackground().resolved(colours)
                                                   : AppPalette::lineRowBackground().resolved(colours));
    painter.drawRoundedRect(card, 6, 6);

    // Voice stripe.
    painter.setPen(Qt::NoPen);
    painter.setBrush(voiceColor_);
    // A 4 px stripe in the voice colour, inset by padding at the top and bottom, clamped to 0 on
    // very short rows.
    painter.drawRoundedRect(QRectF(padding, padding, stripeWidth, std::max(0, height() - 2 * padding)), 2, 2);

    // Editor field.
    const bool editing = store_ && store_->editingLineId() == lineId_ && store_->line(lineId_);
    const double fieldPen = editing ? 2 : 1;
    painter.setPen(QPen(editing ? AppPalette::focusBorder().resolved(colours)
                                : AppPalette::fieldBorder().resolved(colours),
                        fieldPen));
    painter.setBrush(AppPalette::inputBackground().resolved(colours));
    // The frame covers the whole editor band, while the editor widget sits editorPaddingX and
    // editorPaddingY inside it; the frame is inset by half its pen.
    painter.drawRoundedRect(QRectF(g.contentLeft, g.editor.top, g.contentWidth, g.editor.height)
                                .adjusted(fieldPen / 2, fieldPen / 2, -fieldPen / 2, -fieldPen / 2),
                            4, 4);

    const QFont caption = captionFont(scale);
    QFont mono = designFont(10, scale);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    const auto drawCaption = [&](int top, const QString &text) {
        painter.setFont(caption);
        painter.setPen(secondaryText(colours));
        painter.drawText(QRectF(g.contentLeft, top, g.contentWidth, g.captionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };
    const auto drawDuration = [&](const QRect &after, int rowTop, int rowHeight, const QString &text) {
        painter.setFont(mono);
        painter.setPen(secondaryText(colours));
        // Starts 6 px past the waveform's right edge and is 36 * scale wide and right-aligned, the
        // room layoutChildren left for it.
        painter.drawText(QRectF(after.right() + 1 + 6, rowTop, 36 * scale, rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };

    if (g.directionStrip.shown) {
        drawCaption(g.directionStrip.top, QStringLiteral("DIRECTION"));
        drawDuration(directionWaveform_->geometry(), g.directionStrip.top + g.captionHeight + 3, 24,
                     state_.directionDurationText);
    }

    switch (state_.statusArea) {
    case ScriptLineRowState::StatusArea::Generating: {
        const QRectF box(g.contentLeft, g.status.top, g.contentWidth, g.status.height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::accentWash().resolved(colours));
        painter.drawRoundedRect(box, 4, 4);
        // A half-size spinner in a 16 x 16 frame.
        const QRectF spin(box.left() + 8 + 4, box.center().y() - 4, 8, 8);
        // Twelve steps of 30 degrees, one every 80 ms. Qt angles are in sixteenths of a degree,
        // and the negative start angle turns the 270 degree arc clockwise. At 1000 ms, 1000 / 80 =
        // 12 and 12 % 12 = 0.
        const int turn = int((QDateTime::currentMSecsSinceEpoch() / 80) % 12);
        painter.setPen(QPen(secondaryText(colours), 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(spin, -turn * 30 * 16, 270 * 16);
        painter.setFont(designFont(11, scale));
        painter.setPen(secondaryText(colours));
        // The text starts 30 px in, past the 16 px frame and a 6 px gap.
        painter.drawText(box.adjusted(8 + 16 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         state_.generatingText);
        break;
    }
    case ScriptLineRowState::StatusArea::GeneratedStrip:
        drawCaption(g.status.top, QStringLiteral("GENERATED"));
        // The duration is drawn only when the state has one, matching the room layoutChildren
        // dropped.
        if (state_.generatedDurationText)
            drawDuration(generatedWaveform_->geometry(), g.status.top + g.captionHeight + 3, 28,
                         *state_.generatedDurationText);
        break;
    case ScriptLineRowState::StatusArea::VoiceHint: {
        const QColor hint = tertiaryText(colours);
        // A waveform symbol, then a fixed hint 4 px after it, in tertiary text.
        const double icon = 9 * scale + 2;
        drawSymbol(painter, QRectF(g.contentLeft, g.status.top, icon, g.status.height), QStringLiteral("waveform"),
                   9 * scale, hint);
        painter.setFont(designFont(10, scale));
        painter.setPen(hint);
        painter.drawText(QRectF(g.contentLeft + icon + 4, g.status.top, g.contentWidth, g.status.height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Select a voice in the inspector to generate"));
        break;
    }
    case ScriptLineRowState::StatusArea::Nothing:
        break;
    }
}

} // namespace quillora
