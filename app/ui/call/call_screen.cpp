/*
 * The screen of one call: it draws the video itself and lays labels and buttons over it as child
 * widgets. The session holds the call's state; its `changed` signal leads to `onSessionChanged`,
 * which starts the timers when due and then lets `refresh` set texts and visibility anew. Video
 * frames take a separate path, from the renderers' listeners into two stored images that
 * `paintEvent` draws. The hang-up button, refused back navigation and the error timer all end in
 * `hangUp`, which takes effect once, sends the summary and removes the page.
 */
#include "ui/call/call_screen.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/repository/default_message_repository.h"
#include "infra/call/call_session.h"
#include "l10n/app_strings.h"
#include "l10n/call_texts.h"
#include "models/wire_text.h"
#include "state/session_notifier.h"
#include "ui/call/call_fab.h"
#include "ui/components/elided_label.h"
#include "ui/components/navigator.h"
#include "ui/components/profile_avatar.h"
#include "ui/theme/material_icons.h"

#include <velorin/platform/webrtc.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin call]";
const QColor kBackground = QColor::fromRgb(0x0A, 0x0A, 0x0A);
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kRed = QColor::fromRgba(0xFFF44336);
const QColor kAmber = QColor::fromRgba(0xFFFFC107);
const QColor kDimWhite = QColor(255, 255, 255, 178);
constexpr int kPreviewWidth = 120;
constexpr int kPreviewHeight = 180;

// `frame` scaled to cover `box`, the overflow cut off evenly.
void drawCovering(QPainter &painter, const QImage &frame, const QRect &box, bool mirrored) {
    // The stored frame is null until the listener has delivered one.
    if (frame.isNull() || box.isEmpty()) return;
    // Scales by the larger of the two ratios: a 640 by 480 frame for a 120 by 180 box becomes 240
    // by 180, losing 60 px on each side.
    const QSize scaled = frame.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(box.center());
    painter.save();
    // Intersecting keeps a clip the caller has set; replacing it would give the local preview
    // square corners.
    painter.setClipRect(box, Qt::IntersectClip);
    if (mirrored) {
        // The shift is set before the flip, so x lands at 2 * centre + 1 - x: with the centre at
        // 59, x = 10 moves to 109. In the other order the picture would leave the box.
        painter.translate(box.center().x() * 2 + 1, 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, frame);
    painter.restore();
}

QLabel *whiteLabel(QLabel *label, int pixelSize, const QColor &color, QFont::Weight weight = QFont::Normal) {
    // Shows the other party's name.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // `HexArgb` keeps the alpha; the plain form would turn the dimmed white of the status line
    // into full white.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

} // namespace

// The error layer: above the avatar, the name, the status and the
// controls, so none of them shows through or crowds the text; it takes
// the clicks meant for what it covers (Esc still hangs up).
class CallErrorOverlay : public QWidget {
public:
    CallErrorOverlay(QString ending, QWidget *parent) : QWidget(parent), m_ending(std::move(ending)) {
        setObjectName(QStringLiteral("callError"));
    }
    void setMessage(const QString &message) {
        if (message == m_message) return;
        m_message = message;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0, 0, 0, 217));
        const QRect inner = rect().adjusted(32, 32, -32, -32);
        QFont message = font();
        message.setPixelSize(18);
        QFont ending = font();
        ending.setPixelSize(13);
        // Measures the wrapped message first, since its height decides where the whole block
        // begins. Font, width and flags must match the `drawText` call below, or the text would
        // not fit the measured box.
        const QRect textBox =
            QFontMetrics(message).boundingRect(inner, Qt::AlignHCenter | Qt::TextWordWrap, m_message);
        const int endingHeight = QFontMetrics(ending).height();
        const int total = 64 + 24 + textBox.height() + 8 + endingHeight;
        // Centres icon, message and ending line as one block: with 536 px of inner height and a
        // total of 136, it starts 200 px below the inner top.
        int top = inner.top() + (inner.height() - total) / 2;
        MaterialIcons::paint(painter, QRectF(inner.left(), top, inner.width(), 64), "warning", 64, kAmber);
        top += 64 + 24;
        painter.setPen(Qt::white);
        painter.setFont(message);
        painter.drawText(QRect(inner.left(), top, inner.width(), textBox.height()),
                         Qt::AlignHCenter | Qt::TextWordWrap, m_message);
        top += textBox.height() + 8;
        painter.setPen(kDimWhite);
        painter.setFont(ending);
        painter.drawText(QRect(inner.left(), top, inner.width(), endingHeight), Qt::AlignHCenter, m_ending);
    }

