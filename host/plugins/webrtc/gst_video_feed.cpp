#include "plugins/webrtc/gst_video_feed.h"

#include "plugins/webrtc/gst_handoff.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace velorin::host {

GstVideoFeed::GstVideoFeed() = default;
GstVideoFeed::~GstVideoFeed() = default;

void GstVideoFeed::attach(GstElement *appsink) {
    g_object_set(appsink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    g_signal_connect(appsink, "new-sample", G_CALLBACK(&GstVideoFeed::onSample), this);
}

GstFlowReturn GstVideoFeed::onSample(GstElement *sink, gpointer data) {
    auto *self = static_cast<GstVideoFeed *>(data);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        QImage frame(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                     static_cast<qsizetype>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)), QImage::Format_RGB32);
        {
            QMutexLocker locker(&self->m_lock);
            self->m_slot = frame.copy();
        }
        gst_buffer_unmap(buffer, &map);
        if (!self->m_posted.exchange(true)) postToUi(self, [self] { self->deliver(); });
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void GstVideoFeed::deliver() {
    {
        QMutexLocker locker(&m_lock);
        m_latest = std::move(m_slot);
        m_slot = QImage();
        m_posted = false;
    }
    if (m_latest.isNull()) return;
    ++m_framesShown;
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners) listener(m_latest);
}

int GstVideoFeed::addListener(Listener listener) {
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void GstVideoFeed::removeListener(int id) {
    m_listeners.erase(id);
}

} // namespace velorin::host
