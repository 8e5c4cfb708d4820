/*
 * Paints the voice chooser's small widgets by hand, at fixed point sizes. Each paint handler
 * fetches its colours from ChooserPalette against the widget's current palette at draw time. It
 * uses VoiceRowPainter for fonts, symbols, badges and field boxes. The search box, filter buttons
 * and column header hold a ChooseVoiceModel reference; the header reaches it through
 * ChooseVoiceSheetState. These widgets write user input into the model and repaint or resync on
 * its change signals. The column header computes title rectangles on demand from chooserColumns,
 * so painting and click hit-testing share one layout.
 */
#include "voices/ChooserControls.h"

#include "ui/AppPalette.h"
#include "voices/ChooserPalette.h"
#include "voices/VoiceRowPainter.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillora {

namespace {

using VoiceRowPainter::chooserFont;
using ChooserPalette::withOpacity;

// A hairline: one device pixel, never thinner than half a point.
double hairline(const QPaintDevice *device)
{
    // A null device falls back to ratio 1. Ratio 2 gives 1/2 = 0.5; ratio 3 gives 0.333, raised to
    // 0.5; ratio 1 gives 1.0. Ratios below 1 are clamped to 1 first, so the result is at most 1.
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    return std::max(0.5, 1.0 / std::max(1.0, ratio));
}

int textWidth(const QFont &font, const QString &text)
{
    // Rounded up so a width used for layout doesn't fall short of the text; an advance of 41.2
    // becomes 42.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Ties one header column to the model's sort key and to the title drawn for it; titleRect,
// painting and clicks all look columns up through this table.
struct SortColumn {
    ChooserColumnIndex column;
    ChooseVoiceModel::SortKey key;
    const char *title;
};

// The sortable columns, left to right. Titles are shown as written, in
// sentence case ("Use case"), not capitalised as the catalogue's values are.
constexpr SortColumn sortColumns[] = {
    {ChooserColumnIndex::Voice, ChooseVoiceModel::SortKey::Name, "Voice"},
    {ChooserColumnIndex::GenderAge, ChooseVoiceModel::SortKey::Demo, "Gender \u00B7 Age"},
    {ChooserColumnIndex::Language, ChooseVoiceModel::SortKey::Language, "Language"},
    {ChooserColumnIndex::UseCase, ChooseVoiceModel::SortKey::UseCase, "Use case"},
    {ChooserColumnIndex::Quality, ChooseVoiceModel::SortKey::Quality, "Quality"},
};

// Shared by titleRect and paintEvent, so the measured titles and the drawn titles use the same
// font.
QFont headerFont() { return chooserFont(10.5, QFont::Medium); }

} // namespace

// --- ChooserBar

ChooserBar::ChooserBar(Background background, int hairlines, QWidget *parent)
    : QWidget(parent), background_(std::move(background)), hairlines_(hairlines)
{
}

// Both hairlines lie inside rect(), the bottom one ending at height(), so they add nothing to the
// bar's height.
void ChooserBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), background_(colours));
    const double line = hairline(this);
    // hairlines_ is a bit mask: Top|Bottom (3) draws both lines, None (0) draws only the fill.
    if (hairlines_ & Top)
        painter.fillRect(QRectF(0, 0, width(), line), ChooserPalette::separator(colours));
    if (hairlines_ & Bottom)
        painter.fillRect(QRectF(0, height() - line, width(), line), ChooserPalette::separator(colours));
}

// --- ChooserText

ChooserText::ChooserText(const QString &text, const QFont &textFont, Colour colour, QWidget *parent)
    : QWidget(parent), text_(text), colour_(std::move(colour))
{
    setFont(textFont);
    setAccessibleName(text);
    // A fixed vertical policy keeps the line at the font's height, while the width may shrink down
    // to minimumSizeHint's zero.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChooserText::setText(const QString &text)
{
    // Same text: no relayout and no repaint.
    if (text_ == text)
        return;
    text_ = text;
    setAccessibleName(text);
    // The width hint depends on the text, so the layout is asked to query sizeHint again.
    updateGeometry();
    update();
}

QSize ChooserText::sizeHint() const
{
    // Width is the rounded-up advance plus 1; height is the font's line height rounded up.
    return QSize(textWidth(font(), text_) + 1, int(std::ceil(QFontMetricsF(font()).height())));
}

QSize ChooserText::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the text; paintEvent then elides it at the right.
    return QSize(0, sizeHint().height());
}

