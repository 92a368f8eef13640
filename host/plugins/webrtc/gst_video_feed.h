#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <map>

namespace velorin::host {

// Video frames on their way from an appsink (BGRx) to the views: a
// streaming thread puts each frame in one slot, and the UI thread is told
// once per slot it has not yet read, so a slow UI sees the newest frame and
// never a queue.
class GstVideoFeed : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const QImage &frame)>;

    GstVideoFeed();
    ~GstVideoFeed() override;

    // Feeds this from `appsink` (caps video/x-raw,format=BGRx).
    void attach(GstElement *appsink);

    int addListener(Listener listener);
    void removeListener(int id);
    QImage latest() const { return m_latest; }
    qint64 framesShown() const { return m_framesShown; }

private:
    static GstFlowReturn onSample(GstElement *sink, gpointer self);
    void deliver();

    QMutex m_lock;
    QImage m_slot;
    std::atomic<bool> m_posted{false};
    QImage m_latest;
    qint64 m_framesShown = 0;
    int m_nextId = 1;
    std::map<int, Listener> m_listeners;
};

} // namespace velorin::host
