/*
 * Builds the account box's widgets once and wires their signals straight to the sidebar model's
 * actions: typing, Return, Connect, the help link and sign out. refresh reads the model's account
 * state, the key input, the error and, when connected, the client's user record. It then shows one
 * of the two forms and updates texts and fonts for the given UI scale. The setters used on each
 * refresh return early when the value is unchanged, so repeated refreshes do not repaint or
 * relayout widgets that stay the same.
 */
#include "inspector/AccountBoxView.h"

#include "inspector/AccountBoxState.h"
#include "inspector/InspectorControls.h"
#include "inspector/SidebarModel.h"
#include "service/ElevenLabsService.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace quillora {

// The account's circle with its initial.
class AccountBoxView::Avatar : public QWidget {
public:
    // Fixed at 28×28, so the circle painted over rect() is always round.
    explicit Avatar(QWidget *parent) : QWidget(parent) { setFixedSize(28, 28); }

    // Only a changed letter or font triggers a repaint.
    void setInitial(const QString &initial, const QFont &font)
    {
        if (initial_ == initial && font_ == font)
            return;
        initial_ = initial;
        font_ = font;
        update();
    }
    const QString &initial() const { return initial_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.39f, 0.6f, 0.13f));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(Qt::white);
        painter.setFont(font_);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, initial_);
    }

private:
    QString initial_;
    QFont font_;
};

