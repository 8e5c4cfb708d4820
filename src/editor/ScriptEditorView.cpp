#include "editor/ScriptEditorView.h"

#include "audio/PlaybackController.h"
#include "document/PlainTextSelectionProviding.h"
#include "document/ProjectController.h"
#include "editor/DividerLine.h"
#include "editor/EditorDragAndDrop.h"
#include "editor/PaletteChip.h"
#include "editor/ScriptEditorCommands.h"
#include "editor/ScriptEditorSheets.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "editor/ScriptTabStrip.h"
#include "editor/SelectionActionBar.h"
#include "editor/TagPaletteView.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/InWindowCard.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace quillora {

namespace {

// The frame of the bar for the selected lines: the bar colour, with a
// divider along its top edge.
class SelectionBarFrame : public QWidget {
public:
    explicit SelectionBarFrame(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppPalette::toolbarBackground().resolved(palette()));
        painter.fillRect(QRect(0, 0, width(), 1), DividerLine::colour(palette()));
        PaletteChip::paintShadows(painter, *this);
    }
};

} // namespace

ScriptEditorView::ScriptEditorView(const ScriptEditorEnvironment &environment, QWidget *parent) : QWidget(parent)
{
    nameControl(this, QStringLiteral("scriptEditor"), tr("Script editor"));
    ScriptEditorPlayback *playback = environment.playback;
    if (!playback) {
        Q_ASSERT(environment.playbackController);
        ownPlayback_ = std::make_unique<PlaybackControllerPlayback>(*environment.playbackController);
        playback = ownPlayback_.get();
    }
    Clock &clock = environment.clock ? *environment.clock : Clock::system();
    model_ = new ScriptEditorModel(environment.store, environment.service, environment.dawManager, *playback, clock,
                                   this);

    tabBar_ = new ScriptTabStrip(*model_, this);
    lineList_ = new ScriptLineListView(*model_, environment.playbackController, this);
    tagToolbarSlot_ = new QVBoxLayout;
    tagToolbarSlot_->setContentsMargins(0, 0, 0, 0);
    tagToolbarSlot_->setSpacing(0);
    selectionBar_ = new SelectionBarFrame(this);
    nameControl(selectionBar_, QStringLiteral("selectionActionBar"), tr("Selected lines"));
    selectionBarLayout_ = new QHBoxLayout(selectionBar_);
    // The bar's paddings are fixed: they do not follow the UI scale.
    selectionBarLayout_->setContentsMargins(16, 10, 16, 10);
    selectionBarLayout_->setAlignment(Qt::AlignVCenter);
    tagPalette_ = new TagPaletteView(*model_, this);
    tagToolbarSlot_->addWidget(tagPalette_);
    selectionBarContent_ = new SelectionActionBar(*model_, selectionBar_);
    selectionBarLayout_->addWidget(selectionBarContent_);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(tabBar_);
    stack->addWidget(new DividerLine(Qt::Horizontal, this));
    stack->addWidget(lineList_, 1);
    stack->addLayout(tagToolbarSlot_);
    stack->addWidget(selectionBar_);

    dragAndDrop_ = new EditorDragAndDrop(*this, *model_, *tabBar_, *lineList_, clock);

    ProjectController &store = environment.store;
    const QPointer<ScriptEditorView> editor(this);
    store.setFocusedTextSelectionSource(
        [editor]() -> std::optional<TextRange> { return editor ? editor->focusedLineEditorSelection() : std::nullopt; });
    connect(model_, &ScriptEditorModel::showCustomTagEditorChanged, this, &ScriptEditorView::presentCustomTagEditor);
    connect(&store, &ProjectController::pendingTagCategoryDialogChanged, this,
            &ScriptEditorView::presentTagCategoryDialog);
    // The category question keeps clear of the line being typed, wherever
    // the caret goes. These hooks read nothing but this editor and its
    // children: the controller may be gone before the window.
    hooks_.connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { followKeyboard(now); });
    hooks_.connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, this,
                   &ScriptEditorView::placeCards);
    hooks_.endWith(&store);
    connect(lineList_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScriptEditorView::placeCards);
    connect(lineList_, &ScriptLineListView::rowsPlaced, this, &ScriptEditorView::placeCards);
    lineList_->installEventFilter(this);
    editingLine_ = store.editingLineId().has_value();
    connect(&store, &ProjectController::editingLineIdChanged, this, &ScriptEditorView::followEditingLine);
    for (auto changed : {&ScriptEditorModel::draggingLineIdChanged, &ScriptEditorModel::draggingTabIdChanged})
        connect(model_, changed, this, &ScriptEditorView::updateCardEscape);
    connect(&model_->pipeline(), &LineGenerationPipeline::generateErrorChanged, this,
            &ScriptEditorView::presentGenerateError);
    connect(&store, &ProjectController::spotErrorChanged, this, &ScriptEditorView::presentSpotError);
    connect(&store, &ProjectController::exportErrorChanged, this, &ScriptEditorView::presentExportError);
    connect(model_, &ScriptEditorModel::skippedLinesNoticeChanged, this, &ScriptEditorView::presentSkippedLinesNotice);
    connect(&store, &ProjectController::audioStoreFailureChanged, this, &ScriptEditorView::presentAudioStoreFailure);
    connect(&store, &ProjectController::interruptedRecordingsChanged, this,
            &ScriptEditorView::presentInterruptedRecording);
    connect(&store, &ProjectController::customTagSaveFailureChanged, this,
            &ScriptEditorView::presentCustomTagSaveFailure);
    if (environment.playbackController)
        connect(environment.playbackController, &PlaybackController::playbackFailed, this,
                &ScriptEditorView::presentPlaybackFailure);

    ScriptEditorCommands &commands = ScriptEditorCommands::shared();
    connect(&commands, &ScriptEditorCommands::generateSelectedLine, model_,
            &ScriptEditorModel::handleGenerateSelectedLine);
    connect(&commands, &ScriptEditorCommands::splitSelectedLine, model_, &ScriptEditorModel::handleSplitSelectedLine);

    // Whatever is already waiting shows once the editor is there.
    QMetaObject::invokeMethod(
        this,
        [this] {
            presentTagCategoryDialog();
            presentGenerateError();
            presentSpotError();
            presentExportError();
            presentAudioStoreFailure();
            presentInterruptedRecording();
            presentCustomTagSaveFailure();
        },
        Qt::QueuedConnection);
}