void ChooserText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(colour_(palette()));
    // Elided to the current width, so a narrow widget shows the start of the text followed by an
    // ellipsis.
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width()));
}

// --- SymbolButton

SymbolButton::SymbolButton(QString symbol, double points, double opacity, QWidget *parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), points_(points), opacity_(opacity)
{
    // NoFocus keeps the button out of the tab chain; mouse clicks still work.
    setFocusPolicy(Qt::NoFocus);
    // Set explicitly so the button doesn't take on its parent's cursor.
    setCursor(Qt::ArrowCursor);
}

QSize SymbolButton::sizeHint() const
{
    // A 13-point symbol gives ceil(13) + 4 = 17, a 17 by 17 square; an 11-point one gives 15.
    const int side = int(std::ceil(points_)) + 4;
    return QSize(side, side);
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At rest, the colour is the secondary label thinned by opacity_; while pressed, the colour
    // switches to the full label colour.
    QColor colour = withOpacity(ChooserPalette::secondaryLabel(palette()), opacity_);
    if (isDown())
        colour = ChooserPalette::label(palette());
    // Centred in whatever size the layout gives the button.
    VoiceRowPainter::paintSymbol(painter, symbol_, QRectF(rect()).center(), points_, colour);
}

// --- ChooserSearchBox

ChooserSearchBox::ChooserSearchBox(ChooseVoiceModel &vm, QWidget *parent)
    : QWidget(parent), vm_(vm), field_(new QLineEdit(this)), clear_(new SymbolButton("xmark.circle.fill", 13, 0.6, this))
{
    // At 22 high with zero vertical margins, the 15-high icon and the 17-high clear button both
    // fit.
    setFixedHeight(22);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);
    auto *icon = new SymbolButton("magnifyingglass", 11, 1.0, this);
    // The magnifying glass is decoration only; mouse events pass through it to the box.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setAccessibleName(tr("Search"));
    layout->addWidget(icon);
    field_->setFrame(false);
    field_->setFont(chooserFont(12));
    field_->setPlaceholderText(tr("Search voices, descriptions, languages\u2026"));
    field_->setObjectName(QStringLiteral("chooseVoiceSearchField"));
    field_->setAccessibleName(tr("Search voices"));
    // A transparent base lets the rounded box painted in paintEvent show through the frameless
    // field.
    QPalette transparent = field_->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(transparent);
    // Stretch 1: the field takes all the width the icon and the clear button leave.
    layout->addWidget(field_, 1);
    clear_->setObjectName(QStringLiteral("chooseVoiceSearchClearButton"));
    clear_->setAccessibleName(tr("Clear search"));
    layout->addWidget(clear_);

    // textEdited fires only for user edits, not for setText, so the setText in follow() doesn't
    // write back into the model.
    connect(field_, &QLineEdit::textEdited, &vm_, [this](const QString &text) { vm_.setSearch(text); });
    // Clearing goes through the model; searchChanged then empties the field and hides the button
    // via follow().
    connect(clear_, &QAbstractButton::clicked, &vm_, [this] { vm_.setSearch(QString()); });
    connect(&vm_, &ChooseVoiceModel::searchChanged, this, &ChooserSearchBox::follow);
    // Syncs once at construction, so a search already held by the model shows in the field.
    follow();
}

void ChooserSearchBox::follow()
{
    // Compared first, so setText, which moves the cursor, runs only when the model's text differs,
    // for example after the clear button.
    if (field_->text() != vm_.search())
        field_->setText(vm_.search());
    // A text of spaces counts as text.
    clear_->setVisible(!vm_.search().isEmpty());
}

void ChooserSearchBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChooserPalette::textBackground(palette()));
    // Fill first, then a half-point outline inset by a quarter so the stroke lies inside the fill;
    // the radius 4.75 is the fill's 5 minus that inset.
    painter.drawRoundedRect(box, 5, 5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ChooserPalette::separator(palette()), 0.5));
    painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 4.75, 4.75);
}

// --- ScopeSegment

ScopeSegment::ScopeSegment(Position position, QWidget *parent) : QAbstractButton(parent), position_(position)
{
    // Checkable, so a click toggles isChecked(), which paintEvent shows as the pill.
    setCheckable(true);
    // TabFocus: reachable by keyboard, while a mouse click doesn't take focus.
    setFocusPolicy(Qt::TabFocus);
    setFont(chooserFont(12, QFont::Medium));
}

