#include "screen_text.h"
#include "signed_in_program.h"

#include "core/crypto/crypto_utils.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QBitArray>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

class ChatListProgram : public SignedInProgram {
protected:
    // One row of the list as read off the screen: the chat's name and the
    // band of the screen its row takes.
    struct Row {
        QRect name;
        QRect band;
        QString text;
    };

    // The rows of `names` on the screenshot `name`, once all show; in the
    // order of `names`.
    std::optional<QList<Row>> waitForRows(const QStringList &names, const QString &name,
                                          const std::function<bool(const QList<Row> &)> &wanted) {
        std::optional<QList<Row>> rows;
        test::waitUntil(
            [&] {
                const QString shot = saveScreenAs(name);
                if (shot.isEmpty()) return false;
                const auto words = wordsOnScreen(shot, windowArea());
                QList<Row> found;
                for (const auto &chat : names) {
                    const auto box = findPhrase(words, chat);
                    if (!box) return false;
                    found.append(rowAround(*box, words));
                }
                if (!wanted(found)) return false;
                rows = found;
                return true;
            },
            60s);
        return rows;
    }

    // Whether the unread dot, a red disc, stands in `row`.
    static bool hasUnreadDot(const QImage &screen, const Row &row) {
        int red = 0;
        for (int y = row.band.top(); y <= row.band.bottom(); ++y)
            for (int x = row.band.left(); x <= row.band.right(); ++x) {
                const QRgb pixel = screen.pixel(x, y);
                if (qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90) ++red;
            }
        return red >= kDotPixels;
    }

private:
    // A tile is as high as two lines of text with room around them; its
    // avatar and dot stand left of the name.
    static constexpr int kAbove = 14;
    static constexpr int kBelow = 36;
    // A disc of some 10 px across.
    static constexpr int kDotPixels = 30;

    Row rowAround(const QRect &name, const QList<ScreenWord> &words) const {
        const QRect list = listArea();
        Row row{name, QRect(list.left(), name.top() - kAbove, list.width(), kAbove + kBelow), {}};
        QStringList texts;
        for (const auto &word : words)
            if (row.band.contains(word.box.center())) texts.append(word.text);
        row.text = texts.join(QLatin1Char(' '));
        return row;
    }
};

// The time a tile shows for a message of today: "HH:mm".
bool showsTimeBetween(const QString &text, const QDateTime &from, const QDateTime &to) {
    static const QRegularExpression time(QStringLiteral(R"(\b(\d\d):(\d\d)\b)"));
    for (const auto &match : time.globalMatch(text)) {
        const QTime shown(match.captured(1).toInt(), match.captured(2).toInt());
        if (shown >= QTime(from.time().hour(), from.time().minute()) && shown <= to.time()) return true;
    }
    return false;
}

