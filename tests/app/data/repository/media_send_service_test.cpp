/*
 * Runs a table of upload counts and flags through messageTextFor and compares the Czech message
 * text it returns. A single photo, video or GIF gets no text of its own, while stickers, voice
 * messages, files and mixed sets do.
 */
#include "data/repository/media_send_service.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

MediaSendService::UploadedItems namedFile(const char *name) {
    MediaSendService::UploadedItems items;
    items.file = true;
    items.fileName = s(name);
    return items;
}

TEST(MediaSendServiceText, TheMessageTextFollowsWhatWasUploaded) {
    using Items = MediaSendService::UploadedItems;
    struct Case {
        const char *name;
        Items items;
        QString text;
    };
    // The rows fix which kind wins in a mix. Two photos and a video count as 2 + 1 = 3 items, yet
    // a video with a GIF reads as one video, and a GIF with a photo as one GIF.
    const Case cases[] = {
        {"one sticker", {.gifs = 1, .onlyStickers = true}, s("🧑 Samolepka")},
        {"a sticker with a photo", {.images = 1, .gifs = 1, .onlyStickers = true}, s("🧑 Samolepka")},
        {"the voice message alone", {.audio = true}, s("🎤 Hlasová zpráva")},
        {"a named file alone", namedFile("a.pdf"), s("📄 a.pdf")},
        {"a file without a name", {.file = true}, s("📄 Soubor")},
        {"one photo", {.images = 1}, QString()},
        {"one video", {.videos = 1}, QString()},
        {"one GIF", {.gifs = 1}, QString()},
        {"two photos and a video", {.images = 2, .videos = 1}, s("📷 3 položek")},
        {"a photo, a video and a file", {.images = 1, .videos = 1, .file = true}, s("📷 3 položek")},
        {"a video and a GIF", {.videos = 1, .gifs = 1}, s("🎥 Video")},
        {"three videos", {.videos = 3}, s("🎥 3 videí")},
        {"a GIF and a photo", {.images = 1, .gifs = 1}, s("👾 GIF")},
        {"a sticker and a GIF", {.gifs = 2}, s("👾 2 GIFů")},
        {"two photos", {.images = 2}, s("📷 2 fotek")},
        {"a photo and the voice message", {.images = 1, .audio = true}, s("📷 Fotka")},
    };
    // The name goes into the failure text because all rows share this one assertion.
    for (const auto &c : cases) EXPECT_EQ(MediaSendService::messageTextFor(c.items), c.text) << c.name;
}

} // namespace
} // namespace velorin
