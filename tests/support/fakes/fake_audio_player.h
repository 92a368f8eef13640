#pragma once

#include "core/utils/async_event.h"
#include "ui/chat/media/audio_player.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace velorin::test {

// A player the test drives: loads succeed unless told otherwise, and the
// test plays the part of the media back end's events.
class FakeAudioPlayer : public AudioPlayer {
public:
    QCoro::Task<void> load(QUrl source) override {
        loads << source;
        if (auto gate = loadGate) co_await gate->wait();
        if (!loadError.isEmpty()) throw AudioPlayerError(loadError.toStdString());
        m_source = source;
        co_return;
    }
    bool hasSource() const override { return !m_source.isEmpty(); }
    void play() override { calls << QStringLiteral("play"); }
    void pause() override { calls << QStringLiteral("pause"); }
    void seek(std::chrono::milliseconds position) override { calls << QStringLiteral("seek %1").arg(position.count()); }

    QList<QUrl> loads;
    QStringList calls;
    QString loadError;
    // While set, a load waits until it is released.
    std::shared_ptr<AsyncEvent> loadGate;

private:
    QUrl m_source;
};

} // namespace velorin::test
