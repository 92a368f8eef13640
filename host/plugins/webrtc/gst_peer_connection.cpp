#include "plugins/webrtc/gst_peer_connection.h"

#include "plugins/webrtc/gst_handoff.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <qcoro/qcorofuture.h>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace velorin::host {

namespace {

constexpr const char *kTag = "[CallSession]";

// The capture hands over exactly the encoder's input format. The appsrc's own
// thread runs the encoder: a queue after it would only add a thread hand-off
// per buffer, and each one costs more than the encoding of 20 ms of voice.
constexpr const char *kAudioSend =
    "appsrc name=src is-live=true format=time do-timestamp=true "
    "caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! opusenc audio-type=voice ! "
    "rtpopuspay pt=111 ! "
    "capsfilter caps=application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000";
// One encoder thread: with more, libvpx's row threads wait for each other by
// spinning, which doubled the call's processor time at 640 × 480 and gained
// nothing at this size.
constexpr const char *kVideoSend =
    "appsrc name=src is-live=true format=time do-timestamp=true "
    "caps=video/x-raw,format=I420,width=640,height=480,framerate=30/1,pixel-aspect-ratio=1/1 ! "
    "queue leaky=downstream max-size-buffers=2 ! vp8enc deadline=1 cpu-used=8 threads=1 target-bitrate=800000 "
    "keyframe-max-dist=60 ! rtpvp8pay pt=96 picture-id-mode=15-bit ! "
    "capsfilter caps=application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";

platform::IceConnectionState stateOf(GstWebRTCICEConnectionState state) {
    using State = platform::IceConnectionState;
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return State::New;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return State::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return State::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return State::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return State::Failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return State::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return State::Closed;
    }
    return State::New;
}

// The text of an error a promise answered with, or empty.
QString errorOf(GstPromise *promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return QStringLiteral("the step was interrupted");
    const GstStructure *reply = gst_promise_get_reply(promise);
    if (!reply || !gst_structure_has_field(reply, "error")) return QString();
    GError *error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString text = QString::fromUtf8(error ? error->message : "refused");
    if (error) g_error_free(error);
    return text;
}

QStringList mediaSections(const QString &sdp) {
    QStringList sections = sdp.split(QStringLiteral("\nm="));
    if (!sections.isEmpty()) sections.removeFirst();
    return sections;
}

// TURN as webrtcbin takes it: turn://user:password@host:port?transport=…
std::optional<QString> turnUrl(const QVariantMap &server) {
    const QString url = server.value(QStringLiteral("urls")).toString();
    static const QRegularExpression pattern(QStringLiteral("^turn:([^?]+)(\\?transport=(udp|tcp))?$"));
    const auto match = pattern.match(url);
    if (!match.hasMatch()) return std::nullopt;
    const auto escape = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QString result = QStringLiteral("turn://%1:%2@%3")
                         .arg(escape(server.value(QStringLiteral("username")).toString()),
                              escape(server.value(QStringLiteral("credential")).toString()), match.captured(1));
    if (match.hasCaptured(3)) result += QStringLiteral("?transport=") + match.captured(3);
    return result;
}

} // namespace

GstRemoteStream::GstRemoteStream() : m_feed(std::make_unique<GstVideoFeed>()) {}
GstRemoteStream::~GstRemoteStream() = default;

GstPeerConnection::GstPeerConnection(const QVariantMap &configuration, GstPeerOptions options) : m_options(options) {
    m_pipeline = gst_pipeline_new(nullptr);
    m_webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!m_pipeline || !m_webrtc) throw platform::WebRtcError("GStreamer's webrtcbin is not installed");
    ++livePipelines();
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    configureIce(configuration);
    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(&GstPeerConnection::onIceCandidate), this);
    g_signal_connect(m_webrtc, "notify::ice-connection-state", G_CALLBACK(&GstPeerConnection::onIceStateChanged), this);
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&GstPeerConnection::onPadAddedThunk), this);
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, &GstPeerConnection::onBusMessage, this, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

GstPeerConnection::~GstPeerConnection() {
    for (const auto &tap : m_taps) tap->setConsumer(nullptr);
    if (!m_pipeline) return;
    stopPipeline(m_pipeline);
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    g_signal_handlers_disconnect_by_data(m_webrtc, this);
    gst_object_unref(m_pipeline);
    --livePipelines();
}

