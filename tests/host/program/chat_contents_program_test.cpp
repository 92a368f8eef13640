#include "chat_program.h"
#include "screen_text.h"

#include "ui/chat/header/chat_header_avatar.h"

#include "infra/websocket/websocket_outgoing_api.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The land of the map below, and how much of it a map card shows.
constexpr QRgb kMapLand = qRgb(0x8B, 0xC3, 0x4A);
constexpr int kMapPixels = 2000;
// An option's bar runs under its text, within this far below it, and
// this far right of the text's start only when it is filled to its end;
// filled, it is at least this much bluer than an empty one.
constexpr int kBarBelowText = 28;
constexpr int kIntoBar = 240;
constexpr int kFilledBarBlue = 40;
// How long a jumped-to message is watched for its flash: the jump waits
// 200 + 300 ms, the flash lasts 650 ms, and a loaded machine is slow to draw.
constexpr std::chrono::milliseconds kFlashWatch{4000};
// Distinct screens kept of the watch, from its start: the jump and its flash
// come first.
constexpr qsizetype kFlashGrabs = 120;
// A reply's quote ends within this far above the reply's text.
constexpr int kQuoteAbove = 90;
// A tick box stands within this far left of its label; ticked, at least
// this many of its pixels are blue.
constexpr int kTickBoxReach = 36;
constexpr int kTickPixels = 60;

// A static map as the map host draws one: land, a road and the pin.
QByteArray mapPicture() {
    QImage map(450, 250, QImage::Format_RGB32);
    map.fill(QColor(kMapLand));
    QPainter painter(&map);
    painter.fillRect(QRect(0, 110, 450, 30), QColor(0xFF, 0xEB, 0x3B));
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawEllipse(QPoint(225, 125), 12, 12);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    map.save(&buffer, "PNG");
    return png;
}

class ChatContentsProgram : public ChatProgram {
protected:
    void SetUp() override {
        ChatProgram::SetUp();
        if (checkedInVirtualDisplay()) return;
        // The desktop's opener of files: the program hands the event's
        // calendar file to it, and this one keeps a copy and the address.
        m_openedFolder = QDir(home()).filePath(QStringLiteral("opened"));
        const QString tools = QDir(home()).filePath(QStringLiteral("tools"));
        ASSERT_TRUE(QDir().mkpath(m_openedFolder) && QDir().mkpath(tools));
        QFile opener(QDir(tools).filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\n"
                                    "path=\"${1#file://}\"\n"
                                    "printf '%s\\n' \"$1\" >> '%1/addresses'\n"
                                    "cp \"$path\" '%1/'\n")
                         .arg(m_openedFolder)
                         .toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setVariable(QStringLiteral("PATH"), tools + QLatin1Char(':') + variable(QStringLiteral("PATH")));
    }

