#include "ui/DialogPresenter.h"

#include "platform/SharedInstance.h"
#include "ui/AlertCard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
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

// One alert from its request to its answer. Its texts may change while it
// waits or shows.
struct PresentedAlert {
    AlertRequest request;
    int closedAnswer = alertDismissedAnswer;
    std::function<void(int)> done;
    QPointer<QWidget> parent;
    bool hadParent = false;
    QPointer<QMessageBox> box;
    QPointer<AlertCard> card;
    bool answered = false;

    void answer(int value)
    {
        if (std::exchange(answered, true))
            return;
        if (std::function<void(int)> told = std::exchange(done, {}))
            told(value);
    }
    // Answered as closed without a choice once the turn that removes what
    // it belonged to is over.
    static void answerClosedLater(const std::shared_ptr<PresentedAlert> &alert)
    {
        if (qApp)
            QTimer::singleShot(0, qApp, [alert] { alert->answer(alert->closedAnswer); });
    }
};

AlertTextsUpdate updatesOf(const std::shared_ptr<PresentedAlert> &alert)
{
    return [weak = std::weak_ptr<PresentedAlert>(alert)](const QString &text, const QString &informativeText) {
        const std::shared_ptr<PresentedAlert> told = weak.lock();
        if (!told || told->answered)
            return;
        told->request.text = text;
        told->request.informativeText = informativeText;
        if (told->card)
            told->card->setTexts(text, informativeText);
        if (QMessageBox *box = told->box) {
            box->setText(text);
            box->setInformativeText(informativeText);
            for (QLabel *label : box->findChildren<QLabel *>())
                label->setTextFormat(Qt::PlainText);
        }
    };
}

// The alert cards of one window: one at a time, in the order they came (two
// cards of one window, the one hiding the other, would have the user answer
// what they cannot read). It lives with the window; what still waits when
// the window goes is answered as closed without a choice.
class AlertCardQueue final : public QObject {
public:
    static AlertCardQueue &of(QWidget *window)
    {
        for (QObject *child : window->children())
            if (auto *queue = dynamic_cast<AlertCardQueue *>(child))
                return *queue;
        return *new AlertCardQueue(window);
    }

    void enqueue(std::shared_ptr<PresentedAlert> alert)
    {
        waiting_.push_back(std::move(alert));
        pump();
    }

    ~AlertCardQueue() override
    {
        for (const std::shared_ptr<PresentedAlert> &alert : waiting_)
            PresentedAlert::answerClosedLater(alert);
    }

private:
    explicit AlertCardQueue(QWidget *window) : QObject(window), window_(window) {}

    void pump()
    {
        while (!shown_ && !waiting_.empty()) {
            std::shared_ptr<PresentedAlert> next = std::move(waiting_.front());
            waiting_.pop_front();
            if (next->answered)
                continue;
            // What it was about went while it waited.
            if (next->hadParent && !next->parent) {
                next->answer(next->closedAnswer);
                continue;
            }
            show(next);
        }
    }

    void show(const std::shared_ptr<PresentedAlert> &alert)
    {
        auto *card = new AlertCard(alert->request, window_);
        alert->card = card;
        shown_ = card;
        connect(card, &AlertCard::answered, this, [this, alert, card](int answer) {
            card->hide();
            card->deleteLater();
            if (shown_ == card)
                shown_ = nullptr;
            alert->answer(answer);
            pump();
        });
        // Gone with its window unanswered: the answer goes out once the
        // window is gone.
        connect(card, &QObject::destroyed, [alert] {
            if (!alert->answered)
                PresentedAlert::answerClosedLater(alert);
        });
        // The view it came from goes, its window stays: it goes too, and is
        // answered as closed once that view is gone (not from inside its
        // destruction).
        if (alert->parent && alert->parent != window_)
            connect(alert->parent, &QObject::destroyed, card, [this, card] {
                card->hide();
                card->deleteLater();
                if (shown_ == card)
                    shown_ = nullptr;
                QTimer::singleShot(0, this, [this] { pump(); });
            });
        card->adjustSize();
        card->show();
        // Read out as it comes, as an alert window would be.
        QAccessibleEvent announced(card, QAccessible::Alert);
        QAccessible::updateAccessibility(&announced);
    }

    QWidget *window_;
    std::deque<std::shared_ptr<PresentedAlert>> waiting_;
    QPointer<AlertCard> shown_;
};

} // namespace

bool DialogPresenter::showsSheet(const QWidget *window) const
{
    if (!window)
        return false;
    return sheetOn(window) != nullptr;
}

DialogPresenter &DialogPresenter::shared()
{
    return sharedPresenter().get([] { return std::make_shared<WidgetDialogPresenter>(); });
}

void DialogPresenter::setShared(std::shared_ptr<DialogPresenter> presenter)
{
    sharedPresenter().set(presenter ? std::move(presenter) : std::make_shared<WidgetDialogPresenter>());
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

QWidget *WidgetDialogPresenter::windowForCard(QWidget *parent)
{
    if (parent)
        return parent->window();
    const auto fits = [](QWidget *window) {
        return window && window->isVisible() && window->windowModality() == Qt::NonModal
               && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog);
    };
    if (QWidget *active = QApplication::activeWindow(); fits(active))
        return active;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (fits(window))
            return window;
    return nullptr;
}

AlertTextsUpdate WidgetDialogPresenter::presentAlert(QWidget *parent, const AlertRequest &request,
                                                     std::function<void(int answer)> done)
{
    auto alert = std::make_shared<PresentedAlert>();
    alert->request = request;
    if (request.cancelButton)
        alert->closedAnswer = firstAlertButtonAnswer + int(*request.cancelButton);
    alert->done = std::move(done);
    alert->parent = parent;
    alert->hadParent = parent != nullptr;
    AlertTextsUpdate updates = updatesOf(alert);
    if (request.comesByItself) {
        if (QWidget *window = windowForCard(parent)) {
            AlertCardQueue::of(window).enqueue(alert);
            return updates;
        }
        // No window of Quillora is on screen, so nothing is being typed into
        // it: an alert window, which does not take the keyboard from
        // another application either.
    }
    auto show = [alert](QWidget *on) {
        QMessageBox *box = makeMessageBox(on, alert->request);
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (alert->request.comesByItself)
            box->setAttribute(Qt::WA_ShowWithoutActivating);
        alert->box = box;
        QObject::connect(box, &QMessageBox::finished, box, [box, alert] {
            int answer = alert->closedAnswer;
            if (QAbstractButton *clicked = box->clickedButton())
                answer = clicked->property("quilloraAnswer").toInt();
            alert->answer(answer);
        });
        showModally(box);
    };
    if (!parent) {
        show(nullptr);
        return updates;
    }
    SheetQueue::of(parent->window())
        .enqueue({[show, guarded = QPointer<QWidget>(parent)](QWidget *window) {
                      show(guarded ? guarded.data() : window);
                  },
                  [alert] { alert->answer(alert->closedAnswer); }});
    return updates;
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
                  }});
}

} // namespace quillora