private:
    QString m_ending;
    QString m_message;
};

CallScreenServices CallScreenServices::of(Providers &providers) {
    CallScreenServices services;
    services.strings = providers.platform().locale->strings();
    auto session = providers.session();
    // The closures hold shared pointers to the session notifier and the repository, so they stay
    // valid after `of` returns. The phone number is looked up at each call, not stored.
    services.ownPhone = [session] { return session->state().get().phone; };
    auto messages = providers.messageRepository();
    services.sendSummary = [messages](QString ownPhone, QString text, QString roomId) {
        // The send runs detached because `hangUp` removes the screen right after asking for it and
        // does not wait for the result.
        auto sending = messages->sendMessage(std::move(ownPhone), std::move(text), std::move(roomId));
        detachHolding(messages, std::move(sending), kTag);
    };
    services.mediaCache = providers.mediaCache();
    return services;
}

CallScreen::CallScreen(CallScreenServices services, std::shared_ptr<CallSession> session, std::function<void()> onEnd,
                       QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_session(std::move(session)), m_onEnd(std::move(onEnd)) {
    setObjectName(QStringLiteral("callScreen"));
    // Promises Qt that `paintEvent` covers every pixel, which its first `fillRect` does; the area
    // is not erased before each video frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The widgets and the overlay must exist before the session is connected, because `refresh`
    // uses them without null checks.
    buildForeground();
    m_errorOverlay = new CallErrorOverlay(call_texts::kEndingCall.in(m_services.strings), this);
    m_errorOverlay->hide();
    connect(m_session.get(), &CallSession::changed, this, &CallScreen::onSessionChanged);
    // The listeners are stored in the renderers, outside this widget's ownership, so they check a
    // guarded pointer instead of trusting `this`.
    QPointer self(this);
    if (const auto &remote = m_session->remoteRenderer())
        remote->setFrameListener([self](const QImage &frame) {
            if (!self) return;
            self->m_remoteFrame = frame;
            self->update();
        });
    if (const auto &local = m_session->localRenderer())
        local->setFrameListener([self](const QImage &frame) {
            if (!self) return;
            self->m_localFrame = frame;
            // Only the preview's corner needs repainting for a local frame; a remote frame may
            // fill the whole screen.
            self->update(self->previewRect());
        });
    // A screen shown late, after the call connected, counts from now.
    if (m_session->connected()) {
        m_durationStarted = true;
        startDurationTimer();
    }
    // An error set before the connection above was made sends no signal here, so its countdown to
    // hanging up is started by hand.
    if (m_session->errorMessage()) onSessionChanged();
    refresh();
}

CallScreen::~CallScreen() {
    // Takes the listeners out of the renderers, which the session may keep in use after the screen
    // is gone.
    for (const auto &renderer : {m_session->remoteRenderer(), m_session->localRenderer()})
        if (renderer) renderer->setFrameListener({});
}

QString CallScreen::formatDuration(qint64 seconds) {
    // 75 seconds become 01:15. Minutes are not split into hours, so 3725 seconds read 62:05.
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CallScreen::buildForeground() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 100, 20, 80);
    column->setSpacing(0);

    const bool hasPhoto = m_session->photoUrl() && !m_session->photoUrl()->isEmpty();
    // Makes a new, parentless circle at each call; it serves as the avatar itself or is handed to
    // `ProfileAvatar` to use.
    auto fallback = [] {
        auto *circle = new QLabel;
        circle->setFixedSize(120, 120);
        circle->setAlignment(Qt::AlignCenter);
        circle->setStyleSheet(QStringLiteral("background: #9E9E9E; border-radius: 60px;"));
        circle->setPixmap(MaterialIcons::pixmap("person", 70, kDimWhite, circle->devicePixelRatioF()));
        return circle;
    };
    if (hasPhoto && m_services.mediaCache)
        m_avatar = new ProfileAvatar(m_services.mediaCache, m_session->peerPhone(), m_session->photoUrl(), 120, fallback);
    else
        m_avatar = fallback();
    m_avatar->setObjectName(QStringLiteral("callAvatar"));
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // Cut to the width it has: a name as long as the other party likes would
    // otherwise widen the window past the screen.
    m_name = whiteLabel(new ElidedLabel(m_session->displayName()), 28, Qt::white, QFont::Medium);
    m_name->setObjectName(QStringLiteral("callName"));
    column->addWidget(m_name);
    column->addSpacing(4);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addStretch();
    m_statusIcon = new QLabel;
    m_statusIcon->setPixmap(MaterialIcons::pixmap("videocam", 18, kGreen, devicePixelRatioF()));
    m_statusIcon->setStyleSheet(QStringLiteral("background: transparent;"));
    statusRow->addWidget(m_statusIcon);
    m_status = whiteLabel(new QLabel, 16, kDimWhite);
    m_status->setObjectName(QStringLiteral("callStatus"));
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    column->addLayout(statusRow);
    column->addStretch();

    auto *controls = new QHBoxLayout;
    controls->setSpacing(0);
    controls->addStretch();
    // The buttons are created without a parent; the screen adopts them when their row joins the
    // column.
    m_accept = new CallFab(kGreen, "call", call_texts::kAccept.in(m_services.strings), 64);
    connect(m_accept, &QAbstractButton::clicked, this, &CallScreen::answer);
    controls->addWidget(m_accept);
    // Stands in for the accept button in a video call. Its 56 px and the 40 px gap mirror the
    // camera button on the other side, so the hang-up button sits in the middle.
    m_blank = new QWidget;
    m_blank->setFixedSize(56, 56);
    controls->addWidget(m_blank);
    m_gap = new QWidget;
    m_gap->setFixedSize(40, 1);
    controls->addWidget(m_gap);
    m_hangUp = new CallFab(kRed, "call_end", call_texts::kHangUp.in(m_services.strings), 64);
    connect(m_hangUp, &QAbstractButton::clicked, this, &CallScreen::hangUp);
    controls->addWidget(m_hangUp);
    if (m_session->video()) {
        controls->addSpacing(40);
        m_switchCamera = new CallFab(QColor(255, 255, 255, 61), "cameraswitch",
                                     call_texts::kSwitchCamera.in(m_services.strings), 56);
        // A weak pointer, so that the button's connection does not keep the session alive; a click
        // after its end does nothing.
        const std::weak_ptr<CallSession> weak = m_session;
        connect(m_switchCamera, &QAbstractButton::clicked, this, [weak] {
            if (auto session = weak.lock()) detach(session->switchCamera(), kTag);
        });
        controls->addWidget(m_switchCamera);
    }
    controls->addStretch();
    column->addLayout(controls);
}

