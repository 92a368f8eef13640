#pragma once

#include "core/utils/ui_timer.h"
#include "l10n/app_localizations.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;

namespace velorin {

class CallErrorOverlay;
class CallFab;
class CallSession;
class MediaCache;
class Providers;

struct CallScreenServices {
    AppLocalizations strings = AppLocalizationsEn();
    // The signed-in phone of the moment; empty writes no summary.
    std::function<QString()> ownPhone;
    // Sends the call-summary text into the chat `roomId`, without waiting.
    std::function<void(QString ownPhone, QString text, QString roomId)> sendSummary;
    // For the peer's photo; null shows the placeholder.
    std::shared_ptr<MediaCache> mediaCache;
    UiTimerSource timers = qtTimerSource();

    static CallScreenServices of(Providers &providers);
};

// The full-window view of the running call: the peer's video, the mirrored
// own preview, the error overlay, the avatar, name and state, and Accept,
// Hang up and Switch camera. It counts the duration once connected, hangs up
// 4 s after an error, and writes the call summary when this side hangs up.
// It borrows the session: the call manager owns and ends it.
class CallScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kErrorHangUp{4000};
    static constexpr std::chrono::milliseconds kDurationTick{1000};

    CallScreen(CallScreenServices services, std::shared_ptr<CallSession> session, std::function<void()> onEnd,
               QWidget *parent = nullptr);
    ~CallScreen() override;

    // Minutes and seconds, each at least two digits: 3,725 s read "62:05".
    static QString formatDuration(qint64 seconds);

    QString statusText() const;
    bool showsAccept() const;
    bool showsLocalPreview() const;
    bool showsRemoteVideo() const;
    bool showsAvatar() const;
    bool showsError() const;
    qint64 seconds() const { return m_seconds; }

    // The buttons, for the tests and the accessibility tree.
    CallFab *acceptButton() const { return m_accept; }
    CallFab *hangUpButton() const { return m_hangUp; }
    CallFab *switchCameraButton() const { return m_switchCamera; }

    void hangUp();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onSessionChanged();
    void startDurationTimer();
    void answer();
    void sendCallSummaryMessage();
    void refresh();
    void buildForeground();
    QRect previewRect() const;

    CallScreenServices m_services;
    std::shared_ptr<CallSession> m_session;
    std::function<void()> m_onEnd;
    std::unique_ptr<UiTimer> m_durationTimer;
    std::unique_ptr<UiTimer> m_errorTimer;
    // Made once, at the first show: a lambda cannot be a unique connection.
    QMetaObject::Connection m_backRefusal;
    qint64 m_seconds = 0;
    bool m_durationStarted = false;
    bool m_hungUp = false;
    QImage m_remoteFrame;
    QImage m_localFrame;

    QWidget *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    CallFab *m_accept = nullptr;
    QWidget *m_blank = nullptr;
    QWidget *m_gap = nullptr;
    CallFab *m_hangUp = nullptr;
    CallFab *m_switchCamera = nullptr;
    CallErrorOverlay *m_errorOverlay = nullptr;
};

} // namespace velorin
