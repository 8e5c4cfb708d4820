/*
 * Describes a tag pill, namely the tag text without brackets, the text it stands for, its
 * category, font, fill and measured box, and draws it. charFormat stores all of these as custom
 * properties of an object-type QTextCharFormat, and fromFormat reads them back, so a pill lives in
 * a QTextDocument as a single object character and is rebuilt from its format whenever it is
 * needed. TagPillObjectHandler, once registered on a document's layout, sizes that character from
 * the stored width, height and baseline offset, and paints it by rebuilding the pill from the
 * format.
 */
#include "editor/TagPillAttachment.h"

#include "tags/TagText.h"
#include "ui/AppPalette.h"
#include "ui/WidgetSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

namespace quillora {

namespace {

// Keys start above QTextFormat::UserProperty, clear of Qt's own properties; charFormat writes each
// one, and fromFormat or the handler reads it back.
enum Property {
    TagTextProperty = QTextFormat::UserProperty + 1,
    RepresentedTextProperty,
    CategoryProperty,
    PillFontProperty,
    FillProperty,
    WidthProperty,
    HeightProperty,
    TextRectProperty,
    BaselineOffsetProperty,
    TextAscentProperty,
};

constexpr double cornerRadius = 6;
constexpr double fillInset = 1;

} // namespace

TagPillAttachment::TagPillAttachment(const QString &tagText, TagCategory category, const QFont &editorFont,
                                     double uiScale, const QPalette &palette, const std::optional<QString> &sourceText)
    : tagText_(tagTextWithoutBrackets(tagText)), category_(category)
{
    // Without a source text the pill stands for its own label.
    representedText_ = sourceText ? *sourceText : label();
    const double scale = effectiveScale(uiScale, editorFont);
    pillFont_ = pillFontFor(scale);
    fill_ = AppPalette::tagFill(category, palette);
    metrics_ = measure(label(), pillFont_, scale);
}

double TagPillAttachment::effectiveScale(double uiScale, const QFont &editorFont)
{
    // A positive, finite UI scale wins. Otherwise the scale is the editor font's size in design
    // points divided by 14, at least 0.1: a 21-point design size gives 1.5. A non-finite ratio
    // falls back to 1.
    if (std::isfinite(uiScale) && uiScale > 0)
        return uiScale;
    const double designPoints = editorFont.pointSizeF() / pointSizeForDesignPoints(1.0);
    return std::isfinite(designPoints) ? std::max(0.1, designPoints / 14.0) : 1.0;
}

QFont TagPillAttachment::pillFontFor(double scale)
{
    // Every render makes its pills afresh: look the family up once per
    // scale, not once per pill (GUI thread only).
    static QHash<double, QFont> fonts;
    const auto found = fonts.constFind(scale);
    if (found != fonts.cend())
        return *found;
    const QFont font = designFont(QStringLiteral("iA Writer Mono S"), 14, scale, true);
    fonts.insert(scale, font);
    return font;
}

TagPillAttachment::Metrics TagPillAttachment::measure(const QString &label, const QFont &pillFont, double scale)
{
    const QFontMetricsF metrics(pillFont);
    const double horizontal = 5 * scale;
    const double vertical = 0.5 * scale;
    const double textWidth = metrics.horizontalAdvance(label);
    const double textHeight = metrics.height();
    const double lineHeight = metrics.ascent() + metrics.descent();
    Metrics out;
    // Height is the larger of line height and font height plus 0.5 scaled points above and below,
    // rounded up. Width is the label's advance plus 5 scaled points each side, rounded up: a label
    // 40.3 wide at scale 1 gives 51.
    out.height = std::ceil(2 * vertical + std::max(lineHeight, textHeight));
    out.width = std::ceil(2 * horizontal + textWidth);
    // The text rect spans the width inside the side padding and is centred vertically in the pill.
    out.textRect = QRectF(horizontal, (out.height - textHeight) / 2, std::max(0.0, out.width - 2 * horizontal),
                          textHeight);
    // Negative: the descent plus the bottom padding, the part of the pill that lies below the text
    // baseline.
    out.baselineOffset = -metrics.descent() - vertical;
    out.textAscent = metrics.ascent();
    return out;
}

QTextCharFormat TagPillAttachment::charFormat() const
{
    QTextCharFormat format;
    format.setObjectType(objectType);
    format.setProperty(TagTextProperty, tagText_);
    format.setProperty(RepresentedTextProperty, representedText_);
    format.setProperty(CategoryProperty, int(category_));
    format.setProperty(PillFontProperty, pillFont_);
    format.setProperty(FillProperty, fill_);
    format.setProperty(WidthProperty, metrics_.width);
    format.setProperty(HeightProperty, metrics_.height);
    format.setProperty(TextRectProperty, metrics_.textRect);
    format.setProperty(BaselineOffsetProperty, metrics_.baselineOffset);
    format.setProperty(TextAscentProperty, metrics_.textAscent);
    format.setToolTip(representedText_);
    return format;
}

std::optional<TagPillAttachment> TagPillAttachment::fromFormat(const QTextFormat &format)
{
    if (format.objectType() != objectType)
        return std::nullopt;
    // Filled field by field from the stored properties; nothing is measured again here.
    TagPillAttachment pill;
    pill.tagText_ = format.stringProperty(TagTextProperty);
    pill.representedText_ = format.stringProperty(RepresentedTextProperty);
    const int category = format.intProperty(CategoryProperty);
    // A stored number outside the category list becomes Vocal instead of indexing past its end.
    pill.category_ = category >= 0 && category < int(allTagCategories.size()) ? allTagCategories[category]
                                                                               : TagCategory::Vocal;
    pill.pillFont_ = qvariant_cast<QFont>(format.property(PillFontProperty));
    pill.fill_ = format.colorProperty(FillProperty);
    pill.metrics_.width = format.doubleProperty(WidthProperty);
    pill.metrics_.height = format.doubleProperty(HeightProperty);
    pill.metrics_.textRect = qvariant_cast<QRectF>(format.property(TextRectProperty));
    pill.metrics_.baselineOffset = format.doubleProperty(BaselineOffsetProperty);
    pill.metrics_.textAscent = format.doubleProperty(TextAscentProperty);
    return pill;
}

void TagPillAttachment::paint(QPainter &painter, const QPointF &topLeft) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(topLeft, QSizeF(metrics_.width, metrics_.height));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    // The fill is inset 1 point at top and bottom inside the box, with 6-point corners.
    painter.drawRoundedRect(bounds.adjusted(0, fillInset, 0, -fillInset), cornerRadius, cornerRadius);
    painter.setFont(pillFont_);
    painter.setPen(Qt::white);
    const QRectF text = metrics_.textRect.translated(topLeft);
    // The baseline is the text rect's top plus the stored ascent; the label is drawn in white over
    // the category fill.
    painter.drawText(QPointF(text.left(), text.top() + metrics_.textAscent), label());
    painter.restore();
}

void TagPillObjectHandler::registerWith(QTextDocument *document)
{
    // Must be called for a document before its pill characters can be sized or drawn by this
    // handler.
    document->documentLayout()->registerHandler(TagPillAttachment::objectType, new TagPillObjectHandler(document));
}

QSizeF TagPillObjectHandler::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const double height = format.doubleProperty(HeightProperty);
    const double baselineOffset = format.doubleProperty(BaselineOffsetProperty);
    // The reported height is the full height plus the negative baseline offset, clamped at 0; for
    // example, height 20 with offset -4.5 gives 15.5.
    return QSizeF(format.doubleProperty(WidthProperty), std::max(0.0, height + baselineOffset));
}

void TagPillObjectHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                      const QTextFormat &format)
{
    // Formats of any other object type give nullopt and draw nothing.
    if (const std::optional<TagPillAttachment> pill = TagPillAttachment::fromFormat(format))
        pill->paint(*painter, rect.topLeft());
}

} // namespace quillora
