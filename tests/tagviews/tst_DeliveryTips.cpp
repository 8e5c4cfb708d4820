/*
 * Checks how delivery tips become text and widgets. A tip body splits at backticks into plain and
 * code runs, and each model name selects its own tips, chip and badge. The view renders a tip as
 * escaped HTML, with code runs in their own font family. The last cases open the view as a popup
 * panel beside a widget, follow its two guide links through a recording URL handler, and close it
 * by its button or by Escape. A QPointer shows that the panel was destroyed.
 */
#include "tagviews/DeliveryTips.h"
#include "tagviews/DeliveryTipsView.h"
#include "ui/SymbolIcons.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace quillora;

namespace {

DeliveryTipTextPart plain(const QString &text)
{
    // The second field marks the run as code; plain and code build the expected parts for the data
    // rows.
    return {text, false};
}

DeliveryTipTextPart code(const QString &text)
{
    return {text, true};
}

// Compares tip lists by title alone, so the rows need not spell out bodies or ids.
QStringList titles(const QList<DeliveryTip> &tips)
{
    QStringList out;
    for (const DeliveryTip &tip : tips)
        out << tip.title;
    return out;
}

// Stands in for the browser: QDesktopServices calls the slot named "open" for each https URL, and
// the slot only appends the URL to opened.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestDeliveryTips : public QObject {
    Q_OBJECT

private slots:
    // Icon themes are installed once, before any view is built.
    void initTestCase() { SymbolIcons::installIconThemes(); }

