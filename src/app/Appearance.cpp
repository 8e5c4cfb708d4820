#include "app/Appearance.h"

#include "platform/system/Preferences.h"
#include "ui/AppPalette.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

#include <algorithm>

namespace quillora {

namespace {

class ToolTipDelayStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            if (const std::optional<qint64> delay = Preferences::shared().initialToolTipDelay(); delay && *delay >= 0)
                return int(std::min<qint64>(*delay, 60'000));
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void applyAppearance(const QString &appearance)
{
    followApplicationPaletteInStyleSheets();
    if (appearance == u"light")
        QApplication::setPalette(lightApplicationPalette());
    else if (appearance == u"dark")
        QApplication::setPalette(darkApplicationPalette());
    else
        // A palette that sets no colour resolves to the platform's own, and
        // keeps following it when the desktop switches.
        QApplication::setPalette(QPalette());
}

void installToolTipDelay()
{
    if (dynamic_cast<ToolTipDelayStyle *>(QApplication::style()))
        return;
    // The proxy owns its base, so the base is a style of its own, not the
    // application's current one (which the application deletes).
    QApplication::setStyle(new ToolTipDelayStyle(QStyleFactory::create(QApplication::style()->name())));
}

} // namespace quillora
