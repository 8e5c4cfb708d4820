/*
 * Paints the chooser's voice rows, the inline player strip, quality badges, symbols and field
 * boxes with QPainter, and gives the row heights and badge sizes that layouts and the view's
 * delegate use. Positions come from `chooserColumns` and `voiceRowButtons`, the same functions the
 * view uses to find buttons under the pointer, so painted places and clicked places agree. Fonts
 * come from `designFont` at scale 1. The painting functions that change painter state save and
 * restore it, except the local helpers and `paintSymbol`, which draw inside them.
 */
#include "voices/VoiceRowPainter.h"

#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"
#include "voices/ChooserPalette.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quillora::VoiceRowPainter {

namespace {

using Entry = VoiceCatalogEntry;
using ChooserPalette::withOpacity;

// The chooser draws at its own fixed size.
constexpr double chooserScale = 1.0;

// The outline blue of a selected box, the playing disc and the default
// button.
const QColor &selectedOutline()
{
    // Built once, on the first call.
    static const QColor colour = QColor::fromRgbF(0.0f, 0.4f, 0.8f);
    return colour;
}

// A rounded rectangle with a border of `width` drawn inside its edge.
void fillWithInnerBorder(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                         const QColor &border, double width)
{
    // Fills with no pen, then strokes a rectangle inset by half the pen width, so the whole stroke
    // lies inside `rect`. Example: width 0.5 gives an inset of 0.25 and turns radius 3 into 2.75;
    // the radius never drops below 0.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, width));
    const double inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                            std::max(0.0, radius - inset));
}

void fillCircleWithInnerBorder(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &border,
                               double width)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, width));
    const double inset = width / 2;
    painter.drawEllipse(rect.adjusted(inset, inset, -inset, -inset));
}

// One line of text in `rect`, cut at the end with an ellipsis when it does
// not fit. Texts from outside are drawn as they are, never as markup.
void drawLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    // The elision width is clamped at 0 for a rectangle with negative width. `TextSingleLine`
    // keeps line breaks in the text from adding lines.
    painter.drawText(rect, int(alignment | Qt::TextSingleLine),
                     metrics.elidedText(text, Qt::ElideRight, std::max(0.0, rect.width())));
}

// The small indeterminate progress indicator: twelve spokes whose
// brightness runs round with the phase.
void paintSpinner(QPainter &painter, QPointF centre, double diameter, const QColor &color, double phase)
{
    constexpr int spokes = 12;
    const double outer = diameter / 2;
    const double inner = outer * 0.48;
    // `lead` is the brightest spoke, 0 to 11; the modulo keeps a phase of 1.0 in range. Example:
    // phase 0.3 gives floor(3.6) = 3, so spoke 3 is fully opaque, spoke 2 (age 1) is at 1 -
    // 0.75/12 ≈ 0.94, and spoke 4 (age 11) is at 0.31.
    const int lead = int(std::floor(phase * spokes)) % spokes;
    painter.save();
    painter.translate(centre);
    for (int index = 0; index < spokes; ++index) {
        const int age = (lead - index + spokes) % spokes;
        // Pens are 11 % of the diameter wide, with round caps.
        QPen pen(withOpacity(color, 1.0 - 0.75 * double(age) / spokes), diameter * 0.11);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Spoke 0 points straight up, (0, -1); since y grows downwards, higher indexes run
        // clockwise. Each spoke runs from 48 % of the radius to the edge.
        const double angle = 2 * std::numbers::pi * double(index) / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * inner, direction * outer);
    }
    painter.restore();
}

