#include "editor/ScriptLineView.h"

#include "document/LineRuntimeObserver.h"
#include "document/ProjectController.h"
#include "editor/MultiFileDragSourceView.h"
#include "editor/ScriptLineAudioDurationReader.h"
#include "editor/ScriptLineTextBinding.h"
#include "editor/ScriptTextField.h"
#include "editor/ScriptTextView.h"
#include "editor/TakeHistoryPopover.h"
#include "editor/WaveformBarsView.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"
#include "tags/TagClassifier.h"
#include "tags/TagItem.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QAbstractTextDocumentLayout>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

constexpr int padding = 10;
constexpr int stripeWidth = 4;
constexpr int stripeSpacing = 10;
constexpr int columnSpacing = 6;
constexpr int editorPaddingX = 6;
constexpr int editorPaddingY = 4;

const QList<double> &directionFallbackHeights()
{
    static const QList<double> heights{6,  10, 14, 8,  16, 12, 18, 10, 14, 8,  12, 18, 6,  14, 10,
                                       16, 8,  12, 18, 10, 6,  14, 16, 8,  12, 10, 18, 14, 8,  16};
    return heights;
}

const QList<double> &generatedFallbackHeights()
{
    static const QList<double> heights{8,  14, 20, 12, 22, 16, 24, 10, 18, 14, 20, 8,  16, 24,
                                       12, 22, 10, 18, 14, 20, 8,  16, 22, 12, 24, 18, 10, 14,
                                       20, 16, 22, 8,  14, 18, 24, 12, 20, 10, 16, 22};
    return heights;
}

// The line a row shows when its line is gone: empty, no voice, no audio.
const ProjectLine &placeholderLine()
{
    static const ProjectLine line(0);
    return line;
}

QString editorPlaceholder()
{
    return QStringLiteral("Type your script text here...");
}

QFont captionFont(double scale)
{
    return designFont(9, scale, QFont::DemiBold);
}

int fontHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

// The heights of the row's fonts at a UI scale. Rows ask on every layout
// and the list on every measurement, so they are worked out once for a
// scale, application font and screen resolution.
struct RowFontHeights {
    int caption = 0;
    int header = 0;
    int record = 0;
    int generate = 0;
    int hint = 0;
};

const RowFontHeights &rowFontHeights(double scale)
{
    static double knownScale = -1;
    static double knownResolution = -1;
    static QFont knownFont;
    static RowFontHeights heights;
    const QFont application = QApplication::font();
    const double resolution = pointSizeForDesignPoints(1);
    if (scale != knownScale || resolution != knownResolution || application != knownFont) {
        heights.caption = fontHeight(captionFont(scale));
        heights.header = fontHeight(designFont(11, scale, QFont::DemiBold));
        heights.record = fontHeight(designFont(11, scale));
        heights.generate = fontHeight(designFont(12, scale, QFont::Medium));
        heights.hint = fontHeight(designFont(10, scale));
        knownScale = scale;
        knownResolution = resolution;
        knownFont = application;
    }
    return heights;
}

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

bool isTagAwareEditorActive()
{
    return Preferences::shared().useAppleIntelligenceForTags() &&
           TagClassifier::shared().availability() == IntelligenceAvailability::Available;
}

// What the row shows of a line that does not depend on playback or the
// row's recorder: all the height depends on. A row follows its line's
// runtime state; measuring a line follows nothing.
ScriptLineRowInputs documentInputs(ProjectController &store, const ProjectLine &line, bool exists, bool follow)
{
    ScriptLineRowInputs in;
    const Project &project = store.project();
    in.directionMode = line.effectiveSettings(project).directionMode;
    if (const std::optional<ProjectVoice> voice = exists ? store.voice(line) : std::nullopt) {
        in.voiceName = voice->castName;
        // A cast member without the service's voice cannot be generated yet.
        in.hasVoice = !voice->elevenLabsVoiceId.trimmed().isEmpty();
    }
    in.text = line.text();
    if (exists && follow) {
        const std::optional<LineRuntimeState> runtime = store.runtimeState(line.lineId());
        in.isGenerating = runtime && runtime->isGenerating;
        in.uploadProgress = runtime ? runtime->uploadProgress : std::nullopt;
        in.generatedURL = store.generatedAudioURL(line);
        in.directionURL = store.directionAudioURL(line);
    } else if (exists) {
        const LineRuntimeMap &runtime = store.lineRuntime();
        const auto state = runtime.constFind(line.lineId());
        in.isGenerating = state != runtime.cend() && state->isGenerating;
        in.generatedURL = store.audioURLWithoutFollowing(line, WaveformKind::Generated);
        in.directionURL = store.audioURLWithoutFollowing(line, WaveformKind::SourceRecording);
    }
    if (const std::optional<QUuid> &active = line.activeTakeId()) {
        const QList<Take> &takes = line.takes();
        for (qsizetype index = 0; index < takes.size(); ++index)
            if (takes.at(index).id == *active)
                in.activeTakeNumber = int(index + 1);
    }
    in.takeCount = line.takes().size();
    return in;
}

// The text height of a line's editor at a text width.
int editorTextHeight(ProjectController &store, const QString &text, bool tagAware, double scale, int width)
{
    QPointer<ProjectController> document(&store);
    const TagCategoryLookup lookup = [document](const QString &tag) -> std::optional<TagCategory> {
        return document ? document->tagCategory(tag) : std::nullopt;
    };
    return ScriptTextView::contentHeightFor(tagAware ? ScriptTextView::Mode::TagAware : ScriptTextView::Mode::Plain,
                                            text, ScriptTextView::defaultEditorFont(scale), scale, lookup,
                                            std::max(0, width));
}

QColor secondaryText(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.62);
    return colour;
}

QColor tertiaryText(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.38);
    return colour;
}

QColor separatorColour(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.2);
    return colour;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

void drawSymbol(QPainter &painter, const QRectF &box, const QString &symbol, double points, const QColor &colour)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = SymbolIcons::tinted(symbol, points, colour, ratio);
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), pixmap);
}

// A waveform with the strip's track behind the bars and the playhead over
// them; presses and drags seek when a handler is set.
class RowWaveform : public WaveformBarsView {
public:
    using WaveformBarsView::WaveformBarsView;

    void setTrack(const QColor &colour, std::optional<double> playhead)
    {
        if (colour == track_ && playhead == playhead_)
            return;
        if (colour != track_) {
            track_ = colour;
            playhead_ = playhead;
            update();
            return;
        }
        // A playing take moves only its playhead.
        if (playhead_)
            update(playheadRect(*playhead_).toAlignedRect());
        playhead_ = playhead;
        if (playhead_)
            update(playheadRect(*playhead_).toAlignedRect());
    }
    std::function<void(double x, double width)> onSeek;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(track_, 0.15));
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        WaveformBarsView::paintEvent(event);
        if (playhead_) {
            QPainter painter(this);
            painter.fillRect(playheadRect(*playhead_), track_);
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (onSeek && event->button() == Qt::LeftButton) {
            onSeek(event->position().x(), width());
            event->accept();
            return;
        }
        WaveformBarsView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (onSeek && (event->buttons() & Qt::LeftButton)) {
            onSeek(event->position().x(), width());
            event->accept();
            return;
        }
        WaveformBarsView::mouseMoveEvent(event);
    }