void GstPeerConnection::configureIce(const QVariantMap &configuration) {
    bool stunSet = false;
    bool extraStunLogged = false;
    for (const QVariant &entry : configuration.value(QStringLiteral("iceServers")).toList()) {
        const QVariantMap server = entry.toMap();
        const QString url = server.value(QStringLiteral("urls")).toString();
        if (url.startsWith(QLatin1String("stun:"))) {
            // The test build keeps every check on the loopback interface.
            if (m_options.testMedia) continue;
            if (stunSet) {
                if (!extraStunLogged) qDebug().noquote() << kTag << "webrtcbin takes one STUN server; not using" << url;
                extraStunLogged = true;
                continue;
            }
            const QString stun = QStringLiteral("stun://") + url.mid(5);
            g_object_set(m_webrtc, "stun-server", stun.toUtf8().constData(), nullptr);
            stunSet = true;
        } else if (const auto turn = turnUrl(server)) {
            gboolean added = FALSE;
            g_signal_emit_by_name(m_webrtc, "add-turn-server", turn->toUtf8().constData(), &added);
        }
    }
    if (!m_options.testMedia) return;
    // The ICE agent skips the loopback interface unless told of it.
    GstObject *ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return;
    gboolean added = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    gst_object_unref(ice);
}

void GstPeerConnection::setEvents(platform::PeerConnectionEvents events) {
    m_events = std::move(events);
}

QCoro::Task<void> GstPeerConnection::addTrack(std::shared_ptr<platform::MediaStreamTrack> track,
                                              std::shared_ptr<platform::MediaStream>) {
    auto gstTrack = std::dynamic_pointer_cast<GstTrack>(track);
    if (!gstTrack || m_closed) throw platform::WebRtcError("not a track of this system");
    const bool video = track->kind() == QLatin1String("video");
    GError *error = nullptr;
    GstElement *branch = gst_parse_bin_from_description(video ? kVideoSend : kAudioSend, TRUE, &error);
    if (!branch) {
        const QString text = QString::fromUtf8(error ? error->message : "no encoder");
        if (error) g_error_free(error);
        throw platform::WebRtcError(text.toStdString());
    }
    if (error) g_error_free(error);
    gst_bin_add(GST_BIN(m_pipeline), branch);
    GstPad *source = gst_element_get_static_pad(branch, "src");
    GstPad *sink = gst_element_request_pad_simple(m_webrtc, "sink_%u");
    const bool linked = source && sink && gst_pad_link(source, sink) == GST_PAD_LINK_OK;
    if (source) gst_object_unref(source);
    if (sink) gst_object_unref(sink);
    if (!linked) throw platform::WebRtcError("the track could not join the call");
    gst_element_sync_state_with_parent(branch);
    GstElement *appsrc = gst_bin_get_by_name(GST_BIN(branch), "src");
    gstTrack->tap()->setConsumer(appsrc);
    gst_object_unref(appsrc);
    m_taps.push_back(gstTrack->tap());
    co_return;
}

