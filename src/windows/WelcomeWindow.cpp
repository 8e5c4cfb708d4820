/*
 * Builds the welcome window and runs its actions. WelcomeWindow lays out the mark, the wordmark
 * and three WelcomePillButtons, whose hover and press states are animated progress values that
 * drive painting. WelcomeWindowController is a lazily created singleton that owns the main window.
 * It routes pill clicks, through callbacks guarded by a QPointer, to the new-project dialog, the
 * recents menu and the open panel. Recents entries are filled from RecentProjectsStore and opened
 * on a later event-loop turn by openRecentEntry, which checks the folder again before opening the
 * project. A project coming on screen, and any close of the window, go through hooks that close
 * the window and call onDismiss.
 */
#include "windows/WelcomeWindow.h"

#include "model/RecentProjectsStore.h"
#include "platform/audio/AudioDebugLogger.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"
#include "windows/NewProjectDialog.h"
#include "windows/ProjectWindowController.h"
#include "windows/WindowHooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

QColor withAlphaOf(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

// The welcome window's recents menu: an entry whose title holds a line
// break shows the project's name (13 points, medium) above its folder (11
// points, secondary colour).
class TwoLineMenuStyle final : public QProxyStyle {
public:
    // Parenting the style to the menu ties the style's lifetime to that menu. With no base style,
    // QProxyStyle draws with the application's style.
    explicit TwoLineMenuStyle(QWidget *menu) : QProxyStyle() { setParent(menu); }

    static QStringList lines(const QStyleOption *option)
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // Returns nothing for non-menu-item options, for separators and submenus, and for text
        // without a line break. Text with two or more breaks splits into more than two lines, and
        // both overrides then fall back to the base style, because they need exactly two.
        if (!item || item->menuItemType != QStyleOptionMenuItem::Normal || !item->text.contains(QLatin1Char('\n')))
            return {};
        return item->text.split(QLatin1Char('\n'));
    }
    static QFont nameFont() { return designFont(13, UiScale::shared().value(), QFont::Medium); }
    static QFont pathFont() { return designFont(11, UiScale::shared().value()); }
    // Where the two lines go inside an entry: after the icon column, with
    // room at either end and above and below.
    static QRect textArea(const QStyleOptionMenuItem &item, const QRect &entry)
    {
        // With a 20-pixel icon column the text starts 28 pixels in, stops 8 pixels short of the
        // right edge and is inset 3 pixels at the top and bottom.
        return entry.adjusted(item.maxIconWidth + horizontalRoom, verticalRoom, -horizontalRoom, -verticalRoom);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const QStringList two = lines(option);
        if (type != CT_MenuItem || two.size() != 2)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QFontMetrics name(nameFont());
        const QFontMetrics path(pathFont());
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // The width this style adds around the text itself: the icon column plus 8 pixels on each
        // side, which is 36 for a 20-pixel column.
        const int ownRoom = item->maxIconWidth + 2 * horizontalRoom;
        // A folder is given room for the whole of it unless the menu would
        // then be wider than the screen: only then is its middle left out.
        int pathWidth = path.horizontalAdvance(two.at(1));
        if (const QScreen *screen = widget ? widget->screen() : nullptr) {
            // Asking the base style to size empty contents yields only the padding it adds around
            // any text.
            const int styleRoom = QProxyStyle::sizeFromContents(type, option, QSize(0, 0), widget).width();
            const int frame = 2 * (pixelMetric(PM_MenuPanelWidth, option, widget)
                                   + pixelMetric(PM_MenuHMargin, option, widget));
            // Screen width minus the larger of the two paddings and the menu frame. On a
            // 1440-pixel screen with 40 pixels of style padding and a 2-pixel frame, a folder is
            // capped at 1398 pixels. Drawing then elides it in the middle.
            pathWidth =
                std::min(pathWidth, screen->availableGeometry().width() - std::max(styleRoom, ownRoom) - frame);
        }
        // Width is the wider of the name and the (possibly capped) folder; height stacks one line
        // of each font.
        const QSize text(std::max(name.horizontalAdvance(two.at(0)), pathWidth), name.height() + path.height());
        // The base style sizes the entry for one line of its own font and
        // spacing; the entry must hold the area the lines are drawn in.
        return QProxyStyle::sizeFromContents(type, option, text, widget)
            .expandedTo(text + QSize(ownRoom, 2 * verticalRoom));
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const QStringList two = lines(option);
        if (element != CE_MenuItem || two.size() != 2) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The copy with its text cleared lets the base style draw the background, highlight, icon
        // and check mark without its own one-line label. The two lines are then drawn on top.
        QStyleOptionMenuItem blank = *qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        blank.text.clear();
        QProxyStyle::drawControl(element, &blank, painter, widget);
        const bool selected = option->state & State_Selected;
        const QColor text = option->palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // When selected, the folder line takes the highlighted text colour as well, so it stays
        // readable on the highlight.
        QColor secondary = selected ? text : AppPalette::labelColor(AppPalette::LabelLevel::Secondary, option->palette);
        const QRect area = textArea(blank, option->rect);
        const QFontMetrics name(nameFont());
        painter->save();
        painter->setFont(nameFont());
        painter->setPen(text);
        // The name is elided at its end; the folder (below) is elided in the middle, so a long
        // folder keeps its last part visible.
        painter->drawText(QRect(area.left(), area.top(), area.width(), name.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          name.elidedText(two.at(0), Qt::ElideRight, area.width()));
        painter->setFont(pathFont());
        painter->setPen(secondary);
        const QFontMetrics path(pathFont());
        painter->drawText(QRect(area.left(), area.top() + name.height(), area.width(), path.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, path.elidedText(two.at(1), Qt::ElideMiddle, area.width()));
        painter->restore();
    }

private:
    // Plain pixels, not multiplied by the UI scale, unlike the fonts.
    static constexpr int horizontalRoom = 8;
    static constexpr int verticalRoom = 3;
};

namespace {

// The welcome window hides rather than closes: its controller keeps it.
class WelcomeMainWindow : public QMainWindow {
public:
    // Called, when set, on every close event before the base handling; an empty function is
    // skipped.
    std::function<void()> willClose;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (willClose)
            willClose();
        QMainWindow::closeEvent(event);
    }
};

} // namespace

// ---- Pills

WelcomePillButton::WelcomePillButton(const QString &label, const QString &icon, const QString &trailingIcon,
                                     Style style, QWidget *parent)
    : QAbstractButton(parent)
    , icon_(icon)
    , trailingIcon_(trailingIcon)
    , style_(style)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Each animation is a child of the button, so the progress pointer it writes through stays
    // valid for the animation's whole life. Each value change stores the progress and repaints.
    const auto makeAnimation = [this](int milliseconds, double *progress) {
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(milliseconds);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, progress](const QVariant &value) {
            *progress = value.toDouble();
            update();
        });
        return animation;
    };
    // Hover fades over 150 ms and press over 100 ms, both from 0 (rest) to 1 (full effect).
    hoverAnimation_ = makeAnimation(150, &hoverProgress_);
    pressAnimation_ = makeAnimation(100, &pressProgress_);
    // Pressing drives the press progress toward 1 and releasing drives it back toward 0, so the
    // shrink in paintEvent follows the mouse button.
    connect(this, &QAbstractButton::pressed, this, [this] { animate(pressAnimation_, 1); });
    connect(this, &QAbstractButton::released, this, [this] { animate(pressAnimation_, 0); });
}

