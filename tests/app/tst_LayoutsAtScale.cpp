#include "../windows/ProjectWindowFixture.h"

#include "app/ProjectWindowViews.h"
#include "editor/TakeHistoryPopover.h"
#include "support/EventWait.h"
#include "ui/UiScale.h"
#include "ui/testing/PaintedTexts.h"
#include "windows/ContentView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <QMainWindow>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

// How far a widget is shown across: its width as its ancestors up to `root`
// leave it (scrolling areas clip only from above and below, which is no cut).
int shownWidth(QWidget *widget, QWidget *root)
{
    int left = 0;
    int right = widget->width();
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QPoint origin = widget->mapTo(parent, QPoint(0, 0));
        left = std::max(left, -origin.x());
        right = std::min(right, parent->width() - origin.x());
        if (parent == root)
            break;
    }
    return std::max(0, right - left);
}

// Every text under `root` that the user sees cut: shorter than it needs, or
// running out of its view.
QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->width() <= 0)
            continue;
        QString text;
        bool short_ = false;
        if (const QVariant elided = widget->property("textElided"); elided.isValid()) {
            text = widget->accessibleName();
            short_ = elided.toBool();
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
            if (label->wordWrap())
                short_ = label->heightForWidth(label->width()) > label->height();
            else
                short_ = label->sizeHint().width() > label->width();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = button->text();
            short_ = button->sizeHint().width() > button->width();
        } else {
            continue;
        }
        if (text.isEmpty())
            continue;
        if (short_ || shownWidth(widget, root) < widget->width())
            cut << QStringLiteral("%1 \"%2\" (%3 of %4)")
                       .arg(widget->objectName(), text)
                       .arg(shownWidth(widget, root))
                       .arg(std::max(widget->sizeHint().width(), widget->width()));
    }
    return cut;
}

// Every painted text under `root` that is cut: running past the edge of
// what shows it, or shortened with an ellipsis.
QStringList cutPaintedTexts(QWidget *root)
{
    QStringList cut;
    for (const PaintedText &painted : paintedTexts(root)) {
        if (!painted.isShown())
            continue;
        if (painted.isCutAcross() || painted.text.endsWith(u'\u2026'))
            cut << QStringLiteral("painted \"%1\" (%2 of %3)")
                       .arg(painted.text)
                       .arg(painted.shown.width())
                       .arg(painted.whole.width());
    }
    return cut;
}

QStringList cutTextsAnyhow(QWidget *root)
{
    return cutTexts(root) + cutPaintedTexts(root);
}

// A project window over three lines of one voice (the first with takes) at
// the UI scale in force, at its opening size or its smallest, with the
// inspector shown or hidden, and the first `selected` lines selected, each
// with audio (so that two of them bring Play All, the drag-out and the spot
// mode picker into the bar). None when it did not open as asked.
ProjectWindowController *openShownProject(ProjectWindowFixture &fixture, bool smallest, bool inspector, int selected)
{
    Project project(QStringLiteral("Fit"));
    project.lines.clear();
    project.tabs.clear();
    const ProjectVoice keeper{QUuid::createUuid(), QStringLiteral("voice-keeper"), QStringLiteral("Harriet"),
                              QStringLiteral("Lighthouse Keeper"), QStringLiteral("#1C9E75")};
    project.voices = {keeper};
    ProjectTab scene{QUuid::createUuid(), QStringLiteral("Scene 1"), {}};
    ProjectLineSettings expressive = ProjectPreset::defaultPreset().settings();
    expressive.model = QStringLiteral("v3");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qint64 order = 0; order < 3; ++order) {
        ProjectLine line(order);
        line.setText(QStringLiteral("[whispers] Did you hear that?"));
        line.setSettings(expressive);
        line.setVoiceId(keeper.id);
        project.lines.append(line);
        scene.lineIds.append(line.lineId());
    }
    // The first line has takes, so that its row shows the take chip.
    QList<Take> takes;
    for (const int age : {7200, 60}) {
        Take take;
        take.id = QUuid::createUuid();
        take.filename = QStringLiteral("take-%1.wav").arg(age);
        take.generatedAt = now.addSecs(-age);
        take.voiceId = keeper.id;
        takes.append(take);
    }
    project.lines[0].setTakes(takes);
    project.lines[0].setActiveTakeId(takes.last().id);
    project.tabs = {scene};
    project.activeTabId = scene.id;
    auto stored =
        ProjectStore::createProject(fixture.folder.filePath(QStringLiteral("Fit")), project.projectName, project);
    if (!stored || !ProjectWindowFixture::open(stored->folder))
        return nullptr;
    ProjectWindowController *controller = ProjectWindowFixture::openController(stored->folder);
    QMainWindow *window = controller->window();
    if (!QTest::qWaitForWindowExposed(window) || window->size() != QSize(1000, 700))
        return nullptr;
    if (smallest) {
        // Qt keeps the window at the least size its content allows.
        window->resize(1, 1);
        processPendingEvents();
        if (controller->contentView()->size() != QSize(720, 480))
            return nullptr;
    }
    if (!inspector)
        QTest::mouseClick(controller->contentView()->inspectorToggle(), Qt::LeftButton);
    // Hiding slides the inspector out over a short animation.
    if (!QTest::qWaitFor([&] { return controller->contentView()->inspector()->isVisible() == inspector; }))
        return nullptr;

    ProjectController &store = controller->controller();
    QSet<QUuid> chosen;
    for (int index = 0; index < selected; ++index)
        chosen.insert(store.scriptLines().at(index).lineId());
    for (const QUuid &id : std::as_const(chosen)) {
        LineRuntimeState state;
        state.generatedAudioURL = QStringLiteral("/missing/%1.wav").arg(id.toString(QUuid::WithoutBraces));
        store.setRuntimeState(state, id);
    }
    store.setSelectedLineIds(chosen);
    for (int turn = 0; turn < 5; ++turn)
        processPendingEvents();
    return controller;
}

} // namespace