TEST_F(ChatListProgram, TheListShowsThePhonesChatsAndAMessageMovesItsChatToTheTopWithTheUnreadDot) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    const auto &marek = contacts()[1];
    // Nothing has told the program the names of people who wrote first: a
    // tile is titled with the number then.
    const QString petraTitle = petra.phone;
    const QString marekTitle = marek.phone;
    const QDateTime sent = QDateTime::currentDateTime();
    // Petra writes first, then Marek: Marek's chat is the newer one.
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    const auto first = waitForRows({marekTitle, petraTitle}, QStringLiteral("program_chat_list"), [&](const QList<Row> &rows) {
        return rows[0].text.contains(marek.message) && rows[1].text.contains(petra.message) &&
               rows[0].name.top() < rows[1].name.top();
    });
    ASSERT_TRUE(first) << "the list did not show both chats with their previews, Marek's first";
    const QDateTime shown = QDateTime::currentDateTime();
    for (const auto &row : *first) EXPECT_TRUE(showsTimeBetween(row.text, sent, shown)) << row.text.toStdString();

    // Petra answers: her chat moves to the top, with the unread dot.
    send(contact(0), userPhone(), QStringLiteral("On my way!"));
    const auto moved = waitForRows({petraTitle, marekTitle}, QStringLiteral("program_chat_list_wide"), [](const QList<Row> &rows) {
        return rows[0].text.contains(QStringLiteral("On my way!")) && rows[0].name.top() < rows[1].name.top();
    });
    ASSERT_TRUE(moved) << "Petra's chat did not move to the top";
    const QImage screen(screenshotPath(QStringLiteral("program_chat_list_wide")));
    EXPECT_TRUE(hasUnreadDot(screen, (*moved)[0])) << "no unread dot on Petra's chat";
    // Where no row stands there is no dot: the probe sees the dot, not the list's background.
    Row empty = (*moved)[1];
    empty.band.translate(0, 2 * ((*moved)[1].band.top() - (*moved)[0].band.top()));
    EXPECT_FALSE(hasUnreadDot(screen, empty));

    // The contacts are connected: once the chats arrived after the link, the
    // program told the server of them, so their presence shows at once.
    const auto online = waitForRows({petraTitle, marekTitle}, QStringLiteral("program_chat_list_online"), [](const QList<Row> &rows) {
        return rows[0].text.contains(QStringLiteral("online")) && rows[1].text.contains(QStringLiteral("online"));
    });
    EXPECT_TRUE(online) << "connected contacts are not shown online after the link";

    // Narrower than 800 px the list takes the whole window.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), window(),
                                        QStringLiteral("780"), QStringLiteral("720")});
    ASSERT_TRUE(test::waitUntil([&] { return windowArea().width() == 780; }, 20s));
    const auto narrow = waitForRows({petraTitle, marekTitle}, QStringLiteral("program_chat_list_narrow"), [&](const QList<Row> &rows) {
        return !shows(QStringLiteral("Vyber si konverzaci ze seznamu"), QStringLiteral("program_chat_list_narrow_probe")) &&
               rows[0].name.top() < rows[1].name.top();
    });
    EXPECT_TRUE(narrow) << "the narrow window did not show the list alone";
}

// The text of the list's rows: the pixels right of the avatars lit in every
// channel, by line, down to the faint text of a row just starting to fade in.
// The moving network behind the list is drawn in dark blues, whose red and
// green stay below that.
QList<QBitArray> textLines(const QImage &list) {
    constexpr int kTextLeft = 80;
    constexpr int kFaintest = 16;
    QList<QBitArray> lines;
    for (int y = 0; y < list.height(); ++y) {
        QBitArray line(list.width());
        for (int x = kTextLeft; x < list.width(); ++x) {
            const QRgb pixel = list.pixel(x, y);
            line.setBit(x, std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > kFaintest);
        }
        lines.append(line);
    }
    return lines;
}

// How far down from its line `from` `row` (lines of the list as shown
// earlier) stands whole in `lines`, or none when it stands nowhere whole:
// another row painted into it.
std::optional<int> shiftOfRow(const QList<QBitArray> &row, int from, const QList<QBitArray> &lines) {
    // Text drawn over a line of the network may gain or lose a pixel at its edges.
    constexpr int kStrayPixels = 12;
    for (int shift = 0; from + shift + row.size() <= lines.size(); ++shift) {
        int stray = 0;
        for (int i = 0; i < row.size() && stray <= kStrayPixels; ++i)
            stray += (row.at(i) ^ lines.at(from + shift + i)).count(true);
        if (stray <= kStrayPixels) return shift;
    }
    return std::nullopt;
}

// What the screen showed while a new chat grew in at the top, pushing the
// row below it down.
struct Push {
    QList<QImage> frames;
    // Frames in which the row stood between where it was and where it went.
    int between = 0;
};