private:
    QRectF playheadRect(double playhead) const
    {
        return QRectF(width() * std::clamp(playhead, 0.0, 1.0), 0, 1.5, height());
    }

    QColor track_;
    std::optional<double> playhead_;
};

// The GENERATED strip's handle: drags the line's audio out as a file.
class DragHandle : public MultiFileDragSourceView {
public:
    using MultiFileDragSourceView::MultiFileDragSourceView;
    QColor colour;
    double scale = 1.0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(colour, 0.12));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        drawSymbol(painter, QRectF(rect()), QStringLiteral("hand.raised.fill"), 12 * scale, colour);
    }
};

// Paints over the row's children without taking clicks.
class RowOverlay : public QWidget {
public:
    explicit RowOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::function<void(QPainter &)> paint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!paint)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
};

} // namespace

// ---- RowPaintedButton

void RowPaintedButton::paintEvent(QPaintEvent *)
{
    if (!painter_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter_(painter, *this);
}

// ---- Geometry

int ScriptLineRowGeometry::textWidth() const
{
    return std::max(0, contentWidth - 2 * editorPaddingX);
}

ScriptLineRowGeometry ScriptLineRowGeometry::compute(const ScriptLineRowState &state, int width, int textHeight,
                                                     double scale)
{
    ScriptLineRowGeometry geometry;
    geometry.contentLeft = padding + stripeWidth + stripeSpacing;
    geometry.contentWidth = std::max(0, width - geometry.contentLeft - padding);
    const RowFontHeights &fonts = rowFontHeights(scale);
    geometry.captionHeight = fonts.caption;

    int y = padding;
    const auto place = [&](Band &band, int height) {
        if (y > padding)
            y += columnSpacing;
        band = Band{y, height, true};
        y += height;
    };
    place(geometry.header, std::max(22, fonts.header));
    place(geometry.editor, std::max(20, textHeight + 2 * editorPaddingY));
    if (state.showsDirectionSection) {
        if (state.showsDirectionStrip)
            place(geometry.directionStrip, geometry.captionHeight + 3 + 24);
        place(geometry.recordButton, std::max(16, fonts.record) + 8);
    }
    if (state.showsGenerateRow)
        place(geometry.generateRow, std::max(24, fonts.generate + 4));
    switch (state.statusArea) {
    case ScriptLineRowState::StatusArea::Generating:
        place(geometry.status, 32);
        break;
    case ScriptLineRowState::StatusArea::GeneratedStrip:
        place(geometry.status, geometry.captionHeight + 3 + 28);
        break;
    case ScriptLineRowState::StatusArea::VoiceHint:
        place(geometry.status, fonts.hint + 12);
        break;
    case ScriptLineRowState::StatusArea::Nothing:
        break;
    }
    geometry.height = y + padding;
    return geometry;
}

// ---- The row

ScriptLineView::ScriptLineView(ProjectController &store, ElevenLabsService &service, PlaybackController *playback,
                               ScriptLineActions &actions, QWidget *parent)
    : ScriptLineView(store, service, static_cast<ScriptLinePlayback *>(nullptr), actions, parent)
{
    ownPlayback_ = makePlaybackControllerLinePlayback(playback);
    playback_ = ownPlayback_.get();
    followPlayback();
}

ScriptLineView::ScriptLineView(ProjectController &store, ElevenLabsService &service, ScriptLinePlayback *playback,
                               ScriptLineActions &actions, QWidget *parent)
    : QWidget(parent), store_(&store), service_(service), playback_(playback), actions_(actions)
{
    refresh_ = std::make_unique<CoalescedRefresh>(this, [this] { refresh(); });
    runtime_ = new LineRuntimeObserver(&store, QUuid(), this);
    connect(runtime_, &LineRuntimeObserver::changed, this, &ScriptLineView::scheduleRefresh);
    for (auto changed : {&ProjectController::projectChanged, &ProjectController::editingLineIdChanged,
                         &ProjectController::typingFlushVersionChanged,
                         &ProjectController::tagClassificationVersionChanged,
                         &ProjectController::textSelectionRangeChanged})
        connect(&store, changed, this, &ScriptLineView::scheduleRefresh);
    connect(&ScriptLineAudioDurationReader::shared(), &ScriptLineAudioDurationReader::durationAvailable, this,
            &ScriptLineView::scheduleRefresh);
    connect(&UiScale::shared(), &UiScale::changed, this, &ScriptLineView::scheduleRefresh);
    // The opt-in decides which text editor the row shows.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString &key) {
        if (key == QLatin1String(PreferenceKey::useAppleIntelligenceForTags))
            scheduleRefresh();
    });
    followPlayback();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    build();
}

void ScriptLineView::followPlayback()
{
    if (!playback_)
        return;
    // Progress ticks come every few hundredths of a second: only the rows
    // whose audio is or was current redraw, and every row when Play All
    // starts or ends (Regenerate follows it).
    connect(playback_, &ScriptLinePlayback::changed, this, [this] {
        const bool current = playback_->isCurrentGenerated(lineId_) || playback_->isCurrentSourceRecording(lineId_);
        if (current || playbackWasCurrent_ || playback_->isPlayingSequence() != sequenceWasPlaying_)
            scheduleRefresh();
    });
}

ScriptLineView::~ScriptLineView()
{
    releaseRecorder(true);
}

