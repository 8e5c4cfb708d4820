// A recording process for the test that kills one part way: records from
// the chosen input of a given server and says what it has recorded, every
// tenth of a second, until it is killed.
//   quillora-record-until-killed SERVER PREFERENCES_INI INPUT_UID
// Prints "file <path>" once, then "seconds <recorded>" lines.

#include "audio/AudioRecorder.h"
#include "platform/system/Preferences.h"
#include "platform/audio/PulseAudioFileRecorder.h"
#include "platform/audio/PulseAudioHardware.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace quillora;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: %s SERVER PREFERENCES_INI INPUT_UID\n", argv[0]);
        return 2;
    }
    const QString server = arguments.at(1);
    auto preferences = std::make_shared<Preferences>(arguments.at(2));
    preferences->setString(PreferenceKey::inputDeviceUID, arguments.at(3));
    Preferences::setShared(preferences);
    PulseAudioHardware::Options hardware;
    hardware.server = server;
    AudioHardware::setShared(std::make_shared<PulseAudioHardware>(hardware));
    PulseAudioFileRecorder::Options recording;
    recording.server = server;
    AudioFileRecorder::setFactory([make = PulseAudioFileRecorder::factory(recording)](
                                      const QString &path, const WAVFileSettings &settings) {
        std::printf("file %s\n", qPrintable(path));
        std::fflush(stdout);
        return make(path, settings);
    });

    AudioRecorder recorder;
    QObject::connect(&recorder, &AudioRecorder::errorMessageChanged, [&] {
        std::fprintf(stderr, "error %s\n", qPrintable(recorder.errorMessage().value_or(QString())));
    });
    recorder.startRecording();
    if (!recorder.isRecording())
        return 1;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("seconds %.3f\n", recorder.recordingDuration());
        std::fflush(stdout);
    });
    report.start(100);
    return application.exec();
}