// Watches `area` of the screen until `row` (its text lines, from line `from`
// of the area) has moved down by more than its height, and half a second
// on, when the row animation is long over. Each frame must show the row
// whole, as it showed alone.
Push watchPush(const QRect &area, const QList<QBitArray> &row, int from, const QString &name,
               std::chrono::milliseconds limit) {
    const auto grab = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    };
    Push push;
    QElapsedTimer watched;
    watched.start();
    std::optional<qint64> settledAt;
    while (!settledAt || watched.elapsed() < *settledAt + 500) {
        if (watched.elapsed() > test::scaledLimit(limit).count()) {
            ADD_FAILURE() << name.toStdString() << ": the new chat did not push the row down";
            return push;
        }
        const QImage frame = grab();
        if (push.frames.isEmpty() || frame != push.frames.last()) push.frames.append(frame);
        const auto shift = shiftOfRow(row, from, textLines(frame));
        if (!settledAt && shift && *shift >= row.size()) settledAt = watched.elapsed();
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < push.frames.size(); ++i) {
        const QString frameName = name + QStringLiteral("_frame_%1").arg(i, 2, 10, QLatin1Char('0'));
        push.frames.at(i).save(screenshotPath(frameName));
        const auto shift = shiftOfRow(row, from, textLines(push.frames.at(i)));
        EXPECT_TRUE(shift) << "in " << frameName.toStdString() << " the row does not show as it did alone";
        if (shift && *shift > 0 && *shift < row.size()) ++push.between;
    }
    return push;
}

// Marek writes for the first time while Petra's chat is on the list: his
// chat grows in at the top, and in every frame Petra's row, sliding down
// under it, shows just as it did alone. A starved machine may paint no frame
// between a row's start and end: then people who never wrote before write,
// one after another, each chat pushing the one on top down, until a frame
// between is caught.
TEST_F(ChatListProgram, ANewChatGrowsInAtTheTopWithoutPaintingOverTheRowBelow) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    const auto &marek = contacts()[1];
    send(contact(0), userPhone(), petra.message);
    const auto alone = waitForRows({petra.phone}, QStringLiteral("program_new_chat_before"), [&](const QList<Row> &rows) {
        return rows[0].text.contains(petra.message) && rows[0].text.contains(QStringLiteral("online"));
    });
    ASSERT_TRUE(alone) << "Petra's chat did not show";
    const QRect list = listArea();
    // Two rows and room below them.
    const int height = std::min(list.height(), (*alone)[0].band.bottom() - list.top() + 3 * (*alone)[0].band.height());
    const QRect area(list.topLeft(), QSize(list.width(), height));
    const QRect band = (*alone)[0].band.translated(-list.topLeft());
    // The text lines of the row on top as the screen shows it now.
    const auto topRow = [&] {
        const QImage now = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        return textLines(now).mid(band.top(), band.height());
    };

    auto row = topRow();
    send(contact(1), userPhone(), marek.message);
    Push push = watchPush(area, row, band.top(), QStringLiteral("program_new_chat"), kScreenLimit);
    QTemporaryDir newcomersHome;
    std::vector<std::unique_ptr<test::SimulatedDevice>> newcomers;
    const QDeadlineTimer limit(test::scaledLimit(kScreenLimit));
    while (push.between == 0 && !HasFailure()) {
        ASSERT_FALSE(limit.hasExpired()) << "no frame caught a new chat growing in";
        const QString phone = QStringLiteral("42070000020%1").arg(newcomers.size());
        newcomers.push_back(std::make_unique<test::SimulatedDevice>(relay().url(), phone, QStringLiteral("phone-1"),
                                                                    CryptoUtils::generateKeyPair(), newcomersHome.path()));
        ASSERT_TRUE(newcomers.back()->registerDevice({userPhone()}));
        ASSERT_TRUE(newcomers.back()->publishPrekeys());
        row = topRow();
        send(*newcomers.back(), userPhone(), QStringLiteral("Hello from %1").arg(phone));
        push = watchPush(area, row, band.top(), QStringLiteral("program_new_chat_%1").arg(newcomers.size()), kScreenLimit);
    }
}

} // namespace
} // namespace velorin::host
