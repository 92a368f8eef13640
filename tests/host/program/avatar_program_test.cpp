#include "chat_program.h"
#include "screen_text.h"

#include "core/avatar/avatar_config.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_renderer.h"
#include "core/crypto/crypto_utils.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"
#include "ui/components/emoji_category.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kProfileRow = QStringLiteral("My profile");
const QString kHint = QStringLiteral("Tap to change the photo");
const QString kCreateAvatar = QStringLiteral("Vytvořit avatara");
const QString kEditorTitle = QStringLiteral("Můj avatar");
const QString kSave = QStringLiteral("Uložit");
const QString kStickerText = QStringLiteral("🧑 Samolepka");

// The badge behind every avatar the editor and the grid show: the default
// background colour.
constexpr QRgb kBadge = 0xFFD9E4EE;
// The default hair colour and skin.
constexpr QRgb kHair = 0xFF5C3A24;
constexpr QRgb kSkin = 0xFFF5D3B3;
// How far a drawn pixel may stray from its colour: edges are smoothed.
constexpr int kTolerance = 6;
// The accent that marks the selected tab, and the fill of own bubbles.
constexpr QRgb kAccent = 0xFF64B5F6;
constexpr QRgb kOwnBubble = 0xFF0D47A1;
// The editor's preview is 150 px wide, 12 px above the tab strip, whose
// chips fill more of a row than the preview can; the option badges are 52 px.
constexpr int kPreviewSize = 150;
constexpr int kPreviewMargin = 12;
constexpr int kStripPixelsInARow = 300;
constexpr int kBadgePixelsInAColumn = 4;
constexpr int kOptionBadge = 52;
constexpr QRgb kPanel = 0xFF1C1C1E;
// A band of the sticker badges deep enough to hold each one's colour.
constexpr int kStickerDepth = 60;
// Pixels darker than this in every channel are the editor's black.
constexpr int kBlack = 12;
// Parts of one chip are no further apart than this; chips are 8 px apart.
constexpr int kChipGap = 5;
constexpr int kChipMinWidth = 40;
constexpr int kChipMinHeight = 20;
// The emoji panel's bar of 36 px buttons 2 px apart at its top.
constexpr int kButtonPitch = 38;
// Under the panel's bar the sticker grid scrolls above its 34 px bar, 8 px
// around and 6 px between its square cells; the scroll bar stands at the
// right edge.
constexpr int kGridBar = 34;
constexpr int kGridMargin = 8;
constexpr int kGridGap = 6;
constexpr int kScrollBarRoom = 12;
// Rows two grabs of the grid must share for the later to be read as the
// earlier moved up.
constexpr int kOverlap = 40;
constexpr int kStickerColumns = 4;
// How many pixels of the sticker may differ from the avatar drawn here.
constexpr double kStickerDifference = 0.005;

// The hairstyle the check picks: the tenth of the table.
const QString kNewHair = QStringLiteral("afro");
constexpr int kNewHairIndex = 9;

bool near(QRgb pixel, QRgb colour, int tolerance = kTolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// Anything but the emoji panel's ground.
bool offThePanel(QRgb pixel) {
    return !near(pixel, kPanel);
}

// Anything but the editor's black ground.
bool isDrawn(QRgb pixel) {
    return qRed(pixel) > kBlack || qGreen(pixel) > kBlack || qBlue(pixel) > kBlack;
}

// Runs of the columns in `area` that hold at least `perColumn` pixels
// `matches` holds for, joined across gaps below `gap`.
template <typename Match>
QList<QRect> columnRuns(const QImage &screen, const QRect &area, int perColumn, int gap, Match matches) {
    const QRect part = area.intersected(screen.rect());
    QList<QRect> runs;
    int lastHit = -gap - 1;
    for (int x = part.left(); x <= part.right(); ++x) {
        int hits = 0;
        for (int y = part.top(); y <= part.bottom(); ++y) hits += matches(screen.pixel(x, y)) ? 1 : 0;
        if (hits < perColumn) continue;
        if (x - lastHit > gap) runs.append(QRect(x, part.top(), 1, part.height()));
        else runs.last().setRight(x);
        lastHit = x;
    }
    return runs;
}

// The rows of `area` where at least `perRow` pixels match, as bands of
// neighbouring rows.
template <typename Match>
QList<QRect> rowBands(const QImage &screen, const QRect &area, int perRow, Match matches) {
    const QRect part = area.intersected(screen.rect());
    QList<QRect> bands;
    int lastHit = part.top() - 2;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        int hits = 0;
        for (int x = part.left(); x <= part.right(); ++x) hits += matches(screen.pixel(x, y)) ? 1 : 0;
        if (hits < perRow) continue;
        if (y - lastHit > 1) bands.append(QRect(part.left(), y, part.width(), 1));
        else bands.last().setBottom(y);
        lastHit = y;
    }
    return bands;
}