void paintPreviewButton(QPainter &painter, const QRectF &frame, const VoiceRowState &row, bool hovering,
                        const QPalette &palette, double spinnerPhase)
{
    const QColor accent = ChooserPalette::accent(palette);
    // The hover tint is a 5 % black disc under the button.
    if (hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.05f));
        painter.drawEllipse(frame);
    }
    if (row.playing) {
        // The accent glow under the disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.38));
        // The glow is shifted half a point down and grown half a point on every side.
        painter.drawEllipse(frame.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    // A playing button is an accent disc with the blue outline; any other is the text background
    // with a separator outline.
    fillCircleWithInnerBorder(painter, frame, row.playing ? accent : ChooserPalette::textBackground(palette),
                              row.playing ? selectedOutline() : ChooserPalette::separator(palette), 0.5);
    const QPointF centre = frame.center();
    // `previewGlyph` picks the glyph from the row's state.
    switch (previewGlyph(row)) {
    case PreviewGlyph::Spinner:
        // The mini indicator (16 points) at 72 %.
        paintSpinner(painter, centre, 16 * 0.72, ChooserPalette::secondaryLabel(palette), spinnerPhase);
        break;
    case PreviewGlyph::Warning:
        paintSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), centre, 9,
                    QColor::fromRgbF(1.0f, 0.584f, 0.0f));
        break;
    case PreviewGlyph::Pause:
        paintSymbol(painter, QStringLiteral("pause.fill"), centre, 8, Qt::white);
        break;
    case PreviewGlyph::Play:
        // The play glyph is drawn half a point right of the disc's centre.
        paintSymbol(painter, QStringLiteral("play.fill"), centre + QPointF(0.5, 0), 8,
                    ChooserPalette::secondaryLabel(palette));
        break;
    }
}

} // namespace

QFont chooserFont(double points, QFont::Weight weight)
{
    return designFont(points, chooserScale, weight);
}

QFont monospacedFont(double points, QFont::Weight weight)
{
    QFont made = designFont(QStringLiteral("monospace"), points, chooserScale, true);
    made.setWeight(weight);
    return made;
}

double voiceRowHeight()
{
    // Name line, a 1-pixel gap and description line, at least 22, rounded up, plus 16 of padding.
    // Example: 16 + 1 + 13.5 = 30.5 rounds to 31, giving a 47-pixel row. `paintVoiceRow` centres
    // the same two-line block.
    const double texts = QFontMetricsF(chooserFont(13, QFont::DemiBold)).height() + 1 + QFontMetricsF(chooserFont(11)).height();
    return 16 + std::ceil(std::max(22.0, texts));
}

double inlinePlayerHeight()
{
    // The 13 is the 6 above and the 7 below the strip's content rectangle in `paintInlinePlayer`.
    return 13 + std::ceil(QFontMetricsF(chooserFont(10, QFont::DemiBold)).height());
}

