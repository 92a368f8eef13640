#pragma once

#include "ui/chat/viewers/media_viewer_services.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace velorin {

class BusySpinner;
class MediaPlayback;

// One video of a chat full screen over black, with play and pause, a seek
// bar, mute, full screen and the speeds 0.25 to 2.0, and the save and share
// sheet. It plays the cached file when the caller found one, else streams
// from the URL, only on the configured server. Until the video has loaded a
// white progress indicator stands in the centre; a video that cannot load
// leaves it there, and the buttons keep working; a program whose media
// module cannot be loaded says so in its place. The player lives only as
// long as the viewer.
class FullScreenVideoViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSpeeds[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

    FullScreenVideoViewer(QString url, std::optional<QString> localPath, QString cacheKey, MediaViewerServices services,
                          QWidget *parent = nullptr);
    ~FullScreenVideoViewer() override;

    // The close button.
    std::function<void()> onClose;

    // Null when there is nothing to play: a URL off the configured server
    // gets no player, nor does a program without its media module.
    MediaPlayback *player() const { return m_player.get(); }
    bool isReady() const { return m_ready; }
    const QString &cacheKey() const { return m_cacheKey; }

    void openSaveShareSheet();
    void setSpeed(double rate);
    void toggleFullScreen();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildControls();
    void ready();
    void showSpeedMenu();
    void refreshControls();
    void layoutChrome();

    QString m_url;
    std::optional<QString> m_localPath;
    QString m_cacheKey;
    MediaViewerServices m_services;
    std::unique_ptr<MediaPlayback> m_player;
    // The player's picture; null without a player.
    QWidget *m_video = nullptr;
    BusySpinner *m_spinner;
    QLabel *m_missing = nullptr;
    QWidget *m_controls = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_mute = nullptr;
    QToolButton *m_speed = nullptr;
    QToolButton *m_fullScreen = nullptr;
    QSlider *m_seek = nullptr;
    QLabel *m_time = nullptr;
    QToolButton *m_saveButton;
    QToolButton *m_closeButton;
    bool m_ready = false;
    bool m_muted = false;
};

// Opens the viewer over the whole window; back and its close button close it.
FullScreenVideoViewer *showFullScreenVideo(QString url, QString cacheKey, std::optional<QString> localPath,
                                           MediaViewerServices services);

} // namespace velorin
