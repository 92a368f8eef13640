#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"
#include "models/message_media_refs.h"
#include "ui/chat/media/audio_player.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velorin {

class DecodedPhotoCache;
class MediaCache;
class PlayingVoices;
class Typography;
class UrlImageLoader;
class VideoFrameExtractor;

// What the media views inside a bubble reach: the cache they show, the
// loader of a group's network pictures and the actions of a tap. Shared by
// every bubble of one chat.
struct MessageMediaServices {
    std::shared_ptr<MediaCache> mediaCache;
    // Pictures named by a URL: only from the configured server.
    std::shared_ptr<UrlImageLoader> images;
    // The first frames of videos, one extractor for the chat.
    std::shared_ptr<VideoFrameExtractor> frames;
    // Photos decoded for their pages, kept within a memory budget.
    std::shared_ptr<DecodedPhotoCache> photos;
    // Downloads a message's file into the cache; raises on failure.
    std::function<QCoro::Task<void>(MessageMediaRefs media)> download;
    // Opens a received file with the program's one safe opener.
    std::function<void(QString localPath, QString shownName, QPointer<QWidget> asker)> openFile;
    // Opens a PDF in the viewer; none: the safe opener takes it.
    std::function<void(QString localPath, QString shownName)> openPdf;
    // What a tap on a carousel page opens, set by the chat screen (the
    // viewers; none: the tap does nothing). The photo pager at the tapped
    // photo (its index among the message's photos):
    std::function<void(const Message &message, int photoIndex)> openPhoto;
    // The video viewer: the URL, the cache key and the local file when there is one.
    std::function<void(QString url, QString cacheKey, std::optional<QString> localPath)> openVideo;
    // A short notice at the bottom of the window.
    std::function<void(QString text)> showNotice;
    // The same, shown for the given time.
    std::function<void(QString text, std::chrono::milliseconds shown)> showNoticeFor;
    // Players of voice messages, one per message played; none: no player.
    AudioPlayerFactory makeAudioPlayer;
    // The chat's voice players that play on while their rows are away;
    // none: a player stops with its row.
    std::shared_ptr<PlayingVoices> playingVoices;
    AppLocalizations strings = AppLocalizationsEn();
    double textScale = 1.0;
    bool isGroup = false;
};

} // namespace velorin