ScriptEditorView::~ScriptEditorView()
{
    // The keyboard moves as the children go: no card is placed meanwhile.
    hooks_.end();
    if (cards_)
        cards_->forget(this);
    // The card lies in the window, which may stay.
    delete tagCategoryQuestion_.data();
    // The drags' application-wide event filter must not see the children
    // this view is about to destroy.
    delete std::exchange(dragAndDrop_, nullptr);
    // The window's generation ends with its editor.
    model_->pipeline().stop();
}

std::optional<TextRange> ScriptEditorView::focusedLineEditorSelection() const
{
    // The window's focus widget, kept while a menu is open or another
    // window is in front: the editor the user left the caret in.
    QWidget *focus = window()->focusWidget();
    const QSet<QUuid> &selected = model_->store().selectedLineIds();
    if (!focus || selected.size() != 1)
        return std::nullopt;
    const LineRowSlot *slot = lineList_->slotFor(*selected.cbegin());
    const QWidget *editor = slot ? slot->row()->editor() : nullptr;
    if (!editor || !editor->isVisible() || !editor->isAncestorOf(focus))
        return std::nullopt;
    return sourceSelectionOf(focus);
}

void ScriptEditorView::presentCustomTagEditor()
{
    if (!model_->showCustomTagEditor()) {
        // The sheet may only be on its way out (deleted later): it is over.
        if (QPointer<QDialog> closing = std::exchange(customTagSheet_, nullptr))
            closing->done(QDialog::Rejected);
        return;
    }
    if (customTagSheet_)
        return;
    const ScriptEditorSheets &sheets = ScriptEditorSheets::shared();
    QDialog *dialog = sheets.makeCustomTagEditor ? sheets.makeCustomTagEditor(model_->store(), this) : nullptr;
    if (!dialog) {
        // Nothing to show: the request ends here.
        model_->setShowCustomTagEditor(false);
        return;
    }
    customTagSheet_ = dialog;
    const QPointer<ScriptEditorView> self(this);
    DialogPresenter::shared().presentDialog(dialog, [self, dialog = QPointer<QDialog>(dialog)](int) {
        if (!self)
            return;
        if (self->customTagSheet_ == dialog)
            self->customTagSheet_ = nullptr;
        self->model_->setShowCustomTagEditor(false);
        // A failure the sheet did not get to show.
        self->presentCustomTagSaveFailure();
    });
}

