#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

namespace quillora {

void nameControl(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

QLabel *makePlainTextLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QWidget *padded(QLayout *content, int horizontal, int vertical, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    content->setContentsMargins(horizontal, vertical, horizontal, vertical);
    holder->setLayout(content);
    return holder;
}

double pointSizeForDesignPoints(double designPoints)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    return designPoints * 72.0 / dpi;
}

namespace {

QFont sized(QFont font, double designPoints, double scale)
{
    const double points = pointSizeForDesignPoints(designPoints * scale);
    font.setPointSizeF(points > 0 ? points : 1.0);
    return font;
}

// QFontDatabase asks fontconfig on every call, and rows ask for their fonts
// on every refresh and every measurement: the answers are kept until the
// font database changes.
bool hasFontFamily(const QString &family)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    static bool following = false;
    QMutexLocker locked(&mutex);
    if (!following && qGuiApp) {
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
            QMutexLocker relocked(&mutex);
            known.clear();
        });
        following = true;
    }
    if (const auto found = known.constFind(family); found != known.cend())
        return *found;
    const bool exists = QFontDatabase::hasFamily(family);
    if (following)
        known.insert(family, exists);
    return exists;
}

} // namespace

QFont designFont(double designPoints, double scale, QFont::Weight weight)
{
    QFont font = sized(QApplication::font(), designPoints, scale);
    font.setWeight(weight);
    return font;
}

QFont designFont(const QString &family, double designPoints, double scale, bool fixedPitch)
{
    QFont font;
    if (hasFontFamily(family))
        font = QFont(family);
    else if (fixedPitch)
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    else
        font = QApplication::font();
    return sized(font, designPoints, scale);
}

int windowTitleFitWidth(const QString &title)
{
    // Title bars draw in the desktop's bold window-title font, commonly a
    // point or two above the interface font; their close, maximise and
    // minimise buttons take up to about 100 pixels with the frame's padding.
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.2);
    else
        font.setPixelSize(int(std::lround(font.pixelSize() * 1.2)));
    font.setBold(true);
    constexpr int buttonsRoom = 100;
    return QFontMetrics(font).horizontalAdvance(title) + 2 * buttonsRoom;
}

CoalescedRefresh::CoalescedRefresh(QObject *owner, std::function<void()> refresh)
    : owner_(owner), refresh_(std::move(refresh))
{
}

void CoalescedRefresh::schedule()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    // Queued on the owner: dropped with it, and run after the signals of the
    // current turn have all arrived.
    QMetaObject::invokeMethod(
        owner_,
        [this] {
            scheduled_ = false;
            refresh_();
        },
        Qt::QueuedConnection);
}

namespace FocusedTextEditor {

namespace {

enum class Step { Undo, Redo };

// QTextEdit and QPlainTextEdit keep their history in their document.
template <typename Edit>
bool applyToDocumentEditor(Edit *edit, Step step, bool perform)
{
    if (edit->isReadOnly())
        return false;
    const QTextDocument *document = edit->document();
    const bool available = step == Step::Undo ? document->isUndoAvailable() : document->isRedoAvailable();
    if (available && perform)
        step == Step::Undo ? edit->undo() : edit->redo();
    return available;
}

// Works on whichever kind of text editor has the focus.
bool apply(Step step, bool perform)
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *edit = qobject_cast<QTextEdit *>(focus))
        return applyToDocumentEditor(edit, step, perform);
    if (auto *edit = qobject_cast<QPlainTextEdit *>(focus))
        return applyToDocumentEditor(edit, step, perform);
    if (auto *edit = qobject_cast<QLineEdit *>(focus)) {
        const bool available = !edit->isReadOnly()
                               && (step == Step::Undo ? edit->isUndoAvailable() : edit->isRedoAvailable());
        if (available && perform)
            step == Step::Undo ? edit->undo() : edit->redo();
        return available;
    }
    return false;
}

} // namespace

bool undo()
{
    return apply(Step::Undo, true);
}

bool redo()
{
    return apply(Step::Redo, true);
}

} // namespace FocusedTextEditor

void bringWindowForward(QWidget &window)
{
    window.setWindowOpacity(1.0);
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace quillora
