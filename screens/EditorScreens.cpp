// The views of the editor area: the line's text and audio views, and the
// script editor with its tab strip and line list.

#include "SampleProject.h"
#include "ScreenTour.h"

#include "daw/DAWManager.h"
#include "document/GenerationFailures.h"
#include "editor/EditorDragAndDrop.h"
#include "editor/ScriptEditorView.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineTextBinding.h"
#include "editor/ScriptTabChip.h"
#include "editor/ScriptTabStrip.h"
#include "editor/ScriptTextField.h"
#include "editor/ScriptTextView.h"
#include "editor/TagDisplayDocument.h"
#include "editor/WaveformBarsView.h"
#include "service/ElevenLabsService.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/AlertCard.h"
#include "ui/AppPalette.h"
#include "ui/WidgetSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace quillora;
using namespace quillora::screens;

namespace {

// The field a row draws behind its editor: padding 6 across and 4 down, a
// rounded rectangle in the input colour, outlined (stronger while editing).
class FieldFrame : public QWidget {
public:
    FieldFrame(QWidget *content, bool editing) : editing_(editing)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colours = palette();
        const double width = editing_ ? 2 : 1;
        const QRectF field = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.setBrush(AppPalette::inputBackground().resolved(colours));
        painter.setPen(QPen(editing_ ? AppPalette::focusBorder().resolved(colours)
                                     : AppPalette::fieldBorder().resolved(colours),
                            width));
        painter.drawRoundedRect(field, 4, 4);
    }

private:
    bool editing_;
};

ScriptTextViewParameters lineParameters(ScreenContext &context, const QUuid &lineId)
{
    ScriptTextViewParameters parameters;
    bindLineText(parameters, context.sample.controller(), lineId);
    parameters.scriptLineID = lineId;
    parameters.placeholder = QStringLiteral("Type your script text here...");
    parameters.font = ScriptTextView::defaultEditorFont(context.uiScale);
    parameters.uiScale = context.uiScale;
    parameters.categoryForTag = &SampleProject::categoryForTag;
    return parameters;
}

QWidget *tagEditor(ScreenContext &context, const QUuid &lineId, bool editing = false)
{
    auto *view = new ScriptTextView;
    ScriptTextViewParameters parameters = lineParameters(context, lineId);
    parameters.isEditing = editing;
    view->setParameters(parameters);
    return new FieldFrame(view, editing);
}

} // namespace

QUILLORA_SCREEN("script-text-view", 520)
{
    return stackedColumn({tagEditor(context, context.sample.taggedLine), tagEditor(context, context.sample.pillLine),
                   tagEditor(context, context.sample.emptyLine)});
}

QUILLORA_SCREEN("script-text-view-selection", 520)
{
    // Editing, with a selection that covers a pill and the words around it.
    auto *view = new ScriptTextView;
    ScriptTextViewParameters parameters = lineParameters(context, context.sample.pillLine);
    parameters.isEditing = true;
    parameters.isSelected = true;
    parameters.desiredSelectionRange = TextSpan{12, 22};
    view->setParameters(parameters);
    return new FieldFrame(view, true);
}

QUILLORA_SCREEN("script-text-field", 520)
{
    const auto plain = [&](const QUuid &lineId) {
        auto *field = new ScriptTextField;
        ScriptTextFieldParameters parameters = lineParameters(context, lineId);
        field->setParameters(parameters);
        return new FieldFrame(field, false);
    };
    return stackedColumn({plain(context.sample.taggedLine), plain(context.sample.emptyLine)});
}

QUILLORA_SCREEN("tag-pill-menu", 0)
{
    auto *view = new ScriptTextView;
    ScriptTextViewParameters parameters = lineParameters(context, context.sample.pillLine);
    parameters.hasCustomCategory = [](const QString &) { return true; };
    view->setParameters(parameters);
    // The pill of "[laughs]": the second pill of the line.
    QMenu *menu = nullptr;
    int seen = 0;
    const QTextDocument &text = *view->textEdit()->document();
    for (qsizetype at = 0; at < text.characterCount() && !menu; ++at)
        if (TagDisplayDocument::pillAt(text, at) && ++seen == 2)
            menu = view->menuForPill(at);
    if (!menu) {
        delete view;
        return nullptr;
    }
    QObject::connect(menu, &QObject::destroyed, view, &QObject::deleteLater);
    return menu;
}

