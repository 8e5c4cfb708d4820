#pragma once

#include "ui/WidgetSupport.h"

#include <QHash>
#include <QRectF>
#include <QUuid>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace quillora {

class InsertionIndicator;
class ScriptEditorModel;
class ScriptTabChip;

// What the strip shows of the running DAW: a dot and its name.
class DAWStatusPill : public QWidget {
    Q_OBJECT

public:
    explicit DAWStatusPill(QWidget *parent = nullptr);

    // The DAW's name, or none when no DAW runs.
    void setDAWName(const std::optional<QString> &name);
    QLabel *label() const { return label_; }
    bool isConnected() const { return connected_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyLook();

    QLabel *label_;
    bool connected_ = false;
};

// The top row of the script editor: the project's tabs as chips in a row
// that scrolls sideways and keeps the active chip in view, the New Tab
// button after the last chip, and the DAW status at the right end. When the
// chips no longer fit it turns compact: a menu of all tabs and a previous
// button on the left, a next button, a divider and the New Tab button
// pinned on the right.
class ScriptTabStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripHeight = 38;

    explicit ScriptTabStrip(ScriptEditorModel &model, QWidget *parent = nullptr);

    QList<ScriptTabChip *> chips() const;
    ScriptTabChip *chipFor(const QUuid &tabId) const { return chips_.value(tabId, nullptr); }
    // The chips' frames in the strip's coordinates (what the insertion mark
    // of a tab drag is placed by).
    QHash<QUuid, QRectF> tabFrames() const;
    // The same as far as they show in the scrolling row: a chip scrolled out
    // of view has none, one half in view only its visible part (what the
    // pointer can be over).
    QHash<QUuid, QRectF> visibleTabFrames() const;
    QScrollArea *tabsArea() const { return tabsArea_; }
    QToolButton *jumpToTabMenu() const { return jumpMenu_; }
    QToolButton *previousTabButton() const { return previous_; }
    QToolButton *nextTabButton() const { return next_; }
    QToolButton *newTabButton() const { return newTab_; }
    DAWStatusPill *dawStatusPill() const { return dawPill_; }
    // The mark where a dragged tab would land; shown only during a tab drag
    // that would move the tab.
    QWidget *tabInsertionIndicator() const;

    // Brings the chips up to date now (they also follow on their own, once
    // per event-loop turn after a change).
    void refreshNow();
    void scrollToActiveTab();
    void scheduleScrollToActiveTab();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshChips();
    void updateOverflow();
    void applyOverflow();
    void updateNavigationIcons();
    void updateDAWStatus();
    void placeTabInsertionIndicator();
    void placeEdgeFades();
    void fillJumpMenu();
    QToolButton *makeIconButton(const QString &objectName, const QString &accessibleName, const QString &help);

    ScriptEditorModel &model_;
    QToolButton *jumpMenu_;
    QToolButton *previous_;
    QScrollArea *tabsArea_;
    QWidget *tabsContent_;
    QHBoxLayout *tabsContentLayout_;
    QWidget *chipsRow_;
    QHBoxLayout *chipsLayout_;
    QToolButton *next_;
    QWidget *divider_;
    QToolButton *newTab_;
    QHBoxLayout *stripLayout_;
    DAWStatusPill *dawPill_;
    InsertionIndicator *tabIndicator_;
    QWidget *leftFade_;
    QWidget *rightFade_;
    QHash<QUuid, ScriptTabChip *> chips_;
    QList<QUuid> chipOrder_;
    CoalescedRefresh refresh_;
    std::optional<QUuid> shownActiveTab_;
};

} // namespace quillora
