#include "plugins/audio_recorder/gst_audio_recorder.h"
#include "plugins/media/media_facilities.h"
#include "plugins/ring/gst_ring_alert.h"
#include "plugins/webrtc/gst_capture.h"
#include "plugins/webrtc/gst_webrtc.h"

#include <gst/gst.h>

namespace velorin::host {
namespace {

class GstMediaFacilities : public MediaFacilities {
public:
    std::shared_ptr<platform::WebRtc> webRtc() override {
        if (!m_webRtc) m_webRtc = std::make_shared<GstWebRtc>(m_testMedia);
        return m_webRtc;
    }

    std::shared_ptr<platform::RingAlert> ringAlert() override {
        if (!m_ringAlert) m_ringAlert = std::make_shared<GstRingAlert>();
        return m_ringAlert;
    }

    platform::MethodCallHandler audioRecorder() override {
        // Test builds may record from a test tone instead of the microphone.
        if (!m_recorder)
            m_recorder = std::make_shared<GstAudioRecorder>(
                [testMedia = m_testMedia] { return GstCaptureSources{testMedia}.audioSource(); });
        return GstAudioRecorder::channelHandler(m_recorder);
    }

private:
    const bool m_testMedia = GstWebRtc::testMediaRequested();
    std::shared_ptr<platform::WebRtc> m_webRtc;
    std::shared_ptr<platform::RingAlert> m_ringAlert;
    std::shared_ptr<GstAudioRecorder> m_recorder;
};

// The elements the calls, the ring and the recorder build. Their plugins
// load with the module, on its worker thread: loaded at the first pipeline
// instead, they held the UI thread some 50 ms as a first call started.
constexpr const char *kElementsUsed[] = {
    "webrtcbin", "rtpbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec",
    "appsrc", "appsink", "queue", "tee", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay",
    "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay", "audioconvert", "audioresample", "videoconvert",
    "videoscale", "videorate", "level", "fakesink", "pulsesrc", "v4l2src", "playbin", "voaacenc", "mp4mux",
    "filesink"};

void loadElementPlugins() {
    for (const char *name : kElementsUsed) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory) continue;
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) gst_object_unref(loaded);
        gst_object_unref(factory);
    }
}

} // namespace
} // namespace velorin::host

extern "C" Q_DECL_EXPORT velorin::host::MediaFacilities *velorin_media_facilities(int abiVersion) {
    if (abiVersion != velorin::host::kMediaModuleAbiVersion) return nullptr;
    if (!gst_init_check(nullptr, nullptr, nullptr)) return nullptr;
    velorin::host::loadElementPlugins();
    return new velorin::host::GstMediaFacilities;
}
