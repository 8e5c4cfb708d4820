#include "../windows/ProjectWindowFixture.h"

#include "app/ProjectWindowViews.h"
#include "support/EventWait.h"
#include "ui/UiScale.h"
#include "windows/ContentView.h"

#include <QAbstractButton>
#include <QLabel>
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

} // namespace

class TestLayoutsAtScale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installProjectWindowViews(); }
    void cleanup() { UiScale::shared().setStoredValue(1.0); }

    // In a window of the size it opens at, the inspector, the action bar and
    // the tag palette show every text whole, at the normal and the largest
    // UI scale, with one line selected and with two.
    void everyTextFitsTheDefaultWindow_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("selected");
        for (const double scale : {1.0, 1.5})
            for (const int selected : {1, 2})
                QTest::addRow("%.1f, %d selected", scale, selected) << scale << selected;
    }

    void everyTextFitsTheDefaultWindow()
    {
        QFETCH(double, scale);
        QFETCH(int, selected);
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(scale);
        Project project(QStringLiteral("Fit"));
        project.lines.clear();
        project.tabs.clear();
        ProjectTab scene{QUuid::createUuid(), QStringLiteral("Scene 1"), {}};
        ProjectLineSettings expressive = ProjectPreset::defaultPreset().settings();
        expressive.model = QStringLiteral("v3");
        for (qint64 order = 0; order < 3; ++order) {
            ProjectLine line(order);
            line.setText(QStringLiteral("[whispers] Did you hear that?"));
            line.setSettings(expressive);
            project.lines.append(line);
            scene.lineIds.append(line.lineId());
        }
        project.tabs = {scene};
        project.activeTabId = scene.id;
        auto stored = ProjectStore::createProject(fixture.folder.filePath(QStringLiteral("Fit")), project.projectName,
                                                  project);
        QVERIFY(stored.has_value());
        QVERIFY(ProjectWindowFixture::open(stored->folder));
        ProjectWindowController *controller = ProjectWindowFixture::openController(stored->folder);
        QMainWindow *window = controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(1000, 700));

        ProjectController &store = controller->controller();
        QSet<QUuid> chosen;
        for (int index = 0; index < selected; ++index)
            chosen.insert(store.scriptLines().at(index).lineId());
        store.setSelectedLineIds(chosen);
        for (int turn = 0; turn < 5; ++turn)
            processPendingEvents();

        QStringList cut;
        cut << cutTexts(controller->contentView()->inspector());
        for (const char *name : {"selectionActionBarContent", "tagPalette"})
            if (auto *view = window->findChild<QWidget *>(QString::fromLatin1(name)); view && view->isVisible())
                cut << cutTexts(view);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestLayoutsAtScale)
#include "tst_LayoutsAtScale.moc"
