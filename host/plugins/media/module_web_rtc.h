#pragma once

#include <velorin/platform/webrtc.h>

namespace velorin::host {
class MediaModule;

// Calls through the media module, which loads at the first call. Without
// the module every step fails with `WebRtcError` naming why, as a device
// that does not open does.
class ModuleWebRtc : public platform::WebRtc {
public:
    explicit ModuleWebRtc(std::shared_ptr<MediaModule> module);

    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(QVariantMap constraints) override;
    QCoro::Task<std::shared_ptr<platform::PeerConnection>> createPeerConnection(QVariantMap configuration) override;
    // The renderer loads the module when it is initialised.
    std::shared_ptr<platform::VideoRenderer> createVideoRenderer() override;

private:
    static QCoro::Task<std::shared_ptr<platform::WebRtc>> loaded(std::shared_ptr<MediaModule> module);

    std::shared_ptr<MediaModule> m_module;
};

} // namespace velorin::host