namespace {

// A vertical layout on the widget with no margins, so each section's padding comes from the outer
// box alone.
QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

AccountBoxView::AccountBoxView(SidebarModel &model, QWidget *parent)
    : QWidget(parent), model_(model), entryForm_(new QWidget(this)), title_(new TextLine),
      keyField_(new QLineEdit), connectButton_(new PaintedButton), spinner_(new BusyIndicator),
      connectText_(new TextLine), helpLink_(new PaintedButton), helpText_(new TextLine),
      connectedForm_(new QWidget(this)), avatar_(new Avatar(nullptr)), name_(new TextLine), tier_(new TextLine),
      signOutButton_(new PaintedButton), signOutSymbol_(new InspectorSymbol(QStringLiteral("xmark.circle"))),
      credits_(makePlainTextLabel(QString())),
      error_(makePlainTextLabel(QString()))
{
    // The outer box stacks the entry form, the connected form and the error label; refresh shows
    // only one of the two forms at a time.
    QVBoxLayout *box = column(this, 6);
    box->setContentsMargins(12, 10, 12, 10);

    // Signed out, connecting or failed.
    QVBoxLayout *entry = column(entryForm_, 6);
    title_->setText(tr("ElevenLabs API Key"));
    title_->setColor(colorOf(&SystemColors::secondaryLabel));
    entry->addWidget(title_);

    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(tr("Paste API key..."));
    // With no context menu and no dragging, the masked key cannot be copied or dragged out through
    // the field's menu or by mouse.
    keyField_->setContextMenuPolicy(Qt::NoContextMenu);
    keyField_->setDragEnabled(false);
    nameControl(keyField_, QStringLiteral("accountKeyField"), tr("ElevenLabs API Key"));
    // textEdited fires only for the user's own edits, so refresh writing the model's text back
    // with setText does not echo back into the model.
    QObject::connect(keyField_, &QLineEdit::textEdited, &model_, &SidebarModel::setApiKeyInput);
    // Return connects also when the button is disabled: the client itself
    // ignores an empty key, and a newer attempt replaces a running one.
    QObject::connect(keyField_, &QLineEdit::returnPressed, &model_, &SidebarModel::connect);
    entry->addWidget(keyField_);

    connectButton_->setLook({4, colorOf(AppPalette::accent()), {}, 0});
    connectButton_->row()->setContentsMargins(0, 4, 0, 4);
    connectButton_->row()->setSpacing(6);
    // Stretches on both sides centre the spinner and the label within the button.
    connectButton_->row()->addStretch();
    spinner_->setColor(Qt::white);
    connectButton_->row()->addWidget(spinner_);
    connectText_->setColor(colorOf(QColor(Qt::white)));
    connectButton_->row()->addWidget(connectText_);
    connectButton_->row()->addStretch();
    nameControl(connectButton_, QStringLiteral("accountConnectButton"), tr("Connect"));
    QObject::connect(connectButton_, &QAbstractButton::clicked, &model_, &SidebarModel::connect);
    entry->addWidget(connectButton_);

    helpText_->setText(tr("Where do I get an API key?"));
    helpText_->setColor(colorOf(AppPalette::accent()));
    helpLink_->row()->addWidget(helpText_);
    // Maximum width keeps the link as wide as its text, so only the text itself is clickable; the
    // layout also aligns it left.
    helpLink_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    nameControl(helpLink_, QStringLiteral("accountHelpLink"), tr("Where do I get an API key?"));
    QObject::connect(helpLink_, &QAbstractButton::clicked, &model_, &SidebarModel::openAPIKeyHelp);
    entry->addWidget(helpLink_, 0, Qt::AlignLeft);
    box->addWidget(entryForm_);

    // Connected.
    QVBoxLayout *connected = column(connectedForm_, 6);
    auto *accountRow = new QHBoxLayout;
    accountRow->setSpacing(8);
    // The avatar was made without a parent; it gets one here, before it is laid out in the account
    // row.
    avatar_->setParent(connectedForm_);
    avatar_->setObjectName(QStringLiteral("accountAvatar"));
    accountRow->addWidget(avatar_);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    name_->setObjectName(QStringLiteral("accountName"));
    tier_->setObjectName(QStringLiteral("accountTier"));
    tier_->setColor(colorOf(&SystemColors::secondaryLabel));
    names->addWidget(name_);
    names->addWidget(tier_);
    // Stretch factor 1 lets the name column take the spare width, which pushes the sign-out button
    // to the right edge.
    accountRow->addLayout(names, 1);
    signOutSymbol_->setColor(colorOf(&SystemColors::secondaryLabel));
    signOutButton_->row()->addWidget(signOutSymbol_);
    signOutButton_->setToolTip(tr("Sign out"));
    nameControl(signOutButton_, QStringLiteral("accountSignOutButton"), tr("Sign out"));
    QObject::connect(signOutButton_, &QAbstractButton::clicked, &model_, &SidebarModel::signOut);
    accountRow->addWidget(signOutButton_);
    connected->addLayout(accountRow);
    credits_->setObjectName(QStringLiteral("accountCredits"));
    connected->addWidget(credits_);
    box->addWidget(connectedForm_);

    error_->setObjectName(QStringLiteral("accountError"));
    error_->setWordWrap(true);
    box->addWidget(error_);
}

void AccountBoxView::refresh(double uiScale)
{
    const QPalette &colours = palette();
    ElevenLabsService *service = model_.service();
    const AccountBoxState state = model_.accountState();
    // Signed out, connecting and failed show the entry form; only Connected shows the account.
    const bool entry = AccountBox::showsKeyEntry(state);
    entryForm_->setVisible(entry);
    connectedForm_->setVisible(!entry);

    if (entry) {
        title_->setTextFont(designFont(10, uiScale, QFont::DemiBold));
        keyField_->setFont(designFont(11, uiScale));
        // Text is written only when it differs, because QLineEdit::setText moves the cursor to the
        // end and clears undo, which would disturb typing.
        if (keyField_->text() != model_.apiKeyInput())
            keyField_->setText(model_.apiKeyInput());
        // Without a client the spinner stays hidden and the label cannot read Connecting.
        const bool loading = service && service->isLoading();
        spinner_->setVisible(loading);
        // Connecting wins over Try Again, which wins over Connect.
        const QString label = loading ? tr("Connecting...") : model_.offersTryAgain() ? tr("Try Again") : tr("Connect");
        connectText_->setText(label);
        // The button's accessible name follows the label, because the label is painted by a child
        // line that takes no mouse input.
        connectButton_->setAccessibleName(label);
        connectText_->setTextFont(designFont(11, uiScale, QFont::Medium));
        connectButton_->setEnabled(model_.canConnect());
        helpText_->setTextFont(designFont(10, uiScale));
    } else if (const std::optional<ElevenLabsUser> &user = service->user()) {
        avatar_->setInitial(AccountBox::initial(user->firstName), designFont(13, uiScale, QFont::DemiBold));
        name_->setText(AccountBox::displayName(user->firstName));
        name_->setTextFont(designFont(11, uiScale, QFont::Medium));
        tier_->setText(AccountBox::capitalizedTier(user->subscription.tier));
        tier_->setTextFont(designFont(10, uiScale));
        signOutSymbol_->setPoints(11 * uiScale);
        credits_->setText(
            AccountBox::creditsText(user->subscription.characterCount, user->subscription.characterLimit));
        credits_->setFont(designFont(10, uiScale));
        setTextColor(credits_, SystemColors::secondaryLabel(colours));
    }

    // The error shows under whichever form is visible and is hidden when the model reports none.
    const std::optional<QString> error = model_.accountError();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    error_->setFont(designFont(9, uiScale));
    setTextColor(error_, SystemColors::systemRed(colours));
}

} // namespace quillora
