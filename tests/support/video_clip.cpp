/*
 * Builds a GStreamer pipeline from a text description, looks up its named elements to set their
 * properties, then plays it and blocks on the bus until the stream ends or fails. The properties
 * are set before PLAYING, since they fix the length, colour, frame format and output path.
 */
#include "support/video_clip.h"

#include <gst/gst.h>

namespace velorin::test {

bool writeVideoClip(const QString &path, QColor color, QSize size, int frames) {
    gst_init(nullptr, nullptr);
    GstElement *pipeline = gst_parse_launch(
        "videotestsrc name=source pattern=solid-color ! capsfilter name=caps ! vp8enc ! webmmux ! filesink name=sink",
        nullptr);
    if (!pipeline) return false;
    GstElement *source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement *caps = gst_bin_get_by_name(GST_BIN(pipeline), "caps");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(source, "num-buffers", frames, "foreground-color", guint(color.rgba()), nullptr);
    GstCaps *format = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT,
                                          size.height(), "framerate", GST_TYPE_FRACTION, 10, 1, nullptr);
    g_object_set(caps, "caps", format, nullptr);
    g_object_set(sink, "location", path.toUtf8().constData(), nullptr);
    gst_caps_unref(format);
    gst_object_unref(source);
    gst_object_unref(caps);
    gst_object_unref(sink);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Comes back null after 20 seconds without either message, which counts as not finished. End
    // of stream is posted once the sink has received it, after the muxer's last data.
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool finished = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end) gst_message_unref(end);
    gst_object_unref(bus);
    // GStreamer requires the NULL state before the last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return finished;
}

} // namespace velorin::test
