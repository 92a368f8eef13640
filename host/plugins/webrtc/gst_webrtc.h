#pragma once

#include <velorin/platform/webrtc.h>

namespace velorin::host {

// WebRTC on GStreamer's webrtcbin. With test media (development builds,
// VELORIN_TEST_MEDIA=1) the capture is audiotestsrc and two videotestsrc
// "cameras", and ICE stays on 127.0.0.1.
class GstWebRtc : public platform::WebRtc {
public:
    explicit GstWebRtc(bool testMedia);

    // Whether this run asked for test media and the build allows it.
    static bool testMediaRequested();

    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(QVariantMap constraints) override;
    QCoro::Task<std::shared_ptr<platform::PeerConnection>> createPeerConnection(QVariantMap configuration) override;
    std::shared_ptr<platform::VideoRenderer> createVideoRenderer() override;

private:
    static void ensureStarted();

    bool m_testMedia;
};

} // namespace velorin::host
