#include "ui/WindowFocusMonitor.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using namespace quillora;

class TestWindowFocusMonitor : public QObject {
    Q_OBJECT

private slots:
    void movesWithEveryFocusChangeOfAWindow()
    {
        WindowFocusMonitor monitor;
        QCOMPARE(monitor.revision(), 0);
        QWidget first;
        QWidget second;
        auto *field = new QLineEdit(&first);
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(QTest::qWaitForWindowExposed(&second));

        QApplication::setActiveWindow(&first);
        QTRY_VERIFY(first.isActiveWindow());
        const qint64 afterFirst = monitor.revision();
        QVERIFY(afterFirst >= 2);

        // From one window to the other: the first resigns, the second
        // becomes key and main.
        QSignalSpy moved(&monitor, &WindowFocusMonitor::revisionChanged);
        QApplication::setActiveWindow(&second);
        QTRY_VERIFY(second.isActiveWindow());
        QCOMPARE(monitor.revision(), afterFirst + 3);
        QCOMPARE(moved.size(), 3);

        // Focus inside a window changes nothing.
        const qint64 settled = monitor.revision();
        field->setFocus();
        QCOMPARE(monitor.revision(), settled);

        // Closing a window counts even when no other window becomes active.
        first.close();
        QVERIFY(monitor.revision() > settled);
    }
};

QTEST_MAIN(TestWindowFocusMonitor)
#include "tst_WindowFocusMonitor.moc"
