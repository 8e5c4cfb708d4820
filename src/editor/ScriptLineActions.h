#pragma once

#include "editor/LineDirectionRecorder.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class QWidget;

namespace quillora {

// The voice a user picked in the voice chooser: the service's voice id and
// its name.
struct ChosenVoice {
    QString id;
    QString name;

    friend bool operator==(const ChosenVoice &, const ChosenVoice &) = default;
};

// The callbacks a script editor hands every line row. The editor makes one,
// keeps it for its lifetime (as its child, so it is destroyed on the GUI
// thread) and installs its handlers; every row holds the same object, and
// a row compares it by identity. Until a handler is installed a callback
// does nothing. GUI thread only.
class ScriptLineActions : public QObject {
    Q_OBJECT

public:
    explicit ScriptLineActions(QObject *parent = nullptr) : QObject(parent) {}

    // A row asks for its line to be selected (a click on the row, its editor
    // taking the focus, the start of editing).
    std::function<void(const QUuid &lineId)> select = [](const QUuid &) {};
    // A row's Generate button: queue the line at the front.
    std::function<void(const QUuid &lineId)> generate = [](const QUuid &) {};

    // Shows the voice chooser for a row, as a sheet on the row's window.
    // Exactly one of the two handlers is called when the sheet closes:
    // `commit` with the chosen voice, or `cancel`. The handlers check that
    // the row still exists; they may be called after the row went away.
    using VoiceCommit = std::function<void(const ChosenVoice &voice)>;
    using VoiceCancel = std::function<void()>;
    using VoiceChooserPresenter = std::function<void(QWidget *row, VoiceCommit commit, VoiceCancel cancel)>;
    // None installed: the voice button opens nothing.
    VoiceChooserPresenter presentVoiceChooser;

    // How the rows make their direction recorders; none installed: the
    // application's recorder (tests install a stand-in).
    LineDirectionRecorderFactory makeRecorder;
};

} // namespace quillora
