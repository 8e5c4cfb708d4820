#include "ui/DialogPresenter.h"

#include "platform/SharedInstance.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace quillora {

namespace {

SharedInstance<DialogPresenter> &sharedPresenter()
{
    static SharedInstance<DialogPresenter> instance;
    return instance;
}

// The shared presenter, to retire when another replaces it.
std::weak_ptr<DialogPresenter> &installedPresenter()
{
    static std::weak_ptr<DialogPresenter> installed;
    return installed;
}

// A modal window shown on `window` (a sheet); none when there is none.
QWidget *sheetOn(const QWidget *window)
{
    for (QWidget *shown : QApplication::topLevelWidgets())
        if (shown != window && shown->isVisible() && shown->windowModality() != Qt::NonModal
            && shown->parentWidget() && shown->parentWidget()->window() == window)
            return shown;
    return nullptr;
}

// The modal window that keeps `window` from taking input: the
// application-modal one in front, else a sheet on `window`; none when
// nothing blocks it.
QWidget *blockingModal(const QWidget *window)
{
    if (QWidget *modal = QApplication::activeModalWidget();
        modal && modal != window && modal->isVisible() && modal->windowModality() == Qt::ApplicationModal)
        return modal;
    return sheetOn(window);
}

// A click on a window that a modal one blocks makes the window manager
// activate the blocked window, whose keys (Escape, Return) then go nowhere
// until the modal one is clicked. The activation is handed on to the modal
// window, which the keys are meant for.
class ModalFocusKeeper final : public QObject {
public:
    using QObject::QObject;