    QRect headerArea() const {
        const QRect chat = chatArea();
        return QRect(chat.left(), chat.top(), chat.width(), kHeaderHeight);
    }
    // The right end of the header, where its buttons stand.
    QRect headerButtons() const {
        const QRect header = headerArea();
        return QRect(header.right() - 4 * kHeaderButton, header.top() + 8, 4 * kHeaderButton, kHeaderHeight - 16);
    }
    // The middle half of the window, where the menu's sheet and the dialogs
    // stand: read alone, it reads in a fraction of the whole window's time.
    QRect middleArea() const {
        const QRect window = windowArea();
        return QRect(window.left() + window.width() / 4, window.top(), window.width() / 2, window.height());
    }
    // Keeps `area` of the screen as the screenshot `name`; answers its path.
    QString saveAreaAs(const QString &name, const QRect &area) {
        const QString whole = saveScreenAs(name + QStringLiteral("_screen"));
        const QString path = screenshotPath(name);
        if (whole.isEmpty() || !QImage(whole).copy(area).save(path)) return {};
        return path;
    }
    // Light icons standing in the header's button end, counted from the right.
    int headerIcons(const QString &name) {
        const QString shot = saveScreenAs(name);
        const QRect buttons = headerButtons();
        int icons = 0;
        for (int slot = 0; slot < 4; ++slot) {
            const QRect cell(buttons.right() - (slot + 1) * kHeaderButton, buttons.top(), kHeaderButton, buttons.height());
            if (rightmostIcon(shot, cell)) ++icons;
            else break;
        }
        return icons;
    }
    // Whether the header's avatar wears the green dot of a person online.
    bool onlineDotShows(const QString &name) {
        const QRect header = headerArea();
        const QRect avatar(header.left(), header.top(), kAvatarEnd, header.height());
        return pixelsOfColor(QImage(saveScreenAs(name)), avatar, ChatHeaderAvatar::kOnlineDot, 24) >= kDotPixels;
    }
    // Opens the header's menu until `entry` shows in its sheet; answers where.
    std::optional<QRect> openMenu(const QString &entry, const QString &name) {
        return clickButtonUntilShown([&](const QString &shot) { return rightmostIcon(shot, headerButtons()); }, entry,
                                     name, middleArea());
    }
    // Chooses `entry` from the header's menu until `shown` stands in `area`.
    bool chooseFromMenu(const QString &entry, const QString &shown, const QString &name, const QRect &area) {
        const auto row = openMenu(entry, name);
        if (!row) return false;
        return clickPhraseUntil(entry, name + QStringLiteral("_entry"),
                                [&] { return shows(shown, name + QStringLiteral("_chosen"), area); }, middleArea());
    }
    // Turns the mouse wheel over the chat (up or down) by `clicks` notches.
    void turnWheel(bool up, int clicks) {
        const QPoint centre = chatArea().center();
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                 up ? QStringLiteral("4") : QStringLiteral("5")});
    }
    // Turns the mouse wheel over the chat (up or down) until `phrase` shows.
    bool scrollUntil(const QString &phrase, bool up, const QString &name) {
        for (int round = 0; round < 40; ++round) {
            if (shows(phrase, name, chatArea())) return true;
            turnWheel(up, 10);
        }
        return false;
    }
    // Types each text into the empty field showing its hint, the fields all
    // found in one reading of the open dialog; answers whether every text
    // then stands where its hint stood.
    bool fillFields(const QList<std::pair<QString, QString>> &hintsAndTexts, const QString &name) {
        QList<QRect> fields;
        waitForScreen([&] {
            fields.clear();
            const QString shot = saveScreenAs(name);
            const auto words = wordsOnScreen(shot, middleArea());
            for (const auto &[hint, text] : hintsAndTexts)
                if (const auto field = findPhrase(words, hint)) fields.append(*field);
            return fields.size() == hintsAndTexts.size();
        });
        if (fields.size() != hintsAndTexts.size()) return false;
        for (qsizetype index = 0; index < fields.size(); ++index) {
            clickAt(fields.at(index).center());
            type(hintsAndTexts.at(index).second);
        }
        return waitForScreen(
            [&] {
                const auto words = wordsOnScreen(saveScreenAs(name + QStringLiteral("_typed")), middleArea());
                for (qsizetype index = 0; index < fields.size(); ++index) {
                    const auto typed = findPhrase(words, hintsAndTexts.at(index).second);
                    if (!typed || std::abs(typed->center().y() - fields.at(index).center().y()) > kLineSlack) return false;
                }
                return true;
            },
            kReadLimit);
    }
    // Creates the group of the first contact's phone with the user, writes
    // `texts` into it from that phone (the message ids given beside them
    // where they are not empty) and opens it once `lastText` shows; answers
    // the group's id, empty when it could not be opened.
    QString openGroup(const QList<std::pair<QString, QString>> &texts, const QString &name) {
        auto &petra = contact(0);
        const auto created = petra.client().framesOfType(QStringLiteral("group-created")).size();
        if (!petra.outgoing().sendCreateGroup({userPhone()}, kGroup)) return {};
        if (!petra.client().waitFor(QStringLiteral("group-created"), int(created) + 1)) return {};
        const auto room = petra.client().framesOfType(QStringLiteral("group-created")).back()["room"];
        const QString group = QString::fromStdString(room.value("id", std::string()));
        if (!group.startsWith(QLatin1String("group_"))) return {};
        for (const auto &[text, id] : texts) {
            test::SimulatedDevice::Chat chat;
            chat.text = text;
            if (!id.isEmpty()) chat.messageId = id;
            petra.sendChat(group, chat, {userPhone()});
        }
        if (!lookFor(kGroup, name + QStringLiteral("_listed"), listArea())) return {};
        if (!openChat(kGroup, texts.constLast().first, name)) return {};
        return group;
    }
    // The message the first contact received from the user that `matches`.
    std::optional<test::SimulatedDevice::Received> receivedWhere(
        const std::function<bool(const test::SimulatedDevice::Received &)> &matches) {
        std::optional<test::SimulatedDevice::Received> found;
        test::waitUntil(
            [&] {
                for (const auto &message : receivedFromUser(0))
                    if (matches(message)) found = message;
                return found.has_value();
            },
            kReadLimit);
        return found;
    }
    // `area` of the screen, grabbed one after another, as fast as the screen
    // comes, for `span` (longer on a loaded machine, where the program
    // answers later): the first `kFlashGrabs` that differ from the one
    // before, in 16 bits a pixel, enough to tell a lighter bubble.
    static QList<QImage> grabsFor(std::chrono::milliseconds span, const QRect &area) {
        QList<QImage> grabs;
        const QDeadlineTimer until(test::scaledLimit(span));
        while (!until.hasExpired() && grabs.size() < kFlashGrabs) {
            QImage grab = grabScreen().copy(area).convertToFormat(QImage::Format_RGB16);
            if (grabs.isEmpty() || grab != grabs.constLast()) grabs.append(std::move(grab));
            QCoreApplication::processEvents();
        }
        return grabs;
    }
    // Whether the bubble holding the text at `text` was drawn lighter in one
    // of `grabs` (of `area`) than it stands now: the flash of a message
    // jumped to.
    static bool flashedAround(const QList<QImage> &grabs, const QRect &area, const QRect &text) {
        const QPoint inside = QPoint(text.left() - 6, text.center().y()) - area.topLeft();
        const auto lightness = [&](const QImage &image) { return image.isNull() ? 0 : QColor(image.pixel(inside)).lightness(); };
        const int settled = lightness(grabScreen().copy(area).convertToFormat(QImage::Format_RGB16));
        for (const auto &grab : grabs)
            if (lightness(grab) > settled + 25) return true;
        return false;
    }

    // Clicks three days in a row in the open event dialog's calendar, read
    // off the screen anew before each click (the dialog grows as chips
    // join it): the weekday names give the columns, the day's number its
    // row. Starts `first`.
    bool pickThreeDays(const QDate &first, const QString &name) {
        static const QStringList weekdays{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                          QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                          QStringLiteral("Sun")};
        // Where `day` stands in the calendar now, the one nearest `nearY`
        // where its number stands more than once in its column.
        const auto locate = [&](const QDate &day, int nearY, const QString &shot) -> std::optional<QPoint> {
            std::optional<QPoint> found;
            waitForScreen(
                [&] {
                    const auto words = wordsOnScreen(saveScreenAs(shot), middleArea());
                    QMap<int, QRect> heads;
                    for (int weekday = 0; weekday < weekdays.size(); ++weekday)
                        if (const auto at = findPhrase(words, weekdays.at(weekday))) heads.insert(weekday + 1, *at);
                    if (heads.size() < 5) return false;
                    // The columns stand at even steps: two read heads give the step.
                    const int firstHead = heads.firstKey();
                    const int lastHead = heads.lastKey();
                    const double step =
                        double(heads.value(lastHead).center().x() - heads.value(firstHead).center().x()) /
                        (lastHead - firstHead);
                    int leftDay = firstHead;
                    for (auto head = heads.cbegin(); head != heads.cend(); ++head)
                        if (head.value().center().x() < heads.value(leftDay).center().x()) leftDay = head.key();
                    const int column = (day.dayOfWeek() - leftDay + 7) % 7;
                    const int x = int(heads.value(leftDay).center().x() + column * step);
                    const int headY = heads.value(firstHead).center().y();
                    for (const auto &word : words) {
                        const QPoint centre = word.box.center();
                        if (word.text != QString::number(day.day()) || centre.y() <= headY ||
                            std::abs(centre.x() - x) > step / 2)
                            continue;
                        if (!found || std::abs(centre.y() - nearY) < std::abs(found->y() - nearY)) found = centre;
                    }
                    return found.has_value();
                },
                kReadLimit);
            return found;
        };
        // Each day is found again where it stands, in the next row or on the
        // next month's page.
        int nearY = 0;
        for (int offset = 0; offset < 3; ++offset) {
            const auto at = locate(first.addDays(offset), nearY, name + QString::number(offset));
            if (!at) return false;
            clickAt(*at);
            nearY = at->y();
        }
        saveScreenAs(name + QStringLiteral("_picked"));
        return true;
    }

    // The chat's header is this high, its icons this wide each; the avatar
    // ends this far into it.
    static constexpr int kHeaderHeight = 72;
    static constexpr int kHeaderButton = 40;
    static constexpr int kAvatarEnd = 110;
    // The green of the online dot, some 6 px across inside its border.
    static constexpr int kDotPixels = 12;
    // How far the text typed into a field may stand above or below its hint.
    static constexpr int kLineSlack = 10;
    // The group the phone of the first contact makes with the user.
    inline static const QString kGroup = QStringLiteral("Club");
    QString m_openedFolder;
};

