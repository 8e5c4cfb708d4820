#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace quillora {

class BusyIndicator;
class PaintedButton;
class SidebarModel;
class InspectorSymbol;
class TextLine;

// The speech-service account box at the top of the inspector: the key
// field with Connect and the help link while signed out, connecting or
// failed; the account with its credits and the sign-out button while
// connected; the last account error under either. It shows what the
// sidebar model and the window's client hold and sends every action there.
//
// The key field never shows the key: it is masked on screen (so also in
// screenshots), its accessible value is the mask, and it cannot be copied
// or dragged out.
class AccountBoxView : public QWidget {
    Q_OBJECT

public:
    AccountBoxView(SidebarModel &model, QWidget *parent = nullptr);

    void refresh(double uiScale);

private:
    class Avatar;

    SidebarModel &model_;
    QWidget *entryForm_;
    TextLine *title_;
    QLineEdit *keyField_;
    PaintedButton *connectButton_;
    BusyIndicator *spinner_;
    TextLine *connectText_;
    PaintedButton *helpLink_;
    TextLine *helpText_;
    QWidget *connectedForm_;
    Avatar *avatar_;
    TextLine *name_;
    TextLine *tier_;
    PaintedButton *signOutButton_;
    InspectorSymbol *signOutSymbol_;
    QLabel *credits_;
    QLabel *error_;
};

} // namespace quillora
