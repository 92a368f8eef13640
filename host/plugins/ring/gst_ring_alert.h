#pragma once

#include <velorin/platform/ring_alert.h>

#include <QString>

#include <gst/gst.h>

namespace velorin::host {

// The freedesktop "phone-incoming-call" sound through GStreamer where the
// sound theme is installed, else the window system's beep. A desktop does
// not vibrate.
class GstRingAlert : public platform::RingAlert {
public:
    static constexpr const char *kSoundFile = "/usr/share/sounds/freedesktop/stereo/phone-incoming-call.oga";

    explicit GstRingAlert(QString soundFile = QString::fromLatin1(kSoundFile));
    ~GstRingAlert() override;
    GstRingAlert(const GstRingAlert &) = delete;
    GstRingAlert &operator=(const GstRingAlert &) = delete;

    void vibrate() override {}
    void playAlertSound() override;

private:
    void preparePlayer();

    QString m_soundFile;
    bool m_prepared = false;
    GstElement *m_player = nullptr;
};

} // namespace velorin::host