void WelcomePillButton::animate(QVariantAnimation *animation, double target)
{
    // Starts from the animation's current progress, so a reversal mid-way does not jump. For
    // example, leaving at hover 0.4 animates 0.4 to 0.
    const double current = animation == hoverAnimation_ ? hoverProgress_ : pressProgress_;
    // Stopped first, so a running animation cannot write a stale value after the new start value
    // is set. If the progress already equals the target, nothing is restarted.
    animation->stop();
    if (current == target)
        return;
    animation->setStartValue(current);
    animation->setEndValue(target);
    animation->start();
}

QColor WelcomePillButton::fillColor() const
{
    // Linear blend of each RGBA channel by hover progress: at t = 0.5 each channel lies half-way
    // between the two colours. Press progress does not affect the colour.
    const auto mix = [this](const QColor &from, const QColor &to) {
        const double t = hoverProgress_;
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                                float(from.greenF() + (to.greenF() - from.greenF()) * t),
                                float(from.blueF() + (to.blueF() - from.blueF()) * t),
                                float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
    };
    if (style_ == Style::Filled)
        return mix(AppPalette::accent(), AppPalette::accentPressed());
    const bool dark = isDarkAppearance(palette());
    // A tinted pill is the accent at low opacity. It rises from 0.06 to 0.12 on hover in a light
    // appearance and from 0.14 to 0.22 in a dark one.
    return mix(withAlphaOf(AppPalette::accent(), dark ? 0.14 : 0.06), withAlphaOf(AppPalette::accent(), dark ? 0.22 : 0.12));
}