QString CallScreen::statusText() const {
    // The order matters: once connected, both sides see the duration, and before that the role
    // decides between dialling and incoming.
    if (m_session->connected()) return formatDuration(m_seconds);
    if (m_session->role() == CallRole::caller) return call_texts::kDialling.in(m_services.strings);
    if (m_session->video()) return call_texts::kIncomingVideoCall.in(m_services.strings);
    return call_texts::kIncomingCall.in(m_services.strings);
}

bool CallScreen::showsAccept() const {
    return m_session->role() == CallRole::callee && !m_session->connected();
}

bool CallScreen::showsLocalPreview() const {
    // The caller sees their own picture while it rings, the callee only after the call has
    // connected.
    return m_session->video() && (m_session->connected() || m_session->role() == CallRole::caller);
}

bool CallScreen::showsRemoteVideo() const {
    return m_session->video() && m_session->hasRemoteVideo();
}

bool CallScreen::showsAvatar() const {
    // Hidden as soon as a video call connects, even if no remote video has arrived; a voice call
    // keeps it throughout.
    return !(m_session->video() && m_session->connected());
}

bool CallScreen::showsError() const {
    return m_session->errorMessage().has_value();
}

// Derives everything from the session and the second counter and keeps no state of its own, so it
// may be called at any time and any number of times.
void CallScreen::refresh() {
    const bool incomingVideo = !m_session->connected() && m_session->role() == CallRole::callee && m_session->video();
    m_status->setText(statusText());
    m_status->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg((incomingVideo ? kGreen : kDimWhite).name(QColor::HexArgb)));
    m_statusIcon->setVisible(incomingVideo);
    m_avatar->setVisible(showsAvatar());
    m_accept->setVisible(showsAccept());
    m_blank->setVisible(!showsAccept() && m_session->video());
    // Shown exactly when something stands to the left of the hang-up button; in a connected voice
    // call that button is alone and centred.
    m_gap->setVisible(showsAccept() || m_session->video());
    if (const auto &error = m_session->errorMessage()) {
        m_errorOverlay->setMessage(*error);
        m_errorOverlay->setGeometry(rect());
        // Raised above its siblings, so that it covers the controls and receives their clicks.
        m_errorOverlay->raise();
    }
    m_errorOverlay->setVisible(showsError());
    update();
}