// The header of a one-to-one chat and of a group, and the group's menu.
TEST_F(ChatContentsProgram, TheHeaderAndMenuOfEachKindOfChat) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite());
    const auto &petra = contacts()[0];

    // A one-to-one header: the online dot, both call buttons and the menu.
    contact(0).reportPresence(true);
    ASSERT_TRUE(openChat(petra.phone, petra.message, QStringLiteral("program_contents_direct")));
    EXPECT_TRUE(waitForScreen([&] { return headerIcons(QStringLiteral("program_contents_direct_icons")) == 3; }))
        << "a one-to-one chat's header has no call buttons beside its menu";
    EXPECT_TRUE(waitForScreen([&] { return onlineDotShows(QStringLiteral("program_contents_direct_dot")); }))
        << "the avatar of a person online wears no green dot";
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_header_direct"), headerArea()).isEmpty());

    // A group's header: the menu alone, and no dot even with its maker online.
    ASSERT_FALSE(openGroup({{QStringLiteral("Welcome to the club"), {}}}, QStringLiteral("program_contents_group")).isEmpty());
    EXPECT_EQ(headerIcons(QStringLiteral("program_contents_group_icons")), 1) << "a group's header offers calls";
    EXPECT_FALSE(onlineDotShows(QStringLiteral("program_contents_group_dot"))) << "a group shows an online dot";
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_header_group"), headerArea()).isEmpty());

    // The group's menu, without the safety number of a one-to-one chat.
    ASSERT_TRUE(openMenu(QStringLiteral("Create a poll"), QStringLiteral("program_contents_menu")))
        << "the menu does not offer a poll";
    const auto menuWords = wordsOnScreen(screenshotPath(QStringLiteral("program_contents_menu")), middleArea());
    for (const auto *entry : {"Search in messages", "Group settings", "Create event", "Group members", "Add member",
                              "Leave the group"})
        EXPECT_TRUE(findPhrase(menuWords, QString::fromLatin1(entry))) << entry << " is not in the group's menu";
    EXPECT_FALSE(findPhrase(menuWords, QStringLiteral("Safety number")));
}

