/*
 * Checks the application palettes. Dark or light is decided from the Window colour alone, and
 * adaptive colours resolve to one value per appearance, from either a palette or a flag. Both
 * application palettes must use the accent as Highlight and keep text far from its base in
 * lightness.
 */
#include "ui/AppPalette.h"

#include <QtTest>

using namespace quillora;

namespace {

// Sets only the Window role; every other role keeps the default palette's colour.
QPalette withWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class TestAppPalette : public QObject {
    Q_OBJECT

private slots:
    void theAppearanceIsJudgedByTheWindowColour()
    {
        QVERIFY(isDarkAppearance(withWindow(QColor(30, 30, 34))));
        QVERIFY(!isDarkAppearance(withWindow(QColor(240, 240, 236))));
        QVERIFY(isDarkAppearance(darkApplicationPalette()));
        QVERIFY(!isDarkAppearance(lightApplicationPalette()));
    }

    void adaptiveColoursResolvePerAppearance()
    {
        QCOMPARE(AppPalette::editorBackground().resolved(darkApplicationPalette()),
                 QColor::fromRgbF(0.105f, 0.108f, 0.12f));
        QCOMPARE(AppPalette::editorBackground().resolved(lightApplicationPalette()),
                 QColor::fromRgbF(0.984f, 0.98f, 0.965f));
        // Resolved with true, the wash has 0.16 alpha and keeps the accent's RGB; resolved with
        // false, its alpha is 0.06.
        const QColor wash = AppPalette::accentWash().resolved(true);
        // Alpha is compared within a tolerance, since QColor stores its channels with limited
        // precision.
        QVERIFY(std::abs(wash.alphaF() - 0.16f) < 0.001f);
        QVERIFY(std::abs(AppPalette::accentWash().resolved(false).alphaF() - 0.06f) < 0.001f);
        QCOMPARE(wash.rgb(), AppPalette::accent().rgb());
    }

    void theApplicationPalettesKeepTheAccentAndReadableText()
    {
        for (const QPalette &palette : {lightApplicationPalette(), darkApplicationPalette()}) {
            QCOMPARE(palette.color(QPalette::Highlight), AppPalette::accent());
            const double text = palette.color(QPalette::Text).lightnessF();
            const double base = palette.color(QPalette::Base).lightnessF();
            // Lightness runs from 0 to 1, so a gap above 0.6 keeps text readable on its base in
            // both palettes.
            QVERIFY(std::abs(text - base) > 0.6);
        }
    }
};

QTEST_MAIN(TestAppPalette)
#include "tst_AppPalette.moc"
