/*
 * Builds the tour's sample project: two voices and eight lines in three tabs, one line with two
 * takes and one directed by a recording. The audio for those is synthesised WAV files. The
 * constructor saves the project in a temporary folder through ProjectStore and writes the audio
 * into the folders ProjectStore names for that path. It then opens a controller on the saved file
 * and pumps events until waveform extraction has drained or 20 seconds pass. The public line ids
 * let screens reach the lines of interest, and categoryForTag gives the category an editor draws a
 * tag in.
 */
#include "SampleProject.h"

#include "model/ProjectStore.h"
#include "support/AudioFixtures.h"
#include "tags/TagItem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cmath>
#include <numbers>

namespace quillora::screens {

namespace {

// A second or two of something shaped like speech: syllables of a voiced
// tone with a few harmonics, rising and falling, with short gaps.
bool writeSpeechLikeWAV(const QString &path, double seconds, int seed)
{
    // Each syllable lasts 0.19 s plus 0.03 s per seed, so seed 1 gives 0.22 s and seed 3 gives
    // 0.28 s, and the three files differ in rhythm.
    const double syllable = 0.19 + 0.03 * seed;
    return test::writeMonoWAV(path, seconds, [syllable, seed](double t) {
        // phase runs from 0 to 1 across each syllable.
        const double phase = std::fmod(t, syllable) / syllable;
        // A half-sine over the first 80% of a syllable and silence over the last 20%, which makes
        // the gaps. At phase 0.4 the envelope peaks at 1.
        const double envelope = phase < 0.8 ? std::sin(std::numbers::pi * phase / 0.8) : 0.0;
        // Ranges from 0.35 − 0.3 − 0.25 = −0.2 up to 0.9, which is why it is clamped to at least
        // 0.05 below.
        const double loudness = 0.35 + 0.3 * std::sin(2 * std::numbers::pi * t * (0.7 + 0.2 * seed))
                                + 0.25 * std::sin(2 * std::numbers::pi * t * 3.1);
        // The pitch glides between 110 and 170 Hz about 1.3 times a second.
        const double pitch = 140 + 30 * std::sin(2 * std::numbers::pi * t * 1.3);
        double voice = 0;
        // Harmonics 1 to 4 at amplitudes 1, 1/2, 1/3 and 1/4 sum to at most about 2.08. With
        // envelope 1 and loudness 0.9, the sample peaks near 0.5 × 0.9 × 2.08 ≈ 0.94, inside the
        // float range of ±1.
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            voice += std::sin(2 * std::numbers::pi * pitch * harmonic * t) / harmonic;
        return float(0.5 * envelope * std::max(0.05, loudness) * voice);
    });
}

Take take(const QString &filename, int minutesAgo)
{
    Take made;
    made.id = QUuid::createUuid();
    made.filename = filename;
    // Backdated by whole minutes, so the two takes below show different ages: 42 and 5 minutes.
    made.generatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return made;
}

} // namespace

std::optional<TagCategory> SampleProject::categoryForTag(const QString &tagText)
{
    // "stress" is matched by its canonical key before the general lookup, so it always gets the
    // Stress category whatever canonicalCategory would give.
    if (TagItem::canonicalKey(tagText) == QLatin1String("stress"))
        return TagCategory::Stress;
    return TagItem::canonicalCategory(tagText);
}

SampleProject::SampleProject()
{
    Project project(QStringLiteral("The Lighthouse"));
    // The new project's default lines and tabs are dropped so that only the sample's own appear.
    project.lines.clear();
    project.tabs.clear();

    ProjectVoice keeper{QUuid::createUuid(), QStringLiteral("voice-keeper"), QStringLiteral("Harriet"),
                        QStringLiteral("Keeper"), QStringLiteral("#1C9E75")};
    ProjectVoice boy{QUuid::createUuid(), QStringLiteral("voice-boy"), QStringLiteral("Tom"),
                     QStringLiteral("Ned"), QStringLiteral("#3B59D1")};
    project.voices = {keeper, boy};

    // Captured by reference and bumped by each line made, so lines get orders 0, 1, 2 … in the
    // order they are created here.
    qint64 order = 0;
    const auto line = [&](const QString &text, const ProjectVoice &voice) {
        ProjectLine made(order++);
        made.setText(text);
        made.setVoiceId(voice.id);
        return made;
    };

    ProjectLine tagged = line(QStringLiteral("[whispers] Did you hear that? Something moved [nervously] behind the "
                                             "lamp room door."),
                              keeper);
    // Tags with no space between them, tags written with inner spaces, and a mix of categories on
    // one line.
    ProjectLine pills = line(QStringLiteral("[ Excited ] It's here![laughs][shouting] RUN [stress] now, "
                                            "[slows down] and don't look [deadpan] back."),
                             boy);
    ProjectLine takes = line(QStringLiteral("The light has burned every night for ninety years."), keeper);
    takes.setTakes({take(QStringLiteral("take-1.wav"), 42), take(QStringLiteral("take-2.wav"), 5)});
    // The last take, take-2 from 5 minutes ago, is the active one.
    takes.setActiveTakeId(takes.takes().last().id);
    ProjectLine directed = line(QStringLiteral("Then who lit it tonight? [sighs]"), boy);
    // A copy of the default preset's settings with only the direction mode switched to Voice,
    // paired with the recording set as active below.
    ProjectLineSettings voiceDirected = ProjectPreset::defaultPreset().settings();
    voiceDirected.directionMode = DirectionMode::Voice;
    directed.setSettings(voiceDirected);
    const SourceRecording recording{QUuid::createUuid(), QStringLiteral("direction-1.wav"),
                                    QDateTime::currentDateTimeUtc().addSecs(-600), 2.4};
    directed.setSourceRecordings({recording});
    directed.setActiveSourceId(recording.id);
    ProjectLine empty = line(QString(), keeper);

    ProjectTab scene{QUuid::createUuid(), QStringLiteral("Scene 1"), {}};
    // The five lines enter Scene 1 in this order, and their ids are appended to the tab in the
    // same order.
    for (const ProjectLine &made : {tagged, pills, takes, directed, empty}) {
        project.lines.append(made);
        scene.lineIds.append(made.lineId());
    }
    ProjectTab second{QUuid::createUuid(), QStringLiteral("Scene 2"), {}};
    for (const QString &text : {QStringLiteral("[warm] You came back."), QStringLiteral("I always do.")}) {
        ProjectLine made = line(text, keeper);
        project.lines.append(made);
        second.lineIds.append(made.lineId());
    }
    ProjectTab pickups{QUuid::createUuid(), QStringLiteral("Pick-ups"), {}};
    ProjectLine pickup = line(QStringLiteral("[breathes] Ninety years."), keeper);
    project.lines.append(pickup);
    pickups.lineIds.append(pickup.lineId());
    project.tabs = {scene, second, pickups};
    project.activeTabId = scene.id;

    // The ids are taken from the local copies; the lines themselves were copied into project.lines
    // above with the same ids.
    taggedLine = tagged.lineId();
    pillLine = pills.lineId();
    takeLine = takes.lineId();
    directedLine = directed.lineId();
    emptyLine = empty.lineId();

    // folder_ is a QTemporaryDir member, so the project file and its audio live inside a folder
    // tied to this object.
    const QString path = folder_.filePath(QStringLiteral("The Lighthouse.qlv"));
    // Any failure to save the project or write its audio aborts through qFatal, since no picture
    // can be made without them.
    if (!ProjectStore::createProject(path, project.projectName, project))
        qFatal("screens: cannot create the sample project");
    const QString generated = ProjectStore::generatedAudioFolder(path);
    const QString recordings = ProjectStore::recordingsFolder(path);
    // The file names match the filename fields of the takes and the recording, so the saved
    // project points at these files.
    if (!writeSpeechLikeWAV(generated + QStringLiteral("/take-1.wav"), 2.2, 1)
        || !writeSpeechLikeWAV(generated + QStringLiteral("/take-2.wav"), 2.6, 2)
        || !writeSpeechLikeWAV(recordings + QStringLiteral("/direction-1.wav"), 2.4, 3))
        qFatal("screens: cannot write the sample audio");

    // Opened only after the audio exists, so the waveform extraction it starts finds the files.
    controller_ = std::make_unique<ProjectController>(project, path);
    // The waveforms come from the pool; the pictures show them drawn.
    const QDeadlineTimer deadline(20000);
    // Events are handled in 50 ms slices until no extraction task is left or 20 s have passed.
    // After a timeout the pictures can show waveforms not yet drawn.
    while (!controller_->waveformExtractionTasks().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

SampleProject::~SampleProject() = default;

} // namespace quillora::screens
