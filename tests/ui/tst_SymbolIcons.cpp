/*
 * Checks that every entry of the SymbolIcons table resolves to a theme icon that draws. It also
 * checks that an unknown symbol yields a null icon or pixmap, and that tinting fills a pixmap in a
 * single colour at the requested device pixel ratio.
 */
#include "ui/SymbolIcons.h"

#include <QImage>
#include <QtTest>

using namespace quillora;

class TestSymbolIcons : public QObject {
    Q_OBJECT

private slots:
    // The icon themes must be installed before any symbol lookup.
    void initTestCase() { SymbolIcons::installIconThemes(); }

    void everySymbolHasAnIconOfTheTheme()
    {
        QStringList missing;
        for (const SymbolIcons::Entry &entry : SymbolIcons::table()) {
            const QIcon icon = SymbolIcons::icon(QString::fromLatin1(entry.symbol));
            // A non-null icon can still draw nothing, so a 16-point pixmap is also required.
            if (icon.isNull() || icon.pixmap(16, 16).isNull())
                missing << QString::fromLatin1(entry.symbol);
        }
        // The failure message lists every missing symbol at once.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
        QVERIFY(SymbolIcons::icon(u"no.such.symbol").isNull());
        QCOMPARE(SymbolIcons::themeIconName(u"play.fill"), QStringLiteral("media-playback-start-symbolic"));
    }

    void aTintedSymbolIsDrawnInOneColour()
    {
        const QColor accent(91, 111, 232);
        const QPixmap pixmap = SymbolIcons::tinted(u"play.fill", 16, accent, 2.0);
        // 16 points at ratio 2.0 give 32 by 32 pixels.
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Partly transparent edge pixels are skipped; each fully opaque pixel must be
                // exactly the accent.
                if (pixel.alpha() == 255) {
                    ++opaque;
                    QCOMPARE(pixel.rgb(), accent.rgb());
                }
            }
        }
        // More than 20 opaque pixels are required, so an empty pixmap cannot pass.
        QVERIFY(opaque > 20);
        QVERIFY(SymbolIcons::tinted(u"no.such.symbol", 16, accent).isNull());
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "tst_SymbolIcons.moc"
