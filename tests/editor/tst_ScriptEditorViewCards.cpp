// The window's cards as the script editor holds them: an alert that came by
// itself lying over the rows takes no key from a click aimed at them, and
// Escape reaches it only where the editor's gate lets it.

#include "EditorFixture.h"

#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTabChip.h"
#include "editor/ScriptTabStrip.h"
#include "editor/ScriptTextEdit.h"
#include "ui/AlertCard.h"
#include "ui/DialogPresenter.h"
#include "ui/UiScale.h"
#include "ui/testing/ShownAlertCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace editorcards {

// A project window's parts as they meet the cards: the editor, and beside
// it a field and a button of the window's own (as the inspector's).
struct CardsWindow {
    FakeClock clock;
    RecordingPlayback playback;
    ElevenLabsService service{false};
    DAWManager daw;
    std::unique_ptr<ProjectController> controller;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScriptEditorView *editor = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *control = nullptr;

    explicit CardsWindow(int lines)
        : controller(std::make_unique<ProjectController>(editorProject({lines}), std::nullopt, clock,
                                                         [](const QString &, int) { return QList<float>(); }))
    {
        window->resize(900, 640);
        auto *stack = new QVBoxLayout(window.get());
        stack->setContentsMargins(0, 0, 0, 0);
        auto *beside = new QHBoxLayout;
        field = new QLineEdit(window.get());
        field->setObjectName(QStringLiteral("presetName"));
        control = new QPushButton(QStringLiteral("Reset"), window.get());
        beside->addWidget(field);
        beside->addWidget(control);
        stack->addLayout(beside);
        editor = new ScriptEditorView(ScriptEditorEnvironment{*controller, service, daw, nullptr, &playback, &clock});
        stack->addWidget(editor);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    bool ready()
    {
        const bool active = QTest::qWaitForWindowActive(window.get());
        EditorViewFixture::settle();
        return active;
    }

    QWindow *handle() const { return window->windowHandle(); }
    QUuid lineAt(qsizetype index) const { return controller->scriptLines().at(index).lineId(); }
    ScriptTextEdit *textOf(const QUuid &lineId) const
    {
        const LineRowSlot *slot = editor->lineList()->slotFor(lineId);
        return slot ? slot->row()->editor()->textView() : nullptr;
    }
    // Where a widget's point lies in the window.
    QPoint inWindow(const QWidget *widget, QPoint at) const { return widget->mapTo(window.get(), at); }

    // Mouse and keys as the window system sends them: through the window.
    void press(QPoint at) const { QTest::mousePress(handle(), Qt::LeftButton, {}, at); }
    void moveAndRelease(QPoint at) const
    {
        QTest::mouseMove(handle(), at + QPoint(2, 1));
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, at + QPoint(2, 1));
        EditorViewFixture::settle();
    }
    void click(const QWidget *widget) const
    {
        const QPoint at = inWindow(widget, widget->rect().center());
        press(at);
        moveAndRelease(at);
    }
    void key(Qt::Key key) const
    {
        QTest::keyPress(handle(), key);
        QTest::keyRelease(handle(), key);
        EditorViewFixture::settle();
    }
    void type(const QString &text) const
    {
        for (const QChar character : text)
            QTest::keyClick(handle(), character.toLatin1());
        EditorViewFixture::settle();
    }

    // A generation failure, shown as it comes: a card in the window.
    AlertCard *failure()
    {
        editor->model().pipeline().setGenerateError(QStringLiteral("Text too long."));
        EditorViewFixture::settle();
        const QList<AlertCard *> shown = shownAlertCards(window.get());
        return shown.size() == 1 ? shown.constFirst() : nullptr;
    }
};

} // namespace editorcards

using editorcards::CardsWindow;

class TestScriptEditorViewCards : public QObject {
    Q_OBJECT

private slots:
    void init() { DialogPresenter::setShared(nullptr); }
    void cleanup() { UiScale::shared().setStoredValue(1.0); }