void ScriptEditorView::presentTagCategoryDialog()
{
    const std::optional<TagCategoryDialogRequest> request = model_->store().pendingTagCategoryDialog();
    if (tagCategoryQuestion_ && (!request || request->id != tagCategoryQuestionRequest_)) {
        // The request was answered or replaced: its card goes (a newer
        // request gets a card of its own).
        QWidget *closing = std::exchange(tagCategoryQuestion_, nullptr);
        closing->hide();
        closing->deleteLater();
    }
    if (!request || tagCategoryQuestion_)
        return;
    // The question comes by itself, as the user types in a line or a tab's
    // name: a sheet, or any window, would take the keys typed next. The
    // card lies inside this window and takes no focus; it waits for a click,
    // however long the user goes on typing. It belongs to the window, not to
    // the editor, so that where the list has no room clear of the line being
    // typed it can lie over the rest of the window.
    const ScriptEditorSheets &sheets = ScriptEditorSheets::shared();
    if (!sheets.makeTagCategoryPicker)
        return;
    const QPointer<ScriptEditorModel> model(model_);
    QWidget *card = sheets.makeTagCategoryPicker(
        *request,
        [model](TagCategory category) {
            if (model)
                model->chooseTagCategory(category);
        },
        [model] {
            if (model)
                model->cancelTagCategory();
        },
        window());
    if (!card)
        return;
    tagCategoryQuestion_ = card;
    tagCategoryQuestionRequest_ = request->id;
    windowCards();
    // Its size follows the UI scale.
    card->installEventFilter(this);
    card->adjustSize();
    card->show();
    placeCards();
}

QRect TagQuestionPlacement::place() const
{
    const int left = std::max(list.left(), list.right() + 1 - margin - card.width());
    const QRect home(QPoint(left, std::max(list.top(), list.bottom() + 1 - margin - card.height())), card);
    if (!typed || !home.intersects(*typed))
        return home;
    // Up off the text where there is room, else down.
    const auto clearOf = [&](const QRect &text, const QRect &area) -> std::optional<QRect> {
        QRect over = home;
        over.moveBottom(text.top() - margin);
        QRect under = home;
        under.moveTop(text.bottom() + margin);
        if (area.contains(over))
            return over;
        if (area.contains(under))
            return under;
        return std::nullopt;
    };
    if (const std::optional<QRect> inside = clearOf(*typed, list))
        return *inside;
    if (const std::optional<QRect> outside = clearOf(*typed, room))
        return *outside;
    // Beside the text, over what lies left or right of the list.
    QRect before = home;
    before.moveRight(typed->left() - margin);
    if (room.contains(before))
        return before;
    QRect after = home;
    after.moveLeft(typed->right() + margin);
    if (room.contains(after))
        return after;
    if (caretRow) {
        if (const std::optional<QRect> inside = clearOf(*caretRow, list))
            return *inside;
        if (const std::optional<QRect> outside = clearOf(*caretRow, room))
            return *outside;
    }
    return home;
}

