#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>

#include <gst/gst.h>

#include <memory>
#include <optional>
#include <utility>

namespace velorin::host {

// What a GStreamer thread hands to the UI thread. Each object that GStreamer
// calls back owns a context on the UI thread; its pipeline is stopped (which
// joins the streaming threads) before the context goes, so a callback never
// posts to a context that is being destroyed, and what was posted but not yet
// run is dropped with the context.
template <typename Work>
void postToUi(QObject *context, Work &&work) {
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
}

// The outcome of a step that a GStreamer thread completes: a value or the
// reason it failed. QPromise may be finished from any thread; the awaiting
// coroutine resumes on its own thread.
template <typename T>
struct GstOutcome {
    std::optional<T> value;
    QString error;
};

template <typename T>
using UiPromise = std::shared_ptr<QPromise<GstOutcome<T>>>;

template <typename T>
UiPromise<T> makeUiPromise() {
    auto promise = std::make_shared<QPromise<GstOutcome<T>>>();
    promise->start();
    return promise;
}

template <typename T>
void finish(const UiPromise<T> &promise, GstOutcome<T> outcome) {
    promise->addResult(std::move(outcome));
    promise->finish();
}

// Sets `pipeline` to NULL and waits for it: every streaming thread has
// ended when this returns.
inline void stopPipeline(GstElement *pipeline) {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
}

// The number of pipelines this program has running, for the leak checks.
int &livePipelines();

// What an error message of a bus says, with the element's own detail where
// it gave one: the message alone is often as bare as "Resource not found.",
// while the detail names the file or device. `fallback` when it says nothing.
QString errorTextOf(GstMessage *error, const char *fallback);

} // namespace velorin::host
