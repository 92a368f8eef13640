#pragma once

#include "core/utils/ui_timer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

class Clock;
class NativeAudioRecorder;

// The composer's voice recording: asks for the microphone, records into a
// new file of the private folder, counts whole seconds, samples the input
// level every 100 ms, and at the end hands the file and its samples on or
// deletes it. Whatever way it ends (cancel, a failed stop, closing the chat
// while it records or starts), the recorder is stopped and a file that is
// not handed on is deleted.
class VoiceRecording : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTick{1000};
    static constexpr std::chrono::milliseconds kSamplePeriod{100};
    static constexpr double kMinSample = 0.1;
    static constexpr double kMaxSample = 0.9;

    struct Services {
        // None: every start fails as on a system without the native side.
        std::shared_ptr<NativeAudioRecorder> recorder;
        // Whether the user lets the program use the microphone; none: no.
        std::function<bool()> microphoneGranted;
        UiTimerSource timers = qtTimerSource();
        std::shared_ptr<const Clock> clock;
        // A path in the private folder for a file to send, named as given.
        std::function<QString(QString name)> fileForSending;
    };
    using SendAudio = std::function<void(QString file, QList<double> samples)>;

    VoiceRecording(Services services, SendAudio onSendAudio, QObject *parent = nullptr);
    ~VoiceRecording() override;

    // "MM:SS": whole minutes with at least two digits, seconds in two.
    static QString formatDuration(std::chrono::milliseconds duration);
    // A level answer (0 to 32767) as a sample between 0.1 and 0.9.
    static double levelSample(int amplitude);

    bool isRecording() const { return m_isRecording; }
    std::chrono::milliseconds duration() const { return m_duration; }
    const QList<double> &amplitudes() const { return m_amplitudes; }
    // The file being recorded, empty when none.
    QString recordingPath() const { return m_recordingPath; }

    // The microphone button, the row's send button and its delete button.
    QCoro::Task<void> startRecording();
    QCoro::Task<void> stopAndSendRecording();
    QCoro::Task<void> cancelRecording();

Q_SIGNALS:
    // The row must be shown again: recording began or ended, or a second passed.
    void changed();
    // The recorder did not start, for this reason (the recorder's own words).
    void startFailed(const QString &cause);

private:
    void onTick();
    QCoro::Task<void> sampleLevel();
    void cancelTimers();
    // Ends the recording shown; answers the file it was recording into.
    QString endRecording();

    Services m_services;
    SendAudio m_onSendAudio;
    std::unique_ptr<UiTimer> m_recordTimer;
    std::unique_ptr<UiTimer> m_amplitudeTimer;
    bool m_isRecording = false;
    // A start or a stop is awaited: the buttons wait for it.
    bool m_busy = false;
    std::chrono::milliseconds m_duration{0};
    QList<double> m_amplitudes;
    QString m_recordingPath;
};

} // namespace velorin
