/*
 * Checks the interface scale rules and the shared UiScale that stores them in Preferences. A
 * stored factor is used as-is between 0.8 and 1.5 and clamped outside that range. A factor that is
 * zero, negative, not a number or infinite counts as 1.0. Zoom steps add or subtract 0.1 from the
 * factor in force and stop at the bounds. UiScale writes each change to Preferences and emits
 * changed only when the factor in force moves.
 */
#include "platform/system/Preferences.h"
#include "ui/UiScale.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace quillora;

class TestUiScale : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    void usePreferences()
    {
        // A new file on each call keeps a factor stored earlier from carrying over.
        static int file = 0;
        Preferences::setShared(
            std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences-%1.ini").arg(++file))));
        // Reload makes the shared scale read the new preferences.
        UiScale::shared().reload();
    }

private slots:
    void theFactorInForceIsAlwaysUsable_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("effective");
        QTest::newRow("neutral") << 1.0 << 1.0;
        // Plain addition of 0.1 twice gives 1.2000000000000002, and it is kept as it is.
        QTest::newRow("inside") << 1.2000000000000002 << 1.2000000000000002;
        QTest::newRow("below, written by another program") << 0.5 << 0.8;
        QTest::newRow("above") << 2.0 << 1.5;
        QTest::newRow("zero") << 0.0 << 1.0;
        QTest::newRow("negative") << -1.0 << 1.0;
        QTest::newRow("not a number") << std::nan("") << 1.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
    }
    void theFactorInForceIsAlwaysUsable()
    {
        QFETCH(double, stored);
        QFETCH(double, effective);
        QCOMPARE(UiScaleRules::effective(stored), effective);
    }

    void zoomStepsArePlainAdditionsHeldAtTheBounds()
    {
        double value = 1.0;
        QList<double> zoomedIn;
        for (int step = 0; step < 6; ++step)
            zoomedIn << (value = UiScaleRules::zoomedIn(value));
        // 1.4000000000000004 + 0.1 passes 1.5, so the fifth step gives 1.5 and the sixth stays
        // there.
        QCOMPARE(zoomedIn, (QList<double>{1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5, 1.5}));

        value = 1.0;
        QCOMPARE(value = UiScaleRules::zoomedOut(value), 0.9);
        QCOMPARE(value = UiScaleRules::zoomedOut(value), 0.8);
        QCOMPARE(UiScaleRules::zoomedOut(value), 0.8);

        value = 1.5;
        QList<double> zoomedOut;
        for (int step = 0; step < 7; ++step)
            zoomedOut << (value = UiScaleRules::zoomedOut(value));
        QCOMPARE(zoomedOut.last(), 0.8);
        // Subtracting from 1.5 leaves 0.9999999999999997 rather than 1.0.
        QVERIFY(zoomedOut.contains(0.9999999999999997));
    }

    void aStoredValueOutsideTheBoundsStepsFromTheFactorInForce_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        // 0.5 is in force as 0.8, so zooming in gives 0.9 and zooming out stays at 0.8.
        QTest::newRow("0.5") << 0.5 << 0.9 << 0.8;
        // 3.0 is in force as 1.5, which cannot rise further and drops to 1.4.
        QTest::newRow("3.0") << 3.0 << 1.5 << 1.4;
        QTest::newRow("not a number") << std::nan("") << 1.1 << 0.9;
        QTest::newRow("negative") << -2.0 << 1.1 << 0.9;
    }
    void aStoredValueOutsideTheBoundsStepsFromTheFactorInForce()
    {
        QFETCH(double, stored);
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(UiScaleRules::zoomedIn(stored), in);
        QCOMPARE(UiScaleRules::zoomedOut(stored), out);
    }

    void launchLowersOnlyAValueAboveTheTop()
    {
        QCOMPARE(UiScaleRules::boundedAtLaunch(2.0), std::optional(1.5));
        // Only a value above 1.5 is lowered; 0.5 stays stored even though it is in force as 0.8.
        QCOMPARE(UiScaleRules::boundedAtLaunch(1.5), std::nullopt);
        QCOMPARE(UiScaleRules::boundedAtLaunch(0.5), std::nullopt);
    }

    void theSharedScaleStoresAndAnnouncesChanges()
    {
        usePreferences();
        UiScale &scale = UiScale::shared();
        QCOMPARE(scale.value(), 1.0);
        QSignalSpy changed(&scale, &UiScale::changed);
        scale.zoomIn();
        QCOMPARE(Preferences::shared().uiScale(), 1.1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().first().toDouble(), 1.1);
        // 10 at 1.1 gives 11.0.
        QCOMPARE(scale.scaled(10), 11.0);
        scale.actualSize();
        QCOMPARE(Preferences::shared().uiScale(), 1.0);
        QCOMPARE(changed.size(), 2);

        // A stored 0.5 reads as 0.8 in force; storing 0.6 changes nothing
        // anyone sees.
        Preferences::shared().setNumber(PreferenceKey::uiScale, 0.5);
        // Reload signals because the factor in force goes from 1.0 to 0.8.
        scale.reload();
        QCOMPARE(scale.value(), 0.8);
        QCOMPARE(changed.size(), 3);
        scale.setStoredValue(0.6);
        QCOMPARE(changed.size(), 3);

        Preferences::shared().setNumber(PreferenceKey::uiScale, 2.0);
        scale.reload();
        // The launch bound writes 1.5 back over the stored 2.0.
        scale.applyLaunchBound();
        QCOMPARE(Preferences::shared().uiScale(), 1.5);
    }
};

QTEST_MAIN(TestUiScale)
#include "tst_UiScale.moc"
