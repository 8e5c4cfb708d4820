/*
 * Maps the views' symbol names to freedesktop icon-theme names through one static table, looks up
 * the theme icon for a name, and turns that icon into a one-colour pixmap by painting it and then
 * filling it with SourceIn composition. installIconThemes should run before icons are looked up,
 * since it sets the search paths and the Adwaita fallback, and it makes Adwaita the theme when no
 * desktop theme is set. An unknown symbol comes out as an empty name, a null icon or a null pixmap
 * at each step.
 */
#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QStandardPaths>

#include <cmath>

namespace quillora::SymbolIcons {

const QList<Entry> &table()
{
    // Adwaita has no tag, waveform or bolt; the nearest symbolic icons stand
    // in (a bookmark ribbon, sound waves, the "send to" arrow).
    static const QList<Entry> entries{
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"arrow.right", "go-next-symbolic"},
        {"bolt.fill", "send-to-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"checkmark.circle.fill", "emblem-default-symbolic"},
        {"checkmark.seal.fill", "emblem-default-symbolic"},
        {"checkmark.shield", "security-high-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"chevron.left", "pan-start-symbolic"},
        {"chevron.right", "pan-end-symbolic"},
        {"chevron.up", "pan-up-symbolic"},
        {"chevron.up.chevron.down", "pan-down-symbolic"},
        {"clock.arrow.circlepath", "document-open-recent-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"folder", "folder-symbolic"},
        {"folder.badge.plus", "folder-new-symbolic"},
        {"hand.raised.fill", "list-drag-handle-symbolic"},
        {"info.circle", "help-about-symbolic"},
        {"lightbulb", "dialog-information-symbolic"},
        {"list.bullet", "view-list-bullet-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"mic", "audio-input-microphone-symbolic"},
        {"mic.fill", "audio-input-microphone-symbolic"},
        {"minus.circle", "list-remove-symbolic"},
        {"pause.fill", "media-playback-pause-symbolic"},
        {"pencil", "document-edit-symbolic"},
        {"play.fill", "media-playback-start-symbolic"},
        {"plus", "list-add-symbolic"},
        {"plus.circle", "list-add-symbolic"},
        {"sidebar.leading", "sidebar-show-symbolic"},
        {"sidebar.squares.leading", "sidebar-show-symbolic"},
        {"slider.horizontal.3", "emblem-system-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"speaker.wave.2", "audio-speakers-symbolic"},
        {"square.and.arrow.down", "document-save-symbolic"},
        {"star", "non-starred-symbolic"},
        {"star.fill", "starred-symbolic"},
        {"stop.fill", "media-playback-stop-symbolic"},
        {"tag", "bookmark-new-symbolic"},
        {"text.book.closed", "accessories-dictionary-symbolic"},
        {"text.line.last.and.arrowtriangle.forward", "format-justify-left-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"waveform", "audio-volume-high-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"xmark.circle", "edit-delete-symbolic"},
        {"xmark.circle.fill", "edit-delete-symbolic"},
    };
    return entries;
}

QString themeIconName(QStringView symbol)
{
    // A linear scan in table order; the first match wins.
    for (const Entry &entry : table())
        if (symbol == QLatin1String(entry.symbol))
            return QString::fromLatin1(entry.themeIconName);
    return {};
}

void installIconThemes()
{
    QStringList paths = QIcon::themeSearchPaths();
    // Appends every icons folder under the generic data locations after the paths already known,
    // skipping any already listed, so those earlier paths keep their priority.
    for (const QString &folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(folder))
            paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a desktop's own theme (the offscreen platform, a bare window
    // manager) Adwaita is the theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon icon(QStringView symbol)
{
    const QString name = themeIconName(symbol);
    // An empty name means an unknown symbol, which gives a null icon without asking the theme.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QPixmap tinted(QStringView symbol, double points, const QColor &color, qreal devicePixelRatio)
{
    const QIcon source = icon(symbol);
    // The negated test also turns away NaN, which fails every comparison.
    if (source.isNull() || !(points > 0))
        return {};
    // Rounded device pixels, never fewer than one: 16 points at ratio 1.5 give 24 pixels, and 0.3
    // points at ratio 1 round to 0 and become 1.
    const int pixels = std::max(1, int(std::lround(points * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // Scoped so the painter has ended before the pixmap's ratio is set and the pixmap is
        // returned.
        QPainter painter(&pixmap);
        source.paint(&painter, QRect(0, 0, pixels, pixels));
        // Keep the symbol's shape (its alpha) and paint it in one colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The colour stays only where the icon had alpha, weighted by it, so anti-aliased edges
        // stay soft.
        painter.fillRect(pixmap.rect(), color);
    }
    // With the ratio set, the 24-pixel example draws as 16 logical pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace quillora::SymbolIcons
