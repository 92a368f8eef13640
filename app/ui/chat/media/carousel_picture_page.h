#pragma once

#include "ui/chat/media/message_media_services.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class QMovie;

namespace velorin {

// One photo or GIF page of a bubble's carousel. The file the media cache
// holds under `cacheKey` is shown, scaled to cover: a photo decoded off the
// UI thread at the page's width in device pixels, a GIF playing at its own
// size. Without a usable file a one-to-one chat shows the loading
// placeholder, and a group chat the picture of `url`, fetched only from the
// configured server through the chat's image loader (a spinner while it
// comes, the broken-image icon when it does not). When the cache changes
// and the file has appeared, the page shows it.
class CarouselPicturePage : public QWidget {
    Q_OBJECT
public:
    enum class Shows { nothing, picture, placeholder, fetching, broken };
    static constexpr int kSpinnerArea = 160;
    static constexpr int kBrokenArea = 120;
    static constexpr int kSpinnerSize = 32;
    static constexpr int kBrokenIconSize = 48;
    // The width in logical pixels that photos are decoded for.
    static constexpr int kPageWidth = 240;

    CarouselPicturePage(QString cacheKey, QString url, bool isGif, double cornerRadius,
                        std::shared_ptr<const MessageMediaServices> services, QWidget *parent = nullptr);
    ~CarouselPicturePage() override;

    Shows shows() const { return m_shows; }
    bool isGif() const { return m_isGif; }
    bool isPlaying() const;
    // The decoded photo, or the GIF's current frame.
    QImage picture() const;
    // 240 times the screen's pixel ratio, to the nearest pixel.
    int decodeWidth() const;

Q_SIGNALS:
    // The page changed what it shows.
    void showsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void cacheChanged();
    QCoro::Task<void> showLocal(QString path);
    QCoro::Task<void> fetchFromServer();
    bool showFile(const QString &path);
    void fallBack();
    void setShows(Shows shows);
    void placeChildren();

    QString m_cacheKey;
    QString m_url;
    bool m_isGif;
    double m_radius;
    std::shared_ptr<const MessageMediaServices> m_services;
    Shows m_shows = Shows::nothing;
    // Which file is on the page, when one is.
    QString m_shownPath;
    bool m_fromLocal = false;
    QImage m_photo;
    QMovie *m_movie = nullptr;
    QPointer<QWidget> m_overlay;
    // Counts loads, so a late one of an earlier start is dropped.
    quint64 m_load = 0;
};

} // namespace velorin
