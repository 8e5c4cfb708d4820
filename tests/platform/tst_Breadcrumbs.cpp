/*
 * Checks that the shared breadcrumb trail keeps only a bounded window of the newest entries,
 * oldest first, with a timestamp set on each, and that clear empties it.
 */
#include "platform/system/Breadcrumbs.h"

#include <QtTest>

using namespace quillora;

class TestBreadcrumbs : public QObject {
    Q_OBJECT

private slots:
    void keepsTheLatestEntriesInOrder()
    {
        Breadcrumbs::clear();
        for (int i = 0; i < Breadcrumbs::capacity + 5; ++i)
            Breadcrumbs::add({Breadcrumb::Level::Info, QStringLiteral("test"), QString::number(i), {}, {}});
        const QList<Breadcrumb> trail = Breadcrumbs::recent();
        QCOMPARE(trail.size(), Breadcrumbs::capacity);
        // Five entries past capacity drop messages 0 to 4, so the window starts at "5" and ends at
        // capacity + 4.
        QCOMPARE(trail.first().message, QStringLiteral("5"));
        QCOMPARE(trail.last().message, QString::number(Breadcrumbs::capacity + 4));
        QVERIFY(trail.last().timestamp.isValid());
        Breadcrumbs::clear();
        QVERIFY(Breadcrumbs::recent().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBreadcrumbs)
#include "tst_Breadcrumbs.moc"
