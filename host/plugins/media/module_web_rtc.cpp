/*
 * Puts WebRTC calls in front of a module that may not be loaded yet. Media and connection requests
 * first await the module's implementation, then forward to it. Renderers have to be handed out
 * synchronously, so they are wrappers that create the real renderer later and pass on a listener
 * set in the meantime.
 */
#include "plugins/media/module_web_rtc.h"

#include "plugins/media/media_facilities.h"
#include "plugins/media/media_module.h"

namespace velorin::host {

namespace {

// Stands in for the module's renderer until `initialize` has loaded the
// module; the streams it is given come from the module, so by then the
// module's own renderer exists.
class ModuleVideoRenderer : public platform::VideoRenderer {
public:
    explicit ModuleVideoRenderer(std::shared_ptr<MediaModule> module) : m_module(std::move(module)) {}

    QCoro::Task<void> initialize() override {
        auto module = m_module;
        auto *facilities = co_await MediaModule::facilities(std::move(module));
        // A failed load is not reported here; without an inner renderer `latestFrame` goes on
        // giving a null image.
        if (!facilities) co_return;
        co_await inner()->initialize();
    }
    void setSource(std::shared_ptr<platform::MediaStream> stream) override {
        if (auto renderer = inner()) renderer->setSource(std::move(stream));
    }
    void setFrameListener(FrameListener listener) override {
        // Kept even when there is no inner renderer yet, so that `inner` can hand it over on
        // creation.
        m_listener = std::move(listener);
        if (m_inner) m_inner->setFrameListener(m_listener);
    }
    QImage latestFrame() const override { return m_inner ? m_inner->latestFrame() : QImage(); }
    QCoro::Task<void> dispose() override {
        // Cleared first, so a renderer created after this would not be given the old listener.
        m_listener = {};
        if (m_inner) co_await m_inner->dispose();
    }

private:
    // Null while the module is not loaded.
    std::shared_ptr<platform::VideoRenderer> inner() {
        // Created once, at the first use after the load; later calls return the same renderer.
        // `setSource` can therefore get one before `initialize` has run if the module is already
        // loaded.
        if (!m_inner && m_module->loaded()) {
            m_inner = m_module->loaded()->webRtc()->createVideoRenderer();
            if (m_listener) m_inner->setFrameListener(m_listener);
        }
        return m_inner;
    }

    std::shared_ptr<MediaModule> m_module;
    std::shared_ptr<platform::VideoRenderer> m_inner;
    FrameListener m_listener;
};

} // namespace

ModuleWebRtc::ModuleWebRtc(std::shared_ptr<MediaModule> module) : m_module(std::move(module)) {}

// Turns a null result into an exception, so callers can use the returned pointer without a check
// of their own.
QCoro::Task<std::shared_ptr<platform::WebRtc>> ModuleWebRtc::loaded(std::shared_ptr<MediaModule> module) {
    auto *facilities = co_await MediaModule::facilities(module);
    if (!facilities) throw platform::WebRtcError(module->errorString().toStdString());
    co_return facilities->webRtc();
}

QCoro::Task<std::shared_ptr<platform::MediaStream>> ModuleWebRtc::getUserMedia(QVariantMap constraints) {
    auto webRtc = co_await loaded(m_module);
    auto stream = co_await webRtc->getUserMedia(std::move(constraints));
    co_return stream;
}

QCoro::Task<std::shared_ptr<platform::PeerConnection>> ModuleWebRtc::createPeerConnection(QVariantMap configuration) {
    auto webRtc = co_await loaded(m_module);
    auto connection = co_await webRtc->createPeerConnection(std::move(configuration));
    co_return connection;
}

std::shared_ptr<platform::VideoRenderer> ModuleWebRtc::createVideoRenderer() {
    return std::make_shared<ModuleVideoRenderer>(m_module);
}

} // namespace velorin::host