void ScriptLineView::build()
{
    uiScale_ = UiScale::shared().value();
    const auto button = [this](const QString &name, const QString &accessible) {
        auto *made = new RowPaintedButton(this);
        nameControl(made, name, accessible);
        made->setCursor(Qt::PointingHandCursor);
        return made;
    };

    voiceButton_ = button(QStringLiteral("voiceButton"), QStringLiteral("Voice"));
    voiceButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QFont font = designFont(11, uiScale_, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(voiceColor_);
        const int width = textWidth(font, state_.voiceName);
        painter.drawText(QRectF(0, 0, width, self.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         state_.voiceName);
        drawSymbol(painter, QRectF(width + 3, 0, 7 * uiScale_ + 2, self.height()), QStringLiteral("chevron.down"),
                   7 * uiScale_, withAlpha(voiceColor_, 0.5));
    });
    connect(voiceButton_, &QAbstractButton::clicked, this, &ScriptLineView::openVoiceChooser);

    modeButton_ = button(QStringLiteral("directionModeButton"), QStringLiteral("Direction mode"));
    modeButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QRectF box(QRectF(self.rect()));
        if (state_.isVoiceMode) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppPalette::accentWash().resolved(palette()));
            painter.drawRoundedRect(box, 4, 4);
        }
        drawSymbol(painter, box, state_.directionModeSymbol, 11 * uiScale_,
                   state_.isVoiceMode ? AppPalette::accent() : secondaryText(palette()));
    });
    connect(modeButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleDirectionMode);

    const auto circleButton = [this](RowPaintedButton *made, double points, bool direction) {
        made->setPainter([this, points, direction](QPainter &painter, const RowPaintedButton &self) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(separatorColour(palette()));
            painter.drawEllipse(QRectF(self.rect()));
            drawSymbol(painter, QRectF(self.rect()),
                       direction ? state_.directionPlaySymbol : state_.generatedPlaySymbol, points * uiScale_,
                       voiceColor_);
        });
    };
    directionPlayButton_ = button(QStringLiteral("directionPlayButton"), QStringLiteral("Play direction audio"));
    circleButton(directionPlayButton_, 9, true);
    connect(directionPlayButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleDirectionPlayback);

    directionWaveform_ = new RowWaveform(this);
    nameControl(directionWaveform_, QStringLiteral("directionWaveform"), QStringLiteral("Direction audio waveform"));

    removeDirectionButton_ = button(QStringLiteral("removeDirectionButton"), QStringLiteral("Remove direction audio"));
    removeDirectionButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        drawSymbol(painter, QRectF(self.rect()), QStringLiteral("xmark.circle.fill"), 12 * uiScale_,
                   withAlpha(secondaryText(palette()), 0.6));
    });
    connect(removeDirectionButton_, &QAbstractButton::clicked, this, &ScriptLineView::removeDirectionAudio);

    recordButton_ = button(QStringLiteral("recordButton"), QStringLiteral("Record direction"));
    recordButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const bool recording = state_.recordDotIsRecording;
        const QRectF box = QRectF(self.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(recording ? withAlpha(Qt::red, 0.4) : withAlpha(separatorColour(palette()), 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 5, 5);
        const QPointF dot(8 + 8, self.height() / 2.0);
        painter.setPen(Qt::NoPen);
        if (recording) {
            painter.setBrush(withAlpha(Qt::red, 0.3));
            painter.drawEllipse(dot, 8, 8);
        }
        painter.setBrush(recording ? QColor(Qt::red) : separatorColour(palette()));
        painter.drawEllipse(dot, 5, 5);
        double x = 8 + 16 + 6;
        const QFont font = designFont(11, uiScale_);
        const double available = self.width() - x - 8;
        if (state_.recordTextKind == ScriptLineRowState::RecordText::Recording) {
            QFont timer = font;
            timer.setFamily(QStringLiteral("monospace"));
            timer.setStyleHint(QFont::Monospace);
            painter.setFont(timer);
            painter.setPen(Qt::red);
            const int width = textWidth(timer, state_.recordTimerText);
            painter.drawText(QRectF(x, 0, width, self.height()), Qt::AlignVCenter, state_.recordTimerText);
            x += width + 6;
        }
        painter.setFont(font);
        painter.setPen(state_.recordTextKind == ScriptLineRowState::RecordText::Error ? QColor(Qt::red)
                                                                                        : secondaryText(palette()));
        const QString text = QFontMetrics(font).elidedText(state_.recordText, Qt::ElideRight,
                                                           int(std::max(0.0, self.width() - x - 8)));
        Q_UNUSED(available);
        painter.drawText(QRectF(x, 0, self.width() - x, self.height()), Qt::AlignVCenter | Qt::TextSingleLine, text);
    });
    connect(recordButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleDirectionRecording);

    generateButton_ = button(QStringLiteral("generateButton"), QStringLiteral("Generate"));
    generateButton_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QRectF box = QRectF(self.rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        QColor foreground = state_.generateIsFilled ? QColor(Qt::white) : AppPalette::accent();
        if (state_.generateIsFilled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppPalette::accent());
        } else {
            painter.setPen(QPen(AppPalette::accent(), 0.8));
            painter.setBrush(Qt::NoBrush);
        }
        if (!self.isEnabled()) {
            painter.setOpacity(0.45);
        }
        painter.drawRoundedRect(box, 6, 6);
        const QFont font = designFont(11, uiScale_, QFont::Medium);
        const double iconWidth = 10 * uiScale_ + 2;
        const double total = iconWidth + 4 + textWidth(font, state_.generateTitle);
        const double left = (self.width() - total) / 2;
        drawSymbol(painter, QRectF(left, 0, iconWidth, self.height()), state_.generateSymbol, 10 * uiScale_,
                   foreground);
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(QRectF(left + iconWidth + 4, 0, self.width(), self.height()),
                         Qt::AlignVCenter | Qt::TextSingleLine, state_.generateTitle);
    });
    connect(generateButton_, &QAbstractButton::clicked, this, &ScriptLineView::generate);

    takeChip_ = button(QStringLiteral("takeChip"), QStringLiteral("Take history"));
    takeChip_->setPainter([this](QPainter &painter, const RowPaintedButton &self) {
        const QRectF box = QRectF(self.rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(QPen(AppPalette::subtleBorder().resolved(palette()), 0.5));
        painter.setBrush(AppPalette::accentWash().resolved(palette()));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QFont font = designFont(12, uiScale_, QFont::Medium);
        painter.setFont(font);
        painter.setPen(AppPalette::accent());
        const int width = textWidth(font, state_.takeChipText);
        painter.drawText(QRectF(9, 0, width, self.height()), Qt::AlignVCenter | Qt::TextSingleLine,
                         state_.takeChipText);
        drawSymbol(painter, QRectF(9 + width + 4, 0, 8 * uiScale_ + 2, self.height()), QStringLiteral("chevron.down"),
                   8 * uiScale_, AppPalette::accent());
    });
    connect(takeChip_, &QAbstractButton::clicked, this, &ScriptLineView::toggleTakeHistory);

    generatedPlayButton_ = button(QStringLiteral("generatedPlayButton"), QStringLiteral("Play generated audio"));
    circleButton(generatedPlayButton_, 11, false);
    connect(generatedPlayButton_, &QAbstractButton::clicked, this, &ScriptLineView::toggleGeneratedPlayback);

    auto *generated = new RowWaveform(this);
    nameControl(generated, QStringLiteral("generatedWaveform"), QStringLiteral("Generated audio waveform"));
    generated->onSeek = [this](double x, double width) { seekGenerated(x, width); };
    generatedWaveform_ = generated;

    auto *handle = new DragHandle([this] { return makeDragExportFiles(); }, this);
    nameControl(handle, QStringLiteral("dragHandle"), QStringLiteral("Drag to export audio"));
    handle->setToolTip(QStringLiteral("Drag to export audio"));
    handle->setCursor(Qt::OpenHandCursor);
    dragHandle_ = handle;

    auto *overlay = new RowOverlay(this);
    overlay->setObjectName(QStringLiteral("dropOverlay"));
    overlay->paint = [this](QPainter &painter) {
        const QRectF box = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
        const QColor accent = AppPalette::accent();
        switch (state_.dropHighlight) {
        case ScriptLineRowState::DropHighlight::Strong:
            painter.setBrush(withAlpha(accent, 0.10));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(box, 6, 6);
            painter.setBrush(QColor(0, 0, 0, 20));
            painter.drawRoundedRect(box, 6, 6);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(accent, 1.4));
            painter.drawRoundedRect(box, 6, 6);
            break;
        case ScriptLineRowState::DropHighlight::Faint:
            painter.setBrush(withAlpha(accent, 0.035));
            painter.setPen(QPen(withAlpha(accent, 0.35), 0.8));
            painter.drawRoundedRect(box, 6, 6);
            break;
        case ScriptLineRowState::DropHighlight::None:
            break;
        }
        if (!state_.showsDropBadge)
            return;
        const QFont font = designFont(13, uiScale_, QFont::DemiBold);
        const double icon = 13 * uiScale_ + 4;
        const double badgeWidth = 14 + icon + 6 + textWidth(font, state_.dropTitle) + 14;
        const double badgeHeight = fontHeight(font) + 16;
        const QRectF badge(width() / 2.0 - badgeWidth / 2, height() / 2.0 - badgeHeight / 2, badgeWidth, badgeHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 41));
        painter.drawRoundedRect(badge.translated(0, 3), badgeHeight / 2, badgeHeight / 2);
        painter.setBrush(AppPalette::lineRowBackground().resolved(palette()));
        painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(accent, 0.28), 1));
        painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
        drawSymbol(painter, QRectF(badge.left() + 14, badge.top(), icon, badgeHeight), QStringLiteral("waveform"),
                   13 * uiScale_, accent);
        painter.setFont(font);
        painter.setPen(accent);
        painter.drawText(QRectF(badge.left() + 14 + icon + 6, badge.top(), badgeWidth, badgeHeight),
                         Qt::AlignVCenter | Qt::TextSingleLine, state_.dropTitle);
    };

    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this,
            [this] { update(geometry_.contentLeft, geometry_.status.top, 40, geometry_.status.height); });

    for (QWidget *part : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        part->installEventFilter(this);
    chooseEditor(isTagAwareEditorActive());
}