QWidget *ScriptEditorView::typedText() const
{
    if (typedLine_) {
        const LineRowSlot *slot = lineList_->slotFor(*typedLine_);
        QWidget *text = slot && slot->isVisible() ? slot->row()->editor() : nullptr;
        return text && text->isVisible() ? text : nullptr;
    }
    QWidget *field = typedField_;
    return field && field->isVisible() && isAncestorOf(field) ? field : nullptr;
}

WindowCards &ScriptEditorView::windowCards()
{
    WindowCards &cards = WindowCards::of(window());
    if (cards_ != &cards) {
        if (cards_)
            cards_->forget(this);
        cards_ = &cards;
        cards.setPlacement(this, [this](const QList<InWindowCard *> &shown) { layCards(shown); });
        cards.setEscapeGate(this, [this] { return escapeMayReachCards(); });
    }
    return cards;
}

void ScriptEditorView::placeCards()
{
    // The editor may have moved into another window since the card came.
    if (QWidget *card = tagCategoryQuestion_; card && card->parentWidget() != window()) {
        card->setParent(window());
        card->show();
    }
    windowCards().place();
}

void ScriptEditorView::layCards(const QList<InWindowCard *> &ofWindow)
{
    QWidget *room = window();
    QList<QWidget *> cards(ofWindow.cbegin(), ofWindow.cend());
    // The question's card, whatever widget the sheets made it with, lies in
    // the column too.
    if (QWidget *question = tagCategoryQuestion_;
        question && question->isVisible() && question->parentWidget() == room && !cards.contains(question))
        cards.prepend(question);
    if (cards.isEmpty())
        return;
    // One column, the cards one above the other in the order they came,
    // placed as one card.
    QSize column(0, -WindowCards::spacing);
    for (const QWidget *card : std::as_const(cards))
        column = QSize(std::max(column.width(), card->width()),
                       column.height() + WindowCards::spacing + card->height());
    const auto inRoom = [room](const QWidget *widget, const QRect &rect) {
        return QRect(widget->mapTo(room, rect.topLeft()), rect.size());
    };
    TagQuestionPlacement placement;
    placement.list = inRoom(lineList_, lineList_->rect());
    placement.room = room->rect();
    placement.card = column;
    if (const QWidget *text = typedText()) {
        // A line's text shows only as far as the list shows it.
        const QRect shown = inRoom(lineList_->viewport(), lineList_->viewport()->rect());
        const bool inList = lineList_->viewport()->isAncestorOf(text);
        const QRect whole = inRoom(text, text->rect());
        const QRect typed = inList ? whole.intersected(shown) : whole;
        if (!typed.isEmpty())
            placement.typed = typed;
        // The caret of a line's text view, or of the field itself.
        const auto *container = qobject_cast<const ScriptTextContainer *>(text);
        const QWidget *caretIn = container ? container->textView()->viewport() : text;
        const QRect caret = container ? container->textView()->cursorRect()
                                      : text->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (caret.isValid()) {
            const QRect row(QPoint(whole.left(), caretIn->mapTo(room, caret.topLeft()).y()),
                            QSize(whole.width(), caret.height()));
            const QRect clipped = inList ? row.intersected(shown) : row;
            if (!clipped.isEmpty())
                placement.caretRow = clipped;
        }
    }
    const QRect place = placement.place();
    int top = place.top();
    for (QWidget *card : std::as_const(cards)) {
        const QRect at(QPoint(place.right() + 1 - card->width(), top), card->size());
        if (card->geometry() != at)
            card->setGeometry(at);
        card->raise();
        top += card->height() + WindowCards::spacing;
    }
}