QSize ScopeSegment::sizeHint() const
{
    // Text width plus 24, split evenly by the centred text; height fixed at 22.
    return QSize(textWidth(font(), text()) + 24, 22);
}

void ScopeSegment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const QRectF whole = QRectF(rect());
    // The track: rounded at the control's outer ends only.
    QPainterPath track;
    const double radius = 5;
    // Inner ends are stretched by the radius past the widget, and the clip below cuts those
    // rounded parts off, leaving square joins. A Middle segment 60 wide gets a path from -5 to 65,
    // clipped to 0..60.
    const QRectF extended = whole.adjusted(position_ == Position::First ? 0 : -radius, 0,
                                           position_ == Position::Last ? 0 : radius, 0);
    track.addRoundedRect(extended, radius, radius);
    // save/restore limits the clip, pen and brush to the track.
    painter.save();
    painter.setClipRect(whole);
    painter.fillPath(track, ChooserPalette::columnHeaderBackground(colours));
    painter.setPen(QPen(ChooserPalette::separator(colours), 0.5));
    painter.drawPath(track);
    painter.restore();
    // Every segment but the first draws a divider on its left edge, inset 5 from top and bottom,
    // so adjacent segments read as one control.
    if (position_ != Position::First)
        painter.fillRect(QRectF(0, 5, 0.5, whole.height() - 10), ChooserPalette::separator(colours));
    if (isChecked()) {
        // The selection pill sits 2 in from each edge, over a faint copy of itself shifted down
        // half a point.
        const QRectF pill = whole.adjusted(2, 2, -2, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.06f));
        painter.drawRoundedRect(pill.translated(0, 0.5), 4, 4);
        painter.setBrush(ChooserPalette::textBackground(colours));
        painter.setPen(QPen(ChooserPalette::separator(colours), 0.5));
        painter.drawRoundedRect(pill, 4, 4);
    }
    painter.setFont(font());
    painter.setPen(isChecked() ? ChooserPalette::label(colours) : ChooserPalette::secondaryLabel(colours));
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(ChooserPalette::accent(colours), 0.6), 1.5));
        painter.drawRoundedRect(whole.adjusted(1, 1, -1, -1), 4, 4);
    }
}

// --- FilterMenuButton

FilterMenuButton::FilterMenuButton(ChooseVoiceModel &vm, FilterMenu menu, int width, QWidget *parent)
    : QToolButton(parent), vm_(vm), filterMenu_(menu)
{
    // The caller sets the width; the height is fixed at 22, like the search box.
    setFixedSize(width, 22);
    // InstantPopup: a click anywhere opens the menu at once, with no separate arrow area.
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::TabFocus);
    auto *items = new QMenu(this);
    // "Any" passes nullopt; every other action passes its index into filterMenuItems(menu), so the
    // actions follow that list's order.
    items->addAction(tr("Any"), this, [this] { chooseFilterMenuItem(vm_, filterMenu_, std::nullopt); });
    items->addSeparator();
    const QStringList texts = filterMenuItems(menu);
    for (int index = 0; index < texts.size(); ++index)
        items->addAction(texts.at(index), this, [this, index] { chooseFilterMenuItem(vm_, filterMenu_, index); });
    setMenu(items);
    // Repaints on any model change, because paintEvent reads the shown value from the model.
    connect(&vm_, &ChooseVoiceModel::changed, this, qOverload<>(&QWidget::update));
}

void FilterMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -0.5);
    VoiceRowPainter::paintFieldBox(painter, box, colours);

    const QFont titleFont = chooserFont(11);
    const QFont valueFont = chooserFont(12, QFont::Medium);
    const QString title = filterMenuTitle(filterMenu_);
    const int titleWidth = textWidth(titleFont, title);
    constexpr double chevron = 8;
    // x runs left to right: an 8 margin, the title, a 6 gap, then the value.
    double x = 8;
    painter.setFont(titleFont);
    painter.setPen(ChooserPalette::secondaryLabel(colours));
    painter.drawText(QRectF(x, 0, titleWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    x += titleWidth + 6;
    // The value gives way (cut at its end); the title never does.
    const double valueRoom = std::max(0.0, box.width() - 8 - chevron - 6 - x);
    painter.setFont(valueFont);
    painter.setPen(ChooserPalette::label(colours));
    painter.drawText(QRectF(x, 0, valueRoom, box.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(valueFont).elidedText(filterMenuValue(vm_, filterMenu_), Qt::ElideRight, valueRoom));
    // The chevron's centre lies 8 plus half its size in from the right edge, so the chevron ends 8
    // from the edge.
    VoiceRowPainter::paintSymbol(painter, QStringLiteral("chevron.up.chevron.down"),
                                 QPointF(box.right() - 8 - chevron / 2, box.center().y()), chevron,
                                 ChooserPalette::secondaryLabel(colours));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(ChooserPalette::accent(colours), 0.6), 1.5));
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4.5, 4.5);
    }
}

