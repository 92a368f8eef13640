/*
 * Checks how a clip's path or URL becomes one still picture for a thumbnail: scaled to the page,
 * made by one player at a time, tried again after a silent first player, and remembered whether it
 * worked or not. A test writes a small clip, asks the extractor, waits for the answer and then
 * reads its player counts. The thumbnail tests take the same path through widgets that share the
 * extractor, so the counts cover every request made to that object.
 */
#include "support/media_module_absent.h"
#include "support/temp_dir.h"
#include "support/video_clip.h"
#include "support/wait_for.h"
#include "ui/chat/media/video_frame_extractor.h"
#include "ui/chat/media/video_thumbnail.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Serves one file over http, but keeps silent on the first request, as a
// server that stalled would.
class FirstRequestStalls : public QObject {
public:
    // No port is given, so the system picks a free one, and url() can name it once this
    // constructor has run. The server works on signals and answers only while the waiting test
    // runs the event loop.
    explicit FirstRequestStalls(QByteArray body) : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (auto *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/clip.webm").arg(m_server.serverPort()); }
    // Counts complete requests, the unanswered first one included.
    int requests = 0;

private:
    void serve(QTcpSocket *socket) {
        // A request may arrive in pieces, so they are gathered per socket until the blank line
        // that ends the head.
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n")) return;
        head.clear();
        // The socket stays open without a word. Closing it would tell the player of a failure at
        // once, and its time limit would go untested.
        if (++requests == 1) return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " +
                      QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        // Closes only after the written bytes have gone out.
        socket->disconnectFromHost();
    }

    QByteArray m_body;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

class VideoFrameExtractorTest : public test::TempDirTest {
protected:
    // The usual 64 by 48 is narrower than the 240 asked for, so such a frame keeps its own size.
    QString clip(const QString &name, QColor color, QSize size = QSize(64, 48)) {
        const QString path = tempPath(name);
        EXPECT_TRUE(test::writeVideoClip(path, color, size));
        return path;
    }

    std::shared_ptr<VideoFrameExtractor> frames = std::make_shared<VideoFrameExtractor>();
};

TEST_F(VideoFrameExtractorTest, TheFirstFrameOfAVideoIsKeptAndAsksNoSecondPlayer) {
    const QString red = clip(QStringLiteral("red.webm"), Qt::red);
    auto frame = test::waitFor(VideoFrameExtractor::firstFrame(frames, red, 240));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(64, 48));
    const QColor middle = frame->pixelColor(32, 24);
    // Video compression shifts colours a little, so the checks allow a margin around pure red.
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    EXPECT_EQ(frames->playersOpened(), 1);

    auto again = test::waitFor(VideoFrameExtractor::firstFrame(frames, red, 240));
    ASSERT_TRUE(again.has_value());
    // Still one: the second answer came from the kept frame.
    EXPECT_EQ(frames->playersOpened(), 1);
}

TEST_F(VideoFrameExtractorTest, AWideFrameIsKeptNoWiderThanThePage) {
    const QString wide = clip(QStringLiteral("wide.webm"), Qt::blue, QSize(640, 360));
    auto frame = test::waitFor(VideoFrameExtractor::firstFrame(frames, wide, 240));
    ASSERT_TRUE(frame.has_value());
    // Scaled by 240 / 640, so the height is 360 × 0.375 = 135.
    EXPECT_EQ(frame->size(), QSize(240, 135));
}

// A player that stays silent (here on a server that never answers it) is
// given up at its limit, and a second one shows the video after all.
TEST_F(VideoFrameExtractorTest, AVideoWhoseFirstPlayerStaysSilentGetsItsFrameFromASecond) {
    QFile file(clip(QStringLiteral("red.webm"), Qt::red));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    FirstRequestStalls server(file.readAll());
    auto patient = std::make_shared<VideoFrameExtractor>(
        VideoFrameExtractor::Limits{.firstPlayer = 200ms, .secondPlayer = VideoFrameExtractor::kFrameLimit});
    const auto frame = test::waitFor(VideoFrameExtractor::firstFrame(patient, server.url(), 240));
    ASSERT_TRUE(frame.has_value()) << "the video was kept as one without a frame";
    EXPECT_GT(frame->pixelColor(32, 24).red(), 200);
    EXPECT_EQ(patient->playersOpened(), 2);
    // The silent player is gone before the second one opens.
    EXPECT_EQ(patient->mostPlayersAtOnce(), 1);
    // At least two, since a player may send more than one request for a file.
    EXPECT_GE(server.requests, 2);
}

TEST_F(VideoFrameExtractorTest, AFileThatIsNoVideoGivesNoFrameAndIsNotTriedTwice) {
    const QString bad = tempPath(QStringLiteral("bad.webm"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all");
    file.close();
    EXPECT_FALSE(test::waitFor(VideoFrameExtractor::firstFrame(frames, bad, 240)).has_value());
    EXPECT_FALSE(test::waitFor(VideoFrameExtractor::firstFrame(frames, tempPath(QStringLiteral("gone.webm")), 240))
                     .has_value());
    // One player for the broken file and one for the missing file. Asking for the broken one again
    // below adds none, so failures are remembered too.
    EXPECT_EQ(frames->playersOpened(), 2);
    EXPECT_FALSE(test::waitFor(VideoFrameExtractor::firstFrame(frames, bad, 240)).has_value());
    EXPECT_EQ(frames->playersOpened(), 2);
}

// An installation that lost its media module: a real video gives no still,
// and its page keeps the dark fill under the play symbol.
TEST_F(VideoFrameExtractorTest, WithoutTheMediaModuleAVideoGivesNoStillAndOpensNoPlayer) {
    const QString green = clip(QStringLiteral("green.webm"), Qt::green);
    // Created after the clip is written, so only the extractor and the thumbnail run without the
    // module.
    test::MediaModuleAbsent absent;
    EXPECT_FALSE(test::waitFor(VideoFrameExtractor::firstFrame(frames, green, 240)).has_value());
    EXPECT_EQ(frames->playersOpened(), 0);
    VideoThumbnail thumbnail(green, frames);
    thumbnail.resize(240, 240);
    QCoreApplication::processEvents();
    EXPECT_FALSE(thumbnail.isReady());
    const QImage shown = thumbnail.grab().toImage();
    // The clip is green, so a low green value near the corner, away from the play symbol, shows
    // that no frame was drawn.
    EXPECT_LT(shown.pixelColor(20, 20).green(), 60);
}

TEST_F(VideoFrameExtractorTest, ThumbnailsShareOnePlayerAtATimeAndEachGetsItsFrame) {
    const QString green = clip(QStringLiteral("green.webm"), Qt::green);
    const QString blue = clip(QStringLiteral("blue.webm"), Qt::blue);
    VideoThumbnail first(green, frames);
    VideoThumbnail second(blue, frames);
    // An empty source opens no player, so three thumbnails make only two.
    VideoThumbnail none(QString(), frames);
    first.resize(240, 240);
    // The two clips are played one after the other, so the wait is given a generous limit.
    ASSERT_TRUE(test::waitUntil([&] { return first.isReady() && second.isReady(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(none.isReady());
    EXPECT_EQ(frames->playersOpened(), 2);
    EXPECT_EQ(frames->mostPlayersAtOnce(), 1);
    const QImage shown = first.grab().toImage();
    EXPECT_GT(shown.pixelColor(20, 20).green(), 200);
}

} // namespace
} // namespace velorin
