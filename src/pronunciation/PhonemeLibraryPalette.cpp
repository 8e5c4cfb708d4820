/*
 * Shows one alphabet's phonemes as a grid of clickable cells, one category at a time, chosen by a
 * row of tab buttons. The open tab is held in PronunciationEntryEditorState. refresh() reads the
 * open tab from the state, restyles the buttons and rebuilds the grid only when that tab differs
 * from the one last shown. A cell click appends its symbol through the state and emits edited, and
 * the surrounding editor refreshes in response. A tab click changes only the state's tab and emits
 * nothing.
 */
#include "pronunciation/PhonemeLibraryPalette.h"

#include "pronunciation/PhonemeInventory.h"
#include "pronunciation/PronunciationEntryEditorState.h"
#include "ui/AppPalette.h"
#include "ui/PlainButton.h"
#include "ui/RoundedFrame.h"
#include "ui/ScaledFonts.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillora {

namespace {

// This is the grid width in cells. Every column stretches equally, so a cell's width comes from
// the palette's width rather than from its size hint.
constexpr int columns = 6;

// One row of a table as a cell shows it.
struct LibraryRow {
    // Holds the ARPAbet code or the IPA symbol, which is both what the cell shows and what it
    // appends.
    QString symbol;
    QString example;
    // Passed with the symbol to appendCMUToken; the IPA path does not read it.
    bool isVowel = false;
};

// `tab` must be a valid index into the alphabet's category list: 0–3 for IPA, 0–2 for ARPAbet. For
// example, the IPA Consonants tab gives 24 rows, which fill four grid rows.
QList<LibraryRow> rowsOf(PhonemeAlphabet alphabet, int tab)
{
    QList<LibraryRow> rows;
    if (alphabet == PhonemeAlphabet::Ipa) {
        for (const IPAPhoneme &row : IPAPhoneme::phonemes(allIPAPhonemeCategories().at(tab)))
            rows.append({row.symbol, row.example, row.isVowel()});
    } else {
        for (const CMUPhoneme &row : CMUPhoneme::phonemes(allCMUPhonemeCategories().at(tab)))
            rows.append({row.code, row.example, row.isVowel()});
    }
    return rows;
}

// A library cell: the symbol over its example word, filling its column.
class LibraryCell final : public QAbstractButton {
public:
    LibraryCell(const LibraryRow &row, PhonemeAlphabet alphabet, ScaledFonts &fonts, QWidget *parent)
        : QAbstractButton(parent), row_(row)
    {
        setText(row.symbol);
        // The cell takes focus through the Tab key only, so clicking a cell does not pull focus
        // from another widget.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // IPA symbols use 12 points. ARPAbet codes use 11 points with the extra flag, the same one
        // the editor passes for ARPAbet text.
        symbolFont_ = alphabet == PhonemeAlphabet::Ipa ? fonts.font(12, QFont::DemiBold)
                                                       : fonts.font(11, QFont::DemiBold, true);
        exampleFont_ = fonts.font(8);
        setToolTip(QCoreApplication::translate("PronunciationEntryEditorView", "as in '%1'").arg(row.example));
        nameControl(this, QStringLiteral("phonemeCell-") + row.symbol, row.symbol + u' ' + row.example);
    }

    QSize sizeHint() const override
    {
        // Height is the symbol line, a 1 px gap, the example line and 8 px of padding. With a 16
        // px symbol font and a 10 px example font, the cell is 35 px tall. A width of 10 matches
        // the grid's minimum column width.
        const int height = QFontMetrics(symbolFont_).height() + 1 + QFontMetrics(exampleFont_).height() + 8;
        return QSize(10, height);
    }
    // Kept equal to sizeHint so the grid never squeezes a cell below its two lines of text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colours = palette();
        // Gives pressed feedback. The opacity applies to everything painted after it, the frame
        // and text alike.
        if (isDown())
            painter.setOpacity(0.7);
        RoundedShape shape{SystemColors::controlBackground, SystemColors::separator, 0.5, 4};
        paintRoundedShape(painter, QRectF(rect()), shape, colours);
        const int symbolHeight = QFontMetrics(symbolFont_).height();
        // The symbol starts 4 px down; with a 16 px font it spans rows 4–19.
        const QRect symbolRect(0, 4, width(), symbolHeight);
        painter.setFont(symbolFont_);
        painter.setPen(SystemColors::label(colours));
        painter.drawText(symbolRect, Qt::AlignCenter | Qt::TextSingleLine, row_.symbol);
        painter.setFont(exampleFont_);
        painter.setPen(SystemColors::secondaryLabel(colours));
        // QRect::bottom() is top + height − 1, so the example starts at row 21 and ends at 30,
        // leaving 4 px below it in a 35 px cell. The 2 px side insets keep the text off the frame.
        const QRect exampleRect(2, symbolRect.bottom() + 2, width() - 4, QFontMetrics(exampleFont_).height());
        painter.drawText(exampleRect, Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetrics(exampleFont_).elidedText(row_.example, Qt::ElideRight, exampleRect.width()));
        // The focus ring is inset by 1 px so the 2 px pen stays inside the widget.
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }

private:
    LibraryRow row_;
    QFont symbolFont_;
    QFont exampleFont_;
};

