/*
 * Builds a sidebar over the fixture's controller, service and clock, and shows it offscreen. It
 * opens the controller first only if the test has not already done so. After each change it
 * processes pending events so the sidebar redraws. Widgets are looked up by object name, and
 * clicks go only to buttons that exist and are visible.
 */
#pragma once

// One inspector sidebar on screen (offscreen), over the fixture's
// controller and client, with its redraws delivered.

#include "InspectorFixture.h"

#include "inspector/InspectorControls.h"
#include "inspector/SidebarView.h"
#include "ui/SymbolIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace quillora::test {

// The text a label of the sidebar shows.
inline QString textOf(const QWidget *widget)
{
    // TextLine is tried before QLabel; any other widget yields an empty string.
    if (const auto *line = qobject_cast<const TextLine *>(widget))
        return line->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    return {};
}

struct SidebarHarness : InspectorFixture {
    std::unique_ptr<SidebarView> view;

    using InspectorFixture::InspectorFixture;

    SidebarView &show(int width = 280)
    {
        // A controller the test already opened is kept, so its setup survives.
        if (!controller)
            open();
        // The icon themes are installed before the view is built.
        SymbolIcons::installIconThemes();
        // Without a parent the view is its own window, owned by the unique_ptr; show() can be
        // called again to replace it.
        view = std::make_unique<SidebarView>(*controller, *service, nullptr, clock);
        view->resize(width, 900);
        view->show();
        settle();
        return *view;
    }

    // Delivers the redraw the last changes scheduled.
    void settle()
    {
        processPendingEvents();
        // The second pass delivers events posted while the first was being handled.
        processPendingEvents();
    }

    template <typename T = QWidget>
    T *find(const QString &objectName) const
    {
        // findChild searches recursively and returns null when no widget has the name or it is of
        // another type.
        return view->findChild<T *>(objectName);
    }
    QAbstractButton *button(const QString &objectName) const { return find<QAbstractButton>(objectName); }

    void click(const QString &objectName)
    {
        QAbstractButton *target = button(objectName);
        // A missing or hidden button fails the test with its object name, before any click is
        // sent.
        QVERIFY2(target, qPrintable(objectName));
        QVERIFY2(target->isVisible(), qPrintable(objectName));
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
    }
    bool visible(const QString &objectName) const
    {
        const QWidget *widget = find(objectName);
        // A widget that does not exist counts as not visible.
        return widget && widget->isVisible();
    }
};

} // namespace quillora::test
