/*
 * Shows the first-run page as a fixed-size widget whose whole content is rebuilt by build() from
 * the permission checker's current state. SetupViewState chooses each row's status control and
 * text, and build() turns those choices into cards. Changes in microphone grant, model
 * availability, UI scale or palette schedule a rebuild through scheduledRebuild_ instead of
 * rebuilding at once. The page's own checker polls only between a show and a hide that the
 * application itself causes. Continue calls the callback given at construction.
 */
#include "app/SetupView.h"

#include "app/AccentButton.h"
#include "app/RoundedPanel.h"
#include "app/SetupViewState.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/SystemSettingsPages.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

namespace {

// Points to pixels, rounded to the nearest: 12 points at scale 1.25 is 15.
int setupPx(double points, double scale)
{
    return int(std::lround(points * scale));
}

// The colour goes in through the WindowText role of a copy of the label's palette.
QLabel *setupTextLabel(const QString &text, double points, double scale, QFont::Weight weight, const QColor &color)
{
    QLabel *label = makePlainTextLabel(text);
    label->setFont(designFont(points, scale, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The active text colour at 62% opacity.
QColor setupSecondaryText(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.62f);
    return color;
}

// The pixmap is rendered once at the given pixel ratio and colour; it changes only when the page
// is rebuilt.
QLabel *setupSymbolLabel(const QString &symbol, double points, const QColor &color, qreal pixelRatio)
{
    auto *label = new QLabel;
    label->setPixmap(SymbolIcons::tinted(symbol, points, color, pixelRatio));
    return label;
}

// A label limited to a number of lines: its height never exceeds them.
void limitLines(QLabel *label, int lines)
{
    label->setWordWrap(true);
    // The 2 pixels are slack over the line spacing: two lines at 14-pixel spacing allow 30 pixels.
    label->setMaximumHeight(lines * label->fontMetrics().lineSpacing() + 2);
}

// An accent button in the default style.
AccentButton *smallAction(const QString &title, double scale)
{
    return new AccentButton(title, AccentButton::Style{}, scale);
}

// One permission as a card: icon tile, title over description, and the
// status control at the trailing end.
QWidget *permissionCard(const QString &symbol, const QString &title, QLabel *description, QWidget *status,
                        double scale, qreal pixelRatio)
{
    // The fill and the border are functions of the palette, given as the card's Base colour and
    // its text colour at 14% opacity; the corner radius scales with the page.
    auto *card = new RoundedPanel(
        8 * scale, [](const QPalette &p) { return p.color(QPalette::Active, QPalette::Base); },
        [](const QPalette &p) {
            QColor line = p.color(QPalette::Active, QPalette::WindowText);
            line.setAlphaF(0.14f);
            return line;
        });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(setupPx(12, scale), setupPx(12, scale), setupPx(12, scale), setupPx(12, scale));
    row->setSpacing(setupPx(12, scale));

    // The icon tile has an accent-wash fill and no border.
    auto *tile = new RoundedPanel(6 * scale, [](const QPalette &p) { return AppPalette::accentWash().resolved(p); },
                                  nullptr);
    tile->setFixedSize(setupPx(32, scale), setupPx(32, scale));
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *icon = setupSymbolLabel(symbol, 16 * scale, AppPalette::accent(), pixelRatio);
    icon->setAlignment(Qt::AlignCenter);
    tileLayout->addWidget(icon);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(setupPx(2, scale));
    QLabel *heading = setupTextLabel(title, 13, scale, QFont::Medium, card->palette().color(QPalette::WindowText));
    heading->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(description);
    // The texts take stretch 1, so they receive the spare width and the status control stays at
    // the trailing end.
    row->addLayout(texts, 1);
    row->addWidget(status, 0, Qt::AlignVCenter);
    return card;
}

} // namespace

// The checker is a child of the page. scheduledRebuild_ is built after checker_, and its action is
// build().
SetupView::SetupView(std::function<void()> onContinue, PermissionSources sources, QWidget *parent)
    : QWidget(parent),
      onContinue_(std::move(onContinue)),
      sources_(sources),
      checker_(new PermissionChecker(sources, this)),
      scheduledRebuild_(this, [this] { build(); })
{
    setObjectName(QStringLiteral("SetupView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The first build runs at once, so the page has content before it is ever shown.
    build();
    // Each signal only schedules a rebuild rather than calling build() itself.
    connect(checker_, &PermissionChecker::microphoneGrantedChanged, this, [this] { scheduledRebuild_.schedule(); });
    connect(checker_, &PermissionChecker::intelligenceAvailabilityChanged, this,
            [this] { scheduledRebuild_.schedule(); });
    connect(&UiScale::shared(), &UiScale::changed, this, [this] { scheduledRebuild_.schedule(); });
}

SetupView::~SetupView() = default;

void SetupView::build()
{
    const double s = UiScale::shared().value();
    // The palette and colours are read once per build, so a palette change needs a rebuild to
    // show.
    const QPalette colours = palette();
    const QColor primary = colours.color(QPalette::Active, QPalette::WindowText);
    const QColor green = SystemColor::green().resolved(colours);
    // The page's size follows the scale: 480 × 470 points at scale 1.5 is 720 × 705 pixels.
    setFixedSize(setupPx(pageWidth, s), setupPx(pageHeight, s));
    // The old content leaves the layout at once, but deleteLater leaves its deletion to the event
    // loop.
    if (content_) {
        content_->hide();
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    auto *content = new QWidget;
    content_ = content;
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header
    auto *header = new QVBoxLayout;
    header->setContentsMargins(0, setupPx(28, s), 0, setupPx(24, s));
    header->setSpacing(setupPx(8, s));
    QLabel *shield = setupSymbolLabel(QStringLiteral("checkmark.shield"), 36 * s, AppPalette::accent(), devicePixelRatioF());
    header->addWidget(shield, 0, Qt::AlignHCenter);
    header->addWidget(setupTextLabel(tr("Let's set things up"), 20, s, QFont::DemiBold, primary), 0, Qt::AlignHCenter);
    QLabel *subtitle =
        setupTextLabel(tr("You can change these later in Settings."), 12, s, QFont::Normal, setupSecondaryText(colours));
    // One line: a wrapped label under a centring layout is given its
    // one-line height and loses the rest.
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setMaximumWidth(setupPx(360, s));
    header->addWidget(subtitle, 0, Qt::AlignHCenter);
    page->addLayout(header);

    // Permission rows
    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(setupPx(28, s), 0, setupPx(28, s), 0);
    rows->setSpacing(setupPx(12, s));

    // SetupViewState gives a Grant Access button while the microphone is not granted and a green
    // "Granted" badge once it is.
    QWidget *microphoneStatus = nullptr;
    if (SetupViewState::microphoneStatus(checker_->microphoneGranted())
        == SetupViewState::MicrophoneStatus::GrantAccessButton) {
        AccentButton *grant = smallAction(tr("Grant Access"), s);
        nameControl(grant, QStringLiteral("grantMicrophoneButton"), tr("Grant Access"));
        // The request's outcome comes back through microphoneGrantedChanged, which schedules the
        // rebuild that swaps the button for the badge.
        connect(grant, &AccentButton::clicked, checker_, &PermissionChecker::requestMicrophone);
        microphoneStatus = grant;
    } else {
        auto *badge = new QWidget;
        nameControl(badge, QStringLiteral("microphoneGrantedBadge"), tr("Granted"));
        auto *badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->setSpacing(setupPx(4, s));
        badgeLayout->addWidget(setupSymbolLabel(QStringLiteral("checkmark.circle.fill"), 12 * s, green, devicePixelRatioF()));
        badgeLayout->addWidget(setupTextLabel(tr("Granted"), 11, s, QFont::Medium, green));
        microphoneStatus = badge;
    }
    QLabel *microphoneDescription =
        setupTextLabel(tr("For speech-to-speech generation"), 11, s, QFont::Normal, setupSecondaryText(colours));
    // The description is held to two lines of its font.
    limitLines(microphoneDescription, 2);
    QWidget *microphoneCard = permissionCard(QStringLiteral("mic.fill"), tr("Microphone"), microphoneDescription,
                                             microphoneStatus, s, devicePixelRatioF());
    microphoneCard->setObjectName(QStringLiteral("microphoneRow"));
    rows->addWidget(microphoneCard);

    // No card at all when SetupViewState returns none, which happens for RequiresMacOSTahoe and
    // DeviceNotEligible.
    if (const auto intelligence = SetupViewState::intelligenceRow(checker_->intelligenceAvailability())) {
        QWidget *status = nullptr;
        if (intelligence->status == SetupViewState::IntelligenceRow::Status::EnabledText) {
            QLabel *enabled = setupTextLabel(tr("A local model is ready. \u2713"), 11, s, QFont::Medium, green);
            enabled->setObjectName(QStringLiteral("intelligenceEnabledText"));
            // Narrow enough to leave the description its room.
            enabled->setWordWrap(true);
            enabled->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A fixed 104 points, so the text wraps within it.
            enabled->setFixedWidth(setupPx(104, s));
            status = enabled;
        } else {
            AccentButton *open = smallAction(tr("Open Settings"), s);
            nameControl(open, QStringLiteral("openIntelligenceSettingsButton"), tr("Open Settings"));
            // The button opens the model's page of the system settings, or their top level when
            // that page cannot be opened.
            connect(open, &AccentButton::clicked, this, &SetupView::openAppleIntelligenceSettings);
            status = open;
        }
        QLabel *description =
            setupTextLabel(intelligence->description, 11, s, QFont::Normal, setupSecondaryText(colours));
        description->setObjectName(QStringLiteral("intelligenceDescription"));
        // Grows to its lines: the longest text needs more than three at the
        // larger scales, and a cut line would hide the end of a sentence.
        description->setWordWrap(true);
        QWidget *card = permissionCard(QStringLiteral("sparkles"), tr("Local Language Model (Optional)"), description,
                                       status, s, devicePixelRatioF());
        card->setObjectName(QStringLiteral("intelligenceRow"));
        rows->addWidget(card);
    }
    page->addLayout(rows);
    page->addStretch(1);

    AccentButton::Style continueStyle;
    continueStyle.textPoints = 13;
    continueStyle.horizontalPadding = 16;
    continueStyle.verticalPadding = 8;
    continueStyle.cornerRadius = 6;
    continueStyle.trailingSymbol = QStringLiteral("arrow.right");
    auto *continueButton = new AccentButton(tr("Continue"), continueStyle, s);
    nameControl(continueButton, QStringLiteral("continueButton"), tr("Continue"));
    // The button may be narrower than 200 points but never wider.
    continueButton->setMaximumWidth(setupPx(200, s));
    // The callback may be empty; in that case Continue does nothing.
    connect(continueButton, &AccentButton::clicked, this, [this] {
        if (onContinue_)
            onContinue_();
    });
    page->addWidget(continueButton, 0, Qt::AlignHCenter);
    page->addSpacing(setupPx(24, s));

    // The new content joins the outer layout only after it is fully built.
    layout()->addWidget(content);
}

void SetupView::openAppleIntelligenceSettings()
{
    // When the model's own page cannot be opened, the settings' top level.
    SystemSettingsPages &settings = sources_.settingsApplication();
    // The result of the second open is not checked.
    if (!settings.open(SystemSettingsPages::Page::AppleIntelligence))
        settings.open(SystemSettingsPages::Page::Overview);
}

void SetupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a window is restored; only a
    // show the application itself causes starts polling.
    if (event->spontaneous())
        return;
    AudioDebugLogger::log(QStringLiteral("SetupView .onAppear fired"));
    checker_->startPolling();
}

void SetupView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Polling stops under the same rule, so starts and stops pair up.
    if (!event->spontaneous())
        checker_->stopPolling();
}

void SetupView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are baked into labels and pixmaps, so a palette change needs a rebuild to show.
    if (event->type() == QEvent::PaletteChange)
        scheduledRebuild_.schedule();
}

} // namespace quillora