// A poll made from the group's menu reaches the phone, and the phone's vote
// shows: the option's count, its full bar and the phone's face.
TEST_F(ChatContentsProgram, APollFromTheMenuShowsThePhonesVote) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite());
    const QString group = openGroup({{QStringLiteral("Welcome to the club"), {}}}, QStringLiteral("program_contents_poll_group"));
    ASSERT_FALSE(group.isEmpty());

    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Create a poll"), QStringLiteral("New poll"),
                               QStringLiteral("program_contents_poll_menu"), middleArea()));
    ASSERT_TRUE(fillFields({{QStringLiteral("Question"), QStringLiteral("Lunch where?")},
                            {QStringLiteral("Option 1"), QStringLiteral("Pizza")},
                            {QStringLiteral("Option 2"), QStringLiteral("Sushi")}},
                           QStringLiteral("program_contents_poll_dialog")));
    ASSERT_TRUE(clickPhraseUntil(
        QStringLiteral("Create"), QStringLiteral("program_contents_poll_create"),
        [&] { return closed(QStringLiteral("New poll"), QStringLiteral("program_contents_poll_sent")); }, middleArea()));
    const auto poll = receivedWhere([](const auto &message) { return message.poll.has_value(); });
    ASSERT_TRUE(poll) << "the phone got no poll";
    ASSERT_EQ(poll->poll->options.size(), 2);
    EXPECT_EQ(poll->poll->question, QStringLiteral("Lunch where?"));
    EXPECT_EQ(poll->poll->options.at(0).text, QStringLiteral("Pizza"));
    EXPECT_EQ(poll->poll->options.at(1).text, QStringLiteral("Sushi"));

    ASSERT_TRUE(contact(0).outgoing().sendVoteRequest(poll->messageId, poll->poll->options.at(0).id, group));
    const auto total = lookFor(QStringLiteral("Total votes: 1"), QStringLiteral("program_contents_poll"), chatArea());
    ASSERT_TRUE(total) << "the phone's vote does not show";
    // The voted option's bar is filled with blue far to its right, the
    // other one's is not.
    const QString shot = screenshotPath(QStringLiteral("program_contents_poll"));
    const auto words = wordsOnScreen(shot, chatArea());
    const auto pizza = findPhrase(words, QStringLiteral("Pizza"));
    const auto sushi = findPhrase(words, QStringLiteral("Sushi"));
    ASSERT_TRUE(pizza && sushi) << "the options do not show";
    const QImage screen(shot);
    const auto barBlue = [&](const QRect &option) {
        int strongest = 0;
        for (int y = option.bottom(); y <= option.bottom() + kBarBelowText; ++y) {
            const QRgb pixel = screen.pixel(option.left() + kIntoBar, y);
            strongest = std::max(strongest, qGreen(pixel) + qBlue(pixel) - 2 * qRed(pixel));
        }
        return strongest;
    };
    EXPECT_GT(barBlue(*pizza), barBlue(*sushi) + kFilledBarBlue) << "the voted option's bar is not filled";
}