void CallScreen::onSessionChanged() {
    // `changed` can arrive many times in a connected call; the flag keeps a second timer from
    // counting the seconds double.
    if (m_session->connected() && !m_durationStarted) {
        m_durationStarted = true;
        startDurationTimer();
    }
    // Created for the first error only, so later changes do not push the automatic hang-up further
    // away.
    if (m_session->errorMessage() && !m_errorTimer) {
        QPointer self(this);
        m_errorTimer = m_services.timers([self] {
            if (self) self->hangUp();
        });
        m_errorTimer->start(kErrorHangUp, false);
    }
    refresh();
}

void CallScreen::startDurationTimer() {
    QPointer self(this);
    m_durationTimer = m_services.timers([self] {
        if (!self) return;
        // Counts ticks, starting from zero when the timer starts; the summary message uses the
        // same number.
        ++self->m_seconds;
        self->refresh();
    });
    m_durationTimer->start(kDurationTick, true);
}

void CallScreen::answer() {
    // The local copy holds the session through this call even if answering leads to the screen
    // being removed.
    const auto session = m_session;
    detach(session->answer(), kTag);
}

void CallScreen::hangUp() {
    // Several paths can lead here for one call, for instance a click just before the error timer
    // fires; the flag keeps the summary and `m_onEnd` to a single run.
    if (m_hungUp) return;
    m_hungUp = true;
    // Sent first, while counter and session are still as the call left them and before `m_onEnd`
    // passes control to the owner.
    sendCallSummaryMessage();
    if (m_durationTimer) m_durationTimer->stop();
    if (m_errorTimer) m_errorTimer->stop();
    if (m_onEnd) m_onEnd();
    // Stays last, because the page may go away with it and no member is used afterwards.
    if (auto *navigator = Navigator::of(this)) navigator->removePage(this);
}

void CallScreen::sendCallSummaryMessage() {
    // Needs at least one tick: a call that connected but ended before the first one is reported as
    // not answered.
    const bool answered = m_durationStarted && m_seconds > 0;
    const QString text = WireText::callSummary(answered, m_seconds, m_session->video());
    const QString ownPhone = m_services.ownPhone ? m_services.ownPhone() : QString();
    // Without an own number or a sender there is nobody to send as, and the summary is dropped
    // silently.
    if (ownPhone.isEmpty() || !m_services.sendSummary) return;
    // The other party's phone number is passed as the room id.
    m_services.sendSummary(ownPhone, text, m_session->peerPhone());
}

void CallScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Looked up on showing, since the constructor can run before the screen has been placed in a
    // navigator.
    if (auto *navigator = Navigator::of(this)) {
        // Back navigation hangs up instead of leaving the call on screen.
        navigator->setRefusesBack(this, true);
        // A widget can be shown repeatedly; a second connection would call `hangUp` twice for each
        // refusal.
        if (!m_backRefusal)
            m_backRefusal = connect(navigator, &Navigator::backRefused, this, [this](QWidget *page) {
                // The signal comes from the navigator and names the page concerned, so a refusal
                // on another page must not end this call.
                if (page == this) hangUp();
            });
    }
    setFocus();
}

void CallScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overlay lies outside the layout and has to be resized by hand.
    m_errorOverlay->setGeometry(rect());
    update();
}

QRect CallScreen::previewRect() const {
    // The top right corner, 16 px from both edges: at a width of 400 it starts at x = 264. The
    // listener repaints this same rectangle, so painting elsewhere would leave stale frames.
    return QRect(width() - 16 - kPreviewWidth, 16, kPreviewWidth, kPreviewHeight);
}

void CallScreen::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Also the visible background of voice calls and of the time before a remote frame arrives.
    painter.fillRect(rect(), kBackground);
    if (showsRemoteVideo()) drawCovering(painter, m_remoteFrame, rect(), false);
    if (showsLocalPreview()) {
        const QRect box = previewRect();
        QPainterPath rounded;
        rounded.addRoundedRect(box, 12, 12);
        // The rounded clip applies to the preview only; `restore` lifts it again.
        painter.save();
        painter.setClipPath(rounded);
        // Black fills the preview until the camera has delivered its first frame.
        painter.fillRect(box, Qt::black);
        // Mirrored, so that users see themselves as in a mirror; the remote picture is drawn as
        // received.
        drawCovering(painter, m_localFrame, box, true);
        painter.restore();
    }
}

} // namespace velorin
