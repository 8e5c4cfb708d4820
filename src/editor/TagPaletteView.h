#pragma once

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace quillora {

class PaletteChip;
class ScriptEditorModel;

// The tag palette of the script editor, between the line list and the
// selection bar: present only while exactly one line of the active tab is
// selected and it generates with "v3". The compact form is one row of
// category menus and the three action chips; the expanded form has a row of
// wrapping chips per category. A tag goes into the line through
// ProjectController::insertTag; STRESS toggles the case of the selected
// text; "Custom" asks for the custom tag editor.
class TagPaletteView : public QWidget {
    Q_OBJECT

public:
    explicit TagPaletteView(ScriptEditorModel &model, QWidget *parent = nullptr);

    // Rebuilds now instead of on the next turn (tests, the screenshot tour).
    void refreshNow();
    bool isExpandedForm() const { return builtExpanded_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRefresh();
    void rebuild();
    QWidget *buildCompact();
    QWidget *buildExpanded();
    // The action chips, trailing in a row of their own.
    QWidget *buildActionChips(QWidget *parent);
    int actionChipsWidth(bool withKeyHint) const;
    // Every label shows whole at any width the window allows: the compact
    // form leaves STRESS's key hint out when its row would not hold it (the
    // hint stays in the button's help), and puts the action chips under the
    // category menus, which wrap, when one row cannot hold them even so; the
    // expanded form leaves the hint out when the action row cannot hold it.
    void fitToWidth();
    // What the built form depends on; a rebuild only when it changes.
    QString formKey() const;

    ScriptEditorModel &model_;
    QVBoxLayout *stack_;
    QPointer<QWidget> content_;
    QPointer<PaletteChip> custom_;
    QPointer<PaletteChip> stress_;
    QPointer<PaletteChip> toggle_;
    QPointer<QWidget> actions_;
    // The compact form's row (or column) of the category menus and the
    // action chips.
    QPointer<QWidget> categories_;
    QBoxLayout *compactRow_ = nullptr;
    bool refreshPending_ = false;
    bool builtExpanded_ = false;
    QString builtKey_;
};

} // namespace quillora
