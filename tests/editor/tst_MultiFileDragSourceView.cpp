/*
 * Tests the pieces of a file drag source: a press-and-move gesture that decides when a drag may
 * begin, the icon frames stacked at the pointer, a view that asks a callback for file paths and
 * hands a QDrag to an injected performer, and the mime payload built from local paths. The view
 * test drives real mouse events through a shown window; the other tests call free functions and
 * the gesture directly.
 */
#include "editor/MultiFileDragSourceView.h"

#include <QDrag>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace quillora;

class TestMultiFileDragSourceView : public QObject {
    Q_OBJECT

private slots:
    // The threshold is a straight-line distance of at least 3 points from the press, inclusive:
    // 2.9 to the right does not start, 3.0 does, and the diagonal (2.4, 1.8) is exactly 3.0 as
    // well. Before any press, and after started() until the next press, shouldStart stays false.
    void aDragStartsAfterThreePointsOncePerPress()
    {
        FileDragGesture gesture;
        QVERIFY(!gesture.shouldStart(QPointF(50, 50)));
        gesture.press(QPointF(10, 10));
        QVERIFY(!gesture.shouldStart(QPointF(12.9, 10)));
        QVERIFY(gesture.shouldStart(QPointF(13, 10)));
        QVERIFY(gesture.shouldStart(QPointF(10 + 2.4, 10 + 1.8))); // 3.0 diagonally
        gesture.started();
        QVERIFY(!gesture.shouldStart(QPointF(40, 40)));
        gesture.release();
        QVERIFY(!gesture.shouldStart(QPointF(40, 40)));
        gesture.press(QPointF(0, 0));
        QVERIFY(!gesture.dragHasStarted());
        QVERIFY(gesture.shouldStart(QPointF(0, 3)));
    }

    void iconsStackAroundThePointer()
    {
        // With the pointer at (100, 100), the first frame is 32 by 32 with its left at 92 and its
        // bottom at 108; each further icon shifts right and down by 4, capped at 12 from the
        // fourth icon on.
        const QList<QRectF> one = fileDragItemFrames(1, QPointF(100, 100));
        QCOMPARE(one, (QList<QRectF>{QRectF(92, 76, 32, 32)}));
        const QList<QRectF> six = fileDragItemFrames(6, QPointF(100, 100));
        QCOMPARE(six.size(), 6);
        const QList<double> offsets{0, 4, 8, 12, 12, 12};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(six.at(i).left(), 92 + offsets.at(i));
            QCOMPARE(six.at(i).bottom(), 108 + offsets.at(i));
            QCOMPARE(six.at(i).size(), QSizeF(32, 32));
        }
    }

    void dragsTheFilesForCopyingOnly()
    {
        QTemporaryDir folder;
        const QStringList files{folder.filePath(QStringLiteral("take 1.wav")), folder.filePath(QStringLiteral("b.wav"))};
        int asked = 0;
        QStringList offered;
        // The callback yields nothing on its first call and the current list after that, so the
        // test can see a movement with nothing to drag.
        MultiFileDragSourceView view([&] {
            ++asked;
            return asked == 1 ? QStringList() : offered;
        });
        view.resize(100, 40);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<QUrl> dragged;
        Qt::DropActions supported;
        QPoint hotSpot;
        int drags = 0;
        // Replaces running the drag, so the test inspects the QDrag and the allowed actions
        // without a nested drag loop.
        view.setDragPerformer([&](QDrag *drag, Qt::DropActions actions) {
            ++drags;
            dragged = drag->mimeData()->urls();
            supported = actions;
            hotSpot = drag->hotSpot();
            QVERIFY(!drag->pixmap().isNull());
        });

        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(&view, QPoint(22, 20));
        // A move of 2 points is under the threshold, so the file list is not asked for yet.
        QCOMPARE(asked, 0);
        // Nothing to drag yet: the next movement asks again.
        QTest::mouseMove(&view, QPoint(24, 20));
        // At 4 points the list is asked for, but an empty list starts no drag and leaves the
        // gesture free to try again.
        QCOMPARE(asked, 1);
        QCOMPARE(drags, 0);
        offered = files;
        QTest::mouseMove(&view, QPoint(26, 21));
        QCOMPARE(asked, 2);
        QCOMPARE(drags, 1);
        QCOMPARE(dragged, (QList<QUrl>{QUrl::fromLocalFile(files.at(0)), QUrl::fromLocalFile(files.at(1))}));
        QCOMPARE(supported, Qt::DropActions(Qt::CopyAction));
        // The hot spot reaches back to the first frame's corner: 100 - 92 = 8 across and 100 - 76
        // = 24 down.
        QVERIFY(hotSpot.x() >= 8 && hotSpot.y() >= 24);
        // Once per press.
        QTest::mouseMove(&view, QPoint(60, 30));
        QCOMPARE(drags, 1);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(60, 30));
        QTest::mouseMove(&view, QPoint(80, 30));
        QCOMPARE(drags, 1);
    }

    void thePayloadIsFileURLs()
    {
        // A path with a space and a '#' must round-trip through the URL unchanged.
        std::unique_ptr<QMimeData> data(makeFileDragMimeData({QStringLiteral("/tmp/a b#c.wav")}));
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b#c.wav"))});
        QCOMPARE(data->urls().first().toLocalFile(), QStringLiteral("/tmp/a b#c.wav"));
    }
};

QTEST_MAIN(TestMultiFileDragSourceView)
#include "tst_MultiFileDragSourceView.moc"