QUILLORA_SCREEN("waveform-bars", 420)
{
    ProjectController &controller = context.sample.controller();
    const std::optional<LineRuntimeState> take = controller.runtimeState(context.sample.takeLine);
    const std::optional<LineRuntimeState> direction = controller.runtimeState(context.sample.directedLine);
    const double scale = context.uiScale;
    const auto strip = [&](const QList<float> &samples, const QColor &colour, double progress, bool showsProgress) {
        auto *view = new WaveformBarsView;
        WaveformBarsStyle style;
        style.samples = samples;
        style.fallbackHeights = {6, 10, 14, 9, 5, 12, 16, 8, 4, 11, 15, 7};
        style.color = colour;
        style.progress = progress;
        style.showsProgress = showsProgress;
        style.maxBarHeight = 28 * scale;
        style.restingOpacity = 0.35;
        style.activeOpacity = 1.0;
        style.barWidth = 2;
        style.barSpacing = 1.5;
        view->setBarsStyle(style);
        view->setFixedHeight(int(32 * scale));
        return view;
    };
    return stackedColumn({strip(take ? take->waveformSamples : QList<float>{}, AppPalette::accent(), 0.4, true),
                   strip(direction ? direction->directionWaveformSamples : QList<float>{}, QColor(0x3b, 0x59, 0xd1),
                         0, false),
                   strip({}, AppPalette::accent(), 0, false)});
}

// ---- The script editor

namespace {

// The editor over the sample project as a project window shows it, with its
// speech client and DAW status of its own; nothing plays in the tour.
ScriptEditorView *scriptEditor(ScreenContext &context, int height)
{
    static SilentEditorPlayback playback;
    auto *service = new ElevenLabsService(false);
    auto *daw = new DAWManager;
    auto *view = new ScriptEditorView(
        ScriptEditorEnvironment{context.sample.controller(), *service, *daw, nullptr, &playback, nullptr});
    // Destroyed after the editor's own parts.
    service->setParent(view);
    daw->setParent(view);
    view->setFixedHeight(int(height * context.uiScale));
    return view;
}

// The generation alert as the editor shows it.
AlertRequest failureAlert(const GenerationFailures &failures)
{
    const GenerationFailures::Alert told = failures.alert();
    AlertRequest request;
    request.text = told.title;
    request.informativeText = told.message;
    request.buttons = {AlertButton{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    request.comesByItself = true;
    return request;
}

} // namespace

QUILLORA_SCREEN("script-editor", 760)
{
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    controller.selectLine(context.sample.pillLine);
    return scriptEditor(context, 560);
}

QUILLORA_SCREEN("script-editor-compact-tabs", 420)
{
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.at(1).id);
    ScriptEditorView *view = scriptEditor(context, 300);
    return view;
}

QUILLORA_SCREEN("script-editor-tab-rename", 760)
{
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    ScriptEditorView *view = scriptEditor(context, 200);
    view->model().beginTabRename(controller.project().tabs.at(1).id);
    view->model().setEditingTabName(QStringLiteral("Scene 2 (alt)"));
    return view;
}

// What a recording that the disk cut short asks: it comes by itself, so it
// is a card in the window.
QUILLORA_SCREEN("recording-stopped-alert", 0)
{
    ProjectController::InterruptedRecording recording;
    recording.durationSeconds = 12.4;
    recording.reason = QStringLiteral("The disk is full.");
    return new AlertCard(ScriptEditorView::interruptedRecordingAlert(recording));
}

// Lines of a batch that failed, named in the alert that the first failure
// showed.
QUILLORA_SCREEN("generation-failed-alert", 0)
{
    ProjectController &controller = context.sample.controller();
    GenerationFailures failures;
    const QString tooLong = QStringLiteral("The text is too long for this model.");
    failures.add(GenerationFailures::describe(controller, context.sample.taggedLine,
                                              QStringLiteral("Generation Failed"), tooLong));
    failures.add(GenerationFailures::describe(controller, context.sample.pillLine,
                                              QStringLiteral("Generation Failed"), tooLong));
    failures.add(GenerationFailures::describe(
        controller, context.sample.takeLine, QStringLiteral("ElevenLabs is busy right now"),
        QStringLiteral("Generation was rate-limited by ElevenLabs. Please wait a moment and try again.")));
    return new AlertCard(failureAlert(failures));
}

// A window whose lines failed to generate while a tag's category is asked
// for: both cards in one column over the list's lower right, and the rows
// of the failed lines marked.
QUILLORA_SCREEN("script-editor-alerts", 0)
{
    SampleProject &sample = context.sample;
    ProjectController &controller = sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    auto *stage = new QWidget;
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    ScriptEditorView *view = scriptEditor(context, 640);
    layout->addWidget(view);
    stage->setFixedWidth(int(820 * context.uiScale));
    GenerationFailures failures;
    const QString tooLong = QStringLiteral("The text is too long for this model.");
    for (const QUuid &line : {sample.taggedLine, sample.takeLine}) {
        failures.add(GenerationFailures::describe(controller, line, QStringLiteral("Generation Failed"), tooLong));
        controller.setGenerationFailure(LineGenerationFailure{QStringLiteral("Generation Failed"), tooLong}, line);
    }
    // The sample is every picture's: the marks go with this one.
    QObject::connect(stage, &QObject::destroyed, &controller, [&controller, &sample] {
        for (const QUuid &line : {sample.taggedLine, sample.takeLine})
            controller.setGenerationFailure(std::nullopt, line);
    });
    new TagCategoryPickerDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("wistful")},
                                [](TagCategory) {}, [] {}, stage);
    new AlertCard(failureAlert(failures), stage);
    return stage;
}