// --- ClearActionLink

ClearActionLink::ClearActionLink(const QString &title, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent)
{
    // TabFocus puts the link in the keyboard tab chain, while mouse clicks don't give it focus.
    setText(title);
    setToolTip(toolTip);
    setFont(chooserFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize ClearActionLink::sizeHint() const
{
    // Text width plus 2; height of one line.
    return QSize(textWidth(font(), text()) + 2, int(std::ceil(QFontMetricsF(font()).height())));
}

void ClearActionLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    // AppPalette colours, not the widget's palette, so the link's colours don't follow palette
    // changes on this widget.
    painter.setPen(hovering_ ? AppPalette::accentPressed() : AppPalette::accent());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(AppPalette::accent(), 0.6), 1));
        // The focus ring is inset half a pixel so its 1-wide stroke stays inside the rect.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void ClearActionLink::enterEvent(QEnterEvent *event)
{
    // hovering_ changes only the colour; the base class handler still runs.
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ClearActionLink::leaveEvent(QEvent *event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- ColumnHeader

ColumnHeader::ColumnHeader(ChooseVoiceSheetState &sheet, QWidget *parent) : QWidget(parent), sheet_(sheet)
{
    setFixedHeight(22);
    // Repaints when the sort key or direction changes, because titleRect widens the active title
    // for its arrow and the arrow may flip.
    connect(&sheet_.vm(), &ChooseVoiceModel::sortKeyChanged, this, qOverload<>(&QWidget::update));
    connect(&sheet_.vm(), &ChooseVoiceModel::sortAscendingChanged, this, qOverload<>(&QWidget::update));
}

void ColumnHeader::setGridWidth(int width)
{
    // Unchanged width: no repaint.
    if (gridWidth_ == width)
        return;
    gridWidth_ = width;
    update();
}

QSize ColumnHeader::sizeHint() const
{
    return QSize(gridWidth_, 22);
}

QRect ColumnHeader::titleRect(ChooseVoiceModel::SortKey key) const
{
    // A grid width of 0 means setGridWidth hasn't supplied one yet, so the header's own width is
    // used.
    const ChooserColumns columns = chooserColumns(gridWidth_ > 0 ? gridWidth_ : width());
    const QFont titleFont = headerFont();
    for (const SortColumn &sortable : sortColumns) {
        if (sortable.key != key)
            continue;
        const ChooserColumn &cell = column(columns, sortable.column);
        // The active column's rect grows by a 3 gap plus the 8-point arrow, so clicks on the arrow
        // count too. A 40-wide title becomes 51, then is capped at the cell width.
        int textual = textWidth(titleFont, QString::fromUtf8(sortable.title));
        if (sheet_.vm().sortKey() == key)
            textual += 3 + 8;
        const int lineHeight = int(std::ceil(QFontMetricsF(titleFont).height()));
        // A one-line box, vertically centred, starting at the cell's left edge.
        return QRect(int(cell.x), (height() - lineHeight) / 2, std::min(textual, int(cell.width)), lineHeight);
    }
    // A key not in sortColumns gets an empty rect, which contains no point.
    return {};
}

void ColumnHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    painter.fillRect(rect(), ChooserPalette::columnHeaderBackground(colours));
    const double line = hairline(this);
    painter.fillRect(QRectF(0, 0, width(), line), ChooserPalette::separator(colours));
    painter.fillRect(QRectF(0, height() - line, width(), line), ChooserPalette::separator(colours));

    const QFont titleFont = headerFont();
    painter.setFont(titleFont);
    const ChooseVoiceModel &vm = sheet_.vm();
    for (const SortColumn &sortable : sortColumns) {
        const bool active = vm.sortKey() == sortable.key;
        const QRect title = titleRect(sortable.key);
        const QString text = QString::fromUtf8(sortable.title);
        painter.setPen(active ? ChooserPalette::label(colours) : ChooserPalette::secondaryLabel(colours));
        painter.drawText(QRectF(title), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        if (!active)
            continue;
        // The arrow's centre is the title's left, plus the text width, plus the 3 gap, plus half
        // the 8-point arrow; it sits half a point below the line centre.
        const QPointF centre(title.left() + textWidth(titleFont, text) + 3 + 4, title.center().y() + 0.5);
        painter.save();
        painter.translate(centre);
        // A descending sort rotates the up chevron 180 degrees about its own centre, which is why
        // the painter is translated there first.
        if (!vm.sortAscending())
            painter.rotate(180);
        VoiceRowPainter::paintSymbol(painter, QStringLiteral("chevron.up"), QPointF(0, 0), 8,
                                     ChooserPalette::accent(colours));
        painter.restore();
    }
}

void ColumnHeader::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from passing to the parent, so the matching release is
    // delivered here, where the sort acts.
    event->accept();
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // Right and middle button releases do nothing.
    if (event->button() != Qt::LeftButton)
        return;
    for (const SortColumn &sortable : sortColumns) {
        // Only a hit on a title's text, plus the arrow for the active column, sorts; the rest of
        // the cell is inert.
        if (titleRect(sortable.key).contains(event->position().toPoint())) {
            sheet_.sortBy(sortable.key);
            return;
        }
    }
}

// --- LegendItem

LegendItem::LegendItem(VoiceCatalogEntry::Quality quality, bool forLegend, const QString &text, QWidget *parent)
    : QWidget(parent), quality_(quality), forLegend_(forLegend), text_(text)
{
    // Reads the quality's text, a colon, then the explanation.
    setAccessibleName(qualityText(quality) + QStringLiteral(": ") + text);
}

QSize LegendItem::sizeHint() const
{
    const QSizeF badge = VoiceRowPainter::qualityBadgeSize(quality_);
    // Badge width rounded up, plus a 4 gap, plus text width plus 1; height is the badge's height,
    // truncated.
    return QSize(int(std::ceil(badge.width())) + 4 + textWidth(chooserFont(10.5), text_) + 1, int(badge.height()));
}

void LegendItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF badge = VoiceRowPainter::qualityBadgeSize(quality_);
    // The badge is centred vertically; the text starts 4 after the badge's rounded-up width,
    // matching sizeHint.
    const double top = (height() - badge.height()) / 2;
    VoiceRowPainter::paintQualityBadge(painter, QPointF(0, top), quality_, forLegend_, palette());
    painter.setFont(chooserFont(10.5));
    painter.setPen(withOpacity(ChooserPalette::label(palette()), 0.7));
    const double left = std::ceil(badge.width()) + 4;
    painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// --- FooterButton

FooterButton::FooterButton(Kind kind, QWidget *parent) : QPushButton(parent), kind_(kind)
{
    // No focus and no auto-default, so neither button becomes a dialog's default through focus.
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setFont(chooserFont(12, kind == Kind::Default ? QFont::DemiBold : QFont::Medium));
}

QSize FooterButton::sizeHint() const
{
    // Default buttons get 16 padding per side, plain ones 14; height fixed at 24.
    const int padding = kind_ == Kind::Default ? 16 : 14;
    return QSize(textWidth(font(), text()) + 2 * padding, 24);
}

void FooterButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    // Half a pixel off each side and 1 off the bottom, leaving room for the shadow under the
    // default button.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0, -0.5, -1);
    if (kind_ == Kind::Plain) {
        VoiceRowPainter::paintFieldBox(painter, box, colours);
        painter.setPen(ChooserPalette::label(colours));
    } else {
        // Only the default kind is dimmed here when disabled.
        if (!isEnabled())
            painter.setOpacity(0.5);
        painter.setPen(Qt::NoPen);
        // A translucent copy, half a point lower and half a point larger, is drawn beneath the
        // accent fill.
        painter.setBrush(QColor::fromRgbF(10 / 255.0f, 132 / 255.0f, 1.0f, 0.4f));
        painter.drawRoundedRect(box.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), 5.5, 5.5);
        painter.setBrush(ChooserPalette::accent(colours));
        painter.drawRoundedRect(box, 5, 5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(0.0f, 0.4f, 0.8f), 0.5));
        painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 4.75, 4.75);
        painter.setPen(Qt::white);
    }
    // Multiplies the current opacity and affects only the text drawn after it; a pressed, disabled
    // default button's text lands at 0.5 × 0.8 = 0.4.
    if (isDown())
        painter.setOpacity(painter.opacity() * 0.8);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace quillora