// A three-day event made from the menu is one chip of its run; a tap hands
// its calendar file to the desktop. The phone's location shows on a map.
TEST_F(ChatContentsProgram, AnEventFromTheMenuAndTheLocationOfThePhone) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn([](test::RelayServer &relay) { relay.answerRestWith(QStringLiteral("/1.x/"), mapPicture()); }));
    ASSERT_TRUE(contactsWrite());
    const QString group = openGroup({{QStringLiteral("Welcome to the club"), {}}}, QStringLiteral("program_contents_event_group"));
    ASSERT_FALSE(group.isEmpty());

    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Create event"), QStringLiteral("New event"),
                               QStringLiteral("program_contents_event_menu"), middleArea()));
    ASSERT_TRUE(fillFields({{QStringLiteral("Event title"), QStringLiteral("Trip")}},
                           QStringLiteral("program_contents_event_title")));
    const QDate firstDay = QDate::currentDate();
    ASSERT_TRUE(pickThreeDays(firstDay, QStringLiteral("program_contents_event_days"))) << "three days could not be picked";
    ASSERT_TRUE(clickPhraseUntil(
        QStringLiteral("Create"), QStringLiteral("program_contents_event_create"),
        [&] { return closed(QStringLiteral("New event"), QStringLiteral("program_contents_event_sent")); }, middleArea()));
    const auto event = receivedWhere([](const auto &message) { return message.event.has_value(); });
    ASSERT_TRUE(event) << "the phone got no event";
    EXPECT_EQ(event->event->dates.size(), 3);

    // One chip for the run: "16.12. - 18.12.", the middle day in none.
    const auto dayText = [](const QDate &day) { return QStringLiteral("%1.%2.").arg(day.day()).arg(day.month()); };
    const QString run = dayText(firstDay) + QStringLiteral(" - ") + dayText(firstDay.addDays(2));
    const auto chip = lookFor(run, QStringLiteral("program_contents_event"), chatArea());
    ASSERT_TRUE(chip) << "the event shows no chip " << run.toStdString();
    EXPECT_FALSE(findPhrase(wordsOnScreen(screenshotPath(QStringLiteral("program_contents_event")), chatArea()),
                            dayText(firstDay.addDays(1))))
        << "the middle day has a chip of its own";

    // A tap on the event hands its calendar file to the desktop.
    clickAt(chip->center());
    QStringList opened;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            opened = QDir(m_openedFolder).entryList({QStringLiteral("*.ics")}, QDir::Files);
            return !opened.isEmpty();
        },
        kClickEffectLimit))
        << "no calendar file was opened";
    EXPECT_TRUE(opened.first().startsWith(QLatin1String("velorin_event"))) << opened.first().toStdString();
    QFile ics(QDir(m_openedFolder).filePath(opened.first()));
    ASSERT_TRUE(ics.open(QIODevice::ReadOnly));
    const QString calendar = QString::fromUtf8(ics.readAll());
    EXPECT_EQ(calendar.count(QStringLiteral("BEGIN:VEVENT")), 3);
    EXPECT_TRUE(calendar.contains(QStringLiteral("SUMMARY:Trip"))) << calendar.toStdString();

    // The phone shares where it is: a map card with the coordinates.
    test::SimulatedDevice::Chat location;
    location.text = QStringLiteral("I am here");
    location.location = LocationData{50.0875, 14.4213};
    contact(0).sendChat(group, location, {userPhone()});
    ASSERT_TRUE(lookFor(QStringLiteral("Shared location"), QStringLiteral("program_contents_location_card"), chatArea()))
        << "no location card";
    EXPECT_TRUE(waitForScreen(
        [&] {
            const QImage screen(saveScreenAs(QStringLiteral("program_contents_location")));
            return pixelsOfColor(screen, chatArea(), kMapLand, 12) > kMapPixels;
        },
        kReadLimit))
        << "the card shows no map";
}