QUILLORA_SCREEN("script-line-menu", 0)
{
    ScriptEditorView *view = scriptEditor(context, 300);
    QMenu *menu = view->lineList()->makeLineContextMenu(context.sample.takeLine);
    QObject::connect(menu, &QObject::destroyed, view, &QObject::deleteLater);
    return menu;
}

QUILLORA_SCREEN("script-tab-menu", 0)
{
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    ScriptEditorView *view = scriptEditor(context, 300);
    view->tabBar()->refreshNow();
    QMenu *menu = view->tabBar()->chips().first()->makeContextMenu();
    QObject::connect(menu, &QObject::destroyed, view, &QObject::deleteLater);
    return menu;
}

// ---- The tag palette, the selection bar and the drag indicators

namespace {

// The sample's tagged line alone selected, generating with "v3".
void selectV3Line(ProjectController &controller, const QUuid &lineId)
{
    controller.setSelectedTabId(controller.project().tabs.first().id);
    controller.updateLine(lineId, [](ProjectLine &line) {
        ProjectLineSettings settings = ProjectLineSettings::newLineDefaults();
        settings.model = QStringLiteral("v3");
        line.setSettings(settings);
    });
    controller.setSelectedLineIds({lineId});
}

} // namespace

QUILLORA_SCREEN("tag-palette-compact", 760)
{
    ProjectController &controller = context.sample.controller();
    selectV3Line(controller, context.sample.taggedLine);
    controller.setTagToolbarExpanded(false);
    return scriptEditor(context, 300);
}

QUILLORA_SCREEN("tag-palette-expanded", 760)
{
    ProjectController &controller = context.sample.controller();
    selectV3Line(controller, context.sample.taggedLine);
    controller.setTagToolbarExpanded(true);
    return scriptEditor(context, 420);
}

QUILLORA_SCREEN("tag-palette-expanded-narrow", 460)
{
    ProjectController &controller = context.sample.controller();
    selectV3Line(controller, context.sample.taggedLine);
    controller.setTagToolbarExpanded(true);
    return scriptEditor(context, 520);
}