class TestLayoutsAtScale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installProjectWindowViews(); }
    void cleanup() { UiScale::shared().setStoredValue(1.0); }

    // At the normal and the largest UI scale, with the inspector shown and
    // hidden, in a window of the size it opens at and of the smallest size
    // it allows, with one line selected (the tag palette shows) and with two:
    // the inspector, the action bar, the tag palette, the rows and a row's
    // take history show every text whole.
    void everyTextShowsWhole_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("inspector");
        QTest::addColumn<bool>("smallest");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("expanded");
        const struct {
            int selected;
            bool expanded;
            const char *name;
        } selections[]{{1, false, "one line, compact palette"},
                       {1, true, "one line, expanded palette"},
                       {2, false, "two lines"}};
        for (const double scale : {1.0, 1.5})
            for (const bool inspector : {true, false})
                for (const bool smallest : {false, true})
                    for (const auto &selection : selections)
                        QTest::addRow("%.1f, inspector %s, %s size, %s", scale, inspector ? "shown" : "hidden",
                                      smallest ? "smallest" : "default", selection.name)
                            << scale << inspector << smallest << selection.selected << selection.expanded;
    }

    void everyTextShowsWhole()
    {
        QFETCH(double, scale);
        QFETCH(bool, inspector);
        QFETCH(bool, smallest);
        QFETCH(int, selected);
        QFETCH(bool, expanded);
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(scale);
        ProjectWindowController *controller = openShownProject(fixture, smallest, inspector, selected);
        QVERIFY(controller);
        QMainWindow *window = controller->window();
        controller->controller().setTagToolbarExpanded(expanded);
        for (int turn = 0; turn < 5; ++turn)
            processPendingEvents();
        if (selected == 1)
            QVERIFY(window->findChild<QWidget *>(QStringLiteral("tagPalette"))->isVisible());

        QStringList cut = cutTextsAnyhow(window);

        // The first row's take history, opened from its take chip.
        QWidget *takeChip = nullptr;
        for (QWidget *chip : window->findChildren<QWidget *>(QStringLiteral("takeChip")))
            if (chip->isVisible())
                takeChip = chip;
        QVERIFY(takeChip);
        QTest::mouseClick(takeChip, Qt::LeftButton);
        auto *history = window->findChild<TakeHistoryPopover *>();
        QVERIFY(history);
        QVERIFY(QTest::qWaitForWindowExposed(history));
        for (int turn = 0; turn < 3; ++turn)
            processPendingEvents();
        cut << cutTextsAnyhow(history);
        history->close();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // At the smallest, the normal and the largest UI scale, in a window of
    // the size it opens at and of the smallest it allows, with the inspector shown and
    // hidden, and two lines with audio selected: every control of the bottom
    // bar is shown whole inside the bar and the window, none covers another,
    // and a click at its middle reaches it.
    void everyControlOfTheBottomBarIsWithinReach_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("inspector");
        QTest::addColumn<bool>("smallest");
        for (const double scale : {0.8, 1.0, 1.5})
            for (const bool inspector : {true, false})
                for (const bool smallest : {false, true})
                    QTest::addRow("%.1f, inspector %s, %s size", scale, inspector ? "shown" : "hidden",
                                  smallest ? "smallest" : "default")
                        << scale << inspector << smallest;
    }
    void everyControlOfTheBottomBarIsWithinReach()
    {
        QFETCH(double, scale);
        QFETCH(bool, inspector);
        QFETCH(bool, smallest);
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(scale);
        ProjectWindowController *controller = openShownProject(fixture, smallest, inspector, 2);
        QVERIFY(controller);
        QMainWindow *window = controller->window();
        QWidget *bar = window->findChild<QWidget *>(QStringLiteral("selectionActionBar"));
        QVERIFY(bar && bar->isVisible());
        const QRect barArea(bar->mapTo(window, QPoint(0, 0)), bar->size());
        QVERIFY2(window->rect().contains(barArea), qPrintable(QStringLiteral("the bar at %1,%2 %3x%4")
                                                                  .arg(barArea.x())
                                                                  .arg(barArea.y())
                                                                  .arg(barArea.width())
                                                                  .arg(barArea.height())));
        const auto where = [](const char *name, const QRect &area) {
            return QStringLiteral("%1 at %2,%3 %4x%5")
                .arg(QString::fromLatin1(name))
                .arg(area.x())
                .arg(area.y())
                .arg(area.width())
                .arg(area.height());
        };
        QStringList placed{where("the bar", barArea)};
        QList<QRect> taken;
        for (const char *name : {"playAllButton", "generateSelectionButton", "selectionDragOut", "spotModePicker",
                                 "spotInDAWButton"}) {
            QWidget *control = bar->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(control, name);
            const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
            placed << where(name, area);
            const QByteArray told = placed.join(QStringLiteral("; ")).toUtf8();
            QVERIFY2(control->isVisible(), told.constData());
            QVERIFY2(barArea.contains(area) && !area.isEmpty(), told.constData());
            QVERIFY2(control->width() >= control->sizeHint().width(), told.constData());
            for (const QRect &other : std::as_const(taken))
                QVERIFY2(!other.intersects(area), told.constData());
            taken.append(area);
            QWidget *reached = window->childAt(area.center());
            QVERIFY2(reached && (reached == control || control->isAncestorOf(reached)), told.constData());
        }
    }
};

QTEST_MAIN(TestLayoutsAtScale)
#include "tst_LayoutsAtScale.moc"