bool isBadge(QRgb pixel) {
    return near(pixel, kBadge);
}

// The avatar badges in `area`, left to right: those of the first row of
// them, or of the last, read across `depth` rows from the row's top (from
// its bottom for the last), where `inside` holds for what a badge shows.
// Hair and clothing cover a badge's colour in places, so that a row of
// badges shows as several bands of it.
template <typename Inside>
QList<QRect> badgesIn(const QImage &screen, const QRect &area, int depth, bool lastRow, Inside inside) {
    auto bands = rowBands(screen, area, kBadgePixelsInAColumn, isBadge);
    bands.removeIf([](const QRect &band) { return band.height() < 8; });
    if (bands.isEmpty()) return {};
    const QRect row = lastRow ? QRect(area.left(), bands.last().bottom() - depth + 1, area.width(), depth)
                              : QRect(area.left(), bands.first().top(), area.width(), depth);
    QList<QRect> badges;
    for (const QRect &column : columnRuns(screen, row & area, 1, 2, inside))
        if (column.width() >= 8) badges.append(column);
    return badges;
}

// How far the content of `after` moved up against `before`, two grabs of
// one area: the smallest shift under which the later repeats the earlier
// over at least `overlap` rows.
std::optional<int> shiftBetween(const QImage &before, const QImage &after, int overlap) {
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    for (int shift = 0; shift + overlap <= a.height(); ++shift) {
        bool same = true;
        for (int y = 0; y + shift < a.height() && same; ++y)
            same = std::memcmp(a.constScanLine(y + shift), b.constScanLine(y), size_t(a.bytesPerLine())) == 0;
        if (same) return shift;
    }
    return std::nullopt;
}

// Every file of the program under `home` named as a sticker.
QStringList stickerFiles(const QString &home) {
    QStringList found;
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (QFileInfo(it.next()).fileName().startsWith(QLatin1String("velorin_sticker_"))) found.append(it.filePath());
    return found;
}

// The share of pixels of two pictures of one size that differ clearly.
double differingShare(const QImage &one, const QImage &other) {
    const QImage a = one.convertToFormat(QImage::Format_ARGB32);
    const QImage b = other.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size()) return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            differing += near(p, q, 8) && std::abs(qAlpha(p) - qAlpha(q)) <= 8 ? 0 : 1;
        }
    return double(differing) / (double(a.width()) * a.height());
}

class AvatarProgram : public ChatProgram {
protected:
    // The editor's tab strip: the first rows of the window's top half that
    // hold more than the 150 px preview above them can.
    std::optional<QRect> tabStrip(const QImage &screen) const {
        const QRect window = windowArea();
        for (const QRect &band : rowBands(screen, QRect(window.left(), window.top(), window.width(), window.height() / 2),
                                          kStripPixelsInARow, isDrawn))
            if (band.height() >= kChipMinHeight) return band;
        return std::nullopt;
    }

    // The editor's preview: what is drawn between the title bar and the tab strip.
    std::optional<QRect> previewOn(const QImage &screen) const {
        const auto strip = tabStrip(screen);
        if (!strip) return std::nullopt;
        const QRect above(strip->left(), strip->top() - kPreviewMargin - kPreviewSize, strip->width(), kPreviewSize);
        const auto columns = columnRuns(screen, above, 1, 2, isDrawn);
        const auto widest = std::max_element(columns.cbegin(), columns.cend(),
                                             [](const QRect &a, const QRect &b) { return a.width() < b.width(); });
        if (widest == columns.cend()) return std::nullopt;
        return *widest;
    }

