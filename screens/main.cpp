// quillora-screens: renders every view of the tour to PNG files, in the light
// and the dark palette and at UI scales 1.0 and 1.5, under the offscreen
// platform, with a sample project.
//
//   quillora-screens [--only NAME]... [--output FOLDER]
//   quillora-screens --check-texts [--only NAME]...
//
// Pictures are named <view>-<light|dark>-<scale>.png. With --check-texts
// nothing is written: every view is shown once and the run fails when a
// text it shows names the Mac or a Mac key glyph.

#include "SampleProject.h"
#include "ScreenTour.h"
#include "VisibleTexts.h"

#include "app/Application.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

using namespace quillora;
using namespace quillora::screens;

namespace {

// A window-coloured frame around the view, as it would sit in a window.
QWidget *host(QWidget *view, int width)
{
    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(view);
    frame->setFixedWidth(width + 24);
    return frame;
}

// The offscreen platform says what it cannot do (raise, grab the
// keyboard, ...) for every window; that is no news here.
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The sample project's audio work writes trace entries; the tour shows
// pictures, not those.
class DiscardingTraceSink final : public TraceSink {
public:
    void write(const TraceEntry &) override {}
};

void settle()
{
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    // Nothing of the developer's own settings, data or display.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, QDir(home.path()).filePath(QString::fromLatin1(variable).toLower()).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    qInstallMessageHandler(quietOffscreenNotices);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Views that name the running version show the application's.
    QApplication::setApplicationVersion(QuilloraApp::version());
    SymbolIcons::installIconThemes();
    AudioDebugLogger::setSink(std::make_shared<DiscardingTraceSink>());
    Preferences::setShared(std::make_shared<Preferences>(home.filePath(QStringLiteral("preferences.ini"))));
    // No look for a local model server from the pictures: the views that
    // show the model's states are given them.
    auto models = std::make_shared<ScriptedLanguageModel>();
    models->setAvailability(LanguageModelAvailability::DeviceNotEligible);
    LanguageModelSystem::setShared(models);
    UiScale::shared().reload();

    QStringList only;
    QString output = QStringLiteral("build-screens");
    bool checkTexts = false;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--only") && i + 1 < arguments.size())
            only << arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--output") && i + 1 < arguments.size())
            output = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--check-texts"))
            checkTexts = true;
        else {
            std::fprintf(stderr, "usage: quillora-screens [--only NAME]... [--output FOLDER]\n");
            return 2;
        }
    }
    if (!checkTexts && !QDir().mkpath(output)) {
        std::fprintf(stderr, "quillora-screens: cannot create %s\n", qPrintable(output));
        return 1;
    }

    SampleProject sample;
    int written = 0;
    int failed = 0;
    int checked = 0;
    for (const bool dark : {false, true}) {
        if (checkTexts && dark)
            break;
        QApplication::setPalette(dark ? darkApplicationPalette() : lightApplicationPalette());
        for (const double scale : {1.0, 1.5}) {
            if (checkTexts && scale != 1.0)
                break;
            UiScale::shared().setStoredValue(scale);
            for (const ScreenView &view : ScreenTour::views()) {
                if (!only.isEmpty() && !only.contains(view.name))
                    continue;
                ScreenContext context{sample, scale, dark};
                QWidget *made = view.make(context);
                const QString file = QDir(output).filePath(QStringLiteral("%1-%2-%3.png")
                                                               .arg(view.name, dark ? QStringLiteral("dark")
                                                                                    : QStringLiteral("light"))
                                                               .arg(scale, 0, 'f', 1));
                if (!made) {
                    std::fprintf(stderr, "quillora-screens: %s made no widget\n", qPrintable(view.name));
                    ++failed;
                    continue;
                }
                QWidget *frame = view.width > 0 ? host(made, int(view.width * scale)) : made;
                const auto fit = [frame] {
                    frame->adjustSize();
                    // A window is kept within two thirds of the screen: a
                    // tall view of a given width is shown whole.
                    if (QLayout *layout = frame->layout(); layout && layout->hasHeightForWidth())
                        frame->resize(frame->width(), layout->totalHeightForWidth(frame->width()));
                };
                fit();
                frame->show();
                settle();
                fit();
                settle();
                if (checkTexts) {
                    for (const QString &text : macOnlyTexts(visibleTexts(frame))) {
                        std::fprintf(stderr, "quillora-screens: %s shows \"%s\"\n", qPrintable(view.name),
                                     qPrintable(text));
                        ++failed;
                    }
                    ++checked;
                    delete frame;
                    settle();
                    continue;
                }
                const QPixmap picture = frame->grab();
                if (picture.isNull() || !picture.save(file)) {
                    std::fprintf(stderr, "quillora-screens: cannot write %s\n", qPrintable(file));
                    ++failed;
                } else {
                    ++written;
                }
                delete frame;
                settle();
            }
        }
    }
    if (checkTexts) {
        std::printf("quillora-screens: %d views checked, %d Mac-only texts\n", checked, failed);
        return failed == 0 && checked > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    std::printf("quillora-screens: %d pictures in %s\n", written, qPrintable(QDir(output).absolutePath()));
    return failed == 0 && written > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
