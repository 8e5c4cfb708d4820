/*
 * Checks that a project window repaints fully when the appearance changes while it is open, and
 * that the inspector toggle's symbol contrasts with the toolbar in either appearance. The tests
 * build a saved project whose lines carry several kinds of tag, then open it with the tag palette
 * expanded and two lines selected so that the action bar shows. They grab the window once after
 * the switch is made in Settings, and once more after closing everything and reopening in the new
 * appearance. The two grabs must match pixel for pixel. `cleanup` puts the light palette back, so
 * each data row starts from the same application palette.
 */
#include "../windows/ProjectWindowFixture.h"
#include "SettingsHarness.h"

#include "app/Appearance.h"
#include "app/AppDelegate.h"
#include "app/ProjectWindowViews.h"
#include "app/SegmentedPicker.h"
#include "support/EventWait.h"
#include "ui/AppPalette.h"
#include "windows/ContentView.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

// A project that shows what the editor colours: two tabs, lines with tags of
// every kind (STRESS among them), two of them selected so the action bar is
// up, and the tag palette open.
StoredProject makeColourfulProject(ProjectWindowFixture &fixture)
{
    // Emptied so that the saved project holds only the three lines and two tabs built below.
    Project project(QStringLiteral("Colours"));
    project.lines.clear();
    project.tabs.clear();
    ProjectTab scene{QUuid::createUuid(), QStringLiteral("Scene 1"), {}};
    // Each line gets the next order: 0, 1, then 2.
    qint64 order = 0;
    for (const QString &text : {QStringLiteral("[whispers] Did you hear that? [stress] Now."),
                                QStringLiteral("[laughs] It's here! [slows down] Run."),
                                QStringLiteral("The light burns every night.")}) {
        ProjectLine line(order++);
        line.setText(text);
        project.lines.append(line);
        scene.lineIds.append(line.lineId());
    }
    // Left without lines; it is there so that the tab strip shows two chips.
    ProjectTab second{QUuid::createUuid(), QStringLiteral("Scene 2"), {}};
    project.tabs = {scene, second};
    project.activeTabId = scene.id;
    auto created = ProjectStore::createProject(fixture.folder.filePath(QStringLiteral("Colours")),
                                               project.projectName, project);
    // Without the project no test can go on, so `qFatal` aborts the whole run instead of failing a
    // single row.
    if (!created)
        qFatal("could not make the test project");
    return *created;
}

QMainWindow *openShown(const StoredProject &stored)
{
    // Returning null lets the caller's QVERIFY fail the test.
    if (!ProjectWindowFixture::open(stored.folder))
        return nullptr;
    ProjectWindowController *controller = ProjectWindowFixture::openController(stored.folder);
    ProjectController &store = controller->controller();
    // The expanded palette and the two selected lines put the tag palette and the action bar into
    // the grab. `at(1)` needs at least two lines, and `makeColourfulProject` saves three.
    store.setTagToolbarExpanded(true);
    const QList<ProjectLine> lines = store.scriptLines();
    store.setSelectedLineIds({lines.at(0).lineId(), lines.at(1).lineId()});
    QMainWindow *window = controller->window();
    window->show();
    // A window that is not yet exposed would be grabbed before it has painted.
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    // Several passes let deferred layout and repaints settle before anything grabs the window.
    for (int turn = 0; turn < 5; ++turn)
        processPendingEvents();
    return window;
}

// The share of pixels that differ between two pictures of the same size.
double differingShare(const QImage &one, const QImage &other, QRect *where)
{
    // Pictures of different sizes count as wholly different, and `*where` is left untouched.
    if (one.size() != other.size())
        return 1.0;
    qsizetype differing = 0;
    QRect box;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != other.pixel(x, y)) {
                ++differing;
                // The box grows to cover every differing pixel. Differences at (2,3) and (5,1)
                // give a box at (2,1), 4 wide and 3 high.
                box |= QRect(x, y, 1, 1);
            }
    *where = box;
    // For example, 50 differing pixels in a 100 × 100 grab give 0.005, which the failure message
    // shows as 0.50 %.
    return double(differing) / double(one.width() * one.height());
}

} // namespace

class TestLiveAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installProjectWindowViews(); }

    // Each row begins in a chosen appearance, so the palette left by the previous row must not
    // leak into the next.
    void cleanup() { QApplication::setPalette(lightApplicationPalette()); }

    // A project window switched to the other appearance while open looks
    // exactly like one opened in it: no view keeps colours of the old one.
    void anOpenWindowFollowsTheThemeChosenInSettings_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("light to dark") << QStringLiteral("light") << QStringLiteral("dark");
        QTest::newRow("dark to light") << QStringLiteral("dark") << QStringLiteral("light");
    }

    void anOpenWindowFollowsTheThemeChosenInSettings()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        ProjectWindowFixture fixture;
        // Applied before the project opens, so the window is first built in the `from` appearance.
        applyAppearance(from);
        const StoredProject stored = makeColourfulProject(fixture);
        QMainWindow *window = openShown(stored);
        QVERIFY(window);

        // The user picks the other theme in Settings.
        SettingsHarness settings;
        // The picker starts on the current appearance, so the click on `to` is a real change.
        settings.preferences->setString(PreferenceKey::appearance, from);
        settings.open();
        processPendingEvents();
        QTest::mouseClick(settings.control<SegmentedPicker>(QStringLiteral("themePicker"))->segment(to),
                          Qt::LeftButton);
        // Closing Settings and letting events run is what gives the change time to reach the open
        // project window.
        settings.controller->window()->close();
        for (int turn = 0; turn < 5; ++turn)
            processPendingEvents();
        // Both grabs are taken of an active window, so a difference between active and inactive
        // palette colours cannot show up as a failure.
        QApplication::setActiveWindow(window);
        processPendingEvents();
        const QImage switched = window->grab().toImage();
        // Closed before reopening the same folder, so the second window is built from scratch.
        ProjectWindowFixture::closeEverything();

        // The same project opened afresh in that theme.
        QMainWindow *fresh = openShown(stored);
        QVERIFY(fresh);
        QApplication::setActiveWindow(fresh);
        processPendingEvents();
        const QImage opened = fresh->grab().toImage();

        QRect where;
        const double share = differingShare(switched, opened, &where);
        if (share > 0) {
            // Saved only when the grabs differ, so the two pictures can be compared by eye.
            switched.save(QDir::temp().filePath(QStringLiteral("quillora-switched.png")));
            opened.save(QDir::temp().filePath(QStringLiteral("quillora-opened.png")));
        }
        QVERIFY2(share == 0, qPrintable(QStringLiteral("%1 % of the window differs, within (%2, %3) %4 x %5")
                                            .arg(share * 100, 0, 'f', 2)
                                            .arg(where.x())
                                            .arg(where.y())
                                            .arg(where.width())
                                            .arg(where.height())));
    }

    // The toolbar's symbol is the theme's own, drawn for light backgrounds;
    // on a dark toolbar it must still stand out.
    void theInspectorToggleStandsOutInEitherTheme_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void theInspectorToggleStandsOutInEitherTheme()
    {
        QFETCH(QString, appearance);
        ProjectWindowFixture fixture;
        applyAppearance(appearance);
        QMainWindow *window = openShown(makeColourfulProject(fixture));
        QVERIFY(window);
        auto *toggle = window->findChild<QToolButton *>(QStringLiteral("inspectorToggle"));
        QVERIFY(toggle);
        const QImage symbol = toggle->icon().pixmap(toggle->iconSize()).toImage();
        // The toolbar's background lightness, between 0 and 1, read from the toggle's Window role.
        const double background = toggle->palette().color(QPalette::Window).lightnessF();
        // The symbol's strokes as they show over the toolbar, by their cover.
        double lightness = 0;
        int drawn = 0;
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x)
                if (const QColor pixel = symbol.pixelColor(x, y); pixel.alphaF() > 0.3) {
                    // Each stroke pixel is blended over the background by its opacity. A pixel at
                    // 0.5 alpha and lightness 0 on a background of 0.9 shows as 0.5·0 + 0.5·0.9 =
                    // 0.45.
                    lightness += pixel.alphaF() * pixel.lightnessF() + (1 - pixel.alphaF()) * background;
                    ++drawn;
                }
        // Guards the division below; a symbol with no strokes fails here.
        QVERIFY(drawn > 0);
        // The mean lightness of the strokes must lie more than 0.25 away from the background. A
        // mean of 0.45 on 0.9 passes; a mean of 0.8 on 0.9 fails.
        QVERIFY2(std::abs(lightness / drawn - background) > 0.25,
                 qPrintable(QStringLiteral("symbol %1, background %2").arg(lightness / drawn).arg(background)));
        ProjectWindowFixture::closeEverything();
    }
};

QTEST_MAIN(TestLiveAppearance)
#include "tst_LiveAppearance.moc"
