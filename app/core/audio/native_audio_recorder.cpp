/*
 * Turns each recorder operation into one named method call on the platform channel. The three
 * public coroutines all go through `call`, which awaits the registry's result and either throws
 * its error or returns its value. Starting and stopping drop that value, so for them a normal
 * return is the only sign of success.
 */
#include "core/audio/native_audio_recorder.h"

#include <velorin/platform/plugin_registry.h>

#include <QVariantMap>

namespace velorin {

AudioRecorderError::AudioRecorderError(const QString &message) : std::runtime_error(message.toStdString()) {}

NativeAudioRecorder::NativeAudioRecorder(const platform::PluginRegistry *registry) : m_registry(registry) {}

QCoro::Task<QVariant> NativeAudioRecorder::call(QString method, QVariant arguments) {
    // Without a registry the call fails as it does on a system that
    // registered no native side.
    static const platform::PluginRegistry none;
    const platform::PluginRegistry &registry = m_registry ? *m_registry : none;
    auto result = co_await registry.invokeMethod(QString::fromLatin1(kChannel), method, std::move(arguments));
    if (!result.ok) throw AudioRecorderError(result.error);
    auto value = result.value;
    co_return value;
}

QCoro::Task<void> NativeAudioRecorder::startRecording(QString path) {
    const QVariantMap arguments{{QStringLiteral("path"), path}};
    co_await call(QStringLiteral("startRecording"), arguments);
}

QCoro::Task<void> NativeAudioRecorder::stopRecording() {
    co_await call(QStringLiteral("stopRecording"), QVariant());
}

QCoro::Task<int> NativeAudioRecorder::getMaxAmplitude() {
    auto answer = co_await call(QStringLiteral("getMaxAmplitude"), QVariant());
    // An invalid or null answer is tested first; a value that does not convert to a number also
    // ends as 0, because toInt returns 0 on failure.
    co_return answer.isValid() && !answer.isNull() ? answer.toInt() : 0;
}

} // namespace velorin
