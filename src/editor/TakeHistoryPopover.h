#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>

class QVBoxLayout;
class QLabel;

namespace quillora {

class ProjectController;
class ScriptLinePlayback;
struct Take;

// The take history of one line, a popup at the row's take chip: every
// take newest first with its number, age, length and a play/stop button.
// Clicking another take makes it active ("Switch Take") and plays it;
// clicking the active take's row closes the popup. It offers no deletion.
class TakeHistoryPopover : public QFrame {
    Q_OBJECT

public:
    TakeHistoryPopover(ProjectController &store, ScriptLinePlayback *playback, const QUuid &lineId, double uiScale,
                       QWidget *parent);

    // Shows the list under `anchor`, or over it where the screen ends.
    void popUp(QWidget *anchor);
    // Brings the list up to date with the controller and the playback: the
    // rows change in place, and are made anew only for other takes.
    void refresh();

    // The actions of a take's row (tests call them too).
    void clickPlayButton(const QUuid &takeId);
    void clickRow(const QUuid &takeId);

private:
    void activateTake(const Take &take);
    void playTake(const Take &take);
    void rebuild(const QList<Take> &ordered, const QList<Take> &takes);
    // Asks again for the lengths not known yet (a measurement ended).
    void refreshDurations();
    // A take's length as the row shows it: "m:ss", or "--:--" while it is
    // not known.
    QString durationText(const Take &take) const;

    QPointer<ProjectController> store_;
    QPointer<ScriptLinePlayback> playback_;
    QUuid lineId_;
    double uiScale_;
    QLabel *header_;
    QWidget *list_;
    QVBoxLayout *rows_;
    QList<QUuid> shownTakes_;
    QHash<QUuid, QWidget *> rowWidgets_;
    QHash<QUuid, QLabel *> durations_;
};

// The age of a take as the history shows it, abbreviated ("now",
// "5 sec. ago", "3 min. ago", "2 hr. ago", "4 days ago", "1 wk. ago",
// "2 mo. ago", "1 yr. ago"; "in ..." for a date ahead).
QString abbreviatedRelativeAge(const QDateTime &date, const QDateTime &now);

} // namespace quillora
