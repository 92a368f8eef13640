#pragma once

#include "plugins/webrtc/gst_video_feed.h"

#include <velorin/platform/webrtc.h>

#include <QMutex>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace velorin::host {

// Where captured media goes: the appsrc of a peer connection, or nowhere.
class GstMediaTap {
public:
    ~GstMediaTap();
    void setConsumer(GstElement *appsrc);
    void stop();
    void push(GstSample *sample);

private:
    QMutex m_lock;
    GstElement *m_consumer = nullptr;
    bool m_stopped = false;
};

// One running capture: a source, its conversion to the call's format, and
// an appsink feeding a tap (and, for video, the local preview). Opening
// completes at the first captured buffer, or fails on the first error.
class GstCapturePipeline {
public:
    GstCapturePipeline(const QString &description, std::shared_ptr<GstMediaTap> tap, GstVideoFeed *preview);
    ~GstCapturePipeline();
    GstCapturePipeline(const GstCapturePipeline &) = delete;
    GstCapturePipeline &operator=(const GstCapturePipeline &) = delete;

    // Fails with WebRtcError when the source does not deliver within `limit`.
    QCoro::Task<void> open(std::chrono::milliseconds limit);

    static int live();

private:
    static GstFlowReturn onSample(GstAppSink *sink, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);
    // Settled once, by the first buffer (an empty error), an error or the
    // time limit.
    struct Opening {
        std::atomic<bool> settled{false};
        QPromise<QString> promise;
        void settle(const QString &error);
    };

    GstElement *m_pipeline = nullptr;
    std::shared_ptr<GstMediaTap> m_tap;
    std::shared_ptr<Opening> m_opening = std::make_shared<Opening>();
};

// Which devices and elements a capture uses: test sources for the checks,
// or the system's microphone and cameras.
struct GstCaptureSources {
    bool testMedia = false;
    QString audioSource() const;
    // The launch description of each camera, in the order the system lists them.
    QStringList cameras() const;
};

class GstCaptureStream;

class GstTrack : public platform::MediaStreamTrack {
public:
    GstTrack(std::weak_ptr<GstCaptureStream> stream, QString kind, std::shared_ptr<GstMediaTap> tap);
    QString kind() const override { return m_kind; }
    void stop() override;
    QCoro::Task<void> switchCamera() override;
    const std::shared_ptr<GstMediaTap> &tap() const { return m_tap; }

private:
    std::weak_ptr<GstCaptureStream> m_stream;
    QString m_kind;
    std::shared_ptr<GstMediaTap> m_tap;
};

// What a renderer can show: the preview of a capture or a peer's video.
class GstVideoStream : public platform::MediaStream {
public:
    virtual GstVideoFeed *videoFeed() = 0;
};

// The local microphone and camera of one call.
class GstCaptureStream : public GstVideoStream, public std::enable_shared_from_this<GstCaptureStream> {
public:
    static QCoro::Task<std::shared_ptr<GstCaptureStream>> open(GstCaptureSources sources, bool video);
    ~GstCaptureStream() override;

    std::vector<std::shared_ptr<platform::MediaStreamTrack>> audioTracks() const override;
    std::vector<std::shared_ptr<platform::MediaStreamTrack>> videoTracks() const override;
    QCoro::Task<void> dispose() override;
    GstVideoFeed *videoFeed() override { return m_preview.get(); }

    QCoro::Task<void> switchCamera();
    int cameraIndex() const { return m_camera; }

private:
    explicit GstCaptureStream(GstCaptureSources sources);
    QString videoDescription(const QString &camera) const;

    GstCaptureSources m_sources;
    std::unique_ptr<GstVideoFeed> m_preview;
    std::unique_ptr<GstCapturePipeline> m_audio;
    std::unique_ptr<GstCapturePipeline> m_video;
    std::shared_ptr<GstTrack> m_audioTrack;
    std::shared_ptr<GstTrack> m_videoTrack;
    int m_camera = 0;
};

} // namespace velorin::host
