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

namespace {

// A frame's pixels stay in the buffer GStreamer filled: the image holds the
// sample mapped and lets it go when its last copy goes, on whatever thread
// that is. Copying each frame cost a fresh 1.2 MB allocation and its page
// faults 30 times a second per feed.
struct MappedSample {
    GstSample *sample;
    GstBuffer *buffer;
    GstMapInfo map;
};

void releaseMappedSample(void *data) {
    auto *mapped = static_cast<MappedSample *>(data);
    gst_buffer_unmap(mapped->buffer, &mapped->map);
    gst_sample_unref(mapped->sample);
    delete mapped;
}

// The sample's picture as a read-only image over its buffer, or a null image.
QImage imageOf(GstSample *sample) {
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return {};
    auto *mapped = new MappedSample{gst_sample_ref(sample), buffer, {}};
    if (!gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) {
        gst_sample_unref(mapped->sample);
        delete mapped;
        return {};
    }
    return QImage(static_cast<const uchar *>(mapped->map.data), GST_VIDEO_INFO_WIDTH(&info),
                  GST_VIDEO_INFO_HEIGHT(&info), static_cast<qsizetype>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)),
                  QImage::Format_RGB32, &releaseMappedSample, mapped);
}

} // namespace

GstFlowReturn GstVideoFeed::onSample(GstElement *sink, gpointer data) {
    auto *self = static_cast<GstVideoFeed *>(data);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    QImage frame = imageOf(sample);
    gst_sample_unref(sample);
    if (frame.isNull()) return GST_FLOW_OK;
    {
        QMutexLocker locker(&self->m_lock);
        self->m_slot = std::move(frame);
    }
    if (!self->m_posted.exchange(true)) postToUi(self, [self] { self->deliver(); });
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