void ScriptEditorView::followKeyboard(QWidget *now)
{
    // The keyboard went into a text field of this editor: the card keeps
    // clear of it from now on, also while the keyboard is in the card or
    // back in the list. Its size follows its text a turn after the text
    // changed.
    if (now && isAncestorOf(now) && now->testAttribute(Qt::WA_InputMethodEnabled)) {
        if (typedField_ != now) {
            if (typedField_)
                typedField_->removeEventFilter(this);
            typedField_ = now;
            typedField_->installEventFilter(this);
        }
        // A row is re-pointed at other lines as the list scrolls: its line
        // now, whatever it was when its field last had the keyboard.
        typedLine_.reset();
        for (QWidget *up = now; up && up != this; up = up->parentWidget()) {
            if (const auto *row = qobject_cast<const ScriptLineView *>(up)) {
                if (!row->lineId().isNull())
                    typedLine_ = row->lineId();
                break;
            }
        }
    }
    updateCardEscape();
    placeCards();
}

void ScriptEditorView::followEditingLine()
{
    editingLine_ = model_->store().editingLineId().has_value();
    updateCardEscape();
}

void ScriptEditorView::updateCardEscape()
{
    windowCards().updateEscape();
}

bool ScriptEditorView::escapeMayReachCards() const
{
    // The first Escape in a line ends its editing, as everywhere; a drag
    // takes Escape for itself.
    const QWidget *keyboard = QApplication::focusWidget();
    const bool typing = keyboard && keyboard->testAttribute(Qt::WA_InputMethodEnabled);
    const bool dragging = model_->draggingLineId() || model_->draggingTabId();
    return !typing && !editingLine_ && !dragging;
}

void ScriptEditorView::presentFailureOnce(const std::optional<QString> &message, const QString &title, bool &shown,
                                          std::function<void()> dismiss)
{
    if (!message || shown)
        return;
    shown = true;
    presentErrorAlert(title, *message, [&shown, dismiss = std::move(dismiss)] {
        shown = false;
        dismiss();
    });
}

void ScriptEditorView::presentGenerateError()
{
    const std::optional<QString> &message = model_->generateError();
    if (!message)
        return;
    // More lines failed while it shows: it says so, in place.
    if (generateAlertShown_) {
        if (generateAlertTexts_)
            generateAlertTexts_(model_->generateErrorTitle(), *message);
        return;
    }
    generateAlertShown_ = true;
    generateAlertTexts_ = presentErrorAlert(model_->generateErrorTitle(), *message, [this] {
        generateAlertShown_ = false;
        generateAlertTexts_ = {};
        model_->dismissGenerateError();
    });
}

void ScriptEditorView::presentSpotError()
{
    presentFailureOnce(model_->store().spotError(), tr("Spot Failed"), spotAlertShown_,
                       [this] { model_->dismissSpotError(); });
}

void ScriptEditorView::presentExportError()
{
    presentFailureOnce(model_->store().exportError(), tr("Export Failed"), exportAlertShown_,
                       [this] { model_->store().setExportError(std::nullopt); });
}

void ScriptEditorView::presentAudioStoreFailure()
{
    const std::optional<ProjectController::AudioStoreFailure> failure = model_->store().audioStoreFailure();
    if (!failure || audioStoreAlertShown_)
        return;
    audioStoreAlertShown_ = true;
    presentErrorAlert(failure->title, failure->message, [this] {
        audioStoreAlertShown_ = false;
        model_->store().setAudioStoreFailure(std::nullopt);
    });
}

AlertRequest ScriptEditorView::interruptedRecordingAlert(const ProjectController::InterruptedRecording &recording)
{
    AlertRequest alert;
    alert.icon = QMessageBox::Warning;
    alert.text = tr("Recording Stopped");
    const QString seconds = QLocale().toString(recording.durationSeconds, 'f', 1);
    alert.informativeText = tr("%1\n\nThe %2 seconds recorded before it stopped are kept. Use them as this line's "
                               "direction audio?")
                                .arg(recording.reason, seconds);
    alert.buttons = {AlertButton{tr("Keep Recording"), QMessageBox::AcceptRole},
                     AlertButton{tr("Discard"), QMessageBox::DestructiveRole}};
    // Closing the alert without choosing keeps what was recorded.
    alert.cancelButton = 0;
    alert.comesByItself = true;
    return alert;
}