    void aClickAimedAtALineUnderTheCardTakesNoKey_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("downAsItCame"); // the button was already down as the card came
        for (const double scale : {1.0, 1.5}) {
            QTest::addRow("%.1f, pressed once it was there", scale) << scale << false;
            QTest::addRow("%.1f, button down as it came", scale) << scale << true;
        }
    }
    // The user types in the first line and aims a click at another line's
    // text as "Generation Failed" comes over it. Pressed on the card, the
    // click takes the keyboard nowhere: the Space and letters typed next
    // go on into the first line. Pressed on the text before the card came,
    // it moves the keyboard into that text, and the keys go there. Neither
    // answers the card, which F6 and Return answer afterwards; then the
    // keyboard is back where the keys went.
    void aClickAimedAtALineUnderTheCardTakesNoKey()
    {
        QFETCH(double, scale);
        QFETCH(bool, downAsItCame);
        UiScale::shared().setStoredValue(scale);
        CardsWindow w(8);
        QVERIFY(w.ready());
        ScriptTextEdit *first = w.textOf(w.lineAt(0));
        QVERIFY(first);
        w.click(first->viewport());
        QTRY_VERIFY(first->hasFocus());
        w.key(Qt::Key_End);
        w.type(QStringLiteral("abc"));

        ScriptTextEdit *aimed = nullptr;
        QPoint at;
        const QWidget *rows = w.editor->lineList()->viewport();
        const QRect listShown(w.inWindow(rows, QPoint(0, 0)), rows->size());
        AlertCard *card = nullptr;
        if (downAsItCame) {
            aimed = w.textOf(w.lineAt(1));
            QVERIFY(aimed);
            at = w.inWindow(aimed->viewport(), QPoint(aimed->viewport()->width() - 40, 6));
            QVERIFY(listShown.contains(at));
            w.press(at);
            card = w.failure();
            QVERIFY(card);
        } else {
            card = w.failure();
            QVERIFY(card);
            // A point of the card's face (no button of it) over another
            // line's text.
            for (int y = 4; y < card->height() && !aimed; y += 3) {
                for (int x = 4; x < card->width() && !aimed; x += 7) {
                    const QWidget *under = card->childAt(x, y);
                    if (under && !qobject_cast<const QLabel *>(under))
                        continue;
                    const QPoint point = w.inWindow(card, QPoint(x, y));
                    if (!listShown.contains(point))
                        continue;
                    for (qsizetype index = 1; index < 8 && !aimed; ++index) {
                        ScriptTextEdit *text = w.textOf(w.lineAt(index));
                        if (text && text->isVisible()
                            && QRect(w.inWindow(text, QPoint(0, 0)), text->size()).contains(point)) {
                            aimed = text;
                            at = point;
                        }
                    }
                }
            }
            QVERIFY2(aimed, "the card lies over no line's text");
            w.press(at);
        }
        w.moveAndRelease(at);
        QWidget *keyboard = downAsItCame ? static_cast<QWidget *>(aimed) : first;
        QCOMPARE(QApplication::focusWidget(), keyboard);
        QVERIFY(!card->hasKeyboard());

        w.key(Qt::Key_Space);
        w.type(QStringLiteral("de"));
        w.key(Qt::Key_Return);
        w.type(QStringLiteral("f"));
        QVERIFY(card->isVisible());
        QVERIFY(!card->hasKeyboard());
        QVERIFY(w.editor->model().generateError().has_value());
        QCOMPARE(QApplication::focusWidget(), keyboard);
        if (downAsItCame) {
            QCOMPARE(w.controller->line(w.lineAt(0))->text(), QStringLiteral("Line 1abc"));
            QVERIFY2(w.controller->line(w.lineAt(1))->text().contains(QStringLiteral(" de\nf")),
                     qPrintable(w.controller->line(w.lineAt(1))->text()));
        } else {
            QCOMPARE(w.controller->line(w.lineAt(0))->text(), QStringLiteral("Line 1abc de\nf"));
        }

        w.key(Qt::Key_F6);
        QVERIFY(card->hasKeyboard());
        w.key(Qt::Key_Return);
        QTRY_VERIFY(shownAlertCards().isEmpty());
        QVERIFY(!w.editor->model().generateError().has_value());
        QCOMPARE(QApplication::focusWidget(), keyboard);
    }

    void escapeReachesTheCardOnlyWhereNothingIsEdited_data()
    {
        QTest::addColumn<QString>("where"); // the keyboard is, as Escape is pressed
        QTest::newRow("a line typed") << "line";
        QTest::newRow("a line edited, the keyboard in a button beside the editor") << "edited, button";
        QTest::newRow("another text field of the window") << "field";
        QTest::newRow("the tab's name being changed") << "rename";
        QTest::newRow("the list, nothing edited") << "list";
    }
    // Escape goes to the window's card only while no line is being edited
    // and the keyboard is in no text field: where something is edited, the
    // first Escape is its own (it ends the line's editing, the tab's new
    // name, or does nothing in a field that has no use for it), and the
    // card keeps out of the keyboard's way. Once nothing is edited, Escape
    // moves the keyboard into the card.
    void escapeReachesTheCardOnlyWhereNothingIsEdited()
    {
        QFETCH(QString, where);
        CardsWindow w(3);
        QVERIFY(w.ready());
        AlertCard *card = w.failure();
        QVERIFY(card);
        ScriptTextEdit *first = w.textOf(w.lineAt(0));
        QVERIFY(first);
        ScriptTabChip *chip = w.editor->tabBar()->chipFor(w.controller->project().tabs.at(0).id);
        QVERIFY(chip);

        if (where == u"list") {
            w.editor->lineList()->setFocus();
            EditorViewFixture::settle();
            QCOMPARE(w.controller->editingLineId(), std::nullopt);
            w.key(Qt::Key_Escape);
            QVERIFY(card->hasKeyboard());
            w.key(Qt::Key_F6);
            QVERIFY(w.editor->lineList()->hasFocus());
            QVERIFY(card->isVisible());
            return;
        }
        if (where == u"line" || where == u"edited, button") {
            w.click(first->viewport());
            QTRY_VERIFY(first->hasFocus());
            QCOMPARE(w.controller->editingLineId(), std::optional(w.lineAt(0)));
        }
        if (where == u"line") {
            w.key(Qt::Key_Escape);
            QVERIFY(!card->hasKeyboard());
            QCOMPARE(w.controller->editingLineId(), std::nullopt);
        } else if (where == u"edited, button") {
            w.click(w.control);
            QVERIFY(w.control->hasFocus());
            QCOMPARE(w.controller->editingLineId(), std::optional(w.lineAt(0)));
            w.key(Qt::Key_Escape);
            QVERIFY(!card->hasKeyboard());
            QVERIFY(w.control->hasFocus());
            QCOMPARE(w.controller->editingLineId(), std::optional(w.lineAt(0)));
        } else if (where == u"field") {
            w.click(w.field);
            QVERIFY(w.field->hasFocus());
            w.type(QStringLiteral("ab"));
            w.key(Qt::Key_Escape);
            QVERIFY(!card->hasKeyboard());
            QVERIFY(w.field->hasFocus());
            w.type(QStringLiteral("c"));
            QCOMPARE(w.field->text(), QStringLiteral("abc"));
        } else if (where == u"rename") {
            QTest::mouseDClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            EditorViewFixture::settle();
            QVERIFY(chip->renameField()->isVisible());
            w.clock.advance(50ms);
            EditorViewFixture::settle();
            QVERIFY(chip->renameField()->hasFocus());
            w.type(QStringLiteral("Act"));
            w.key(Qt::Key_Escape);
            QVERIFY(!card->hasKeyboard());
            QVERIFY(!chip->renameField()->isVisible());
            QCOMPARE(w.controller->project().tabs.at(0).name, QStringLiteral("Tab 1"));
        }
        QVERIFY(card->isVisible());
        QVERIFY(w.editor->model().generateError().has_value());
    }
};

QTEST_MAIN(TestScriptEditorViewCards)
#include "tst_ScriptEditorViewCards.moc"
