#include "plugins/ring/gst_ring_alert.h"

#include "plugins/webrtc/gst_handoff.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

namespace velorin::host {

GstRingAlert::GstRingAlert(QString soundFile) : m_soundFile(std::move(soundFile)) {}

void GstRingAlert::preparePlayer() {
    m_prepared = true;
    if (!QFileInfo(m_soundFile).isFile()) return;
    // GStreamer starts with the first ring, not with the program.
    gst_init(nullptr, nullptr);
    m_player = gst_element_factory_make("playbin", nullptr);
    if (!m_player) return;
    const QByteArray uri = QUrl::fromLocalFile(m_soundFile).toEncoded();
    g_object_set(m_player, "uri", uri.constData(), nullptr);
    // Nothing reads its bus; errors (no audio device) only mean silence.
    GstBus *bus = gst_element_get_bus(m_player);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer) {
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
    gst_object_unref(bus);
}

GstRingAlert::~GstRingAlert() {
    if (!m_player) return;
    stopPipeline(m_player);
    gst_object_unref(m_player);
}

void GstRingAlert::playAlertSound() {
    if (!m_prepared) preparePlayer();
    if (!m_player) {
        QApplication::beep();
        return;
    }
    // From the start each time: the ring repeats faster than the sound lasts.
    gst_element_set_state(m_player, GST_STATE_NULL);
    gst_element_set_state(m_player, GST_STATE_PLAYING);
}

} // namespace velorin::host