// In a group the phone filled: the pinned bar under the header, and a quote
// and the bar each jumping to their message far up the chat and flashing it.
TEST_F(ChatContentsProgram, ThePinnedBarAndAQuoteJumpToTheirMessages) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite());
    // Far up the chat: the message a later reply quotes and the pinned one,
    // each with a neighbour that shows only when the list stands there.
    QList<std::pair<QString, QString>> texts{{QStringLiteral("Quote me later"), QStringLiteral("club-quoted")},
                                             {QStringLiteral("Right after the quoted one"), {}},
                                             {QStringLiteral("Pinned plan for Friday"), QStringLiteral("club-pinned")},
                                             {QStringLiteral("Right after the pinned one"), {}}};
    for (int line = 1; line <= 14; ++line) texts.append({QStringLiteral("Filler line %1").arg(line), {}});
    const QString group = openGroup(texts, QStringLiteral("program_contents_jump_open"));
    ASSERT_FALSE(group.isEmpty());
    test::SimulatedDevice::Chat reply;
    reply.text = QStringLiteral("Answering that");
    reply.replyToId = QStringLiteral("club-quoted");
    contact(0).sendChat(group, reply, {userPhone()});
    ASSERT_TRUE(contact(0).sendPin(group, QStringLiteral("club-pinned"), true));
    const auto pinnedBar = lookFor(QStringLiteral("Pinned plan"), QStringLiteral("program_contents_pinned_bar"),
                                   headerArea().adjusted(0, 0, 0, 3 * kHeaderHeight));
    ASSERT_TRUE(pinnedBar) << "no pinned bar under the header";
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_pinned"),
                            QRect(chatArea().left(), chatArea().top(), chatArea().width(),
                                  pinnedBar->bottom() + 20 - chatArea().top()))
                     .isEmpty());

    // A jump reaches the rows built while the chat is open: the chat is
    // read up to its first message and back down first.
    ASSERT_TRUE(scrollUntil(QStringLiteral("Right after the quoted one"), true, QStringLiteral("program_contents_scroll_up")));
    // At the top of the chat its first message stands whole below the
    // pinned bar, which lies over the list (the reply further down quotes it).
    turnWheel(true, 30);
    const QRect belowBar = chatArea().adjusted(0, pinnedBar->bottom() + 10 - chatArea().top(), 0, 0);
    const auto top = lookForAll({QStringLiteral("Quote me later"), QStringLiteral("Right after the quoted one")},
                                QStringLiteral("program_contents_scroll_top"), belowBar);
    ASSERT_EQ(top.size(), 2) << "the top of the chat does not show";
    EXPECT_LT(top.at(0).top(), top.at(1).top()) << "the chat's first message hides under the pinned bar";
    ASSERT_TRUE(scrollUntil(QStringLiteral("Answering that"), false, QStringLiteral("program_contents_scroll_down")));

    // A tap on the reply's quote, which stands above it under its own
    // heading, jumps to the quoted message and flashes it.
    const auto answer = lookForAll({QStringLiteral("Answering that"), QStringLiteral("Original message:")},
                                   QStringLiteral("program_contents_quote"), chatArea());
    ASSERT_EQ(answer.size(), 2) << "the reply shows no quote";
    const QRect quote = answer.at(1);
    EXPECT_TRUE(quote.bottom() < answer.at(0).top() && answer.at(0).top() - quote.bottom() < kQuoteAbove)
        << "the quote does not stand above the reply";
    clickAt(quote.center());
    auto grabs = grabsFor(kFlashWatch, chatArea());
    const auto quoted = lookForAll({QStringLiteral("Right after the quoted one"), QStringLiteral("Quote me later")},
                                   QStringLiteral("program_contents_quote_jumped"), chatArea());
    ASSERT_EQ(quoted.size(), 2) << "the quote did not jump to its message";
    EXPECT_TRUE(flashedAround(grabs, chatArea(), quoted.at(1))) << "the quoted message did not flash";

    // Back at the newest end, a tap on the pinned bar jumps to the pinned
    // message and flashes it.
    ASSERT_TRUE(scrollUntil(QStringLiteral("Answering that"), false, QStringLiteral("program_contents_scroll_back")));
    EXPECT_FALSE(shows(QStringLiteral("Right after the pinned one"), QStringLiteral("program_contents_scroll_back"), chatArea()))
        << "the pinned message stands on the screen before the jump";
    clickAt(pinnedBar->center());
    grabs = grabsFor(kFlashWatch, chatArea());
    const QRect list = chatArea().adjusted(0, pinnedBar->bottom() + 10 - chatArea().top(), 0, 0);
    const auto pinned = lookForAll({QStringLiteral("Right after the pinned one"), QStringLiteral("Pinned plan")},
                                   QStringLiteral("program_contents_pin_jumped"), list);
    ASSERT_EQ(pinned.size(), 2) << "the pinned bar did not jump to its message";
    EXPECT_TRUE(flashedAround(grabs, chatArea(), pinned.at(1))) << "the pinned message did not flash";
}

