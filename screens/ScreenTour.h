#pragma once

#include <QList>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

namespace quillora::screens {

class SampleProject;

// What a view of the tour is made with: the sample project and the
// appearance and UI scale of this picture.
struct ScreenContext {
    SampleProject &sample;
    double uiScale = 1.0;
    bool dark = false;
};

// One view of the tour: its name (the picture's file name), the width it is
// shown at in a window-coloured frame (in points at scale 1; the height is
// the view's own; 0 for a window of its own, such as a menu or an alert,
// shown as it is), and how it is made. The widget belongs to the tour once
// returned.
struct ScreenView {
    QString name;
    int width = 480;
    std::function<QWidget *(ScreenContext &)> make;
};

class ScreenTour {
public:
    static void add(ScreenView view);
    static const QList<ScreenView> &views();
};

// The given views one above the other, 8 points apart, for a picture of
// several states of one view.
QWidget *stackedColumn(const QList<QWidget *> &children);

namespace detail {
struct Registration {
    Registration(const char *name, int width, QWidget *(*make)(ScreenContext &))
    {
        ScreenTour::add(ScreenView{QString::fromUtf8(name), width, make});
    }
};
} // namespace detail

} // namespace quillora::screens

#define QUILLORA_SCREEN_JOIN2(a, b) a##b
#define QUILLORA_SCREEN_JOIN(a, b) QUILLORA_SCREEN_JOIN2(a, b)
#define QUILLORA_SCREEN_IMPL(name, width, function)                                                \
    static QWidget *function(::quillora::screens::ScreenContext &);                                \
    static const ::quillora::screens::detail::Registration QUILLORA_SCREEN_JOIN(function, _registration)( \
        name, width, &function);                                                                   \
    static QWidget *function([[maybe_unused]] ::quillora::screens::ScreenContext &context)

// Adds a view to the tour; the body that follows makes the widget:
//   QUILLORA_SCREEN("waveform-bars", 360) { return new WaveformBarsView; }
#define QUILLORA_SCREEN(name, width) QUILLORA_SCREEN_IMPL(name, width, QUILLORA_SCREEN_JOIN(makeScreen_, __COUNTER__))