    // The editor's seven tab chips, left to right, read off `screen`.
    QList<QRect> tabChips(const QImage &screen) const {
        const auto strip = tabStrip(screen);
        if (!strip) return {};
        QList<QRect> chips;
        for (const QRect &run : columnRuns(screen, *strip, 1, kChipGap, isDrawn))
            if (run.width() >= kChipMinWidth) chips.append(run);
        return chips;
    }

    // Whether `chip` shows as the selected tab: its text in the accent colour.
    static bool selected(const QImage &screen, const QRect &chip) {
        return pixelsOfColor(screen, chip, kAccent, 40) > 20;
    }

    // Opens tab `index` of the editor until it shows as selected; the tab is
    // kept as the screenshot `name`.
    bool openTab(int index, const QString &name) {
        return clickUntil(
            [&](const QString &shot) -> std::optional<QPoint> {
                const auto chips = tabChips(QImage(shot));
                if (chips.size() != 7) return std::nullopt;
                return chips[index].center();
            },
            name + QStringLiteral("_opener"),
            [&] {
                const QImage screen(saveScreenAs(name));
                const auto chips = tabChips(screen);
                return chips.size() == 7 && selected(screen, chips[index]);
            });
    }

    // The sticker grid's scrolling area, within the panel.
    QRect gridArea() const {
        return panelArea().adjusted(0, kBarHeight + 2, -kScrollBarRoom, -(kGridBar + 2));
    }

    // Scrolls the sticker grid to its end with the mouse wheel, as a user
    // does; answers how far its content moved in all, the grid's last view
    // kept as the screenshot `name`.
    std::optional<int> scrollGridToEnd(const QString &name) {
        const QRect area = gridArea();
        QImage before = grabScreen().copy(area);
        int travelled = 0;
        std::optional<int> step;
        for (;;) {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(area.center().x()),
                                                QString::number(area.center().y()), QStringLiteral("click"),
                                                QStringLiteral("5")});
            QImage after;
            // At the end the wheel changes nothing.
            if (!waitForScreen([&] { return (after = grabScreen().copy(area)) != before; }, kClickEffectLimit)) break;
            const auto shift = shiftBetween(before, after, kOverlap);
            if (!shift) return std::nullopt;
            travelled += *shift;
            before = after;
            if (step && *shift < *step) break;
            step = step.value_or(*shift);
        }
        saveScreenAs(name);
        return travelled;
    }

    // The panel's sticker button, after the categories' buttons, the first
    // of which is filled in the accent blue while smileys show.
    std::optional<QPoint> stickerButton(const QString &shot) const {
        const QRect bar = panelArea().adjusted(0, 0, 0, -(kPanelHeight - kBarHeight));
        const auto filled = columnRuns(QImage(shot), bar, 20, 2, [](QRgb pixel) { return near(pixel, kOwnBubble, 12); });
        if (filled.isEmpty()) return std::nullopt;
        const int categories = int(EmojiCategory::values().size());
        return QPoint(filled.first().center().x() + categories * kButtonPitch, bar.center().y());
    }
};

