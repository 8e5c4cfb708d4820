// Audio that a session which ended left under way, offered (or told of)
// as the project opens: ProjectWindowController's offerAudioUnderWay.

#include "windows/ProjectWindowController.h"

#include "document/GenerationFailures.h"
#include "document/ProjectController.h"
#include "model/AudioUnderWayClaim.h"
#include "windows/ProjectWindowControllerSupport.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace quillora::windows_detail {

// "1 recording and 2 generated takes".
QString describeAudio(const QList<AudioUnderWay::Found> &found)
{
    const qsizetype recordings = std::count_if(found.cbegin(), found.cend(), [](const AudioUnderWay::Found &item) {
        return item.note.kind == AudioUnderWayNote::Kind::Recording;
    });
    const qsizetype takes = found.size() - recordings;
    QStringList what;
    if (recordings > 0)
        what.append(recordings == 1 ? QStringLiteral("1 recording") : QStringLiteral("%1 recordings").arg(recordings));
    if (takes > 0)
        what.append(takes == 1 ? QStringLiteral("1 generated take")
                               : QStringLiteral("%1 generated takes").arg(takes));
    return what.join(QStringLiteral(" and "));
}

namespace {

// Why the audio was left: a session that ended unexpectedly, or changes
// given up ("Discard", "Don't Save") whose audio was kept on purpose, which
// is no sign of a crash. `project` names the project, or is empty.
QString whyAudioWasLeft(const QList<AudioUnderWay::Found> &found, const QString &project)
{
    QList<AudioUnderWay::Found> crashed;
    QList<AudioUnderWay::Found> kept;
    for (const AudioUnderWay::Found &item : found)
        (item.note.owner.isEmpty() ? kept : crashed).append(item);
    const QString of = project.isEmpty() ? QStringLiteral("this project") : QStringLiteral("\u201C%1\u201D").arg(project);
    QStringList sentences;
    if (!crashed.isEmpty())
        sentences.append(QStringLiteral("Quillora didn't quit cleanly while audio for %1 wasn't stored in it yet (%2).")
                             .arg(of, describeAudio(crashed)));
    if (!kept.isEmpty())
        sentences.append(
            QStringLiteral("Unsaved changes to %1 were discarded, but the audio they held that the saved project "
                           "doesn't was kept (%2).")
                .arg(of, describeAudio(kept)));
    return sentences.join(u' ');
}

using LostReply = ProjectController::LostReply;

// What became of a take that was still on its way when a session ended
// and can't be offered, for a line or (`several`) for lines.
QString whatBecameOf(LostReply::Why why, bool several)
{
    switch (why) {
    case LostReply::Why::PartCame:
        return several ? QStringLiteral("Only part of their takes had come from ElevenLabs, so they can't be recovered.")
                       : QStringLiteral("Only part of its take had come from ElevenLabs, so it can't be recovered.");
    case LostReply::Why::PartKept:
        return several ? QStringLiteral("Only part of their takes was kept, so they can't be recovered.")
                       : QStringLiteral("Only part of its take was kept, so it can't be recovered.");
    case LostReply::Why::NothingCame:
        return several ? QStringLiteral("Nothing of their takes had come from ElevenLabs yet.")
                       : QStringLiteral("Nothing of its take had come from ElevenLabs yet.");
    case LostReply::Why::NotSent:
        return several ? QStringLiteral("Their requests hadn't been sent to ElevenLabs yet, so nothing was billed.")
                       : QStringLiteral("Its request hadn't been sent to ElevenLabs yet, so nothing was billed.");
    case LostReply::Why::NotAudio:
        return several ? QStringLiteral("What ElevenLabs sent for them wasn't audio.")
                       : QStringLiteral("What ElevenLabs sent for it wasn't audio.");
    case LostReply::Why::NothingKept:
        return several ? QStringLiteral("Nothing of their takes was kept on disk: any ElevenLabs made are lost.")
                       : QStringLiteral("Nothing of its take was kept on disk: if ElevenLabs made it, it is lost.");
    }
    return {};
}

// The alert's title: audio that came (or may have) and is gone, or lines
// whose generation never brought any.
QString lostRepliesTitle(const QList<LostReply> &lost)
{
    const bool anyAudio = std::any_of(lost.cbegin(), lost.cend(), [](const LostReply &reply) {
        return reply.why != LostReply::Why::NothingCame && reply.why != LostReply::Why::NotSent;
    });
    return anyAudio ? QStringLiteral("Generated Audio Couldn't Be Recovered")
                    : QStringLiteral("Generation Didn't Finish");
}

// What became of takes that were still on their way when a session ended
// and can't be offered, each line named by where it is and how it begins,
// grouped by what became of them. Empty when there are none.
QString lostRepliesText(const QList<LostReply> &lost, const ProjectController &store)
{
    if (lost.isEmpty())
        return {};
    const auto named = [&store](const LostReply &reply) {
        const GenerationFailures::Failure line =
            GenerationFailures::describe(store, reply.found.note.lineId, QString(), QString());
        return line.excerpt.isEmpty() ? line.place
                                      : QStringLiteral("%1: \u201C%2\u201D").arg(line.place, line.excerpt);
    };
    if (lost.size() == 1)
        return QStringLiteral("Quillora quit unexpectedly while this line was being generated:\n%1\n%2 Generate the "
                              "line again; its row is marked.")
            .arg(named(lost.constFirst()), whatBecameOf(lost.constFirst().why, false));
    QStringList paragraphs{QStringLiteral("Quillora quit unexpectedly while %1 lines were being generated. Generate "
                                          "them again; their rows are marked.")
                               .arg(lost.size())};
    qsizetype namedSoFar = 0;
    for (const LostReply::Why why : {LostReply::Why::PartCame, LostReply::Why::PartKept, LostReply::Why::NothingCame,
                                     LostReply::Why::NotSent, LostReply::Why::NotAudio, LostReply::Why::NothingKept}) {
        QStringList rows;
        qsizetype count = 0;
        qsizetype unnamed = 0;
        for (const LostReply &reply : lost) {
            if (reply.why != why)
                continue;
            ++count;
            if (namedSoFar == GenerationFailures::namedLines) {
                ++unnamed;
                continue;
            }
            ++namedSoFar;
            rows.append(named(reply));
        }
        if (count == 0)
            continue;
        if (unnamed > 0) {
            const QString more =
                unnamed == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(unnamed);
            rows.append(rows.isEmpty() ? more : QStringLiteral("and ") + more);
        }
        rows.append(whatBecameOf(why, count > 1));
        paragraphs.append(rows.join(u'\n'));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// The lines whose takes were lost show it on their rows until they
// generate.
void markLostReplies(const QList<LostReply> &lost, ProjectController &store)
{
    for (const LostReply &reply : lost) {
        const QUuid &line = reply.found.note.lineId;
        if (!store.line(line))
            continue;
        store.setGenerationFailure(
            LineGenerationFailure{lostRepliesTitle({reply}),
                                  QStringLiteral("Quillora quit unexpectedly while this line was being generated. %1 "
                                                 "Generate the line again.")
                                      .arg(whatBecameOf(reply.why, false))},
            line);
    }
}

// Where "Add to Project" puts audio whose line is not in what was opened,
// when there is such audio.
QString newLinesSentence(const QList<AudioUnderWay::Found> &found, const ProjectController &store)
{
    const qsizetype lineless = std::count_if(found.cbegin(), found.cend(), [&store](const AudioUnderWay::Found &item) {
        return !store.line(item.note.lineId);
    });
    const QList<ProjectTab> tabs = store.tabs();
    if (lineless == 0 || tabs.isEmpty())
        return {};
    const QString tab = tabs.constFirst().name;
    if (lineless == found.size())
        return found.size() == 1
            ? QStringLiteral("Its line isn't in the project as it opened: Add to Project puts it on a new line at the "
                             "end of \u201c%1\u201d.").arg(tab)
            : QStringLiteral("Their lines aren't in the project as it opened: Add to Project puts them on new lines "
                             "at the end of \u201c%1\u201d.").arg(tab);
    if (lineless == 1)
        return QStringLiteral("One of them belongs to a line that isn't in the project as it opened: Add to Project "
                              "puts it on a new line at the end of \u201c%1\u201d.").arg(tab);
    return QStringLiteral("%1 of them belong to lines that aren't in the project as it opened: Add to Project puts "
                          "those on new lines at the end of \u201c%2\u201d.")
        .arg(lineless)
        .arg(tab);
}

} // namespace

AlertRequest lostTakesAlert(const QList<LostReply> &lost, const ProjectController &store)
{
    AlertRequest told = errorAlert(lostRepliesTitle(lost), lostRepliesText(lost, store));
    told.comesByItself = true;
    return told;
}

// Audio that a session of this project which ended unexpectedly was
// recording or holding for room: offered once the project is on screen.
// One Quillora at a time asks about a note (it claims the note until the
// answer is carried out); another one opening the project meanwhile is told
// that the audio is being asked about there. Closing the question without
// choosing keeps the audio for the next opening.
void offerAudioUnderWay(ProjectWindowController *window)
{
    ProjectController &store = window->controller();
    const std::optional<QString> folder = store.projectFolderURL();
    if (!folder)
        return;
    // Shared by the answer's every copy, so that the claims go as soon as
    // the answer is carried out.
    const auto offer = std::make_shared<AudioUnderWay::Offer>(AudioUnderWay::claimAbandoned(*folder));
    // A take that was still arriving is offered only when it came whole and
    // is audio, as it would have been taken had Quillora lived; any other
    // goes, and the user hears of it.
    const ProjectController::JudgedAudio judged = ProjectController::judgeAudioUnderWay(offer->claimed);
    AudioUnderWay::discard(judged.lostFound());
    offer->claimed = judged.offered;
    const QString lost = lostRepliesText(judged.lost, store);
    markLostReplies(judged.lost, store);
    const QString elsewhere = QStringLiteral(
        "Another Quillora that has this project open is asking what to do with it, so answer there; if it is "
        "closed without an answer, the audio is offered again the next time you open this project.");
    if (offer->claimed.isEmpty()) {
        if (offer->elsewhere.isEmpty()) {
            if (!lost.isEmpty())
                DialogPresenter::shared().presentAlert(window->window(),
                                                      lostTakesAlert(judged.lost, store),
                                                      [](int) {});
            return;
        }
        AlertRequest notice =
            errorAlert(QStringLiteral("Unstored audio of this project is being recovered in another Quillora."),
                       whyAudioWasLeft(offer->elsewhere, QString()) + u' ' + elsewhere);
        notice.icon = QMessageBox::Information;
        DialogPresenter::shared().presentAlert(window->window(), notice, [](int) {});
        return;
    }
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = QStringLiteral("Recover Unstored Audio?");
    request.informativeText = whyAudioWasLeft(offer->claimed, store.project().projectName)
        + QStringLiteral(" Would you like to add it to its lines?");
    if (const QString lines = newLinesSentence(offer->claimed, store); !lines.isEmpty())
        request.informativeText += QStringLiteral("\n\n") + lines;
    if (!offer->elsewhere.isEmpty())
        request.informativeText += QStringLiteral("\n\nMore of it (%1) is being asked about elsewhere. ")
                                       .arg(describeAudio(offer->elsewhere))
            + elsewhere;
    if (!lost.isEmpty())
        request.informativeText += QStringLiteral("\n\n") + lost;
    request.buttons = {{QStringLiteral("Add to Project"), QMessageBox::AcceptRole},
                       {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
    request.comesByItself = true;
    // "Discard" deletes recorded and paid-for audio: only a click on it may.
    // The claims are held until the answer is carried out.
    QPointer<ProjectController> document(&store);
    QPointer<QWidget> shown(window->window());
    DialogPresenter::shared().presentAlert(window->window(), request, [document, shown, offer](int answer) {
        QList<AudioUnderWay::Found> gone;
        if (answer == firstAlertButtonAnswer + 1)
            AudioUnderWay::discard(offer->claimed);
        else if (answer == firstAlertButtonAnswer && document)
            gone = document->recoverAudioUnderWay(offer->claimed);
        offer->claims.reset();
        if (gone.isEmpty() || !shown)
            return;
        // Never skipped without a word: the user chose to keep it.
        const AlertRequest told = errorAlert(
            QStringLiteral("Some unstored audio couldn't be added."),
            QStringLiteral("%1 couldn't be added to the project: %2 deleted after Quillora offered %3.")
                .arg(describeAudio(gone),
                     gone.size() == 1 ? QStringLiteral("its file was") : QStringLiteral("their files were"),
                     gone.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
        DialogPresenter::shared().presentAlert(shown, told, [](int) {});
    });
}

} // namespace quillora::windows_detail

