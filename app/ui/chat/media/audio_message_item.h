#pragma once

#include "models/message.h"
#include "ui/chat/list/message_row_delegate.h"
#include "ui/chat/media/message_media_services.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <memory>

class QVariantAnimation;

namespace velorin {

class AudioPlayer;
class BusySpinner;

// A voice message in its bubble: the play button, the waveform of the
// sender's level samples with a scrub thumb over it, and the position and
// length. Its player is made at the first tap on play, so a screen of voice
// messages holds no media pipeline until one is played. A player still
// playing when the item goes is handed to the chat's playing voices, and
// the next item of the message takes it back. In a one-to-one chat a
// recording gone from the cache is only a grey line, which turns into the
// player when the cache announces the file. A drag that moves the thumb is
// its own; any other sideways drag swipes the message's row.
class AudioMessageItem : public QWidget, public HorizontalDragOwner {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kButton = 42;
    static constexpr int kGap = 12;
    static constexpr int kWaveHeight = 40;
    static constexpr int kPlaceholderBars = 52;
    static constexpr double kBarSpace = 0.75;
    static constexpr int kThumbRadius = 6;
    static constexpr std::chrono::milliseconds kNoticeTime{2000};

    // One waveform bar as drawn.
    struct Bar {
        QRectF rect;
        // How much of it is coloured, 0 to 1 from the left.
        double fill = 0;
        bool pulses = false;
    };

    AudioMessageItem(Message message, std::shared_ptr<const MessageMediaServices> services, QColor bubbleColor,
                     QWidget *parent = nullptr);
    ~AudioMessageItem() override;

    // The relative heights (0.1 to 1.0) of the bars across `waveWidth` px:
    // the samples, first merged into at most one bar per 3 px (each bar the
    // largest sample of its share), each (sample / largest)²; without
    // samples 52 bars that the URL alone decides.
    static QList<double> waveformHeights(const std::optional<QList<double>> &samples, const QString &audioUrl,
                                         double waveWidth);
    // The bars of `heights` across `area` at the progress 0 to 1, `pulse`
    // (0 to 1) swelling the one under the position while playing.
    static QList<Bar> bars(const QList<double> &heights, double progress, bool playing, double pulse,
                           const QRectF &area);
    static QString formatDuration(std::chrono::milliseconds duration);
    static bool showsPlayer(bool isGroup, bool isCached) { return isGroup || isCached; }
    // Its height laid out at a text scale, as the player or as the grey line.
    static int heightFor(bool player, double textScale);
    static QString deletedLine(const AppLocalizations &strings);

    bool showsPlayer() const;
    bool hasPlayer() const { return m_player != nullptr; }
    bool isPlaying() const { return m_isPlaying; }
    bool isLoading() const { return m_isLoading; }
    std::chrono::milliseconds position() const { return m_position; }
    std::chrono::milliseconds duration() const { return m_duration; }
    // The progress 0 to 1 and whether the thumb can be moved.
    double progress() const;
    bool canScrub() const { return m_duration.count() > 0; }
    const QList<double> &waveform() const { return m_heights; }
    QRectF waveArea() const;
    QRectF buttonRect() const;

    // The play button, and a move of the thumb to a position in milliseconds.
    void togglePlay();
    void onScrub(double positionMs);
    bool ownsHorizontalDrag() const override { return m_scrubbing; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> loadAndToggle();
    void makePlayer();
    void attachPlayer(AudioPlayer *player);
    // Takes the message's player back from the chat's playing voices.
    void takeBack();
    void setLoading(bool loading);
    void onStateChanged(bool playing, bool completed);
    void scrubTo(double x);
    bool isGroup() const;
    std::optional<QString> localPath() const;

    Message m_message;
    std::shared_ptr<const MessageMediaServices> m_services;
    QColor m_bubbleColor;
    QList<double> m_heights;
    AudioPlayer *m_player = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    // Made at the first load, shown while one runs.
    BusySpinner *m_spinner = nullptr;
    bool m_isPlaying = false;
    bool m_isLoading = false;
    bool m_scrubbing = false;
    // The press went down on the play button; its release there plays.
    bool m_buttonPressed = false;
    // Set while the item is being destroyed.
    bool m_closing = false;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_duration{0};
};

} // namespace velorin