TEST_F(AvatarProgram, AnAvatarMadeInTheEditorReachesThePhoneAndGoesToAChatAsATiltedSticker) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite());
    const ReadingLanguages czech(QStringLiteral("ces+eng"));

    // Settings → My profile → the photo → "Vytvořit avatara" opens the editor
    // over the profile, on the default avatar.
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_avatar_drawer")));
    const auto circle = profilePhoto(kProfileRow, kHint, QStringLiteral("program_avatar_profile"));
    ASSERT_TRUE(circle) << "\"My profile\" did not open";
    clickAt(circle->center());
    ASSERT_TRUE(clickPhraseUntil(kCreateAvatar, QStringLiteral("program_avatar_chooser"),
                                 [&] { return shows(kEditorTitle, QStringLiteral("program_avatar_editor")); }))
        << "the editor did not open, or stands behind the profile";

    // Every tab, each kept for a person to look at.
    for (int tab = 0; tab < 7; ++tab)
        ASSERT_TRUE(openTab(tab, QStringLiteral("program_avatar_tab_%1").arg(tab))) << "tab " << tab;

    // On the hair tab ("Vlasy") the first strip of option badges is the
    // hairstyles ("Účes"); the tenth is the afro, far bushier than the short
    // hair of the default avatar.
    ASSERT_TRUE(openTab(3, QStringLiteral("program_avatar_hair")));
    QImage screen(screenshotPath(QStringLiteral("program_avatar_hair")));
    const auto preview = previewOn(screen);
    const auto strip = tabStrip(screen);
    ASSERT_TRUE(preview && strip);
    const QRect previewBox = *preview;
    const int hairBefore = pixelsOfColor(screen, previewBox, kHair, kTolerance);
    const QRect options(windowArea().left(), strip->bottom() + kPreviewMargin, windowArea().width(),
                     windowArea().bottom() - strip->bottom() - kPreviewMargin);
    const auto badges = badgesIn(screen, options, kOptionBadge, false, isBadge);
    ASSERT_GT(badges.size(), kNewHairIndex) << "no strip of hairstyles";
    const QPoint afro = badges[kNewHairIndex].center();
    ASSERT_TRUE(clickUntil([&](const QString &) { return std::optional<QPoint>(afro); },
                           QStringLiteral("program_avatar_hair_click"), [&] {
                               const QImage now(saveScreenAs(QStringLiteral("program_avatar_hair_changed")));
                               return pixelsOfColor(now, previewBox, kHair, kTolerance) > hairBefore * 3 / 2;
                           }))
        << "the preview did not take the new hair";

    // "Uložit" stores the avatar, sends it to the phone and closes the editor:
    // the profile's photo is the avatar now.
    ASSERT_TRUE(clickPhraseUntil(kSave, QStringLiteral("program_avatar_save"),
                                 [&] { return !shows(kEditorTitle, QStringLiteral("program_avatar_saved")); }))
        << "the editor did not close on saving";
    const AvatarConfig made = AvatarConfig().copyWith({.hair = kNewHair});
    EXPECT_TRUE(test::waitUntil(
        [&] { return storedPreferences().value(QStringLiteral("my_avatar")).toString() == made.encode(); }, kScreenLimit))
        << "the avatar was not stored";
    EXPECT_TRUE(waitForScreen([&] {
        const QImage now(saveScreenAs(QStringLiteral("program_avatar_profile_photo")));
        return pixelsOfColor(now, *circle, kBadge, kTolerance) > 1000;
    })) << "the profile does not show the avatar as its photo";

    // The phone opens what the program sealed for it to the same JSON.
    auto &phone = userDevice();
    ASSERT_TRUE(test::waitUntil([&] { return !phone.client().framesOfType(QStringLiteral("sync-avatar")).empty(); },
                                kScreenLimit))
        << "the phone received no avatar";
    const auto synced = phone.client().framesOfType(QStringLiteral("sync-avatar"));
    EXPECT_EQ(synced.size(), 1u);
    const auto opened = phone.openSyncPayload(synced.front());
    ASSERT_TRUE(opened) << "the phone cannot open the avatar";
    EXPECT_EQ(QString::fromStdString(opened->dump()), made.encode());

    // The profile is left unchanged, the drawer closed.
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Cancel"), QStringLiteral("program_avatar_profile_cancel"),
                                 [&] { return !shows(kHint, QStringLiteral("program_avatar_profile_closed")); }));
    while (shows(QStringLiteral("Support development"), QStringLiteral("program_avatar_drawer_closing")))
        key(QStringLiteral("Escape"));

    // The emoji panel's sticker tab shows the avatar in its 24 poses.
    const auto &petra = contacts()[0];
    ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_avatar_chat")));
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return emojiButton(shot); },
                           QStringLiteral("program_avatar_emoji_opener"), [&] {
                               const QString shot = saveScreenAs(QStringLiteral("program_avatar_emoji"));
                               return stickerButton(shot).has_value();
                           }))
        << "the emoji panel did not open";
    QList<QRect> firstRow;
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return stickerButton(shot); },
                           QStringLiteral("program_avatar_stickers_opener"), [&] {
                               const QImage now(saveScreenAs(QStringLiteral("program_avatar_stickers")));
                               firstRow = badgesIn(now, gridArea(), kStickerDepth, false, offThePanel);
                               return firstRow.size() == kStickerColumns;
                           }))
        << "the sticker tab shows " << firstRow.size() << " stickers in its first row";
    // Square cells four to a row: the grid is as tall as six rows of them.
    const int cell = firstRow[1].center().x() - firstRow[0].center().x() - kGridGap;
    const auto travelled = scrollGridToEnd(QStringLiteral("program_avatar_stickers_end"));
    ASSERT_TRUE(travelled) << "the grid did not scroll as one piece";
    // What the grid shows at once: the panel below its bar and divider, above the grid's bar.
    const int view = kPanelHeight - kBarHeight - 1 - kGridBar;
    const double gridRows = double(*travelled + view - 2 * kGridMargin + kGridGap) / (cell + kGridGap);
    EXPECT_NEAR(gridRows, 6, 0.1) << "cells of " << cell << " px, scrolled " << *travelled << " px";
    const QImage end(screenshotPath(QStringLiteral("program_avatar_stickers_end")));
    const auto lastRow = badgesIn(end, gridArea(), kStickerDepth, true, offThePanel);
    ASSERT_EQ(lastRow.size(), kStickerColumns);

    // "Pá pá", the last pose, goes to Petra as a sticker: the avatar waving,
    // tilted, on a transparent ground.
    const AvatarPose &wave = AvatarPose::all().back();
    ASSERT_EQ(wave.label, QStringLiteral("Pá pá"));
    clickAt(lastRow.last().center());
    std::optional<test::SimulatedDevice::Received> sticker;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto &message : receivedFromUser(0))
                if (message.gifUrl) sticker = message;
            return sticker.has_value();
        },
        kReadLimit))
        << "Petra received no sticker";
    EXPECT_EQ(sticker->text, kStickerText);
    EXPECT_FALSE(sticker->replyToId);
    EXPECT_FALSE(sticker->imageUrl);
    const QString upload = sticker->gifUrl->section(QLatin1Char('/'), -1);
    QByteArray sealed;
    for (const auto &file : relay().uploads())
        if (file.name == upload) sealed = file.data;
    ASSERT_FALSE(sealed.isEmpty()) << "the sticker's file is not with the server";
    const QImage received = QImage::fromData(CryptoUtils::decryptBytes(sealed, sticker->contentKey));
    ASSERT_EQ(received.size(), QSize(512, 512));
    const auto expected = test::waitFor(renderAvatarPng(made, false, &wave));
    ASSERT_TRUE(expected);
    EXPECT_LE(differingShare(received, QImage::fromData(*expected)), kStickerDifference)
        << "the sticker is not the avatar waving";
    EXPECT_EQ(qAlpha(received.pixel(0, 0)), 0) << "the sticker has a ground";
    EXPECT_TRUE(test::waitUntil([&] { return stickerFiles(home()).isEmpty(); }, kScreenLimit))
        << "the sticker's file stayed: " << stickerFiles(home()).join(QLatin1Char(' ')).toStdString();

    // In the chat it stands on its own, with no bubble around it.
    QRect own;
    ASSERT_TRUE(waitForScreen([&] {
        const QImage now(saveScreenAs(QStringLiteral("program_avatar_sticker_bubble")));
        const QRect messages = chatArea().adjusted(chatArea().width() / 2, 0, 0, -kInputRowHeight);
        const auto columns = columnRuns(now, messages, 3, 4, [](QRgb pixel) { return near(pixel, kSkin); });
        if (columns.isEmpty()) return false;
        const auto bands = rowBands(now, QRect(columns.first().left(), messages.top(),
                                               columns.last().right() - columns.first().left() + 1, messages.height()),
                                    3, [](QRgb pixel) { return near(pixel, kSkin); });
        if (bands.isEmpty()) return false;
        own = QRect(QPoint(columns.first().left(), bands.first().top()), QPoint(columns.last().right(), bands.last().bottom()));
        return true;
    })) << "the sent sticker does not show";
    const QImage bubble(screenshotPath(QStringLiteral("program_avatar_sticker_bubble")));
    EXPECT_LT(pixelsOfColor(bubble, own.adjusted(-24, -24, 24, 24), kOwnBubble, 10), 50)
        << "the sticker stands in a bubble";
}

} // namespace
} // namespace velorin::host
