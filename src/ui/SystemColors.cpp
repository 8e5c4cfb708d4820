/*
 * Builds PaletteColor functions that resolve a colour against whatever palette they are given.
 * Most role colours are the palette's window text with an alpha chosen per appearance. Two helpers
 * tie colours to palette changes: ForegroundKeeper lives as a child and event filter of its widget
 * and recomputes one role on palette and parent changes, and StyleSheetPaletteFollower filters the
 * application and reapplies every widget's style sheet when the application palette changes.
 */
#include "ui/SystemColors.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace quillora {

PaletteColor fixedColor(const QColor &color)
{
    return [color](const QPalette &) { return color; };
}

PaletteColor adaptiveColor(const AdaptiveColor &color)
{
    return [color](const QPalette &palette) { return color.resolved(palette); };
}

PaletteColor paletteRole(QPalette::ColorRole role)
{
    // Always the Active group, whatever state the widget is in.
    return [role](const QPalette &palette) { return palette.color(QPalette::Active, role); };
}

PaletteColor withOpacity(PaletteColor color, double opacity)
{
    return [color = std::move(color), opacity](const QPalette &palette) {
        QColor made = color(palette);
        // Scales the alpha the colour already has: alpha 0.5 with opacity 0.5 comes out at 0.25.
        made.setAlphaF(float(made.alphaF() * opacity));
        return made;
    };
}

namespace SystemColors {

namespace {

QColor text(const QPalette &palette, double lightOpacity, double darkOpacity)
{
    QColor made = palette.color(QPalette::Active, QPalette::WindowText);
    // The alpha replaces the text colour's own alpha rather than scaling it.
    made.setAlphaF(float(isDarkAppearance(palette) ? darkOpacity : lightOpacity));
    return made;
}

} // namespace

// The opacities of the label levels and fills, one set for the light
// window colour and one for the dark: each level a clear step fainter than
// the one above it, the fills a faint wash over what lies beneath.
QColor label(const QPalette &palette)
{
    return text(palette, 0.85, 0.85);
}

QColor secondaryLabel(const QPalette &palette)
{
    return text(palette, 0.5, 0.55);
}

QColor tertiaryLabel(const QPalette &palette)
{
    return text(palette, 0.32, 0.32);
}

QColor quaternaryLabel(const QPalette &palette)
{
    return text(palette, 0.18, 0.16);
}

QColor separator(const QPalette &palette)
{
    return text(palette, 0.14, 0.16);
}

QColor tertiaryFill(const QPalette &palette)
{
    // A fixed grey, not the text colour: alpha 61 of 255 (about 0.24) when dark, 31 (about 0.12)
    // when light.
    return isDarkAppearance(palette) ? QColor(118, 118, 128, 61) : QColor(118, 118, 128, 31);
}

QColor quaternaryFill(const QPalette &palette)
{
    return text(palette, 0.06, 0.09);
}

QColor textBackground(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor windowBackground(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window);
}

QColor yellow(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor::fromRgbF(1.0f, 0.839f, 0.039f) : QColor::fromRgbF(1.0f, 0.8f, 0.0f);
}

QColor systemRed(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

} // namespace SystemColors

namespace {

// Re-applies the colour whenever the palette the widget inherits changes.
class ForegroundKeeper final : public QObject {
public:
    // As a child of the widget it is deleted with the widget, and it applies the colour once at
    // creation.
    ForegroundKeeper(QWidget *widget, PaletteColor color, QPalette::ColorRole role)
        : QObject(widget), widget_(widget), color_(std::move(color)), role_(role)
    {
        widget->installEventFilter(this);
        apply();
    }

    void apply()
    {
        // From the palette the widget would have without this colour, so the
        // colour never compounds with itself.
        const QWidget *parent = widget_->parentWidget();
        // A widget with no parent uses the application palette for its class.
        const QPalette base = parent ? parent->palette() : QApplication::palette(widget_);
        const QColor wanted = color_(base);
        // setPalette sends a PaletteChange that brings the filter back here; this check ends that
        // second round instead of looping.
        if (widget_->palette().color(QPalette::Active, role_) == wanted
            && widget_->palette().color(QPalette::Inactive, role_) == wanted)
            return;
        QPalette palette = widget_->palette();
        palette.setColor(QPalette::Active, role_, wanted);
        // Only Active and Inactive are set; Disabled keeps the inherited colour.
        palette.setColor(QPalette::Inactive, role_, wanted);
        widget_->setPalette(palette);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        // Returns false so the widget still handles every event itself.
        return false;
    }

private:
    QWidget *widget_;
    PaletteColor color_;
    QPalette::ColorRole role_;
};

} // namespace

namespace {

class StyleSheetPaletteFollower final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The application hears of a new palette before its widgets do.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
            for (QWidget *widget : QApplication::allWidgets())
                if (const QString sheet = widget->styleSheet(); !sheet.isEmpty()) {
                    // Cleared and then set again so that each sheet is applied anew against the
                    // new palette.
                    widget->setStyleSheet(QString());
                    widget->setStyleSheet(sheet);
                }
        return false;
    }
};

} // namespace

void followApplicationPaletteInStyleSheets()
{
    static QPointer<StyleSheetPaletteFollower> follower;
    // Parented to the application, so the QPointer empties once it is destroyed.
    if (follower || !qApp)
        return;
    follower = new StyleSheetPaletteFollower(qApp);
    qApp->installEventFilter(follower);
}

void setForegroundColor(QWidget *widget, PaletteColor color, QPalette::ColorRole role)
{
    // Older keepers are deleted first, which also removes their event filters, so one keeper per
    // widget holds the newest colour.
    for (ForegroundKeeper *keeper : widget->findChildren<ForegroundKeeper *>(Qt::FindDirectChildrenOnly))
        delete keeper;
    new ForegroundKeeper(widget, std::move(color), role);
}

} // namespace quillora
