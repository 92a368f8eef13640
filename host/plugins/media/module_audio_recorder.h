#pragma once

#include <velorin/platform/method_channel.h>

#include <memory>

namespace velorin::platform {
class PluginRegistry;
}

namespace velorin::host {
class MediaModule;

// Answers the channel "velorin/audio_recorder" with the media module's
// recorder, loading the module at the first method call. Without the module
// every call fails, naming why.
void registerModuleAudioRecorder(platform::PluginRegistry &registry, std::shared_ptr<MediaModule> module);

} // namespace velorin::host