    void bodiesSplitAtBackticks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QList<DeliveryTipTextPart>>("parts");
        QTest::newRow("three code runs")
            << "Inline directives like `[whispers]`, `[laughs]`, `[sighs]` direct the performance."
            << QList<DeliveryTipTextPart>{plain("Inline directives like "), code("[whispers]"), plain(", "),
                                          code("[laughs]"), plain(", "), code("[sighs]"),
                                          plain(" direct the performance.")};
        QTest::newRow("no backtick") << "Plain." << QList<DeliveryTipTextPart>{plain("Plain.")};
        // An empty body yields no parts at all. Empty plain runs are dropped, as the last row also
        // shows: nothing follows its final backtick, so no part follows code("c").
        QTest::newRow("empty") << "" << QList<DeliveryTipTextPart>{};
        // An unclosed backtick is not a marker, yet the plain text still splits there: "a `b c"
        // gives "a " and "`b c".
        QTest::newRow("a lone backtick inside") << "a `b c"
                                                << QList<DeliveryTipTextPart>{plain("a "), plain("`b c")};
        QTest::newRow("a lone backtick at the end") << "ends`" << QList<DeliveryTipTextPart>{plain("ends"), plain("`")};
        // Two adjacent backticks still make a code run, an empty one, between "x" and "y".
        QTest::newRow("two adjacent backticks") << "x``y"
                                                << QList<DeliveryTipTextPart>{plain("x"), code(""), plain("y")};
        QTest::newRow("code first") << "`<break time=\"2s\" />` for an exact pause up to 3 seconds."
                                    << QList<DeliveryTipTextPart>{code("<break time=\"2s\" />"),
                                                                  plain(" for an exact pause up to 3 seconds.")};
        // A backtick carrying a combining mark is one character, not a marker.
        QTest::newRow("backtick with a mark") << "a`\u0301b`c`"
                                              << QList<DeliveryTipTextPart>{plain("a`\u0301b"), code("c")};
    }
    void bodiesSplitAtBackticks()
    {
        QFETCH(QString, body);
        QFETCH(QList<DeliveryTipTextPart>, parts);
        QCOMPARE(deliveryTipTextParts(body), parts);
    }

    void modelsMapExactly_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QStringList>("tips");
        const QStringList expressive{"Audio tags.", "Longer prompts.", "Expect to regenerate.", "Phoneme rules."};
        QTest::newRow("v3") << "v3" << "Expressive" << "EXPRESSIVE ONLY" << expressive;
        QTest::newRow("Flash") << "Flash" << "Draft" << "DRAFT ONLY" << QStringList{"Break tags."};
        QTest::newRow("v2") << "v2" << "Standard" << "STANDARD ONLY" << QStringList{"Break tags."};
        // Matching is exact and case-sensitive: "flash" falls to Standard like "v2" and the empty
        // name, and only "Flash" is Draft.
        QTest::newRow("flash") << "flash" << "Standard" << "STANDARD ONLY" << QStringList{"Break tags."};
        QTest::newRow("empty") << "" << "Standard" << "STANDARD ONLY" << QStringList{"Break tags."};
    }
    void modelsMapExactly()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, badge);
        QFETCH(QStringList, tips);
        QCOMPARE(DeliveryTip::modelName(model), name);
        QCOMPARE(DeliveryTip::modelOnlyLabel(model), badge);
        QCOMPARE(titles(DeliveryTip::modelTips(model)), tips);
        DeliveryTipsView view(model);
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("deliveryTipsModelChip"))->text(), name);
        // The view gives each model tip and each of the five general tips the same object name, so
        // Flash expects 1 + 5 = 6 labels and v3 expects 4 + 5 = 9.
        QCOMPARE(view.findChildren<QLabel *>(QStringLiteral("deliveryTip")).size(), tips.size() + 5);
    }

    void generalTipsKeepTheirOrderAndIdentity()
    {
        const QList<DeliveryTip> first = DeliveryTip::generalTips();
        QCOMPARE(titles(first),
                 (QStringList{"Voice choice.", "Punctuation.", "Stack punctuation.", "ALL CAPS.", "Narration cues."}));
        // Repeated calls give the general tips the same ids, while model tips get fresh ids on
        // each call, as the next check expects.
        QCOMPARE(DeliveryTip::generalTips().first().id, first.first().id);
        QVERIFY(DeliveryTip::modelTips(QStringLiteral("v3")).first().id
                != DeliveryTip::modelTips(QStringLiteral("v3")).first().id);
    }

    void aCodeRunIsMonospacedAndEveryTextEscaped()
    {
        DeliveryTipsView view(QStringLiteral("Flash"));
        // Flash's first tip body starts with the code run <break time="2s" />, so it exercises
        // both escaping and the code font.
        const QString html = view.tipHtml(DeliveryTip::modelTips(QStringLiteral("Flash")).first());
        QVERIFY(html.contains(QStringLiteral("&lt;break time=&quot;2s&quot; /&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<break")));
        // The code run gets its own font family through an inline style; only the opening of that
        // style is checked.
        QVERIFY(html.contains(QStringLiteral("font-family:'")));
        QTextDocument document;
        document.setHtml(html);
        // Read back as plain text, the markup disappears: the title, a space, then the body with
        // its tag restored.
        QCOMPARE(document.toPlainText(),
                 QStringLiteral("Break tags. <break time=\"2s\" /> for an exact pause up to 3 seconds."));
    }

    void theCloseButtonAndTheLinks()
    {
        QWidget anchor;
        anchor.resize(40, 20);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        // A QPointer clears itself once the panel is destroyed, which is how the close click is
        // proven at the end.
        QPointer<QWidget> popover = showDeliveryTipsPopover(&anchor, QStringLiteral("v3"));
        QVERIFY(popover->isVisible());
        QVERIFY(popover->windowFlags().testFlag(Qt::Popup));
        auto *view = popover->findChild<DeliveryTipsView *>();
        // The view inside the popup keeps a fixed 320 by 480 size.
        QCOMPARE(view->size(), QSize(320, 480));

        UrlRecorder recorder;
        // Routes the two link clicks to the recorder instead of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("deliveryTipsGuideLink")), Qt::LeftButton);
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("deliveryTipsPromptingGuideLink")),
                          Qt::LeftButton);
        // Removes the recorder as the https handler before it leaves scope, so later https opens
        // no longer reach it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(recorder.opened.size(), 2);
        // The first link must carry a "directing" fragment, and the second the best-practices
        // path.
        QCOMPARE(recorder.opened.at(0).fragment(), QStringLiteral("directing"));
        QCOMPARE(recorder.opened.at(1).path(), QStringLiteral("/docs/overview/capabilities/text-to-speech/best-practices"));

        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("deliveryTipsCloseButton")), Qt::LeftButton);
        QTRY_VERIFY(!popover);
    }

    // Opened from a button near the bottom of the screen: over the button,
    // whole and inside the screen.
    void nearTheScreensBottomThePanelOpensOverItsButton()
    {
        QWidget window;
        window.resize(300, 120);
        auto *button = new QPushButton(QStringLiteral("Tips"), &window);
        // The button spans rows 90 to 113 of the 120-row window.
        button->setGeometry(100, 90, 60, 24);
        QPointer<QWidget> popover;
        connect(button, &QPushButton::clicked, &window,
                [&] { popover = showDeliveryTipsPopover(button, QStringLiteral("v3")); });
        const QRect available = window.screen()->availableGeometry();
        // Places the window's last row on the available area's last row: with a height of 120, y
        // is bottom minus 119. Only six rows of the screen then lie below the button, far too few
        // for a 480-high panel.
        window.move(available.left() + 10, available.bottom() - window.height() + 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(popover && popover->isVisible());
        const QRect buttonOnScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(available.contains(popover->frameGeometry()), "the panel runs off the screen");
        // The panel's whole frame must lie above the button's top edge, not merely be shifted up.
        QVERIFY(popover->frameGeometry().bottom() < buttonOnScreen.top());
        QCOMPARE(popover->findChild<DeliveryTipsView *>()->size(), QSize(320, 480));
        // Escape closes the popup just as the close button does, and the QPointer then clears.
        QTest::keyClick(popover, Qt::Key_Escape);
        QTRY_VERIFY(!popover);
    }
};

QTEST_MAIN(TestDeliveryTips)
#include "tst_DeliveryTips.moc"
