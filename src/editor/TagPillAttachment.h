#pragma once

#include "model/TagCategory.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QTextObjectInterface>

#include <optional>

namespace quillora {

// How the tag-aware editor shows a tag whose category is known: one object
// character in its document, drawn as a rounded label in the category's
// colour that reads "[tag]" in white monospaced type. Everything a pill needs
// travels in the character's format, made once when the pill is made; a
// pill never changes afterwards (a new scale, font or category shows from the
// editor's next render on).
class TagPillAttachment {
public:
    // The object type of a pill character in a QTextDocument.
    static constexpr int objectType = QTextFormat::UserObject + 1;

    // The layout of a pill: its size, where its text goes, and how far its
    // bottom lies below the text's baseline (negative: below).
    struct Metrics {
        double width = 0;
        double height = 0;
        QRectF textRect;
        double baselineOffset = 0;
        // Where the text's baseline lies below the top of its rectangle.
        double textAscent = 0;
    };

    // A pill for a tag's text (brackets and surrounding spaces allowed; it is
    // trimmed to its inner text) in a category. `sourceText` is the tag as
    // written in the line ("[ Whispers ]"), which the pill gives back when
    // the line's text is rebuilt; without it the pill stands for "[tagText]".
    // `scale` is the UI scale; when it is not a positive number the editor
    // font's size / 14 (at least 0.1) stands in. The palette gives the accent
    // colour a stress pill is drawn in.
    TagPillAttachment(const QString &tagText, TagCategory category, const QFont &editorFont, double uiScale,
                      const QPalette &palette, const std::optional<QString> &sourceText = std::nullopt);

    // The pill a character format carries, if it is one.
    static std::optional<TagPillAttachment> fromFormat(const QTextFormat &format);

    // The inner text ("whispers"), the text it stands for in the line
    // ("[whispers]" or the tag exactly as written), its category.
    const QString &tagText() const { return tagText_; }
    const QString &representedText() const { return representedText_; }
    TagCategory category() const { return category_; }
    // The text drawn on the pill: "[" + tagText + "]".
    QString label() const { return u'[' + tagText_ + u']'; }
    const Metrics &metrics() const { return metrics_; }
    const QFont &pillFont() const { return pillFont_; }
    const QColor &fill() const { return fill_; }

    // The format of the pill's character.
    QTextCharFormat charFormat() const;

    // The scale a pill is drawn at for a UI scale and the editor's font.
    static double effectiveScale(double uiScale, const QFont &editorFont);
    // "iA Writer Mono S" at 14 × scale design points, or the system's
    // fixed-pitch font at that size when it is not installed.
    static QFont pillFontFor(double scale);
    // The layout of a represented text in a pill font at a scale: padding
    // 5 × scale across and 0.5 × scale up and down.
    static Metrics measure(const QString &label, const QFont &pillFont, double scale);

    // Draws the pill with its top-left corner at `topLeft`.
    void paint(QPainter &painter, const QPointF &topLeft) const;

private:
    TagPillAttachment() = default;

    QString tagText_;
    QString representedText_;
    TagCategory category_ = TagCategory::Vocal;
    QFont pillFont_;
    QColor fill_;
    Metrics metrics_;
};

// Lays out and draws the pill characters of a document; one per document,
// registered with its layout (registerWith()).
class TagPillObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit TagPillObjectHandler(QObject *parent = nullptr) : QObject(parent) {}

    // Makes the handler (a child of the document) draw the document's pills.
    static void registerWith(QTextDocument *document);

    // The part of the pill above the baseline: the text layout puts an
    // object's whole height there, and the pill reaches below the baseline by
    // itself when it is drawn.
    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;
};

} // namespace quillora