QCoro::Task<platform::SessionDescription> GstPeerConnection::create(const char *signal, const char *field) {
    auto promise = makeUiPromise<platform::SessionDescription>();
    struct Pending {
        UiPromise<platform::SessionDescription> promise;
        const char *field;
        const char *type;
    };
    const bool offer = qstrcmp(field, "offer") == 0;
    auto *pending = new Pending{promise, field, offer ? "offer" : "answer"};
    GstPromise *gst = gst_promise_new_with_change_func(
        [](GstPromise *done, gpointer data) {
            auto *p = static_cast<Pending *>(data);
            GstOutcome<platform::SessionDescription> outcome;
            outcome.error = errorOf(done);
            GstWebRTCSessionDescription *description = nullptr;
            const GstStructure *reply = outcome.error.isEmpty() ? gst_promise_get_reply(done) : nullptr;
            if (reply)
                gst_structure_get(reply, p->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
            if (description) {
                gchar *text = gst_sdp_message_as_text(description->sdp);
                outcome.value = platform::SessionDescription{QString::fromLatin1(p->type), QString::fromUtf8(text)};
                g_free(text);
                gst_webrtc_session_description_free(description);
            } else if (outcome.error.isEmpty()) {
                outcome.error = QStringLiteral("no session description was made");
            }
            finish(p->promise, std::move(outcome));
        },
        pending, [](gpointer data) { delete static_cast<Pending *>(data); });
    g_signal_emit_by_name(m_webrtc, signal, nullptr, gst);
    gst_promise_unref(gst);
    auto future = promise->future();
    co_await future;
    auto outcome = future.result();
    if (!outcome.value) throw platform::WebRtcError(outcome.error.toStdString());
    co_return *outcome.value;
}

QCoro::Task<platform::SessionDescription> GstPeerConnection::createOffer(QVariantMap) {
    auto made = co_await create("create-offer", "offer");
    co_return made;
}

QCoro::Task<platform::SessionDescription> GstPeerConnection::createAnswer(QVariantMap) {
    auto made = co_await create("create-answer", "answer");
    co_return made;
}

QCoro::Task<void> GstPeerConnection::setDescription(const char *signal, platform::SessionDescription description) {
    GstSDPMessage *sdp = nullptr;
    const QByteArray text = description.sdp.toUtf8();
    if (gst_sdp_message_new_from_text(text.constData(), &sdp) != GST_SDP_OK || !sdp)
        throw platform::WebRtcError("the session description cannot be read");
    const auto type = description.type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription *gstDescription = gst_webrtc_session_description_new(type, sdp);
    auto promise = makeUiPromise<bool>();
    auto *held = new UiPromise<bool>(promise);
    GstPromise *gst = gst_promise_new_with_change_func(
        [](GstPromise *done, gpointer data) {
            GstOutcome<bool> outcome;
            outcome.error = errorOf(done);
            if (outcome.error.isEmpty()) outcome.value = true;
            finish(*static_cast<UiPromise<bool> *>(data), std::move(outcome));
        },
        held, [](gpointer data) { delete static_cast<UiPromise<bool> *>(data); });
    g_signal_emit_by_name(m_webrtc, signal, gstDescription, gst);
    gst_promise_unref(gst);
    gst_webrtc_session_description_free(gstDescription);
    auto future = promise->future();
    co_await future;
    const auto outcome = future.result();
    if (!outcome.value) throw platform::WebRtcError(outcome.error.toStdString());
}

QCoro::Task<void> GstPeerConnection::setLocalDescription(platform::SessionDescription description) {
    co_await setDescription("set-local-description", std::move(description));
}

QCoro::Task<void> GstPeerConnection::setRemoteDescription(platform::SessionDescription description) {
    co_await setDescription("set-remote-description", std::move(description));
}

std::optional<platform::SessionDescription> GstPeerConnection::readDescription(const char *property) const {
    GstWebRTCSessionDescription *description = nullptr;
    g_object_get(m_webrtc, property, &description, nullptr);
    if (!description) return std::nullopt;
    gchar *text = gst_sdp_message_as_text(description->sdp);
    platform::SessionDescription result{
        description->type == GST_WEBRTC_SDP_TYPE_OFFER ? QStringLiteral("offer") : QStringLiteral("answer"),
        QString::fromUtf8(text)};
    g_free(text);
    gst_webrtc_session_description_free(description);
    return result;
}

QCoro::Task<std::optional<platform::SessionDescription>> GstPeerConnection::localDescription() {
    co_return readDescription("local-description");
}

QCoro::Task<std::optional<platform::SessionDescription>> GstPeerConnection::remoteDescription() {
    co_return readDescription("remote-description");
}

QCoro::Task<void> GstPeerConnection::addIceCandidate(platform::IceCandidate candidate) {
    const auto remote = readDescription("remote-description");
    const guint index = static_cast<guint>(mlineIndexOf(candidate, remote ? remote->sdp : QString()));
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", index, candidate.candidate.toUtf8().constData());
    co_return;
}

int GstPeerConnection::mlineIndexOf(const platform::IceCandidate &candidate, const QString &sdp) {
    if (candidate.sdpMLineIndex) return *candidate.sdpMLineIndex;
    if (!candidate.sdpMid) return 0;
    const QStringList sections = mediaSections(sdp);
    for (qsizetype at = 0; at < sections.size(); ++at)
        if (midOf(static_cast<int>(at), sdp) == candidate.sdpMid) return static_cast<int>(at);
    return 0;
}

std::optional<QString> GstPeerConnection::midOf(int index, const QString &sdp) {
    const QStringList sections = mediaSections(sdp);
    if (index < 0 || index >= sections.size()) return std::nullopt;
    for (const QString &line : sections[index].split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("a=mid:"))) return trimmed.mid(6);
    }
    return std::nullopt;
}