void ScriptLineView::chooseEditor(bool tagAware)
{
    if (editor_ && tagAware == tagAware_)
        return;
    delete editor_;
    tagAware_ = tagAware;
    if (tagAware)
        editor_ = new ScriptTextView(this);
    else
        editor_ = new ScriptTextField(this);
    editor_->setObjectName(QStringLiteral("lineEditor"));
    editor_->textView()->setAccessibleName(QStringLiteral("Line text"));
    editor_->show();
    const auto filter = [this](QWidget *widget) { widget->installEventFilter(this); };
    filter(editor_);
    filter(editor_->textView());
    filter(editor_->textView()->viewport());
    connect(editor_->textView()->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] {
                // The text's height changed: the row's height follows.
                QTimer::singleShot(0, this, [this] {
                    const int before = geometry_.height;
                    geometry_ = ScriptLineRowGeometry::compute(state_, width(), editor_->contentHeight(), uiScale_);
                    if (geometry_.height != before) {
                        updateGeometry();
                        layoutChildren();
                        update();
                    }
                });
            });
}

void ScriptLineView::setLine(const QUuid &lineId, const Flags &flags)
{
    if (lineId != lineId_) {
        // A recording belongs to the line it was started for.
        releaseRecorder(true);
        if (takeHistory_)
            takeHistory_->close();
        lineId_ = lineId;
        runtime_->setLineId(lineId);
    }
    flags_ = flags;
    refreshNow();
}

void ScriptLineView::scheduleRefresh()
{
    if (refresh_)
        refresh_->schedule();
}

void ScriptLineView::refreshNow()
{
    refresh();
}

int ScriptLineView::heightFor(ProjectController &store, const QUuid &lineId, int width, double uiScale)
{
    const std::optional<ProjectLine> found = store.line(lineId);
    const ScriptLineRowState state =
        ScriptLineRowState::from(documentInputs(store, found ? *found : placeholderLine(), found.has_value(), false));
    const ScriptLineRowGeometry measure = ScriptLineRowGeometry::compute(state, width, 0, uiScale);
    const int text = editorTextHeight(store, found ? found->text() : QString(), isTagAwareEditorActive(), uiScale,
                                      measure.textWidth());
    return ScriptLineRowGeometry::compute(state, width, text, uiScale).height;
}

int ScriptLineView::heightForWidth(int width) const
{
    if (width == this->width() && editor_)
        return ScriptLineRowGeometry::compute(state_, width, editor_->contentHeight(), uiScale_).height;
    if (!store_)
        return geometry_.height;
    const ScriptLineRowGeometry measure = ScriptLineRowGeometry::compute(state_, width, 0, uiScale_);
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const int text =
        editorTextHeight(*store_, found ? found->text() : QString(), tagAware_, uiScale_, measure.textWidth());
    return ScriptLineRowGeometry::compute(state_, width, text, uiScale_).height;
}

QSize ScriptLineView::sizeHint() const
{
    return QSize(480, geometry_.height);
}

ScriptLineRowInputs ScriptLineView::readInputs()
{
    const std::optional<ProjectLine> found = store_ ? store_->line(lineId_) : std::nullopt;
    const ProjectLine &line = found ? *found : placeholderLine();
    ScriptLineRowInputs in = store_ ? documentInputs(*store_, line, found.has_value(), true) : ScriptLineRowInputs{};
    in.isSelected = flags_.isSelected;
    in.isDragGhost = flags_.isDragGhost;
    in.isDirectionAudioDropActive = flags_.isDirectionAudioDropActive;
    in.isDirectionAudioDropTargeted = flags_.isDirectionAudioDropTargeted;
    in.isEditing = found && store_->editingLineId() == line.lineId();
    voiceColor_ = store_ && found ? store_->voiceColor(line) : QColor(Qt::gray);

    if (found) {
        ScriptLineAudioDurationReader &durations = ScriptLineAudioDurationReader::shared();
        const std::optional<LineRuntimeState> runtime = store_->runtimeState(lineId_);
        if (in.generatedURL) {
            in.generatedDuration = durations.duration(*in.generatedURL, QStringLiteral("ScriptLineView.audioDuration"));
            if (!runtime || runtime->waveformSamples.isEmpty())
                store_->startWaveformExtraction(lineId_, WaveformKind::Generated);
        }
        if (in.directionURL && in.directionMode == DirectionMode::Voice) {
            in.directionDuration =
                durations.duration(*in.directionURL, QStringLiteral("ScriptLineView.audioDuration"));
            if (!runtime || runtime->directionWaveformSamples.isEmpty())
                store_->startWaveformExtraction(lineId_, WaveformKind::SourceRecording);
        }
    }
    if (playback_) {
        in.isPlaying = playback_->isPlaying();
        in.isPlayingSequence = playback_->isPlayingSequence();
        in.playbackProgress = playback_->playbackProgress();
        in.generatedIsCurrent = playback_->isCurrentGenerated(line.lineId());
        in.sourceIsCurrent = playback_->isCurrentSourceRecording(line.lineId());
        in.sourceIsPlaying = playback_->isPlayingSourceRecording(line.lineId());
    }
    if (recorder_) {
        in.hasRecorder = true;
        in.isRecording = recorder_->isRecording();
        in.recordedURL = recorder_->recordedURL();
        in.recordingDuration = recorder_->recordingDuration();
        in.recorderError = recorder_->errorMessage();
    }
    return in;
}

