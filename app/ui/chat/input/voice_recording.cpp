/*
 * Runs one voice recording at a time, from the microphone check to handing the file on or deleting
 * it. startRecording, stopAndSendRecording and cancelRecording are coroutines around a shared
 * recorder; m_isRecording and m_busy together decide which of them may go on, and a call at the
 * wrong moment returns without effect. While recording, two timers add up the duration and collect
 * level samples. Each of the three keeps its own recorder pointer and path, since the object may
 * be destroyed while it waits.
 */
#include "ui/chat/input/voice_recording.h"

#include "core/audio/native_audio_recorder.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin audio]";

// Answers whether the recorder stopped; a failure is logged.
QCoro::Task<bool> stopRecorder(std::shared_ptr<NativeAudioRecorder> recorder) {
    try {
        co_await recorder->stopRecording();
        co_return true;
    } catch (const std::exception &error) {
        logTagged(kTag) << "stopRecording failed:" << error.what();
    }
    co_return false;
}

// Stops what a closed chat left recording and deletes its file.
QCoro::Task<void> stopAndDelete(std::shared_ptr<NativeAudioRecorder> recorder, QString path) {
    // The answer is ignored on purpose: the file goes whether or not the stop succeeded.
    co_await stopRecorder(recorder);
    if (!path.isEmpty()) QFile::remove(path);
}

} // namespace

VoiceRecording::VoiceRecording(Services services, SendAudio onSendAudio, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_onSendAudio(std::move(onSendAudio)) {
    if (!m_services.recorder) m_services.recorder = std::make_shared<NativeAudioRecorder>(nullptr);
    if (!m_services.clock) m_services.clock = Clock::system();
    m_recordTimer = m_services.timers([this] { onTick(); });
    m_amplitudeTimer = m_services.timers([this] { detach(sampleLevel(), kTag); });
}

VoiceRecording::~VoiceRecording() {
    cancelTimers();
    // A start or stop still awaited finishes the job itself when it returns.
    if (m_isRecording && !m_busy) detach(stopAndDelete(m_services.recorder, m_recordingPath), kTag);
}

QString VoiceRecording::formatDuration(std::chrono::milliseconds duration) {
    // Cuts to whole seconds and treats a negative duration as zero: 65900 ms gives 01:05. Minutes
    // are not folded into hours, so 3725000 ms gives 62:05.
    const qint64 seconds = std::max<qint64>(0, duration.count() / 1000);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double VoiceRecording::levelSample(int amplitude) {
    // Half of kMaxAmplitude gives 0.5, silence is raised to 0.1 and full level lowered to 0.9.
    return std::clamp(double(amplitude) / NativeAudioRecorder::kMaxAmplitude, kMinSample, kMaxSample);
}

QCoro::Task<void> VoiceRecording::startRecording() {
    if (m_isRecording || m_busy) co_return;
    if (!m_services.microphoneGranted || !m_services.microphoneGranted()) co_return;
    QPointer self(this);
    auto recorder = m_services.recorder;
    const QString path =
        m_services.fileForSending(QStringLiteral("voice_%1.m4a").arg(m_services.clock->nowMs()));
    // Set before the await, so a second press meanwhile returns at the first check. m_isRecording
    // stays false until the recorder has answered, so stop and cancel do nothing during that time
    // either.
    m_busy = true;
    try {
        co_await recorder->startRecording(path);
    } catch (const std::exception &error) {
        logTagged(kTag) << "startRecording failed:" << error.what();
        if (!self) co_return;
        m_busy = false;
        Q_EMIT startFailed(QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self) {
        // The chat closed while the microphone was starting.
        co_await stopAndDelete(recorder, path);
        co_return;
    }
    m_busy = false;
    m_isRecording = true;
    // The duration and the samples outlive a recording, because sending reads them after
    // endRecording; the next start resets them.
    m_duration = std::chrono::milliseconds(0);
    m_amplitudes.clear();
    m_recordingPath = path;
    Q_EMIT changed();
    m_recordTimer->start(kTick, true);
    m_amplitudeTimer->start(kSamplePeriod, true);
}

void VoiceRecording::onTick() {
    // Counted in ticks, not measured with the clock, so the duration is a multiple of 1000 ms.
    m_duration += kTick;
    Q_EMIT changed();
}

QCoro::Task<void> VoiceRecording::sampleLevel() {
    QPointer self(this);
    auto recorder = m_services.recorder;
    int amplitude = 0;
    try {
        amplitude = co_await recorder->getMaxAmplitude();
    } catch (const std::exception &) {
        // A level that cannot be read counts as silence.
        amplitude = 0;
    }
    if (self) m_amplitudes.append(levelSample(amplitude));
}

void VoiceRecording::cancelTimers() {
    m_recordTimer->stop();
    m_amplitudeTimer->stop();
}

QString VoiceRecording::endRecording() {
    m_isRecording = false;
    Q_EMIT changed();
    QString path = m_recordingPath;
    m_recordingPath.clear();
    return path;
}

QCoro::Task<void> VoiceRecording::stopAndSendRecording() {
    if (!m_isRecording || m_busy) co_return;
    QPointer self(this);
    // Stopped before the await, so the duration no longer grows while the recorder finishes.
    cancelTimers();
    m_busy = true;
    auto recorder = m_services.recorder;
    const QString recording = m_recordingPath;
    const bool stopped = co_await stopRecorder(recorder);
    if (!self) {
        // Nobody is left to send it to.
        QFile::remove(recording);
        co_return;
    }
    m_busy = false;
    const QString path = endRecording();
    if (path.isEmpty()) co_return;
    // A stop that failed leaves a file that may be unfinished; a recording
    // stopped before its first whole second is too short to send.
    if (!stopped || m_duration < std::chrono::milliseconds(500)) {
        // The duration is 0 or at least 1000 ms, so the 500 ms bound separates no tick from one
        // tick.
        QFile::remove(path);
        co_return;
    }
    if (m_onSendAudio) m_onSendAudio(path, m_amplitudes);
}

QCoro::Task<void> VoiceRecording::cancelRecording() {
    if (!m_isRecording || m_busy) co_return;
    QPointer self(this);
    cancelTimers();
    m_busy = true;
    auto recorder = m_services.recorder;
    // Copied before the await: endRecording clears the member, and the object may be gone when the
    // file is removed below.
    const QString recording = m_recordingPath;
    co_await stopRecorder(recorder);
    if (self) {
        m_busy = false;
        endRecording();
    }
    if (!recording.isEmpty()) QFile::remove(recording);
}

} // namespace velorin
