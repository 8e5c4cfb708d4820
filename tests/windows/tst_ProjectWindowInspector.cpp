#include "ProjectWindowFixture.h"

#include "ui/AppPalette.h"
#include "ui/UiScale.h"
#include "windows/ContentView.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QMainWindow>
#include <QSplitter>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

namespace {

// Counts the mouse presses delivered to a widget or anything inside it.
class PressesReaching final : public QObject {
public:
    explicit PressesReaching(QWidget *root) : root_(root) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
            && (watched == root_ || root_->isAncestorOf(static_cast<QWidget *>(watched))))
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *root_;
};

} // namespace

// The inspector beside the script: its toolbar button, its width, the
// divider and the slide.
class TestProjectWindowInspector : public QObject {
    Q_OBJECT

private slots:
    void theInspectorsButtonAndWidth()
    {
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(1.0);
        const StoredProject stored = fixture.makeProject(QStringLiteral("Sidebar"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        QMainWindow *window = controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ContentView *content = controller->contentView();
        QWidget *inspector = content->inspector();
        QCOMPARE(inspector->width(), 240);

        // The toolbar's button hides and shows the inspector; its help says
        // what the next click does.
        QToolButton *toggle = content->inspectorToggle();
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Hide Inspector"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!controller->controller().inspectorVisible());
        QTRY_VERIFY(!inspector->isVisible());
        QVERIFY(!content->divider()->isVisible());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show Inspector"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(inspector->isVisible());
        QTRY_COMPARE(inspector->width(), 240);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Hide Inspector"));

        // Dragging the divider: never past 420 nor half the window, never
        // under 200.
        QWidget *divider = content->divider();
        const auto drag = [divider, content](int toX) {
            const QPoint grip(divider->width() / 2, divider->height() / 2);
            QTest::mousePress(divider, Qt::LeftButton, {}, grip);
            const QPoint target = divider->mapFromGlobal(content->mapToGlobal(QPoint(toX, grip.y())));
            QTest::mouseMove(divider, (grip + target) / 2);
            QTest::mouseMove(divider, target);
            QTest::mouseRelease(divider, Qt::LeftButton, {}, target);
        };
        drag(content->width() - 20);
        QCOMPARE(content->sidebarWidth(), 420.0);
        QCOMPARE(inspector->width(), 420);
        drag(5);
        QCOMPARE(content->sidebarWidth(), 200.0);
        QCOMPARE(inspector->width(), 200);
        // A drag between the bounds is stored as it is.
        drag(300);
        QVERIFY2(content->sidebarWidth() > 200 && content->sidebarWidth() < 420,
                 qPrintable(QString::number(content->sidebarWidth())));

        // The width is kept across a zoom, scaled and held to half the window.
        UiScale::shared().setStoredValue(1.5);
        QCoreApplication::processEvents();
        QCOMPARE(inspector->width(), std::min(int(std::lround(content->sidebarWidth() * 1.5)), content->splitter()->width() / 2));
        UiScale::shared().setStoredValue(1.0);
        QCoreApplication::processEvents();
        QCOMPARE(inspector->width(), int(std::lround(content->sidebarWidth())));

        // The window keeps the room both need.
        window->resize(500, 300);
        QCoreApplication::processEvents();
        QVERIFY(content->width() >= 720);
        QVERIFY(content->height() >= 480);
        QVERIFY(inspector->width() <= content->splitter()->width() / 2);
    }

    // The divider as drawn and as it answers the pointer: a 0.5-point line
    // in the divider colour at the inspector's edge under a 9-point grip
    // with the resize cursor; a drag counts from 10 points on.
    void theDividerIsAFineLineWithAGrip()
    {
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(1.0);
        const StoredProject stored = fixture.makeProject(QStringLiteral("Divider"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        ContentView *content = controller->contentView();
        QWidget *divider = content->divider();
        QWidget *inspector = content->inspector();
        QCOMPARE(divider->width(), 9);
        QCOMPARE(divider->height(), content->splitter()->height());
        QCOMPARE(divider->cursor().shape(), Qt::SizeHorCursor);
        const int edge = inspector->mapTo(content, QPoint(inspector->width(), 0)).x();
        QCOMPARE(divider->geometry().center().x(), edge);
        // The editor meets the inspector: the divider takes no room of its own.
        QCOMPARE(content->editor()->mapTo(content, QPoint(0, 0)).x(), edge);

        // Drawn: only the line's column carries the colour, at half cover.
        QImage picture(divider->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        divider->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
        const QColor line = AppPalette::sidebarDivider().resolved(divider->palette());
        const QColor drawn = picture.pixelColor(4, divider->height() / 2);
        QVERIFY2(std::abs(drawn.alphaF() - line.alphaF() * 0.5) < 0.02, qPrintable(drawn.name(QColor::HexArgb)));
        for (const int x : {0, 3, 5, 8})
            QCOMPARE(picture.pixelColor(x, divider->height() / 2).alpha(), 0);

        // 9 points of pointer movement do nothing; the tenth drags.
        const QPoint grip(4, divider->height() / 2);
        QTest::mousePress(divider, Qt::LeftButton, {}, grip);
        QTest::mouseMove(divider, grip + QPoint(9, 0));
        QCOMPARE(content->sidebarWidth(), 240.0);
        QCOMPARE(inspector->width(), 240);
        QTest::mouseMove(divider, grip + QPoint(30, 0));
        QCOMPARE(content->sidebarWidth(), 270.0);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, grip + QPoint(30, 0));
        QCOMPARE(inspector->width(), 270);
        QCOMPARE(divider->geometry().center().x(), inspector->mapTo(content, QPoint(inspector->width(), 0)).x());
        // A click alone, or a right-button drag, moves nothing.
        QTest::mouseClick(divider, Qt::LeftButton, {}, QPoint(4, 10));
        QTest::mousePress(divider, Qt::RightButton, {}, QPoint(4, 10));
        QTest::mouseMove(divider, QPoint(80, 10));
        QTest::mouseRelease(divider, Qt::RightButton, {}, QPoint(80, 10));
        QCOMPARE(content->sidebarWidth(), 270.0);
    }

    // Hiding and showing the inspector moves its edge over 0.2 s, ease in
    // and out, the editor and the divider with it.
    void theInspectorSlidesInAndOut()
    {
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(1.0);
        const StoredProject stored = fixture.makeProject(QStringLiteral("Slide"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        ContentView *content = controller->contentView();
        QWidget *inspector = content->inspector();
        QTest::mouseClick(content->inspectorToggle(), Qt::LeftButton);
        QVariantAnimation *slide = content->visibilityAnimation();
        QVERIFY(slide);
        QCOMPARE(slide->duration(), 200);
        QCOMPARE(slide->state(), QAbstractAnimation::Running);
        slide->pause();
        slide->setCurrentTime(50);
        const int quarter = inspector->width();
        slide->setCurrentTime(100);
        // Half way in time, half way in width; slower at the start than a
        // steady pace (which would be at 180 after a quarter of the time).
        const int half = inspector->width();
        QVERIFY2(std::abs(half - 120) <= 1, qPrintable(QString::number(half)));
        QVERIFY2(quarter > 180, qPrintable(QString::number(quarter)));
        QCOMPARE(content->editor()->mapTo(content, QPoint(0, 0)).x(), half);
        QCOMPARE(content->divider()->geometry().center().x(), half);
        QVERIFY(content->divider()->isVisible());
        slide->resume();
        QTRY_VERIFY(!inspector->isVisible());
        QVERIFY(!content->divider()->isVisible());
        // The splitter lays the editor out again once it has seen the
        // inspector go, which the wait may have ended just before.
        QTRY_COMPARE(content->editor()->mapTo(content, QPoint(0, 0)).x(), 0);

        // The View menu's command slides it back the same way.
        controller->controller().setInspectorVisible(true);
        QCOMPARE(content->visibilityAnimation()->state(), QAbstractAnimation::Running);
        QVERIFY(inspector->width() < 240);
        QTRY_COMPARE(inspector->width(), 240);
        QVERIFY(content->divider()->isVisible());
    }

    // What is still drawn of the inspector while it slides out takes no
    // click; once it has slid back in, it does.
    void theInspectorTakesClicksOnlyWhileShown()
    {
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(1.0);
        const StoredProject stored = fixture.makeProject(QStringLiteral("Sliding"));
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *controller = ProjectWindowController::openControllers().constFirst();
        QWidget *window = controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ContentView *content = controller->contentView();
        QWidget *inspector = content->inspector();
        PressesReaching presses(inspector);
        const auto clickInspector = [&] {
            const QPoint at = inspector->mapTo(window, QPoint(20, inspector->height() / 2));
            QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
            QTest::mouseMove(window->windowHandle(), at + QPoint(1, 0));
            QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at + QPoint(1, 0));
            QCoreApplication::processEvents();
        };

        QTest::mouseClick(content->inspectorToggle(), Qt::LeftButton);
        QVariantAnimation *slide = content->visibilityAnimation();
        QVERIFY(slide);
        slide->pause();
        slide->setCurrentTime(40);
        QVERIFY(inspector->isVisible() && inspector->width() > 100);
        clickInspector();
        QCOMPARE(presses.count, 0);
        slide->resume();
        QTRY_VERIFY(!inspector->isVisible());

        controller->controller().setInspectorVisible(true);
        QTRY_COMPARE(content->visibilityAnimation()->state(), QAbstractAnimation::Stopped);
        clickInspector();
        QVERIFY(presses.count > 0);
    }

    void aSidebarDragKeepsWithinItsBounds_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("viewWidth");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("stored");
        QTest::newRow("far left") << 0.0 << 1000.0 << 1.0 << 200.0;
        QTest::newRow("far right") << 990.0 << 1000.0 << 1.0 << 420.0;
        QTest::newRow("minimum window") << 700.0 << 720.0 << 1.0 << 360.0;
        QTest::newRow("minimum window at 1.5") << 700.0 << 720.0 << 1.5 << 240.0;
        QTest::newRow("half narrower than the lower bound") << 300.0 << 300.0 << 1.5 << 100.0;
        QTest::newRow("scaled position") << 450.0 << 1000.0 << 1.5 << 300.0;
    }

    void aSidebarDragKeepsWithinItsBounds()
    {
        QFETCH(double, x);
        QFETCH(double, viewWidth);
        QFETCH(double, scale);
        QFETCH(double, stored);
        QCOMPARE(ContentView::draggedSidebarWidth(x, viewWidth, scale), stored);
    }
};

QTEST_MAIN(TestProjectWindowInspector)
#include "tst_ProjectWindowInspector.moc"
