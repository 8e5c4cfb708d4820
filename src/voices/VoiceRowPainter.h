#pragma once

#include "voices/ChooseVoiceSheetState.h"

#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace quillora {

// How the voice chooser draws its rows, the player strip under the playing
// row, and the quality badges (rows and the footer's legend). The chooser
// keeps its sizes fixed: they do not follow the application's UI scale.
namespace VoiceRowPainter {

// The pointer over a row and over its two round buttons.
struct Hover {
    bool row = false;
    bool star = false;
    bool play = false;
};

// The chooser's font at `points`.
QFont chooserFont(double points, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double points, QFont::Weight weight = QFont::Normal);

double voiceRowHeight();
double inlinePlayerHeight();

// `spinnerPhase` (0 to 1) turns the loading indicator.
void paintVoiceRow(QPainter &painter, const QRectF &rect, const VoiceRowState &row, const Hover &hover,
                   const QPalette &palette, double spinnerPhase);
void paintInlinePlayer(QPainter &painter, const QRectF &rect, const InlinePlayerState &player,
                       const QPalette &palette);

QSizeF qualityBadgeSize(VoiceCatalogEntry::Quality quality);
void paintQualityBadge(QPainter &painter, QPointF topLeft, VoiceCatalogEntry::Quality quality, bool forLegend,
                       const QPalette &palette);

// A symbol of the symbol table (SymbolIcons), `points` square, centred on
// `centre`.
void paintSymbol(QPainter &painter, const QString &symbol, QPointF centre, double points, const QColor &color);
// The round-cornered box of the filter menus and the Cancel button: a fill
// of the text background, a thin separator outline inside the edge and a
// faint shadow half a point down.
void paintFieldBox(QPainter &painter, const QRectF &rect, const QPalette &palette);

} // namespace VoiceRowPainter

} // namespace quillora
