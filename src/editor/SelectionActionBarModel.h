#pragma once

#include "platform/system/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillora {

class ScriptEditorModel;

// What the bar of the selected lines shows, as plain values: a pure function
// of the selection, the generation queue, the playback, the detected DAW and
// the stored spot mode. Absent items take no room; only Spot in DAW greys.
struct SelectionActionBarState {
    bool showsPlayAll = false;
    QString playAllSymbol;  // "play.fill" or "stop.fill"
    QString playAllText;    // "Play All" or "Stop"
    QString playAllAccessibleName;
    QString playAllHelp;

    // "%1 selected · %2 generated"; none when every selected line has audio.
    std::optional<QString> countsText;

    enum class Generate { None, Button, Indicator };
    Generate generate = Generate::None;
    QString generateSymbol;  // "waveform" or "arrow.clockwise"
    QString generateText;    // "Generate", "Regenerate" or "Generating..."

    bool showsDeliveryTips = false;
    bool showsDragOut = false;
    QString dragOutHelp;
    bool showsSpotModePicker = false;
    bool spotModeIsIndividual = false;

    bool spotEnabled = false;
    // Without a detected DAW the button is drawn at 0.65.
    bool spotDimmed = true;
    QString spotHelp;

    friend bool operator==(const SelectionActionBarState &, const SelectionActionBarState &) = default;
};

// The bar's commands and the drag-out of the selection's audio, over the
// editor's model. GUI thread only. The joined file is prepared in the
// background once the selection and the spot mode have stayed the same for
// 250 ms (on the injected clock); a drag that starts earlier joins there and
// then.
class SelectionActionBarModel : public QObject {
    Q_OBJECT

public:
    explicit SelectionActionBarModel(ScriptEditorModel &editor, QObject *parent = nullptr);
    ~SelectionActionBarModel() override;

    SelectionActionBarState state() const;

    // Queues the selected lines at the back, in script order: those without
    // audio, or all of them once each has audio; lines without a voice are
    // named in the editor's alert instead.
    void generateSelection();
    // Stops a sequence (keeping its place), else plays the selected lines.
    void togglePlayAll();
    // Through the same operation as the list's "s" key.
    void spotSelection();
    // Writes the stored spot mode ("continuous" or "individual").
    static void setSpotModeIndividual(bool individual);

    // The mode and the generated files of the selected lines: changes when
    // the mode, the selection, the order or a take changes.
    QString preparationKey() const;
    // Call whenever the key may have changed: (re)starts the 250 ms wait
    // before the joined file is prepared, when the key did change and the
    // drag-out is shown.
    void selectionMayHaveChanged();
    // The copies in the drag folder the drag offers (empty: no drag).
    QStringList selectionDragFileURLs() const;

signals:
    void changed();

private:
    QStringList selectedAudioURLs() const;
    void prepareSelectionDrag();

    ScriptEditorModel &editor_;
    std::unique_ptr<ClockTimer> preparation_;
    QString preparedForKey_;
};

} // namespace quillora
