#pragma once

#include "windows/WelcomeMark.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QMenu;
class QVariantAnimation;
class QPainter;

namespace quillora {

// A pill-shaped button of the welcome window: filled (the main action) or
// tinted.
class WelcomePillButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { Filled, Tinted };
    WelcomePillButton(const QString &label, const QString &icon, const QString &trailingIcon, Style style,
                      QWidget *parent = nullptr);
    QSize sizeHint() const override;

    // What the pill shows now: its fill (darker or stronger under the
    // pointer) and its size (98 % while held down), both moving there over a
    // short animation.
    QColor fillColor() const;
    double pressScale() const { return 1.0 - 0.02 * pressProgress_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void animate(QVariantAnimation *animation, double target);

    QString icon_;
    QString trailingIcon_;
    Style style_;
    bool hovering_ = false;
    double hoverProgress_ = 0;
    double pressProgress_ = 0;
    QVariantAnimation *hoverAnimation_ = nullptr;
    QVariantAnimation *pressAnimation_ = nullptr;
};

// The welcome window's content: the mark, the wordmark and three pills.
class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 380;
    WelcomeWindow(std::function<void()> onNewProject, std::function<void()> onOpenRecent,
                  std::function<void()> onOpenProject, QWidget *parent = nullptr);

    WelcomePillButton *newProjectButton() const { return newProject_; }
    WelcomePillButton *openRecentButton() const { return openRecent_; }
    WelcomePillButton *openProjectButton() const { return openProject_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    WelcomePillButton *newProject_;
    WelcomePillButton *openRecent_;
    WelcomePillButton *openProject_;
};

// The one welcome window of the process: shows the welcome view, and runs
// its three actions (the new-project dialog, the recent-projects menu and
// the open panel).
class WelcomeWindowController : public QObject {
    Q_OBJECT
public:
    static WelcomeWindowController &shared();
    // The shared one when it was made, else nothing (never makes it).
    static WelcomeWindowController *existing();

    QMainWindow *window() const { return window_; }
    WelcomeWindow *view() const { return view_; }
    // Called every time the welcome window closes.
    std::function<void()> onDismiss;

    void showIfAppropriate();
    void close();
    bool isVisible() const;
    // New Project: a sheet on the visible welcome window, else a window of
    // its own.
    void newProject();
    void handleOpenRecent();
    // The recent-projects menus: the File menu's Open Recent (one line an
    // entry) and the welcome window's (name above folder). Both start the
    // check of the entries' folders and list the 10 most recent.
    enum class RecentsMenuStyle { FileMenu, Welcome };
    static constexpr int recentsMenuLimit = 10;
    static void fillRecentsMenu(QMenu *menu, RecentsMenuStyle style = RecentsMenuStyle::FileMenu);
    // Opens an entry of a recents menu; one whose folder is gone by now
    // gets "Project Not Found", which offers to forget it.
    static void openRecentEntry(const QUuid &projectId);
    // Where the welcome view's recents menu opens, in the view's
    // coordinates: 40 points in from the left, 32 % of the view's height up
    // from its bottom (the top of the Open recent pill).
    static QPoint recentsMenuPosition(const QSize &viewSize, double scale);
    QWidget *standaloneNewProjectWindow() const { return standaloneNewProjectWindow_; }

    ~WelcomeWindowController() override;

private:
    WelcomeWindowController();
    void fitWindowToContent();
    void presentNewProjectDialog(QWidget *parent);

    QPointer<QMainWindow> window_;
    WelcomeWindow *view_ = nullptr;
    QPointer<QWidget> standaloneNewProjectWindow_;
    QPointer<QMenu> recentsMenu_;
};

} // namespace quillora