QSize WelcomePillButton::sizeHint() const
{
    const double scale = UiScale::shared().value();
    const QFontMetrics metrics(designFont(14, scale, QFont::Medium));
    // The width of 324 points is the view's 380 minus the pill column's 28-point margins on both
    // sides. Height is the taller of the font and 20 points, plus 24 points: with a 17-pixel font
    // at scale 1 that is 20 + 24 = 44.
    return {static_cast<int>(324 * scale), static_cast<int>(std::max<double>(metrics.height(), 20 * scale) + 24 * scale)};
}

void WelcomePillButton::enterEvent(QEnterEvent *event)
{
    hovering_ = true;
    animate(hoverAnimation_, 1);
    QAbstractButton::enterEvent(event);
}

void WelcomePillButton::leaveEvent(QEvent *event)
{
    hovering_ = false;
    animate(hoverAnimation_, 0);
    QAbstractButton::leaveEvent(event);
}

void WelcomePillButton::paintEvent(QPaintEvent *)
{
    const double scale = UiScale::shared().value();
    const bool dark = isDarkAppearance(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps antialiased edges inside the widget's rectangle.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Held down, the whole pill (label and icons too) shrinks about its centre.
    const QPointF centre = area.center();
    // Translating to the centre, scaling, then translating back shrinks the pill about its centre.
    // The scale runs from 1 to 0.98 as press progress goes from 0 to 1.
    painter.translate(centre);
    painter.scale(pressScale(), pressScale());
    painter.translate(-centre);
    // Half the height as radius gives fully round ends.
    const double radius = area.height() / 2;
    const QColor fill = fillColor();
    const QColor foreground = style_ == Style::Filled ? QColor(Qt::white)
                              : dark                  ? withAlphaOf(AppPalette::accent(), 0.9)
                                                      : AppPalette::navy();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(area, radius, radius);
    if (style_ == Style::Tinted) {
        const QColor border = dark ? withAlphaOf(AppPalette::accent(), 0.25) : withAlphaOf(AppPalette::accentPressed(), 0.18);
        painter.setPen(QPen(border, 0.5));
        painter.setBrush(Qt::NoBrush);
        // The extra 0.25 inset keeps the 0.5-wide border inside the fill's outline.
        painter.drawRoundedRect(area.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    }
    // The focus ring is inset by 1 pixel with a 2-pixel pen, so it stays within the pill.
    if (hasFocus()) {
        painter.setPen(QPen(withAlphaOf(AppPalette::accent(), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius, radius);
    }

    const double dpr = devicePixelRatioF();
    // Layout from the left: 16 points of padding, a 20-point box with the 15-point icon centred in
    // it, a 12-point gap, then the label, which stops 16 points from the right edge.
    double x = area.left() + 16 * scale;
    const QPixmap iconPixmap = SymbolIcons::tinted(icon_, 15 * scale, foreground, dpr);
    const double iconBox = 20 * scale;
    // The pixmap is sized in device pixels; dividing by the ratio gives logical units, so 30
    // pixels at a ratio of 2 place as 15.
    const QSizeF iconSize = QSizeF(iconPixmap.size()) / dpr;
    painter.drawPixmap(QPointF(x + (iconBox - iconSize.width()) / 2, area.center().y() - iconSize.height() / 2),
                       iconPixmap);
    x += iconBox + 12 * scale;
    painter.setPen(foreground);
    painter.setFont(designFont(14, scale, QFont::Medium));
    const QRectF textRect(x, area.top(), area.right() - x - 16 * scale, area.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!trailingIcon_.isEmpty()) {
        // The chevron is the foreground at 0.6 alpha. Because alpha is replaced, not multiplied, a
        // dark tinted pill's 0.9 becomes 0.6.
        const QPixmap chevron = SymbolIcons::tinted(trailingIcon_, 10 * scale, withAlphaOf(foreground, 0.6), dpr);
        const QSizeF chevronSize = QSizeF(chevron.size()) / dpr;
        painter.drawPixmap(QPointF(area.right() - 16 * scale - chevronSize.width(),
                                   area.center().y() - chevronSize.height() / 2),
                           chevron);
    }
}

// ---- The view

WelcomeWindow::WelcomeWindow(std::function<void()> onNewProject, std::function<void()> onOpenRecent,
                             std::function<void()> onOpenProject, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeWindow"));
    const double scale = UiScale::shared().value();
    // Converts design points to pixels, truncating: at scale 1.25, 32 becomes 40 and 380 becomes
    // 475.
    const auto s = [scale](double points) { return static_cast<int>(points * scale); };
    // Only the width is fixed; the height comes from the layout's spacings and widgets.
    setFixedWidth(s(width));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(s(32));
    layout->addWidget(new WelcomeMarkView(s(96), this), 0, Qt::AlignHCenter);
    layout->addSpacing(s(12));
    // One accent-coloured label per wordmark line, coloured through the palette's WindowText role.
    for (const QString &line : wordmarkLines()) {
        auto *label = new QLabel(line, this);
        label->setObjectName(QStringLiteral("wordmark"));
        label->setAlignment(Qt::AlignCenter);
        QFont font = designFont(22, scale, QFont::Medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5 * scale);
        label->setFont(font);
        QPalette accent = label->palette();
        accent.setColor(QPalette::WindowText, AppPalette::accent());
        label->setPalette(accent);
        layout->addWidget(label);
    }
    layout->addSpacing(s(32));
    auto *pills = new QVBoxLayout;
    pills->setContentsMargins(s(28), 0, s(28), 0);
    pills->setSpacing(s(10));
    newProject_ = new WelcomePillButton(QStringLiteral("New project"), QStringLiteral("folder.badge.plus"), {},
                                        WelcomePillButton::Style::Filled, this);
    openRecent_ = new WelcomePillButton(QStringLiteral("Open recent"), QStringLiteral("clock.arrow.circlepath"),
                                        QStringLiteral("chevron.down"), WelcomePillButton::Style::Tinted, this);
    openProject_ = new WelcomePillButton(QStringLiteral("Open project\u2026"), QStringLiteral("folder"), {},
                                         WelcomePillButton::Style::Tinted, this);
    nameControl(newProject_, QStringLiteral("newProjectButton"), QStringLiteral("New project"));
    nameControl(openRecent_, QStringLiteral("openRecentButton"), QStringLiteral("Open recent"));
    nameControl(openProject_, QStringLiteral("openProjectButton"), QStringLiteral("Open project"));
    // Each callback is moved into the lambda that calls it. An empty std::function would throw
    // std::bad_function_call when clicked, so all three must be set.
    connect(newProject_, &QAbstractButton::clicked, this, [f = std::move(onNewProject)] { f(); });
    connect(openRecent_, &QAbstractButton::clicked, this, [f = std::move(onOpenRecent)] { f(); });
    connect(openProject_, &QAbstractButton::clicked, this, [f = std::move(onOpenProject)] { f(); });
    pills->addWidget(newProject_);
    pills->addWidget(openRecent_);
    pills->addWidget(openProject_);
    layout->addLayout(pills);
    layout->addSpacing(s(24));
}

void WelcomeWindow::showEvent(QShowEvent *event)
{
    // Logged on every show, not just the first.
    AudioDebugLogger::log(QStringLiteral("Welcome window appearing from WelcomeWindow.onAppear"));
    QWidget::showEvent(event);
}

// ---- The controller

namespace {
// A single static slot shared by shared(), existing() and the destructor. It is returned by
// reference so callers can set or clear it.
WelcomeWindowController *&sharedWelcome()
{
    static WelcomeWindowController *instance = nullptr;
    return instance;
}
} // namespace

WelcomeWindowController &WelcomeWindowController::shared()
{
    // Created on the first call to shared() only; existing() reads the slot and never creates the
    // controller.
    if (!sharedWelcome())
        sharedWelcome() = new WelcomeWindowController;
    return *sharedWelcome();
}

WelcomeWindowController *WelcomeWindowController::existing() { return sharedWelcome(); }

// Parented to the application object, so the controller is deleted with it and the destructor then
// empties the slot.
WelcomeWindowController::WelcomeWindowController()
    : QObject(qApp)
{
    // The window has no parent; the destructor deletes it.
    auto *window = new WelcomeMainWindow;
    window_ = window;
    window->setObjectName(QStringLiteral("welcomeMainWindow"));
    window->setWindowTitle(QStringLiteral("Welcome to Quillora"));
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    // Every callback checks this weak pointer first, so after the controller is deleted, closing
    // the window or clicking a pill does nothing.
    QPointer<WelcomeWindowController> self(this);
    window->willClose = [self] {
        if (self && self->onDismiss)
            self->onDismiss();
    };
    view_ = new WelcomeWindow([self] { if (self) self->newProject(); },
                              [self] { if (self) self->handleOpenRecent(); },
                              [self] {
                                  if (self)
                                      ProjectWindowController::presentOpenPanel(self->window_);
                              },
                              window);
    window->setCentralWidget(view_);
    WindowHooks::installMenus(window);
    // Sized and fixed to its content once here, and again before each show.
    fitWindowToContent();
    // A project that comes on screen takes the welcome window's place.
    ProjectWindowController::projectPresentedHook() = [] {
        if (WelcomeWindowController *welcome = existing())
            welcome->close();
    };
}

WelcomeWindowController::~WelcomeWindowController()
{
    // Clears the slot only if it still points here, so shared() would build a fresh controller
    // afterwards.
    if (sharedWelcome() == this)
        sharedWelcome() = nullptr;
    // Either window may already be gone; the QPointer then yields null, and deleting null does
    // nothing.
    delete window_.data();
    delete standaloneNewProjectWindow_.data();
}

void WelcomeWindowController::fitWindowToContent()
{
    if (!window_ || !view_)
        return;
    view_->adjustSize();
    window_->adjustSize();
    // Fixing the size to the size hint leaves the window unresizable.
    window_->setFixedSize(window_->sizeHint());
}

void WelcomeWindowController::showIfAppropriate()
{
    RecentProjectsStore::shared().resolveRecentsIfNeeded(QStringLiteral("WelcomeWindowController.showIfAppropriate"));
    AudioDebugLogger::log(QStringLiteral("Welcome window appearing from WelcomeWindowController.showIfAppropriate"));
    fitWindowToContent();
    // Moves by the available area's centre minus the window's local centre. A 380 by 500 window
    // (local centre 189, 249) on an area centred at 960, 540 lands at 771, 291.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WelcomeWindowController::close()
{
    // Closing goes through closeEvent, so willClose and onDismiss run. A hidden window is left
    // alone and onDismiss is not called.
    if (window_ && window_->isVisible())
        window_->close();
}

bool WelcomeWindowController::isVisible() const { return window_ && window_->isVisible(); }

void WelcomeWindowController::newProject()
{
    // On the visible welcome window the dialog is parented to it and presented through
    // DialogPresenter; otherwise it becomes a standalone window.
    if (isVisible())
        presentNewProjectDialog(window_);
    else
        presentNewProjectDialog(nullptr);
}

void WelcomeWindowController::presentNewProjectDialog(QWidget *parent)
{
    // Only one standalone dialog at a time: a second request brings the existing one forward.
    if (standaloneNewProjectWindow_) {
        bringWindowForward(*standaloneNewProjectWindow_);
        return;
    }
    // The callbacks exist before the dialog does, so they reach it through a shared holder filled
    // just after construction. The QPointer reads as null once the dialog is gone.
    auto holder = std::make_shared<QPointer<NewProjectDialog>>();
    auto *real = new NewProjectDialog(
        [holder] {
            if (*holder)
                (*holder)->done(QDialog::Rejected);
        },
        [holder](const QString &parentFolder, const QString &name) {
            bool opened = false;
            // The dialog is accepted only when opened is true; the same value is returned to the
            // dialog.
            ProjectWindowController::createAndOpenProject(parentFolder, name, [&opened](bool ok) { opened = ok; });
            if (opened && *holder)
                (*holder)->done(QDialog::Accepted);
            return opened;
        },
        parent);
    *holder = real;
    if (!parent) {
        // A window of its own beside the project windows, which stay usable
        // (a modal one would block every one of them).
        real->setWindowTitle(QStringLiteral("New project"));
        real->setWindowModality(Qt::NonModal);
        // The standalone dialog deletes itself once finished. The QPointer member then becomes
        // null, which allows the next one.
        QObject::connect(real, &QDialog::finished, real, &QObject::deleteLater);
        standaloneNewProjectWindow_ = real;
        bringWindowForward(*real);
        return;
    }
    // Presented with a completion that ignores the result; closing and success are handled by the
    // dialog's own callbacks.
    DialogPresenter::shared().presentDialog(real, [](int) {});
}

void WelcomeWindowController::fillRecentsMenu(QMenu *menu, RecentsMenuStyle style)
{
    // Rebuilt on every call, so the menu reflects the store at the time it opens.
    menu->clear();
    RecentProjectsStore &store = RecentProjectsStore::shared();
    store.resolveRecentsIfNeeded(style == RecentsMenuStyle::Welcome
                                     ? QStringLiteral("WelcomeWindowController.handleOpenRecent")
                                     : QStringLiteral("OpenRecentMenu.aboutToShow"));
    const QList<RecentProject> recents = store.recents();
    // With no recents, the menu holds only a disabled placeholder and no Clear item.
    if (recents.isEmpty()) {
        menu->addAction(style == RecentsMenuStyle::Welcome ? QStringLiteral("No recent projects")
                                                           : QStringLiteral("No Recent Projects"))
            ->setEnabled(false);
        return;
    }
    // The two-line style is installed once per menu; the type check stops each refill from adding
    // another style.
    if (style == RecentsMenuStyle::Welcome && !dynamic_cast<TwoLineMenuStyle *>(menu->style()))
        menu->setStyle(new TwoLineMenuStyle(menu));
    // The first ten entries, or fewer if the store holds fewer.
    for (const RecentProject &entry : recents.mid(0, recentsMenuLimit)) {
        const RecentProjectResolutionState state = store.resolutionState(entry);
        QString title = entry.projectName;
        bool enabled = false;
        // Available entries are enabled; Unavailable ones get "(missing)"; any other state gets
        // "(checking...)". Only enabled entries get a folder line, a tooltip and an action.
        switch (state.kind) {
        case RecentProjectResolutionState::Kind::Available: enabled = true; break;
        case RecentProjectResolutionState::Kind::Unavailable: title += QStringLiteral(" (missing)"); break;
        default: title += QStringLiteral(" (checking...)"); break;
        }
        // The line break is what TwoLineMenuStyle looks for; disabled entries stay on one line.
        if (enabled && style == RecentsMenuStyle::Welcome)
            title += QLatin1Char('\n') + state.resolution.displayPath;
        QAction *action = menu->addAction(title);
        action->setEnabled(enabled);
        if (enabled) {
            action->setToolTip(state.resolution.displayPath);
            const QUuid projectId = entry.projectId;
            QObject::connect(action, &QAction::triggered, menu, [projectId] {
                // The zero-delay timer, in the application's context, opens the entry on a later
                // event-loop turn and still runs if the menu is deleted. Only the id is captured,
                // and the entry is looked up again then.
                QTimer::singleShot(0, qApp, [projectId] { openRecentEntry(projectId); });
            });
        }
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Recent Projects"));
    QObject::connect(clear, &QAction::triggered, menu, [] { RecentProjectsStore::shared().clear(); });
}

void WelcomeWindowController::openRecentEntry(const QUuid &projectId)
{
    RecentProjectsStore &store = RecentProjectsStore::shared();
    std::optional<RecentProject> entry;
    // When more than one entry has the id, the last one wins; an id no longer in the store does
    // nothing.
    for (const RecentProject &candidate : store.recents())
        if (candidate.projectId == projectId)
            entry = candidate;
    if (!entry)
        return;
    const RecentProjectResolutionState state = store.resolutionState(*entry);
    // A folder gone since it was found counts as not found as well.
    if (state.kind != RecentProjectResolutionState::Kind::Available || !QFileInfo::exists(state.resolution.url)) {
        AlertRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QStringLiteral("Project Not Found");
        request.informativeText =
            QStringLiteral("This project's folder couldn't be found. It may have been moved or deleted.");
        request.buttons = {{QStringLiteral("Remove from Recents"), QMessageBox::DestructiveRole},
                           {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
        // Index 1 is the Cancel button in the list above.
        request.cancelButton = 1;
        DialogPresenter::shared().presentAlert(nullptr, request, [projectId](int answer) {
            // The first button is "Remove from Recents"; any other answer keeps the entry.
            if (answer == firstAlertButtonAnswer)
                RecentProjectsStore::shared().remove(projectId);
        });
        return;
    }
    const QString url = state.resolution.url;
    // Only a successful open updates the stored location and closes the welcome window, if one
    // exists.
    ProjectWindowController::openProject(url, [projectId, url](bool opened) {
        if (!opened)
            return;
        RecentProjectsStore::shared().updateLocation(projectId, url);
        if (WelcomeWindowController *welcome = existing())
            welcome->close();
    });
}

void WelcomeWindowController::handleOpenRecent()
{
    RecentProjectsStore::shared().resolveRecentsIfNeeded(QStringLiteral("WelcomeWindowController.handleOpenRecent"));
    // The menu is made once, as a child of the welcome window, and reused by every later click.
    if (!recentsMenu_) {
        recentsMenu_ = new QMenu(window_);
        recentsMenu_->setObjectName(QStringLiteral("welcomeRecentsMenu"));
    }
    fillRecentsMenu(recentsMenu_, RecentsMenuStyle::Welcome);
    recentsMenu_->popup(view_->mapToGlobal(recentsMenuPosition(view_->size(), UiScale::shared().value())));
}

QPoint WelcomeWindowController::recentsMenuPosition(const QSize &viewSize, double scale)
{
    // For example, a 380 by 500 view at scale 1 gives 40, 500 − 160 = 340.
    return QPoint(int(std::lround(40 * scale)), viewSize.height() - int(std::lround(0.32 * viewSize.height())));
}

} // namespace quillora