// A search from the group's menu counts its matches whatever their case in
// the header, and steps through them both ways with wrap-around.
TEST_F(ChatContentsProgram, ASearchStepsThroughItsMatches) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite());
    ASSERT_FALSE(openGroup({{QStringLiteral("abc one"), {}},
                            {QStringLiteral("Nothing here"), {}},
                            {QStringLiteral("ABC two"), {}},
                            {QStringLiteral("Not this either"), {}},
                            {QStringLiteral("x abc three"), {}}},
                           QStringLiteral("program_contents_search_group"))
                     .isEmpty());

    const QRect searchBar(chatArea().left(), chatArea().top() + kHeaderHeight, chatArea().width(), kHeaderHeight);
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Search in messages"), QStringLiteral("Search"),
                               QStringLiteral("program_contents_search_menu"), searchBar));
    type(QStringLiteral("abc"));
    const auto counterIs = [&](const QString &counter, const QString &name) {
        return waitForScreen([&] { return shows(counter, name, headerArea()); }, kReadLimit);
    };
    ASSERT_TRUE(counterIs(QStringLiteral("1/3"), QStringLiteral("program_contents_search_first")))
        << "the header does not count three matches";
    // The buttons right to left: close, next, previous.
    const QRect buttons = headerButtons();
    const QPoint next(buttons.right() - kHeaderButton - kHeaderButton / 2, buttons.center().y());
    const QPoint previous(buttons.right() - 2 * kHeaderButton - kHeaderButton / 2, buttons.center().y());
    clickAt(next);
    EXPECT_TRUE(counterIs(QStringLiteral("2/3"), QStringLiteral("program_contents_search_second")));
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_search"), headerArea()).isEmpty());
    clickAt(previous);
    clickAt(previous);
    EXPECT_TRUE(counterIs(QStringLiteral("3/3"), QStringLiteral("program_contents_search_wrapped")))
        << "previous from the first match does not wrap to the last";
    clickAt(QPoint(buttons.right() - kHeaderButton / 2, buttons.center().y()));
    EXPECT_TRUE(waitForScreen(
        [&] { return !shows(QStringLiteral("3/3"), QStringLiteral("program_contents_search_closed"), headerArea()); },
        kReadLimit))
        << "closing the search leaves its counter";
}