void ScriptEditorView::presentInterruptedRecording()
{
    const QList<ProjectController::InterruptedRecording> &waiting = model_->store().interruptedRecordings();
    if (waiting.isEmpty() || interruptedRecordingAlertShown_)
        return;
    const ProjectController::InterruptedRecording recording = waiting.constFirst();
    interruptedRecordingAlertShown_ = true;
    const QPointer<ScriptEditorView> self(this);
    DialogPresenter::shared().presentAlert(this, interruptedRecordingAlert(recording), [self, id = recording.id](int answer) {
        if (!self)
            return;
        self->interruptedRecordingAlertShown_ = false;
        self->model_->store().answerInterruptedRecording(id, answer != firstAlertButtonAnswer + 1);
        self->presentInterruptedRecording();
    });
}

void ScriptEditorView::presentCustomTagSaveFailure()
{
    // The custom tag sheet shows what its own edits could not save.
    const std::optional<QString> message = model_->store().customTagSaveFailure();
    if (!message || customTagAlertShown_ || customTagSheet_)
        return;
    customTagAlertShown_ = true;
    presentErrorAlert(model_->store().customTagAlertTitle(), *message, [this] {
        customTagAlertShown_ = false;
        model_->store().setCustomTagSaveFailure(std::nullopt);
    });
}

void ScriptEditorView::presentPlaybackFailure(const QString &message)
{
    // The controller has stopped; one alert at a time says so.
    if (playbackAlertShown_)
        return;
    playbackAlertShown_ = true;
    presentErrorAlert(PlaybackController::failureAlertTitle(), message, [this] { playbackAlertShown_ = false; });
}

void ScriptEditorView::presentSkippedLinesNotice()
{
    const std::optional<ScriptEditorModel::Notice> &notice = model_->skippedLinesNotice();
    if (!notice || skippedLinesAlertShown_)
        return;
    skippedLinesAlertShown_ = true;
    // Told as the user's own Generate is carried out.
    presentErrorAlert(
        notice->title, notice->message,
        [this] {
            skippedLinesAlertShown_ = false;
            model_->dismissSkippedLinesNotice();
        },
        QMessageBox::Information, false);
}

AlertTextsUpdate ScriptEditorView::presentErrorAlert(const QString &title, const QString &message,
                                                     std::function<void()> closed, QMessageBox::Icon icon,
                                                     bool comesByItself)
{
    AlertRequest alert;
    alert.icon = icon;
    alert.text = title;
    alert.informativeText = message;
    alert.buttons = {AlertButton{tr("OK"), QMessageBox::AcceptRole}};
    alert.cancelButton = 0;
    alert.comesByItself = comesByItself;
    // However the alert closes; not after the editor went away.
    const QPointer<ScriptEditorView> self(this);
    return DialogPresenter::shared().presentAlert(this, alert, [self, closed = std::move(closed)](int) {
        if (self)
            closed();
    });
}

bool ScriptEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == lineList_ || watched == tagCategoryQuestion_))
        placeCards();
    else if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == typedField_)
        placeCards();
    return QWidget::eventFilter(watched, event);
}

void ScriptEditorView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (model_->draggingLineId() || model_->draggingTabId())) {
        model_->handleEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScriptEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's cards follow the line typed here and leave Escape to
    // its editing, whichever card comes first.
    windowCards();
    model_->refreshTagClassification();
}

void ScriptEditorView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The opt-in is changed in the settings window: looked at again when
    // the project's window is back in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        model_->refreshTagClassification();
}

} // namespace quillora