namespace {

// Two lines with audio selected: Play All, Regenerate, drag-out, the picker.
ScriptEditorView *barOfTwoLinesWithAudio(ScreenContext &context)
{
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    const QList<ProjectLine> lines = controller.scriptLines();
    QSet<QUuid> withAudio;
    for (const ProjectLine &line : lines)
        if (controller.generatedAudioURL(line))
            withAudio << line.lineId();
    if (withAudio.size() < 2) {
        // Borrow the take line's audio for a second line.
        const std::optional<ProjectLine> take = controller.line(context.sample.takeLine);
        const std::optional<QString> url = take ? controller.generatedAudioURL(*take) : std::nullopt;
        for (const ProjectLine &line : lines) {
            if (withAudio.size() >= 2 || !url)
                break;
            if (withAudio.contains(line.lineId()))
                continue;
            LineRuntimeState state = controller.runtimeState(line.lineId()).value_or(LineRuntimeState{});
            state.generatedAudioURL = *url;
            controller.setRuntimeState(state, line.lineId());
            withAudio << line.lineId();
        }
    }
    controller.setSelectedLineIds(withAudio);
    return scriptEditor(context, 260);
}

} // namespace

QUILLORA_SCREEN("selection-action-bar", 760)
{
    return barOfTwoLinesWithAudio(context);
}

// Too narrow for one row: the bar goes on in a second.
QUILLORA_SCREEN("selection-action-bar-narrow", 440)
{
    return barOfTwoLinesWithAudio(context);
}

QUILLORA_SCREEN("selection-action-bar-one-line", 760)
{
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    controller.setSelectedLineIds({context.sample.emptyLine, context.sample.taggedLine});
    return scriptEditor(context, 260);
}

QUILLORA_SCREEN("drag-indicators", 760)
{
    // A line drag over the list (the mark between rows) and a tab drag over
    // the strip (the mark between chips).
    ProjectController &controller = context.sample.controller();
    controller.setSelectedTabId(controller.project().tabs.first().id);
    ScriptEditorView *view = scriptEditor(context, 360);
    view->tabBar()->refreshNow();
    ScriptEditorModel &model = view->model();
    model.setDraggingLineId(controller.scriptLines().first().lineId());
    model.setLineInsertionIndex(1);
    model.setDraggingTabId(controller.project().tabs.at(2).id);
    model.setTabInsertionIndex(1);
    // The dragged row's grip fades in over 0.12 s.
    QElapsedTimer fading;
    fading.start();
    while (fading.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return view;
}

QUILLORA_SCREEN("line-drag-chip", 300)
{
    // A line with takes, and a line whose text runs over two lines (the
    // chip keeps to one).
    ScriptEditorView *editor = scriptEditor(context, 200);
    auto *chips = new QWidget;
    auto *column = new QVBoxLayout(chips);
    column->setContentsMargins(12, 12, 12, 12);
    auto *withTakes = new QLabel(chips);
    withTakes->setPixmap(editor->dragAndDrop().lineDragPreview(context.sample.takeLine));
    column->addWidget(withTakes);
    ProjectController &controller = context.sample.controller();
    const QUuid twoLines = context.sample.emptyLine;
    controller.setText(QStringLiteral("Who's there?\nOnly the wind, sir, only the wind."), twoLines);
    auto *multiLine = new QLabel(chips);
    multiLine->setPixmap(editor->dragAndDrop().lineDragPreview(twoLines));
    column->addWidget(multiLine);
    // The sample goes back as it was for the views that follow.
    controller.undoManager().undo();
    editor->setParent(chips);
    editor->hide();
    return chips;
}

QUILLORA_SCREEN("tab-drag-chip", 300)
{
    // What a tab drag shows under the pointer, for each of the sample's tabs.
    ProjectController &controller = context.sample.controller();
    ScriptEditorView *editor = scriptEditor(context, 200);
    auto *chips = new QWidget;
    auto *column = new QVBoxLayout(chips);
    column->setContentsMargins(12, 12, 12, 12);
    for (const ProjectTab &tab : controller.project().tabs) {
        auto *image = new QLabel(chips);
        image->setPixmap(editor->dragAndDrop().tabDragPreview(tab.id));
        column->addWidget(image);
    }
    editor->setParent(chips);
    editor->hide();
    return chips;
}