// A member added from the group's menu: only the contact not yet in the
// group is offered, and it joins.
TEST_F(ChatContentsProgram, AMemberAddedFromTheMenuJoins) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite());
    auto &marek = contact(1);
    const QString marekPhone = contacts()[1].phone;
    ASSERT_FALSE(openGroup({{QStringLiteral("Welcome to the club"), {}}}, QStringLiteral("program_contents_add_group")).isEmpty());

    const auto updates = marek.client().framesOfType(QStringLiteral("group-members-updated")).size();
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Add member"), marekPhone, QStringLiteral("program_contents_add_member"),
                               middleArea()));
    const auto offered = wordsOnScreen(screenshotPath(QStringLiteral("program_contents_add_member_chosen")), middleArea());
    EXPECT_FALSE(findPhrase(offered, contacts()[0].phone)) << "a member of the group is offered";
    const auto candidate = findPhrase(offered, marekPhone);
    ASSERT_TRUE(candidate);
    // Picked, the tick box left of the number turns blue.
    const QRect tickBox(candidate->left() - kTickBoxReach, candidate->top() - kTickBoxReach / 4, kTickBoxReach,
                        candidate->height() + kTickBoxReach / 2);
    const auto ticked = [&] {
        const QImage screen(saveScreenAs(QStringLiteral("program_contents_add_member_picked")));
        int blue = 0;
        for (int y = tickBox.top(); y <= tickBox.bottom(); ++y)
            for (int x = tickBox.left(); x <= tickBox.right(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                if (pixel.hsvSaturation() > 120 && pixel.value() > 150 && pixel.blue() > pixel.red()) ++blue;
            }
        return blue >= kTickPixels;
    };
    ASSERT_TRUE(clickPhraseUntil(marekPhone, QStringLiteral("program_contents_add_member_pick"), ticked, middleArea()))
        << "the candidate could not be picked";
    ASSERT_TRUE(clickPhraseUntil(
        QStringLiteral("Add"), QStringLiteral("program_contents_add_member_add"),
        [&] { return marek.client().framesOfType(QStringLiteral("group-members-updated")).size() > updates; },
        middleArea()));
    const auto room = marek.client().framesOfType(QStringLiteral("group-members-updated")).back()["room"];
    EXPECT_NE(QString::fromStdString(room.dump()).indexOf(marekPhone), -1) << room.dump();
}

} // namespace
} // namespace velorin::host