void ScriptLineView::refresh()
{
    if (!store_)
        return;
    const ScriptLineRowState stateBefore = state_;
    const QColor voiceColorBefore = voiceColor_;
    const double scaleBefore = uiScale_;
    const bool editingBefore = isEditing_;
    uiScale_ = UiScale::shared().value();
    const ScriptLineRowInputs inputs = readInputs();
    state_ = ScriptLineRowState::from(inputs);
    isEditing_ = inputs.isEditing;
    playbackWasCurrent_ = inputs.generatedIsCurrent || inputs.sourceIsCurrent;
    sequenceWasPlaying_ = inputs.isPlayingSequence;
    chooseEditor(isTagAwareEditorActive());
    updateEditor();

    const std::optional<LineRuntimeState> runtime = store_->runtimeState(lineId_);
    WaveformBarsStyle direction;
    direction.samples = runtime ? runtime->directionWaveformSamples : QList<float>();
    direction.fallbackHeights = directionFallbackHeights();
    direction.color = voiceColor_;
    direction.progress = state_.directionProgress;
    direction.showsProgress = state_.directionShowsProgress;
    direction.maxBarHeight = 20;
    direction.restingOpacity = state_.directionRestingOpacity;
    direction.activeOpacity = 0.85;
    directionWaveform_->setBarsStyle(direction);
    static_cast<RowWaveform *>(directionWaveform_)
        ->setTrack(voiceColor_, state_.directionShowsProgress ? std::optional(state_.directionProgress) : std::nullopt);

    WaveformBarsStyle generated;
    generated.samples = runtime ? runtime->waveformSamples : QList<float>();
    generated.fallbackHeights = generatedFallbackHeights();
    generated.color = voiceColor_;
    generated.progress = state_.generatedProgress;
    generated.showsProgress = true;
    generated.maxBarHeight = 24;
    generated.restingOpacity = 0.4;
    generated.activeOpacity = 0.85;
    generatedWaveform_->setBarsStyle(generated);
    static_cast<RowWaveform *>(generatedWaveform_)
        ->setTrack(voiceColor_, state_.generatedShowsPlayhead ? std::optional(state_.generatedProgress) : std::nullopt);
    auto *handle = static_cast<DragHandle *>(dragHandle_);
    handle->colour = voiceColor_;
    handle->scale = uiScale_;

    // The spinner turns only while the line is generating.
    const bool generating = state_.statusArea == ScriptLineRowState::StatusArea::Generating;
    if (generating != spinner_->isActive()) {
        if (generating)
            spinner_->start();
        else
            spinner_->stop();
    }
    generateButton_->setEnabled(state_.generateEnabled);
    generateButton_->setAccessibleName(state_.generateTitle);
    setAttribute(Qt::WA_TransparentForMouseEvents, !state_.takesClicks);
    if (state_.opacity < 1) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(state_.opacity);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }

    const ScriptLineRowGeometry geometryBefore = geometry_;
    geometry_ = ScriptLineRowGeometry::compute(state_, width(), editor_->contentHeight(), uiScale_);
    if (geometry_.height != geometryBefore.height)
        updateGeometry();
    layoutChildren();
    if (auto *history = qobject_cast<TakeHistoryPopover *>(takeHistory_.data())) {
        if (!state_.showsTakeChip)
            history->close();
        else
            history->refresh();
    }
    // A playback tick moves only the progress, which the waveforms repaint
    // in the strip that changed; the row and its buttons repaint when
    // anything else they draw changed.
    const auto withoutProgress = [](ScriptLineRowState state) {
        state.directionProgress = 0;
        state.generatedProgress = 0;
        return state;
    };
    if (withoutProgress(state_) != withoutProgress(stateBefore) || geometry_ != geometryBefore ||
        voiceColor_ != voiceColorBefore || uiScale_ != scaleBefore || isEditing_ != editingBefore) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->update();
        update();
    }
}

void ScriptLineView::updateEditor()
{
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const QUuid lineId = found ? found->lineId() : placeholderLine().lineId();
    QPointer<ProjectController> document = store_;
    QPointer<ScriptLineView> row(this);

    ScriptTextViewParameters parameters;
    bindLineText(parameters, *store_, lineId);
    parameters.scriptLineID = lineId;
    parameters.placeholder = editorPlaceholder();
    parameters.font = ScriptTextView::defaultEditorFont(uiScale_);
    parameters.uiScale = uiScale_;
    parameters.isSelected = flags_.isSelected;
    parameters.isEditing = found && store_->editingLineId() == lineId;
    if (flags_.isSelected) {
        if (const std::optional<TextRange> &range = store_->textSelectionRange())
            parameters.desiredSelectionRange = TextSpan{qsizetype(range->location), qsizetype(range->length)};
    }
    const bool selected = flags_.isSelected;
    parameters.onSelectionChange = [document, selected](TextSpan span) {
        if (!document || !selected)
            return;
        const TextRange range{quint64(std::max<qsizetype>(0, span.location)), quint64(std::max<qsizetype>(0, span.length))};
        document->setTextSelectionRange(range);
        if (range.length > 0)
            document->setLastNonEmptySelection(range);
    };
    ScriptLineActions *actions = &actions_;
    parameters.onFocused = [actions, lineId] { actions->select(lineId); };
    parameters.onTextFieldClicked = [document] {
        if (document)
            document->setTextFieldLastClickedAt(document->clock().now());
    };
    parameters.onDoubleClick = [row] {
        if (row)
            row->beginEditing();
    };
    parameters.onEscapePressed = [row] {
        if (row)
            row->endEditing();
    };
    parameters.onTabPressed = [document] {
        if (document)
            document->selectNextLine();
    };
    parameters.onShiftTabPressed = [document] {
        if (document)
            document->selectPreviousLine();
    };
    parameters.onStressShortcut = [document, lineId] {
        if (!document || document->editingLineId() != lineId)
            return;
        document->insertTag(TagItem(QStringLiteral("STRESS"), QString(), TagCategory::Stress));
    };
    if (tagAware_) {
        parameters.tagClassificationVersion = store_->tagClassificationVersion();
        parameters.categoryForTag = [document](const QString &tag) -> std::optional<TagCategory> {
            return document ? document->tagCategory(tag) : std::nullopt;
        };
        parameters.hasCustomCategory = [document](const QString &tag) {
            return document && document->hasCustomCategory(tag);
        };
        parameters.onTagClassified = [document](const TagInstance &instance) {
            if (document)
                document->noteRenderedTagCategory(instance);
        };
        parameters.onTagDetected = [document](const QString &tag) {
            if (document)
                document->classifyTagIfNeeded(tag, true);
        };
        parameters.onCategorySelected = [document](const QString &tag, TagCategory category) {
            if (document)
                document->assignTagCategory(category, tag);
        };
        parameters.onRemoveFromCustomDatabase = [document](const QString &tag) {
            if (document)
                document->removeFromCustomDatabase(tag);
        };
        static_cast<ScriptTextView *>(editor_)->setParameters(parameters);
    } else {
        // The plain editor reports no tags, and classifies nothing.
        static_cast<ScriptTextField *>(editor_)->setParameters(parameters);
    }
}

