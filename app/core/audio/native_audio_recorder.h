#pragma once

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace velorin {

namespace platform {
class PluginRegistry;
}

// What the recorder's native side answered instead of doing the call.
class AudioRecorderError : public std::runtime_error {
public:
    explicit AudioRecorderError(const QString &message);
    QString message() const { return QString::fromStdString(what()); }
};

// Records voice messages through the native side of the channel
// "velorin/audio_recorder". It keeps no state: the native side records one
// file at a time. Each call raises `AudioRecorderError` with the native
// side's error unchanged (also when no native side is registered).
class NativeAudioRecorder {
public:
    static constexpr const char *kChannel = "velorin/audio_recorder";
    // The scale of `getMaxAmplitude`.
    static constexpr int kMaxAmplitude = 32767;

    // `registry` outlives this object; none: every call fails as on a
    // system without the native side.
    explicit NativeAudioRecorder(const platform::PluginRegistry *registry);

    // Completes once the native side records into `path`.
    QCoro::Task<void> startRecording(QString path);
    // Completes once the file is complete and closed.
    QCoro::Task<void> stopRecording();
    // The current input peak, 0 to 32767; an empty answer is 0.
    QCoro::Task<int> getMaxAmplitude();

private:
    QCoro::Task<QVariant> call(QString method, QVariant arguments);

    const platform::PluginRegistry *m_registry;
};

} // namespace velorin
