#pragma once

#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace velorin {

// Why a recording could not be loaded.
class AudioPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The player of one voice message: loads a local file or a URL, plays,
// pauses and seeks, and reports its state, position and length.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Completes once the recording is ready to play; raises
    // `AudioPlayerError` when it cannot be, and leaves no source set then.
    virtual QCoro::Task<void> load(QUrl source) = 0;
    virtual bool hasSource() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;

Q_SIGNALS:
    // `completed`: the recording played to its end.
    void stateChanged(bool playing, bool completed);
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
};

// Makes a player; none where the system has no player, and then every
// attempt to play fails.
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

} // namespace velorin