void ScriptLineView::layoutChildren()
{
    const ScriptLineRowGeometry &g = geometry_;
    const int left = g.contentLeft;
    const int right = left + g.contentWidth;
    const double scale = uiScale_;

    const QFont voiceFont = designFont(11, scale, QFont::DemiBold);
    voiceButton_->setGeometry(left, g.header.top,
                              textWidth(voiceFont, state_.voiceName) + 3 + int(std::ceil(7 * scale)) + 4,
                              g.header.height);
    modeButton_->setGeometry(right - 22, g.header.top + (g.header.height - 22) / 2, 22, 22);

    editor_->setGeometry(left + editorPaddingX, g.editor.top + editorPaddingY, g.textWidth(),
                         std::max(0, g.editor.height - 2 * editorPaddingY));

    const bool strip = g.directionStrip.shown;
    directionPlayButton_->setVisible(strip);
    directionWaveform_->setVisible(strip);
    removeDirectionButton_->setVisible(strip);
    if (strip) {
        const int rowTop = g.directionStrip.top + g.captionHeight + 3;
        const int removeSize = int(std::ceil(12 * scale)) + 4;
        const int durationWidth = int(std::ceil(36 * scale));
        directionPlayButton_->setGeometry(left, rowTop + 3, 18, 18);
        const int waveLeft = left + 18 + 6;
        const int waveRight = right - removeSize - 6 - durationWidth - 6;
        directionWaveform_->setGeometry(waveLeft, rowTop, std::max(0, waveRight - waveLeft), 24);
        removeDirectionButton_->setGeometry(right - removeSize, rowTop + (24 - removeSize) / 2, removeSize,
                                            removeSize);
    }
    recordButton_->setVisible(g.recordButton.shown);
    if (g.recordButton.shown) {
        const QFont font = designFont(11, scale);
        int width = 8 + 16 + 6 + textWidth(font, state_.recordText) + 2 + 8;
        if (state_.recordTextKind == ScriptLineRowState::RecordText::Recording)
            width += textWidth(font, QStringLiteral("00:00")) + 6;
        recordButton_->setGeometry(left, g.recordButton.top, std::min(width, g.contentWidth), g.recordButton.height);
    }

    generateButton_->setVisible(g.generateRow.shown);
    takeChip_->setVisible(g.generateRow.shown && state_.showsTakeChip);
    if (g.generateRow.shown) {
        const int top = g.generateRow.top + (g.generateRow.height - 24) / 2;
        const int width = int(std::ceil(10 * scale)) + 2 + 4 +
                          textWidth(designFont(11, scale, QFont::Medium), state_.generateTitle) + 24;
        generateButton_->setGeometry(left, top, width, 24);
        const int chip = 9 + textWidth(designFont(12, scale, QFont::Medium), state_.takeChipText) + 4 +
                         int(std::ceil(8 * scale)) + 2 + 9;
        takeChip_->setGeometry(left + width + 8, top, chip, 24);
    }

    const bool generated = state_.statusArea == ScriptLineRowState::StatusArea::GeneratedStrip && g.status.shown;
    generatedPlayButton_->setVisible(generated);
    generatedWaveform_->setVisible(generated);
    dragHandle_->setVisible(generated);
    if (generated) {
        const int rowTop = g.status.top + g.captionHeight + 3;
        const int durationWidth = state_.generatedDurationText ? int(std::ceil(36 * scale)) + 6 : 0;
        generatedPlayButton_->setGeometry(left, rowTop + 2, 24, 24);
        const int waveLeft = left + 24 + 6;
        const int waveRight = right - 26 - 6 - durationWidth;
        generatedWaveform_->setGeometry(waveLeft, rowTop, std::max(0, waveRight - waveLeft), 28);
        dragHandle_->setGeometry(right - 26, rowTop, 26, 28);
    }
    if (QWidget *overlay = findChild<QWidget *>(QStringLiteral("dropOverlay"), Qt::FindDirectChildrenOnly)) {
        overlay->setGeometry(rect());
        overlay->setVisible(state_.dropHighlight != ScriptLineRowState::DropHighlight::None);
        overlay->raise();
    }
}

void ScriptLineView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    geometry_ = ScriptLineRowGeometry::compute(state_, width(), editor_->contentHeight(), uiScale_);
    layoutChildren();
}

