/*
 * Forwards each recorder method call to the module's own recorder: the handler starts a coroutine
 * that waits for the module, then awaits the recorder's answer and passes it back unchanged.
 */
#include "plugins/media/module_audio_recorder.h"

#include "plugins/media/media_facilities.h"
#include "plugins/media/media_module.h"

#include <velorin/platform/plugin_registry.h>

namespace velorin::host {

namespace {

QCoro::Task<platform::MethodCallResult> recordThroughModule(std::shared_ptr<MediaModule> module, QString method,
                                                            QVariant arguments) {
    auto *facilities = co_await MediaModule::facilities(module);
    if (!facilities) co_return platform::MethodCallResult::failure(module->errorString());
    auto recorder = facilities->audioRecorder();
    auto result = co_await recorder(method, arguments);
    co_return result;
}

} // namespace

void registerModuleAudioRecorder(platform::PluginRegistry &registry, std::shared_ptr<MediaModule> module) {
    registry.setMethodCallHandler(QString::fromLatin1(kAudioRecorderChannel),
                                  [module](const QString &method, const QVariant &arguments) {
                                      // The handler's arguments are references, but the coroutine
                                      // takes all three by value, so they outlive this call while
                                      // the module loads.
                                      return recordThroughModule(module, method, arguments);
                                  });
}

} // namespace velorin::host
