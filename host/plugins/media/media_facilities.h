#pragma once

#include <velorin/platform/method_channel.h>

#include <memory>

namespace velorin::platform {
class RingAlert;
class WebRtc;
} // namespace velorin::platform

namespace velorin::host {

// The facilities built on GStreamer (calls, the ring, voice recording). They
// live in the media module, a library of their own that the program loads at
// their first use, so a start never pays for loading GStreamer.
class MediaFacilities {
public:
    virtual ~MediaFacilities() = default;

    // Each is made at its first request, on the UI thread, and kept.
    virtual std::shared_ptr<platform::WebRtc> webRtc() = 0;
    virtual std::shared_ptr<platform::RingAlert> ringAlert() = 0;
    // The native side of the channel "velorin/audio_recorder".
    virtual platform::MethodCallHandler audioRecorder() = 0;
};

// The channel of the voice recorder's native side.
inline constexpr const char *kAudioRecorderChannel = "velorin/audio_recorder";

// Raised whenever `MediaFacilities` changes shape: the program refuses a
// module built against another version instead of crashing inside it.
inline constexpr int kMediaModuleAbiVersion = 1;
inline constexpr const char *kMediaModuleEntrySymbol = "velorin_media_facilities";

} // namespace velorin::host

extern "C" {
// Sets GStreamer up and answers a new set of the module's facilities, which
// the caller owns; null when `abiVersion` is not the module's own. Slow (it reads GStreamer's plugin registry): called off the UI thread.
using VelorinMediaFacilitiesFn = velorin::host::MediaFacilities *(*)(int abiVersion);
}