// Titles are the categories' rawValue strings in list order, so a button's index is also its
// category index for rowsOf.
QStringList tabTitles(PhonemeAlphabet alphabet)
{
    QStringList titles;
    if (alphabet == PhonemeAlphabet::Ipa) {
        for (const IPAPhonemeCategory category : allIPAPhonemeCategories())
            titles << rawValue(category);
    } else {
        for (const CMUPhonemeCategory category : allCMUPhonemeCategories())
            titles << rawValue(category);
    }
    return titles;
}

} // namespace

PhonemeLibraryPalette::PhonemeLibraryPalette(PronunciationEntryEditorState &state, PhonemeAlphabet alphabet,
                                             ScaledFonts &fonts, QWidget *parent)
    : QWidget(parent), state_(state), alphabet_(alphabet), fonts_(fonts)
{
    setObjectName(QStringLiteral("phonemeLibrary"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new RoundedFrame(RoundedShape{SystemColors::windowBackground, SystemColors::separator, 1, 6},
                                   this);
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    QLabel *title = makePlainTextLabel(QCoreApplication::translate("PronunciationEntryEditorView", "Phoneme Library"));
    fonts_.assign(title, 10, QFont::Medium);
    setForegroundColor(title, SystemColors::secondaryLabel);
    layout->addWidget(title);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(4);
    const QStringList titles = tabTitles(alphabet_);
    for (int index = 0; index < titles.size(); ++index) {
        auto *tab = new PlainButton(titles.at(index), frame);
        nameControl(tab, QStringLiteral("phonemeLibraryTab-") + titles.at(index), titles.at(index));
        fonts_.assign(tab, 10, QFont::Medium);
        tab->setPadding(QMargins(8, 4, 8, 4));
        // Clicking the open tab does nothing. Otherwise the state's tab changes, and refresh()
        // restyles the buttons and rebuilds the cells. No edited signal is sent, because the
        // tokens are unchanged.
        connect(tab, &QAbstractButton::clicked, this, [this, index] {
            if (index == selectedTab())
                return;
            if (alphabet_ == PhonemeAlphabet::Ipa)
                state_.setSelectedIPALibraryTab(allIPAPhonemeCategories().at(index));
            else
                state_.setSelectedLibraryTab(allCMUPhonemeCategories().at(index));
            refresh();
        });
        tabs_.append(tab);
        tabRow->addWidget(tab);
    }
    tabRow->addStretch(1);
    layout->addLayout(tabRow);

    cellArea_ = new QWidget(frame);
    grid_ = new QGridLayout(cellArea_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(4);
    grid_->setVerticalSpacing(4);
    // All columns share the width equally; for IPA vowels, 15 cells fill two rows and half of a
    // third.
    for (int column = 0; column < columns; ++column) {
        grid_->setColumnStretch(column, 1);
        grid_->setColumnMinimumWidth(column, 10);
    }
    layout->addWidget(cellArea_);
    // shownTab_ starts at -1, which differs from the state's tab index, so this first refresh
    // builds the cells.
    refresh();
}

// Returns the state's tab as an index into the alphabet's category list. The state keeps separate
// IPA and ARPAbet tabs.
int PhonemeLibraryPalette::selectedTab() const
{
    if (alphabet_ == PhonemeAlphabet::Ipa)
        return int(allIPAPhonemeCategories().indexOf(state_.selectedIPALibraryTab()));
    return int(allCMUPhonemeCategories().indexOf(state_.selectedLibraryTab()));
}

// Restyling runs on every call, but the cells are rebuilt only on a tab change. A cell click
// leaves the tab alone, so the editor's refresh after that click keeps the existing cells.
void PhonemeLibraryPalette::refresh()
{
    const int selected = selectedTab();
    for (int index = 0; index < tabs_.size(); ++index) {
        PlainButton *tab = tabs_.at(index);
        const bool open = index == selected;
        // The open tab is drawn in white on the accent colour; the other tabs use window text on
        // the control background.
        tab->setForeground(open ? fixedColor(Qt::white) : paletteRole(QPalette::WindowText));
        tab->setShape(RoundedShape{open ? fixedColor(AppPalette::accent())
                                        : PaletteColor(SystemColors::controlBackground),
                                   {}, 0, 4});
    }
    if (selected != shownTab_) {
        shownTab_ = selected;
        rebuildCells();
    }
}

void PhonemeLibraryPalette::rebuildCells()
{
    // Empties the grid: takeAt(0) returns items until none remain. Cell widgets are deleted at
    // once, and a non-widget item gives a null widget, which delete ignores.
    while (QLayoutItem *item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<LibraryRow> rows = rowsOf(alphabet_, shownTab_);
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // Copied so the lambda below owns its row after `rows` goes out of scope.
        const LibraryRow row = rows.at(index);
        auto *cell = new LibraryCell(row, alphabet_, fonts_, cellArea_);
        connect(cell, &QAbstractButton::clicked, this, [this, row] {
            if (alphabet_ == PhonemeAlphabet::Ipa)
                state_.appendIPAToken(row.symbol);
            else
                state_.appendCMUToken(row.symbol, row.isVowel);
            emit edited();
        });
        // Cells are placed row by row, so index 13 goes to row 13 / 6 = 2, column 13 % 6 = 1.
        grid_->addWidget(cell, int(index / columns), int(index % columns));
        // At once, not on the layout's next turn: a tab's cells are there
        // for the very next click.
        cell->show();
    }
}

} // namespace quillora