void paintVoiceRow(QPainter &painter, const QRectF &rect, const VoiceRowState &row, const Hover &hover,
                   const QPalette &palette, double spinnerPhase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything below is drawn in row coordinates, from (0, 0).
    painter.translate(rect.topLeft());
    // A dimmed row is drawn at 42 % opacity throughout, buttons and badge included.
    if (row.dimmed)
        painter.setOpacity(0.42);
    const double width = rect.width();
    const double height = rect.height();
    const QColor accent = ChooserPalette::accent(palette);
    const QColor label = ChooserPalette::label(palette);
    const QColor secondary = ChooserPalette::secondaryLabel(palette);

    // Background, focus ring, separator.
    if (row.selected)
        painter.fillRect(QRectF(0, 0, width, height), withOpacity(accent, 0.10));
    else if (hover.row)
        painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgbF(0.557f, 0.557f, 0.576f, 0.05f));
    // The selected tint wins over the hover tint, and the focus ring is drawn over either, 2
    // pixels in from the edge.
    if (row.focused) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(accent, 0.9), 2));
        painter.drawRoundedRect(QRectF(2, 2, width - 4, height - 4), 4, 4);
    }
    // The separator is one device pixel thick but never under half a logical pixel. Example: ratio
    // 1 gives 1, ratio 2 gives 0.5, and ratio 3 gives 0.33, raised to 0.5.
    const double pixel = 1.0 / std::max(1.0, painter.device()->devicePixelRatioF());
    painter.fillRect(QRectF(0, height - std::max(0.5, pixel), width, std::max(0.5, pixel)),
                     ChooserPalette::separator(palette));

    const ChooserColumns columns = chooserColumns(width);
    const VoiceRowButtons buttons = voiceRowButtons(width, height);
    const double middle = height / 2;

    // 1. Selection box.
    const QRectF box(buttons.selectionBox.center().x() - 7, middle - 7, 14, 14);
    fillWithInnerBorder(painter, box, 3, row.selected ? accent : ChooserPalette::textBackground(palette),
                        row.selected ? selectedOutline() : withOpacity(secondary, 0.65), 0.5);
    if (row.selected)
        paintSymbol(painter, QStringLiteral("checkmark"), box.center(), 9, Qt::white);

    // 2. Favourite star.
    if (hover.star) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.05f));
        painter.drawEllipse(buttons.star);
    }
    // A favourite shows a filled gold star; any other voice an outline star at 65 % of the
    // secondary colour.
    paintSymbol(painter, row.voice.isFavorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                buttons.star.center(), 12,
                row.voice.isFavorite ? ChooserPalette::gold() : withOpacity(secondary, 0.65));

    // 3. Name over description.
    const ChooserColumn &voice = column(columns, ChooserColumnIndex::Voice);
    const QFont nameFont = chooserFont(13, QFont::DemiBold);
    const QFont descriptionFont = chooserFont(11);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double descriptionHeight = QFontMetricsF(descriptionFont).height();
    // Centres the name and description block. Example: a 47-pixel row and a 30.5-pixel block give
    // a top of 8.25.
    const double top = middle - (nameHeight + 1 + descriptionHeight) / 2;
    drawLine(painter, QRectF(voice.x, top, voice.width, nameHeight), row.voice.name, nameFont, label);
    drawLine(painter, QRectF(voice.x, top + nameHeight + 1, voice.width, descriptionHeight),
             row.voice.description, descriptionFont, secondary);

    // 4 to 6. Gender and age, language, use case.
    auto cell = [&](ChooserColumnIndex index) {
        // Each cell spans the row's full height, and `drawLine` centres its text vertically by
        // default.
        const ChooserColumn &each = column(columns, index);
        return QRectF(each.x, 0, each.width, height);
    };
    drawLine(painter, cell(ChooserColumnIndex::GenderAge), genderAgeText(row.voice), chooserFont(11.5),
             withOpacity(label, 0.78));
    drawLine(painter, cell(ChooserColumnIndex::Language), rawValue(row.voice.language),
             monospacedFont(10.5, QFont::DemiBold), withOpacity(label, 0.85));
    drawLine(painter, cell(ChooserColumnIndex::UseCase), rawValue(row.voice.useCase), chooserFont(11.5),
             withOpacity(label, 0.85));

    // 7. Quality badge.
    const QSizeF badge = qualityBadgeSize(row.voice.quality);
    // The badge sits at the Quality column's left edge, centred on the row's middle.
    paintQualityBadge(painter, QPointF(column(columns, ChooserColumnIndex::Quality).x, middle - badge.height() / 2),
                      row.voice.quality, false, palette);

    // 8. Preview button.
    paintPreviewButton(painter, buttons.preview, row, hover.play, palette, spinnerPhase);

    // Progress along the bottom edge.
    if (row.playing) {
        // The bar is 1.5 pixels high along the bottom, over the separator, and is drawn only when
        // its width is above 0.
        const double progress = progressBarWidth(width, row.previewProgress);
        if (progress > 0)
            painter.fillRect(QRectF(0, height - 1.5, progress, 1.5), accent);
    }
    painter.restore();
}