    static void install()
    {
        static QPointer<ModalFocusKeeper> keeper;
        if (!keeper && qApp) {
            keeper = new ModalFocusKeeper(qApp);
            qApp->installEventFilter(keeper);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            if (QWidget *modal = blockingModal(static_cast<QWidget *>(watched)))
                QTimer::singleShot(0, modal, [modal] {
                    if (modal->isVisible() && !modal->isActiveWindow()) {
                        modal->raise();
                        modal->activateWindow();
                    }
                });
        }
        return QObject::eventFilter(watched, event);
    }
};

// A sheet on the parent's window, or modal to the whole application without
// one; either way without a nested event loop. (open() would make even a
// dialog without a parent window-modal, which blocks nothing.)
void showModally(QDialog *dialog)
{
    ModalFocusKeeper::install();
    if (dialog->parentWidget()) {
        dialog->open();
        return;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

// What waits to be shown on one window while a sheet is on it: one sheet at a
// time, in the order they came, each once the one before has closed (two
// alerts stacked, the second hiding the first, would have the user answer a
// question they cannot read). It lives with the window; what still waits
// when the window goes is answered as closed without a choice.
class SheetQueue final : public QObject {
public:
    struct Waiting {
        std::function<void(QWidget *window)> show;
        std::function<void()> drop;
        // Asked when its turn comes: false when it went back to wait (an
        // alert that comes by itself, while the user types again).
        std::function<bool()> ready;
    };

    static SheetQueue &of(QWidget *window)
    {
        for (QObject *child : window->children())
            if (auto *queue = dynamic_cast<SheetQueue *>(child))
                return *queue;
        return *new SheetQueue(window);
    }

    // Shows at once when nothing is on the window and nothing waits.
    void enqueue(Waiting waiting)
    {
        waiting_.push_back(std::move(waiting));
        pump();
    }

    ~SheetQueue() override
    {
        // The window is being torn down: the answers go out once it is gone.
        for (Waiting &waiting : waiting_)
            if (waiting.drop)
                QTimer::singleShot(0, qApp, std::move(waiting.drop));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == watched_ && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)) {
            watched_->removeEventFilter(this);
            watched_ = nullptr;
            // Once the closing sheet has finished (its answer given, and
            // whatever that answer shows shown first).
            QTimer::singleShot(0, this, [this] { pump(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit SheetQueue(QWidget *window) : QObject(window), window_(window) {}

    void pump()
    {
        while (!waiting_.empty()) {
            if (QWidget *sheet = sheetOn(window_)) {
                if (watched_ != sheet) {
                    if (watched_)
                        watched_->removeEventFilter(this);
                    watched_ = sheet;
                    sheet->installEventFilter(this);
                }
                return;
            }
            Waiting next = std::move(waiting_.front());
            waiting_.pop_front();
            if (next.ready && !next.ready())
                continue;
            next.show(window_);
        }
    }

    QWidget *window_;
    QPointer<QWidget> watched_;
    std::deque<Waiting> waiting_;
};

// Left to itself QMessageBox makes a lone reject button the escape button,
// and without one it ignores Escape and the window's close button. An alert
// that names no harmless button closes on both with no button chosen.
class AlertBox final : public QMessageBox {
public:
    AlertBox(QWidget *parent, bool closesWithoutChoice) : QMessageBox(parent), closesWithoutChoice_(closesWithoutChoice)
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (closesWithoutChoice_ && event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (closesWithoutChoice_) {
            QDialog::closeEvent(event);
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool closesWithoutChoice_;
};

} // namespace

// One alert that comes by itself, from its request to its answer. Its box,
// once made, is the one shown again whenever it goes back to waiting.
struct WidgetDialogPresenter::UnaskedAlert {
    AlertRequest request;
    int closedAnswer = alertDismissedAnswer;
    QPointer<QWidget> parent;
    bool hadParent = false;
    std::function<void(int)> done;
    QPointer<QMessageBox> box;
    bool answered = false;

    void answer(int value)
    {
        if (std::exchange(answered, true))
            return;
        if (std::function<void(int)> told = std::exchange(done, {}))
            told(value);
    }
};

// Follows the keys typed anywhere in the application, and shows the alerts
// that come by themselves when typing pauses. An event filter of the
// application: it sees every key before the widget it is for.
class WidgetDialogPresenter::Keyboard final : public QObject {
public:
    explicit Keyboard(Clock &clock) : clock_(clock) { watchApplication(); }

    ~Keyboard() override
    {
        // The presenter is replaced: what still waits is answered as closed.
        for (const std::shared_ptr<UnaskedAlert> &alert : std::exchange(waiting_, {}))
            if (qApp)
                QTimer::singleShot(0, qApp, [alert] { alert->answer(alert->closedAnswer); });
    }

    void watchApplication()
    {
        if (!watching_ && qApp) {
            qApp->installEventFilter(this);
            watching_ = true;
        }
    }

    // Shows the alert once typing pauses: on its window, after the sheets
    // already waiting there, or application-modal without a window.
    void present(const std::shared_ptr<UnaskedAlert> &alert)
    {
        if (alert->answered)
            return;
        if (alert->hadParent && !alert->parent) {
            forget(alert);
            alert->answer(alert->closedAnswer);
            return;
        }
        if (const std::chrono::milliseconds left = pauseLeft(); left > std::chrono::milliseconds(0)) {
            if (std::find(waiting_.cbegin(), waiting_.cend(), alert) == waiting_.cend()) {
                waiting_.push_back(alert);
                // Its window goes meanwhile: answered as closed once the
                // window is gone.
                if (alert->parent)
                    QObject::connect(alert->parent, &QObject::destroyed, this, [this, alert] {
                        if (std::find(waiting_.cbegin(), waiting_.cend(), alert) == waiting_.cend())
                            return;
                        forget(alert);
                        QTimer::singleShot(0, qApp, [alert] { alert->answer(alert->closedAnswer); });
                    });
            }
            clock_.singleShot(left, this, [this, alert] { present(alert); });
            return;
        }
        forget(alert);
        if (!alert->parent) {
            open(alert, nullptr);
            return;
        }
        const QPointer<Keyboard> self(this);
        SheetQueue::of(alert->parent->window())
            .enqueue({[self, alert](QWidget *window) {
                          if (self)
                              self->open(alert, window);
                          else
                              alert->answer(alert->closedAnswer);
                      },
                      [alert] { alert->answer(alert->closedAnswer); },
                      // Its turn came when a sheet before it closed: the
                      // user may be typing by then.
                      [self, alert] {
                          if (!self || self->pauseLeft() <= std::chrono::milliseconds(0))
                              return true;
                          self->present(alert);
                          return false;
                      }});
    }

    bool holdsAlertFor(const QWidget *window) const
    {
        return std::any_of(waiting_.cbegin(), waiting_.cend(), [window](const std::shared_ptr<UnaskedAlert> &alert) {
            return alert->parent && alert->parent->window() == window;
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        // A command (Ctrl+S, Alt+F4) is no typing.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return QObject::eventFilter(watched, event);
        const std::chrono::milliseconds now = clock_.elapsed();
        std::erase_if(guards_, [now](const Guard &guard) {
            return !guard.box || !guard.box->isVisible() || !guard.typedInto || now >= guard.until;
        });
        if (!watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        QWidget *window = static_cast<QWidget *>(watched)->window();
        const auto guarded =
            std::find_if(guards_.begin(), guards_.end(), [window](const Guard &guard) { return guard.box == window; });
        if (guarded != guards_.end()) {
            // Taken whole: a shortcut override accepted brings the key
            // itself, which goes back.
            event->accept();
            if (type == QEvent::KeyPress) {
                const Guard taken = *guarded;
                guards_.erase(guarded);
                handBack(taken, *key);
            }
            return true;
        }
        // A key still sent to an alert handed back, hidden, before the
        // window system moved the keyboard back: it goes where it went.
        std::erase_if(handedBack_, [](const HandedBack &entry) {
            return !entry.box || entry.box->isVisible() || !entry.typedInto;
        });
        const auto back = std::find_if(handedBack_.cbegin(), handedBack_.cend(),
                                       [window](const HandedBack &entry) { return entry.box == window; });
        if (back != handedBack_.cend()) {
            event->accept();
            if (type == QEvent::KeyPress)
                deliver(back->typedInto, *key);
            return true;
        }
        // Keys typed into a dialog answer it; they are no typing elsewhere.
        if (type == QEvent::KeyPress && window->windowModality() == Qt::NonModal)
            lastTyped_ = now;
        return QObject::eventFilter(watched, event);
    }

private:
    struct Guard {
        QPointer<QWidget> box;
        QPointer<QWidget> typedInto;
        std::chrono::milliseconds until{0};
        std::shared_ptr<UnaskedAlert> alert;
    };

    std::chrono::milliseconds pauseLeft() const
    {
        if (!lastTyped_)
            return std::chrono::milliseconds(0);
        return std::max(std::chrono::milliseconds(0), *lastTyped_ + typingPause - clock_.elapsed());
    }

    void forget(const std::shared_ptr<UnaskedAlert> &alert) { std::erase(waiting_, alert); }

    void open(const std::shared_ptr<UnaskedAlert> &alert, QWidget *window)
    {
        if (alert->answered)
            return;
        const QPointer<QWidget> typedInto = QApplication::focusWidget();
        QMessageBox *box = alert->box;
        if (!box) {
            box = makeMessageBox(alert->parent ? alert->parent.data() : window, alert->request);
            box->setAttribute(Qt::WA_DeleteOnClose);
            alert->box = box;
            QObject::connect(box, &QMessageBox::finished, box, [alert, box] {
                int answer = alert->closedAnswer;
                if (QAbstractButton *clicked = box->clickedButton())
                    answer = clicked->property("quilloraAnswer").toInt();
                alert->answer(answer);
            });
            // Gone with its window unanswered (it waited to show again): the
            // answer goes out once the window is gone.
            QObject::connect(box, &QObject::destroyed, [alert] {
                if (!alert->answered && qApp)
                    QTimer::singleShot(0, qApp, [alert] { alert->answer(alert->closedAnswer); });
            });
        }
        showModally(box);
        if (typedInto && typedInto->window() != box && lastTyped_ && clock_.elapsed() - *lastTyped_ < recentTyping)
            guards_.push_back(Guard{box, typedInto, clock_.elapsed() + firstMoment, alert});
    }

    // The key goes where the user typed, as if the alert had not come, and
    // the alert waits for the next pause.
    void handBack(const Guard &guard, const QKeyEvent &key)
    {
        lastTyped_ = clock_.elapsed();
        guard.box->hide();
        handedBack_.push_back(HandedBack{guard.box, guard.typedInto});
        deliver(guard.typedInto, key);
        present(guard.alert);
    }

    // The keyboard back in `target`'s window, and the key to `target`.
    static void deliver(QWidget *target, const QKeyEvent &key)
    {
        QWidget *window = target->window();
        if (QApplication::activeWindow() != window) {
            QApplication::setActiveWindow(window);
            window->activateWindow();
        }
        if (!target->hasFocus())
            target->setFocus(Qt::OtherFocusReason);
        QKeyEvent again(QEvent::KeyPress, key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                        key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count());
        QCoreApplication::sendEvent(target, &again);
    }

    struct HandedBack {
        QPointer<QWidget> box;
        QPointer<QWidget> typedInto;
    };

    Clock &clock_;
    bool watching_ = false;
    std::vector<HandedBack> handedBack_;
    std::optional<std::chrono::milliseconds> lastTyped_;
    std::vector<Guard> guards_;
    std::vector<std::shared_ptr<UnaskedAlert>> waiting_;
};

bool DialogPresenter::showsSheet(const QWidget *window) const
{
    if (!window)
        return false;
    return sheetOn(window) != nullptr;
}

DialogPresenter &DialogPresenter::shared()
{
    return sharedPresenter().get([] {
        auto made = std::make_shared<WidgetDialogPresenter>();
        installedPresenter() = made;
        return made;
    });
}

void DialogPresenter::setShared(std::shared_ptr<DialogPresenter> presenter)
{
    // A replaced presenter lives on (SharedInstance), but no longer acts by
    // itself.
    if (const std::shared_ptr<DialogPresenter> replaced = installedPresenter().lock())
        replaced->retire();
    std::shared_ptr<DialogPresenter> installing = presenter ? std::move(presenter)
                                                            : std::make_shared<WidgetDialogPresenter>();
    installedPresenter() = installing;
    sharedPresenter().set(std::move(installing));
}

QMessageBox *WidgetDialogPresenter::makeMessageBox(QWidget *parent, const AlertRequest &request)
{
    auto *box = new AlertBox(parent, !request.cancelButton && !request.buttons.empty());
    box->setIcon(request.icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(request.text);
    box->setInformativeText(request.informativeText);
    // Texts come from outside (file names, service messages): never markup.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    for (std::size_t index = 0; index < request.buttons.size(); ++index) {
        const AlertButton &button = request.buttons[index];
        QAbstractButton *added = box->addButton(button.title, button.role);
        added->setProperty("quilloraAnswer", firstAlertButtonAnswer + int(index));
        if (index == 0)
            box->setDefaultButton(qobject_cast<QPushButton *>(added));
        if (request.cancelButton == index)
            box->setEscapeButton(added);
    }
    if (request.buttons.empty())
        box->addButton(QMessageBox::Ok)->setProperty("quilloraAnswer", firstAlertButtonAnswer);
    return box;
}

WidgetDialogPresenter::WidgetDialogPresenter(Clock &clock) : keyboard_(std::make_unique<Keyboard>(clock)) {}

WidgetDialogPresenter::~WidgetDialogPresenter() = default;

void WidgetDialogPresenter::retire()
{
    // What waits for a pause in typing is answered as closed.
    keyboard_.reset();
}

bool WidgetDialogPresenter::showsSheet(const QWidget *window) const
{
    return window && (DialogPresenter::showsSheet(window) || (keyboard_ && keyboard_->holdsAlertFor(window)));
}

void WidgetDialogPresenter::presentAlert(QWidget *parent, const AlertRequest &request,
                                         std::function<void(int answer)> done)
{
    const std::optional<std::size_t> cancel = request.cancelButton;
    const int closedAnswer = cancel ? firstAlertButtonAnswer + int(*cancel) : alertDismissedAnswer;
    if (request.comesByItself && keyboard_) {
        keyboard_->watchApplication();
        keyboard_->present(std::make_shared<UnaskedAlert>(
            UnaskedAlert{request, closedAnswer, parent, parent != nullptr, std::move(done), nullptr, false}));
        return;
    }
    auto show = [request, closedAnswer](QWidget *on, std::function<void(int answer)> answered) {
        QMessageBox *box = makeMessageBox(on, request);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [box, closedAnswer, answered = std::move(answered)] {
            int answer = closedAnswer;
            if (QAbstractButton *clicked = box->clickedButton())
                answer = clicked->property("quilloraAnswer").toInt();
            if (answered)
                answered(answer);
        });
        showModally(box);
    };
    if (!parent) {
        show(nullptr, std::move(done));
        return;
    }
    auto shared = std::make_shared<std::function<void(int)>>(std::move(done));
    SheetQueue::of(parent->window())
        .enqueue({[show, shared, guarded = QPointer<QWidget>(parent)](QWidget *window) {
                      show(guarded ? guarded.data() : window, *shared);
                  },
                  [shared, closedAnswer] {
                      if (*shared)
                          (*shared)(closedAnswer);
                  },
                  {}});
}

void WidgetDialogPresenter::presentDialog(QDialog *dialog, std::function<void(int result)> done)
{
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        dialog->deleteLater();
        if (done)
            done(result);
    });
    QWidget *parent = dialog->parentWidget();
    if (!parent) {
        showModally(dialog);
        return;
    }
    SheetQueue::of(parent->window())
        .enqueue({[guarded = QPointer<QDialog>(dialog)](QWidget *) {
                      if (guarded)
                          showModally(guarded);
                  },
                  [guarded = QPointer<QDialog>(dialog), done] {
                      // The dialog went with its window; it never showed.
                      if (guarded)
                          guarded->deleteLater();
                      if (done)
                          done(QDialog::Rejected);
                  },
                  {}});
}

} // namespace quillora