QCoro::Task<void> GstPeerConnection::close() {
    if (m_closed) co_return;
    m_closed = true;
    for (const auto &tap : m_taps) tap->setConsumer(nullptr);
    stopPipeline(m_pipeline);
}

QCoro::Task<void> GstPeerConnection::dispose() {
    co_await close();
    m_events = {};
}

void GstPeerConnection::onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data) {
    auto *self = static_cast<GstPeerConnection *>(data);
    const QString text = QString::fromUtf8(candidate);
    const int index = static_cast<int>(mline);
    postToUi(self, [self, text, index] {
        if (self->m_closed || !self->m_events.onIceCandidate) return;
        const auto local = self->readDescription("local-description");
        self->m_events.onIceCandidate(
            platform::IceCandidate{text, midOf(index, local ? local->sdp : QString()), index});
    });
}

void GstPeerConnection::onIceStateChanged(GstElement *webrtc, GParamSpec *, gpointer data) {
    auto *self = static_cast<GstPeerConnection *>(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    postToUi(self, [self, state] {
        if (!self->m_closed && self->m_events.onIceConnectionState) self->m_events.onIceConnectionState(stateOf(state));
    });
}

void GstPeerConnection::onPadAddedThunk(GstElement *, GstPad *pad, gpointer data) {
    static_cast<GstPeerConnection *>(data)->onPadAdded(pad);
}

void GstPeerConnection::onPadAdded(GstPad *pad) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString media = QString::fromUtf8(structure ? gst_structure_get_string(structure, "media") : nullptr);
    if (caps) gst_caps_unref(caps);
    const bool video = media == QLatin1String("video");
    const QString sink = m_options.testMedia ? QStringLiteral("fakesink sync=true") : QStringLiteral("autoaudiosink");
    const QString description =
        video ? QStringLiteral("queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx ! "
                               "appsink name=remotevideo")
              : QStringLiteral("rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                               "level interval=100000000 post-messages=true ! %1")
                    .arg(sink);
    GError *error = nullptr;
    GstElement *branch = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (error) g_error_free(error);
    if (!branch) return;
    if (video)
        if (GstElement *appsink = gst_bin_get_by_name(GST_BIN(branch), "remotevideo")) {
            m_remote->videoFeed()->attach(appsink);
            gst_object_unref(appsink);
        }
    gst_bin_add(GST_BIN(m_pipeline), branch);
    gst_element_sync_state_with_parent(branch);
    GstPad *input = gst_element_get_static_pad(branch, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
    const QString kind = video ? QStringLiteral("video") : QStringLiteral("audio");
    postToUi(this, [this, kind] {
        if (m_closed || !m_events.onTrack) return;
        std::vector<std::shared_ptr<platform::MediaStream>> streams;
        streams.push_back(m_remote);
        m_events.onTrack(kind, streams);
    });
}

GstBusSyncReply GstPeerConnection::onBusMessage(GstBus *, GstMessage *message, gpointer data) {
    auto *self = static_cast<GstPeerConnection *>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure *structure = gst_message_get_structure(message);
        if (structure && gst_structure_has_name(structure, "level")) {
            const GValue *rms = gst_structure_get_value(structure, "rms");
            if (rms && GST_VALUE_HOLDS_LIST(rms) && gst_value_list_get_size(rms) > 0) {
                const double level = g_value_get_double(gst_value_list_get_value(rms, 0));
                self->m_level = level;
                if (level > -30.0) ++self->m_loudReadings;
            } else if (rms && G_VALUE_HOLDS_BOXED(rms)) {
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                auto *array = static_cast<GValueArray *>(g_value_get_boxed(rms));
                if (array && array->n_values > 0) {
                    const double level = g_value_get_double(g_value_array_get_nth(array, 0));
                    self->m_level = level;
                    if (level > -30.0) ++self->m_loudReadings;
                }
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        qDebug().noquote() << kTag << "media error:" << errorTextOf(message, "unknown");
    }
    // A sync handler that drops a message owns it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace velorin::host