void paintInlinePlayer(QPainter &painter, const QRectF &rect, const InlinePlayerState &player,
                       const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ChooserPalette::accent(palette);
    // A stronger tint when the playing voice is selected, and a 1-pixel accent line along the top.
    painter.fillRect(rect, withOpacity(accent, player.selected ? 0.075 : 0.055));
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), withOpacity(accent, 0.18));

    const ChooserColumns columns = chooserColumns(rect.width());
    const ChooserColumn &voice = column(columns, ChooserColumnIndex::Voice);
    // The content starts at the Voice column, stops 16 pixels short of the right edge, and leaves
    // 6 pixels above and 7 below.
    const QRectF content(rect.left() + voice.x, rect.top() + 6, rect.right() - 16 - (rect.left() + voice.x),
                         rect.height() - 13);
    const QFont title = chooserFont(10, QFont::DemiBold);
    const QString preview = QCoreApplication::translate("ChooseVoiceSheet", "Preview");
    const double titleWidth = QFontMetricsF(title).horizontalAdvance(preview);
    // The title's rectangle is one pixel wider than its measured advance, and the detail starts 6
    // pixels after it, taking the rest of the width.
    drawLine(painter, QRectF(content.left(), content.top(), titleWidth + 1, content.height()), preview, title, accent);
    const double detailLeft = content.left() + titleWidth + 6;
    drawLine(painter, QRectF(detailLeft, content.top(), content.right() - detailLeft, content.height()),
             inlinePlayerDetail(player), chooserFont(10), ChooserPalette::secondaryLabel(palette));
    painter.restore();
}

namespace {

QFont badgeFont()
{
    QFont made = chooserFont(10.5, QFont::DemiBold);
    made.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return made;
}

} // namespace

QSizeF qualityBadgeSize(Entry::Quality quality)
{
    // 5 of left padding, an 11-point icon, a gap of 4, the text's width rounded up, and 5 of right
    // padding; always 18 high. The text rectangle in `paintQualityBadge` is the width less those
    // 25, which is exactly the rounded text width.
    return QSizeF(5 + 11 + 4 + std::ceil(QFontMetricsF(badgeFont()).horizontalAdvance(qualityText(quality))) + 5,
                  18);
}

void paintQualityBadge(QPainter &painter, QPointF topLeft, Entry::Quality quality, bool forLegend,
                       const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(topLeft, qualityBadgeSize(quality));
    const bool hq = quality == Entry::Quality::Hq;
    // The legend's badge uses a stronger fill and border than a row's badge.
    const QColor fill = hq ? withOpacity(ChooserPalette::gold(), forLegend ? 0.30 : 0.14)
                           : ChooserPalette::textBackground(palette);
    const QColor border = hq ? withOpacity(ChooserPalette::deepGold(), forLegend ? 0.70 : 0.35)
                             : ChooserPalette::separator(palette);
    fillWithInnerBorder(painter, rect, 4, fill, border, 0.5);
    paintSymbol(painter, hq ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("checkmark.circle"),
                QPointF(rect.left() + 5 + 5.5, rect.center().y()), 11,
                hq ? ChooserPalette::gold() : ChooserPalette::secondaryLabel(palette));
    drawLine(painter, QRectF(rect.left() + 5 + 11 + 4, rect.top(), rect.width() - 25, rect.height()),
             qualityText(quality), badgeFont(),
             hq ? ChooserPalette::deepGold() : withOpacity(ChooserPalette::label(palette), 0.78));
    painter.restore();
}

void paintSymbol(QPainter &painter, const QString &symbol, QPointF centre, double points, const QColor &color)
{
    // Without a device the pixmap is asked for at ratio 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = SymbolIcons::tinted(symbol, points, color, ratio);
    // A symbol that gives no pixmap draws nothing.
    if (pixmap.isNull())
        return;
    // Placed as a square `points` wide, centred on `centre`.
    painter.drawPixmap(QPointF(centre.x() - points / 2, centre.y() - points / 2), pixmap);
}

void paintFieldBox(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A faint shadow shifted half a point down, with the bordered box drawn over it.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.04f));
    painter.drawRoundedRect(rect.translated(0, 0.5), 5, 5);
    fillWithInnerBorder(painter, rect, 5, ChooserPalette::textBackground(palette),
                        ChooserPalette::separator(palette), 0.5);
    painter.restore();
}

} // namespace quillora::VoiceRowPainter