void ScriptLineView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void ScriptLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const ScriptLineRowGeometry &g = geometry_;
    const double scale = uiScale_;

    // Background and border.
    using Border = ScriptLineRowState::Border;
    QPen border(AppPalette::fieldBorder().resolved(colours), 0.5);
    switch (state_.border) {
    case Border::Plain:
    case Border::Editing:
        break;
    case Border::Selected:
        border = QPen(AppPalette::focusBorder().resolved(colours), 1.1);
        break;
    case Border::Ghost:
    case Border::SelectedGhost:
        border = QPen(state_.border == Border::Ghost ? AppPalette::fieldBorder().resolved(colours)
                                                     : AppPalette::focusBorder().resolved(colours),
                      1.0);
        border.setDashPattern({5.0, 4.0});
        break;
    }
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    const double inset = border.widthF() / 2;
    const QRectF card = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(border);
    painter.setBrush(state_.usesSelectedBackground ? AppPalette::lineRowSelectedBackground().resolved(colours)
                                                   : AppPalette::lineRowBackground().resolved(colours));
    painter.drawRoundedRect(card, 6, 6);

    // Voice stripe.
    painter.setPen(Qt::NoPen);
    painter.setBrush(voiceColor_);
    painter.drawRoundedRect(QRectF(padding, padding, stripeWidth, std::max(0, height() - 2 * padding)), 2, 2);

    // Editor field.
    const bool editing = store_ && store_->editingLineId() == lineId_ && store_->line(lineId_);
    const double fieldPen = editing ? 2 : 1;
    painter.setPen(QPen(editing ? AppPalette::focusBorder().resolved(colours)
                                : AppPalette::fieldBorder().resolved(colours),
                        fieldPen));
    painter.setBrush(AppPalette::inputBackground().resolved(colours));
    painter.drawRoundedRect(QRectF(g.contentLeft, g.editor.top, g.contentWidth, g.editor.height)
                                .adjusted(fieldPen / 2, fieldPen / 2, -fieldPen / 2, -fieldPen / 2),
                            4, 4);

    const QFont caption = captionFont(scale);
    QFont mono = designFont(10, scale);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    const auto drawCaption = [&](int top, const QString &text) {
        painter.setFont(caption);
        painter.setPen(secondaryText(colours));
        painter.drawText(QRectF(g.contentLeft, top, g.contentWidth, g.captionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };
    const auto drawDuration = [&](const QRect &after, int rowTop, int rowHeight, const QString &text) {
        painter.setFont(mono);
        painter.setPen(secondaryText(colours));
        painter.drawText(QRectF(after.right() + 1 + 6, rowTop, 36 * scale, rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };

    if (g.directionStrip.shown) {
        drawCaption(g.directionStrip.top, QStringLiteral("DIRECTION"));
        drawDuration(directionWaveform_->geometry(), g.directionStrip.top + g.captionHeight + 3, 24,
                     state_.directionDurationText);
    }

    switch (state_.statusArea) {
    case ScriptLineRowState::StatusArea::Generating: {
        const QRectF box(g.contentLeft, g.status.top, g.contentWidth, g.status.height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::accentWash().resolved(colours));
        painter.drawRoundedRect(box, 4, 4);
        // A half-size spinner in a 16 x 16 frame.
        const QRectF spin(box.left() + 8 + 4, box.center().y() - 4, 8, 8);
        const int turn = int((QDateTime::currentMSecsSinceEpoch() / 80) % 12);
        painter.setPen(QPen(secondaryText(colours), 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(spin, -turn * 30 * 16, 270 * 16);
        painter.setFont(designFont(11, scale));
        painter.setPen(secondaryText(colours));
        painter.drawText(box.adjusted(8 + 16 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         state_.generatingText);
        break;
    }
    case ScriptLineRowState::StatusArea::GeneratedStrip:
        drawCaption(g.status.top, QStringLiteral("GENERATED"));
        if (state_.generatedDurationText)
            drawDuration(generatedWaveform_->geometry(), g.status.top + g.captionHeight + 3, 28,
                         *state_.generatedDurationText);
        break;
    case ScriptLineRowState::StatusArea::VoiceHint: {
        const QColor hint = tertiaryText(colours);
        const double icon = 9 * scale + 2;
        drawSymbol(painter, QRectF(g.contentLeft, g.status.top, icon, g.status.height), QStringLiteral("waveform"),
                   9 * scale, hint);
        painter.setFont(designFont(10, scale));
        painter.setPen(hint);
        painter.drawText(QRectF(g.contentLeft + icon + 4, g.status.top, g.contentWidth, g.status.height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Select a voice in the inspector to generate"));
        break;
    }
    case ScriptLineRowState::StatusArea::Nothing:
        break;
    }
}

void ScriptLineView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ScriptLineView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && state_.takesClicks && rect().contains(event->position().toPoint()))
        actions_.select(lineId_);
}

bool ScriptLineView::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    // The row's tap is recognised together with the gestures of the views
    // inside it.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton && state_.takesClicks)
            QTimer::singleShot(0, this, [this, lineId = lineId_] { actions_.select(lineId); });
    }
    return false;
}

// ---- Actions

void ScriptLineView::toggleDirectionMode()
{
    if (!store_)
        return;
    store_->updateSettings(
        [](ProjectLineSettings &settings) {
            settings.directionMode =
                settings.directionMode == DirectionMode::Text ? DirectionMode::Voice : DirectionMode::Text;
        },
        lineId_);
}

void ScriptLineView::endRecordingRegistration()
{
    if (recordingKey_ && store_)
        store_->recordingEnded(*recordingKey_);
    recordingKey_.reset();
}

void ScriptLineView::releaseRecorder(bool handOver)
{
    endRecordingRegistration();
    if (!recorder_)
        return;
    disconnect(recorder_.get(), nullptr, this, nullptr);
    if (!handOver) {
        recorder_->setOnSpontaneousFinish({});
        recorder_->setOnInterruptedFinish({});
    }
    // A recorder released while it records ends the recording and hands it
    // to its spontaneous-finish handler: the line keeps what was recorded.
    recorder_.reset();
}

namespace {

// The record button's trace entries all name the button and end with the
// line id.
void traceRecording(const QString &message)
{
    AudioDebugLogger::log(message, AudioDebugLogger::fileForDisplay(__FILE__), __LINE__,
                          QStringLiteral("recordButton"));
}

} // namespace

void ScriptLineView::toggleDirectionRecording()
{
    if (!store_ || !store_->line(lineId_))
        return;
    const QUuid lineId = lineId_;
    traceRecording(QStringLiteral("Record direction action invoked for line ID ") + uuidText(lineId));
    if (recorder_ && recorder_->isRecording()) {
        traceRecording(QStringLiteral("Record direction stop requested for line ID ") + uuidText(lineId));
        endRecordingRegistration();
        const std::optional<FinishedDirectionRecording> finished = recorder_->stopRecording();
        if (!finished) {
            // The recorder says why; the line keeps its direction audio.
            scheduleRefresh();
            return;
        }
        store_->attachDirectionRecording(finished->path, lineId, finished->durationSeconds);
        releaseRecorder(false);
        scheduleRefresh();
        return;
    }
    if (!recorder_) {
        const LineDirectionRecorderFactory factory = recorderFactory_ ? recorderFactory_
                                                     : actions_.makeRecorder ? actions_.makeRecorder
                                                                             : audioRecorderFactory();
        if (!factory)
            return;
        traceRecording(QStringLiteral("AudioRecorder lazy creation - first instantiation this session for line ID ") + uuidText(lineId));
        recorder_ = factory();
        if (!recorder_)
            return;
        connect(recorder_.get(), &LineDirectionRecorder::changed, this, &ScriptLineView::scheduleRefresh);
    }
    QPointer<ProjectController> document = store_;
    recorder_->setOnSpontaneousFinish([document, lineId](const QString &path, double seconds) {
        traceRecording(QStringLiteral("Record direction ended spontaneously for line ID ") + uuidText(lineId) +
                       QStringLiteral("; attaching partial take"));
        if (document)
            document->attachDirectionRecording(path, lineId, seconds);
    });
    recorder_->setOnInterruptedFinish([document, lineId](const QString &path, double seconds, const QString &reason) {
        traceRecording(QStringLiteral("Record direction cut short for line ID ") + uuidText(lineId)
                       + QStringLiteral("; offering the recorded part"));
        if (document)
            document->offerInterruptedRecording(lineId, path, seconds, reason);
    });
    traceRecording(QStringLiteral("Record direction start requested for line ID ") + uuidText(lineId));
    // A window closing, a quit or the line's deletion ends the recording
    // through the document, which attaches what it hands over.
    endRecordingRegistration();
    recordingKey_ = store_->recordingStarted(lineId, [this]() -> std::optional<ProjectController::EndedRecording> {
        recordingKey_.reset();
        if (!recorder_ || !recorder_->isRecording())
            return std::nullopt;
        traceRecording(QStringLiteral("Record direction stopped for its document, line ID ") + uuidText(lineId_));
        const std::optional<FinishedDirectionRecording> finished = recorder_->stopRecording();
        scheduleRefresh();
        if (!finished)
            return std::nullopt;
        return ProjectController::EndedRecording{finished->path, finished->durationSeconds};
    });
    recorder_->startRecording();
    scheduleRefresh();
}

void ScriptLineView::toggleDirectionPlayback()
{
    if (!store_ || !playback_ || !state_.showsDirectionStrip)
        return;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const std::optional<QString> url = found ? store_->directionAudioURL(*found) : std::nullopt;
    if (!url)
        return;
    if (playback_->isPlayingSourceRecording(lineId_))
        playback_->stop(true);
    else
        playback_->playSource(lineId_, *url);
}

void ScriptLineView::removeDirectionAudio()
{
    if (!store_)
        return;
    if (playback_ && playback_->isPlayingSourceRecording(lineId_))
        playback_->stop(true);
    if (recorder_) {
        recorder_->stopPlayback();
        recorder_->clearRecordedURL();
    }
    // The user removes the direction audio: a recording under way is
    // discarded, not attached.
    releaseRecorder(false);
    store_->deleteDirectionAudio(lineId_);
}

void ScriptLineView::generate()
{
    if (playback_)
        playback_->stop(true);
    actions_.generate(lineId_);
}

void ScriptLineView::toggleTakeHistory()
{
    if (takeHistory_) {
        takeHistory_->close();
        return;
    }
    if (!store_)
        return;
    auto *history = new TakeHistoryPopover(*store_, playback_, lineId_, uiScale_, this);
    takeHistory_ = history;
    history->popUp(takeChip_);
}

void ScriptLineView::toggleGeneratedPlayback()
{
    if (!store_ || !playback_)
        return;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const std::optional<QString> url = found ? store_->generatedAudioURL(*found) : std::nullopt;
    if (!url)
        return;
    if (playback_->isCurrentGenerated(lineId_) && playback_->isPlaying())
        playback_->stop(true);
    else
        playback_->playLine(lineId_, *url);
}

void ScriptLineView::seekGenerated(double x, double width)
{
    if (!store_ || !playback_ || width <= 0)
        return;
    const double fraction = std::max(0.0, std::min(1.0, x / width));
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const std::optional<QString> url = found ? store_->generatedAudioURL(*found) : std::nullopt;
    if (!url)
        return;
    playback_->seek(lineId_, *url, fraction);
}

void ScriptLineView::openVoiceChooser()
{
    if (!actions_.presentVoiceChooser || !store_)
        return;
    // The chosen voice goes to the line the chooser was opened for, even
    // when the row shows another line by then.
    QPointer<ProjectController> document = store_;
    QPointer<ElevenLabsService> service(&service_);
    const QUuid lineId = lineId_;
    actions_.presentVoiceChooser(
        this,
        [document, service, lineId](const ChosenVoice &voice) {
            if (document && service)
                applyChosenVoice(*document, *service, lineId, voice);
        },
        [] {});
}

void ScriptLineView::applyChosenVoice(ProjectController &store, ElevenLabsService &service, const QUuid &lineId,
                                      const ChosenVoice &voice)
{
    const QList<Voice> &voices = service.voices();
    qsizetype index = 0;
    for (qsizetype at = 0; at < voices.size(); ++at)
        if (voices.at(at).voiceId == voice.id) {
            index = at;
            break;
        }
    const QList<QColor> &palette = ElevenLabsService::voiceColorPalette();
    const QColor colour = palette.isEmpty() ? QColor(Qt::gray) : palette.at(index % palette.size());
    store.assignVoice(lineId, voice.id, voice.name, voice.name, colour);
}

void ScriptLineView::beginEditing()
{
    if (!store_)
        return;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    if (!found)
        return;
    actions_.select(lineId_);
    if (!store_)
        return;
    if (!store_->selectedLineIds().contains(lineId_))
        store_->selectLine(lineId_);
    store_->setEditingLineId(lineId_);
    store_->normalizeSelection(std::nullopt, false);
}

void ScriptLineView::endEditing()
{
    if (!store_)
        return;
    store_->flushTypingUndo();
    store_->setEditingLineId(std::nullopt);
    store_->normalizeSelection(std::nullopt, false);
}

QStringList ScriptLineView::makeDragExportFiles()
{
    if (!store_)
        return {};
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const ProjectLine &line = found ? *found : placeholderLine();
    const auto extensionOf = [](const QString &path) {
        const QString suffix = QFileInfo(path).suffix();
        return suffix.isEmpty() ? QStringLiteral("wav") : suffix;
    };

    if (store_->selectedLineIds().contains(lineId_)) {
        QList<ProjectLine> selected;
        QStringList inputs;
        for (const ProjectLine &candidate : store_->scriptLines()) {
            if (!store_->selectedLineIds().contains(candidate.lineId()))
                continue;
            selected.append(candidate);
            if (const std::optional<QString> url = store_->generatedAudioURL(candidate))
                inputs.append(*url);
        }
        if (inputs.size() >= 2) {
            std::optional<QString> joined = store_->dragURLs(inputs);
            // A join made for this drag alone moves into the drag folder.
            bool madeForThisDrag = false;
            if (!joined) {
                if (auto made = ProjectController::concatenateAudio(inputs, true)) {
                    joined = *made;
                    madeForThisDrag = true;
                }
            }
            if (joined) {
                // A joined file that cannot be handed over drags nothing: one
                // line in place of the selection would pass for all of it.
                const QString base = store_->clipNameForLines(selected);
                return ProjectController::copyIntoDragFolder(
                    {{*joined, base + QLatin1Char('.') + extensionOf(*joined), madeForThisDrag}});
            }
        }
    }
    const std::optional<QString> own = found ? store_->generatedAudioURL(line) : std::nullopt;
    if (!own)
        return {};
    return ProjectController::copyIntoDragFolder(
        {{*own, store_->clipName(line) + QLatin1Char('.') + extensionOf(*own)}});
}

} // namespace quillora
