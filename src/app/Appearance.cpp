#include "app/Appearance.h"

#include "ui/AppPalette.h"

#include <QApplication>

namespace quillora {

void applyAppearance(const QString &appearance)
{
    if (appearance == u"light")
        QApplication::setPalette(lightApplicationPalette());
    else if (appearance == u"dark")
        QApplication::setPalette(darkApplicationPalette());
    else
        // A palette that sets no colour resolves to the platform's own.
        QApplication::setPalette(QPalette());
}

} // namespace quillora
