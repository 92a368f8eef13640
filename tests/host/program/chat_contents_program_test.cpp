#include "chat_program.h"
#include "screen_text.h"

#include "infra/websocket/websocket_outgoing_api.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The chat's header is this high, its icons this wide each.
constexpr int kHeaderHeight = 72;
constexpr int kHeaderButton = 40;
// The group the phone of the first contact makes with the user.
const QString kGroup = QStringLiteral("Club");

// A static map as the map host draws one: land, a road and the pin.
QByteArray mapPicture() {
    QImage map(450, 250, QImage::Format_RGB32);
    map.fill(QColor(0x8B, 0xC3, 0x4A));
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
        const QImage screen(shot);
        const QRect buttons = headerButtons();
        int icons = 0;
        for (int slot = 0; slot < 4; ++slot) {
            const QRect cell(buttons.right() - (slot + 1) * kHeaderButton, buttons.top(), kHeaderButton, buttons.height());
            if (rightmostIcon(shot, cell)) ++icons;
            else break;
        }
        return icons;
    }
    // Opens the header's menu until `entry` shows in it; answers where.
    std::optional<QRect> openMenu(const QString &entry, const QString &name) {
        std::optional<QRect> found;
        clickUntil([&](const QString &shot) { return rightmostIcon(shot, headerButtons()); }, name,
                   [&] { return (found = waitForPhrase(entry, name + QStringLiteral("_sheet"))).has_value(); });
        return found;
    }
    // Turns the mouse wheel over the chat (up or down) until `phrase` shows.
    bool scrollUntil(const QString &phrase, bool up, const QString &name) {
        const QPoint centre = chatArea().center();
        for (int round = 0; round < 40; ++round) {
            if (shows(phrase, name, chatArea())) return true;
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                     QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"),
                     up ? QStringLiteral("4") : QStringLiteral("5")});
        }
        return false;
    }
    // Clicks the empty field that shows `hint` and types `text` into it;
    // answers whether the text stands where the hint stood.
    bool typeInto(const QString &hint, const QString &text, const QString &name) {
        const auto field = waitForPhrase(hint, name);
        if (!field) return false;
        clickAt(field->center());
        type(text);
        const QRect line = field->adjusted(-20, -10, 300, 10);
        return waitForScreen([&] { return shows(text, name + QStringLiteral("_typed"), line); }, kReadLimit);
    }
    // Chooses `entry` from the header's menu until `shown` stands on the
    // screen, or, without one, until the menu has gone.
    bool chooseFromMenu(const QString &entry, const QString &shown, const QString &name) {
        const auto row = openMenu(entry, name);
        if (!row) return false;
        clickAt(row->center());
        if (shown.isEmpty())
            return waitForScreen([&] { return !shows(QStringLiteral("Leave the group"), name + QStringLiteral("_chosen")); });
        return waitForPhrase(shown, name + QStringLiteral("_chosen")).has_value();
    }
    // The phone of the first contact makes the group with the user; answers its id.
    QString makeGroup() {
        auto &petra = contact(0);
        const auto created = petra.client().framesOfType(QStringLiteral("group-created")).size();
        if (!petra.outgoing().sendCreateGroup({userPhone()}, kGroup)) return {};
        if (!petra.client().waitFor(QStringLiteral("group-created"), int(created) + 1)) return {};
        const auto room = petra.client().framesOfType(QStringLiteral("group-created")).back()["room"];
        return QString::fromStdString(room.value("id", std::string()));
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
    // Screens grabbed one after another for `span`, as fast as they come.
    static QList<QImage> grabsFor(std::chrono::milliseconds span) {
        QList<QImage> grabs;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < span.count()) {
            grabs.append(grabScreen());
            test::waitUntil([] { return false; }, 20ms);
        }
        return grabs;
    }
    // Whether the bubble holding the text at `text` was drawn lighter in one
    // of `grabs` than it stands now: the flash of a message jumped to.
    static bool flashedAround(const QList<QImage> &grabs, const QImage &now, const QRect &text) {
        const QPoint inside(text.left() - 6, text.center().y());
        const auto lightness = [&](const QImage &image) { return image.isNull() ? 0 : QColor(image.pixel(inside)).lightness(); };
        const int settled = lightness(now);
        for (const auto &grab : grabs)
            if (lightness(grab) > settled + 25) return true;
        return false;
    }

    // Clicks three days in a row in the open event dialog's calendar, read
    // off the screen anew before each click (the dialog grows as chips
    // join it): the weekday names give the columns, the day's number its
    // row. Starts today. Answers the first day picked.
    std::optional<QDate> pickThreeDays(const QDate &today, const QString &name) {
        static const QStringList weekdays{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                          QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                          QStringLiteral("Sun")};
        // Where `day` stands in the calendar now, the one nearest `nearY`
        // where its number stands more than once in its column.
        const auto locate = [&](const QDate &day, int nearY, const QString &shot) -> std::optional<QPoint> {
            std::optional<QPoint> found;
            test::waitUntil(
                [&] {
                    const auto words = wordsOnScreen(saveScreenAs(shot), windowArea());
                    QMap<int, QRect> heads;
                    for (int weekday = 0; weekday < weekdays.size(); ++weekday)
                        if (const auto at = findPhrase(words, weekdays.at(weekday))) heads.insert(weekday + 1, *at);
                    if (heads.size() < 5) return false;
                    // The columns stand at even steps: two read heads give the step.
                    const int first = heads.firstKey();
                    const int last = heads.lastKey();
                    const double step =
                        double(heads.value(last).center().x() - heads.value(first).center().x()) / (last - first);
                    int leftDay = first;
                    for (auto head = heads.cbegin(); head != heads.cend(); ++head)
                        if (head.value().center().x() < heads.value(leftDay).center().x()) leftDay = head.key();
                    const int column = (day.dayOfWeek() - leftDay + 7) % 7;
                    const int x = int(heads.value(leftDay).center().x() + column * step);
                    const int headY = heads.value(first).center().y();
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
        const QDate start = today;
        int nearY = 0;
        for (int offset = 0; offset < 3; ++offset) {
            const auto at = locate(start.addDays(offset), nearY, name + QString::number(offset));
            if (!at) return std::nullopt;
            clickAt(*at);
            nearY = at->y();
        }
        saveScreenAs(name + QStringLiteral("_picked"));
        return start;
    }

    QString m_openedFolder;
};

// A poll and an event made from the group's menu, the phone's vote on the
// poll, the event's calendar file handed to the desktop, and the phone's
// location drawn on a map card.
TEST_F(ChatContentsProgram, AGroupsPollEventAndLocationShowAndAnswer) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn([](test::RelayServer &relay) { relay.answerRestWith(QStringLiteral("/1.x/"), mapPicture()); }));
    contactsWrite();
    auto &petra = contact(0);
    const auto &petraContact = contacts()[0];

    // A one-to-one header: the online dot, both call buttons and the menu.
    petra.reportPresence(true);
    ASSERT_TRUE(openChat(petraContact.phone, petraContact.message, QStringLiteral("program_contents_direct")));
    EXPECT_TRUE(waitForScreen([&] { return headerIcons(QStringLiteral("program_contents_direct_icons")) == 3; }))
        << "a one-to-one chat's header has no call buttons beside its menu";
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_header_direct"), headerArea()).isEmpty());

    const QString group = makeGroup();
    ASSERT_TRUE(group.startsWith(QLatin1String("group_"))) << group.toStdString();
    ASSERT_TRUE(lookFor(kGroup, QStringLiteral("program_contents_group_listed"), listArea()));
    test::SimulatedDevice::Chat welcome;
    welcome.text = QStringLiteral("Welcome to the club");
    petra.sendChat(group, welcome, {userPhone()});
    ASSERT_TRUE(openChat(kGroup, QStringLiteral("Welcome to the club"), QStringLiteral("program_contents_group")));
    EXPECT_EQ(headerIcons(QStringLiteral("program_contents_group_icons")), 1) << "a group's header offers calls";
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_header_group"), headerArea()).isEmpty());

    // The group's menu, without the safety number of a one-to-one chat.
    const auto pollEntry = openMenu(QStringLiteral("Create a poll"), QStringLiteral("program_contents_menu"));
    ASSERT_TRUE(pollEntry) << "the menu does not offer a poll";
    const QString menuShot = saveScreenAs(QStringLiteral("program_contents_menu"));
    const auto menuWords = wordsOnScreen(menuShot, windowArea());
    for (const auto *entry : {"Search in messages", "Group settings", "Create event", "Group members", "Add member",
                              "Leave the group"})
        EXPECT_TRUE(findPhrase(menuWords, QString::fromLatin1(entry))) << entry << " is not in the group's menu";
    EXPECT_FALSE(findPhrase(menuWords, QStringLiteral("Safety number")));

    // A poll: the question and two options, typed field after field.
    clickAt(pollEntry->center());
    ASSERT_TRUE(waitForPhrase(QStringLiteral("New poll"), QStringLiteral("program_contents_poll_dialog")));
    ASSERT_TRUE(typeInto(QStringLiteral("Question"), QStringLiteral("Lunch where?"), QStringLiteral("program_contents_poll_question")));
    ASSERT_TRUE(typeInto(QStringLiteral("Option 1"), QStringLiteral("Pizza"), QStringLiteral("program_contents_poll_first")));
    ASSERT_TRUE(typeInto(QStringLiteral("Option 2"), QStringLiteral("Sushi"), QStringLiteral("program_contents_poll_second")));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Create"), QStringLiteral("program_contents_poll_create"),
                                 [&] { return closed(QStringLiteral("New poll"), QStringLiteral("program_contents_poll_sent")); }));
    const auto poll = receivedWhere([](const auto &message) { return message.poll.has_value(); });
    ASSERT_TRUE(poll) << "the phone got no poll";
    ASSERT_EQ(poll->poll->options.size(), 2);
    EXPECT_EQ(poll->poll->question, QStringLiteral("Lunch where?"));
    EXPECT_EQ(poll->poll->options.at(0).text, QStringLiteral("Pizza"));

    // The phone votes: the option's count, its bar and the phone's face show.
    ASSERT_TRUE(petra.outgoing().sendVoteRequest(poll->messageId, poll->poll->options.at(0).id, group));
    EXPECT_TRUE(lookFor(QStringLiteral("Total votes: 1"), QStringLiteral("program_contents_poll"), chatArea()))
        << "the phone's vote does not show";

    // A three-day event, days picked in the calendar.
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Create event"), QStringLiteral("New event"),
                               QStringLiteral("program_contents_event_menu")));
    ASSERT_TRUE(typeInto(QStringLiteral("Event title"), QStringLiteral("Trip"), QStringLiteral("program_contents_event_title")));
    const QDate today = QDate::currentDate();
    const auto firstDay = pickThreeDays(today, QStringLiteral("program_contents_event_days"));
    ASSERT_TRUE(firstDay) << "three days could not be picked";
    const auto dayText = [](const QDate &day) { return QStringLiteral("%1.%2.").arg(day.day()).arg(day.month()); };
    // One chip for the run: "16.12. - 18.12.".
    const QString run = dayText(*firstDay) + QStringLiteral(" - ") + dayText(firstDay->addDays(2));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Create"), QStringLiteral("program_contents_event_create"),
                                 [&] { return closed(QStringLiteral("New event"), QStringLiteral("program_contents_event_sent")); }));
    const auto event = receivedWhere([](const auto &message) { return message.event.has_value(); });
    ASSERT_TRUE(event) << "the phone got no event";
    EXPECT_EQ(event->event->dates.size(), 3);
    const auto chip = lookFor(dayText(*firstDay), QStringLiteral("program_contents_event"), chatArea());
    ASSERT_TRUE(chip) << "the event shows no chip " << run.toStdString();
    const auto runEnd = lookFor(dayText(firstDay->addDays(2)), QStringLiteral("program_contents_event"), chatArea());
    ASSERT_TRUE(runEnd) << "the event's chip does not end " << run.toStdString();
    EXPECT_LT(std::abs(runEnd->center().y() - chip->center().y()), 8) << "the three days are not one chip";
    EXPECT_FALSE(findPhrase(wordsOnScreen(saveScreenAs(QStringLiteral("program_contents_event")), chatArea()),
                            dayText(firstDay->addDays(1))))
        << "the middle day has a chip of its own";

    // A tap on the event hands its calendar file to the desktop.
    clickAt(chip->center());
    QStringList opened;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            opened = QDir(m_openedFolder).entryList({QStringLiteral("*.ics")}, QDir::Files);
            return !opened.isEmpty();
        },
        kReadLimit))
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
    petra.sendChat(group, location, {userPhone()});
    const auto card = lookFor(QStringLiteral("Shared location"), QStringLiteral("program_contents_location"), chatArea());
    ASSERT_TRUE(card) << "no location card";
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QImage screen = grabScreen();
            return pixelsOfColor(screen, chatArea(), qRgb(0x8B, 0xC3, 0x4A), 12) > 2000;
        },
        kReadLimit))
        << "the card shows no map";
    saveScreenAs(QStringLiteral("program_contents_location"));
}

// In a group the phone filled: a search steps through its matches, a quote
// and the pinned bar each jump to their message and flash it, and a member
// is added from the menu.
TEST_F(ChatContentsProgram, AGroupsSearchJumpsPinAndNewMember) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    contactsWrite();
    auto &petra = contact(0);
    auto &marek = contact(1);
    const QString group = makeGroup();
    ASSERT_TRUE(group.startsWith(QLatin1String("group_"))) << group.toStdString();

    // Far up the chat: the message a later reply quotes and the pinned one,
    // each with a neighbour that shows only when the list stands there.
    const auto say = [&](const QString &text, const QString &id = {}, const QString &replyTo = {}) {
        test::SimulatedDevice::Chat chat;
        chat.text = text;
        if (!id.isEmpty()) chat.messageId = id;
        if (!replyTo.isEmpty()) chat.replyToId = replyTo;
        petra.sendChat(group, chat, {userPhone()});
    };
    say(QStringLiteral("Quote me later"), QStringLiteral("club-quoted"));
    say(QStringLiteral("Right after the quoted one"));
    say(QStringLiteral("abc one"));
    say(QStringLiteral("Pinned plan for Friday"), QStringLiteral("club-pinned"));
    say(QStringLiteral("Right after the pinned one"));
    for (int line = 1; line <= 14; ++line) {
        say(QStringLiteral("Filler line %1").arg(line));
        if (line == 7) say(QStringLiteral("ABC two"));
    }
    say(QStringLiteral("x abc three"));
    say(QStringLiteral("Answering that"), {}, QStringLiteral("club-quoted"));
    ASSERT_TRUE(petra.sendPin(group, QStringLiteral("club-pinned"), true));
    ASSERT_TRUE(lookFor(kGroup, QStringLiteral("program_contents_jump_listed"), listArea()));
    ASSERT_TRUE(openChat(kGroup, QStringLiteral("Answering that"), QStringLiteral("program_contents_jump_open")));
    const auto pinnedBar = lookFor(QStringLiteral("Pinned plan"), QStringLiteral("program_contents_pinned_bar"),
                                   headerArea().adjusted(0, 0, 0, 3 * kHeaderHeight));
    ASSERT_TRUE(pinnedBar) << "no pinned bar under the header";
    EXPECT_FALSE(saveAreaAs(QStringLiteral("program_contents_pinned"),
                            QRect(chatArea().left(), chatArea().top(), chatArea().width(), pinnedBar->bottom() + 20 - chatArea().top()))
                     .isEmpty());

    // A jump reaches the rows built while the chat is open: the chat is
    // read up to its first message and back down first.
    ASSERT_TRUE(scrollUntil(QStringLiteral("Right after the quoted one"), true, QStringLiteral("program_contents_scroll_up")));
    ASSERT_TRUE(scrollUntil(QStringLiteral("Answering that"), false, QStringLiteral("program_contents_scroll_down")));

    // A tap on the reply's quote jumps to the quoted message and flashes it.
    const auto reply = lookFor(QStringLiteral("Answering that"), QStringLiteral("program_contents_quote"), chatArea());
    ASSERT_TRUE(reply);
    // The quote stands above the reply, under its own heading.
    const auto quote = lookFor(QStringLiteral("Original message:"), QStringLiteral("program_contents_quote"),
                               QRect(reply->left() - 40, reply->top() - 90, chatArea().width() / 2, 90));
    ASSERT_TRUE(quote) << "the reply shows no quote";
    clickAt(quote->center());
    auto grabs = grabsFor(4s);
    const auto neighbour = lookFor(QStringLiteral("Right after the quoted one"), QStringLiteral("program_contents_quote_jumped"), chatArea());
    ASSERT_TRUE(neighbour) << "the quote did not jump to its message";
    const auto quoted = lookFor(QStringLiteral("Quote me later"), QStringLiteral("program_contents_quote_jumped"), chatArea());
    ASSERT_TRUE(quoted);
    EXPECT_TRUE(flashedAround(grabs, grabScreen(), *quoted)) << "the quoted message did not flash";

    // A tap on the pinned bar jumps to the pinned message and flashes it.
    clickAt(pinnedBar->center());
    grabs = grabsFor(4s);
    ASSERT_TRUE(lookFor(QStringLiteral("Right after the pinned one"), QStringLiteral("program_contents_pin_jumped"), chatArea()))
        << "the pinned bar did not jump to its message";
    const QRect list = chatArea().adjusted(0, pinnedBar->bottom() + 10 - chatArea().top(), 0, 0);
    const auto pinned = lookFor(QStringLiteral("Pinned plan"), QStringLiteral("program_contents_pin_jumped"), list);
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(flashedAround(grabs, grabScreen(), *pinned)) << "the pinned message did not flash";

    // Search: three matches whatever their case; next steps to the second.
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Search in messages"), {}, QStringLiteral("program_contents_search_menu")));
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
    saveScreenAs(QStringLiteral("program_contents_search"));
    clickAt(previous);
    clickAt(previous);
    EXPECT_TRUE(counterIs(QStringLiteral("3/3"), QStringLiteral("program_contents_search_wrapped")))
        << "previous from the first match does not wrap to the last";
    clickAt(QPoint(buttons.right() - kHeaderButton / 2, buttons.center().y()));
    ASSERT_TRUE(waitForScreen([&] { return !shows(QStringLiteral("3/3"), QStringLiteral("program_contents_search_closed"), headerArea()); }));

    // Adding a member: the other contact is offered and joins.
    const auto updates = marek.client().framesOfType(QStringLiteral("group-members-updated")).size();
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("Add member"), contacts()[1].phone, QStringLiteral("program_contents_add_member")));
    saveScreenAs(QStringLiteral("program_contents_add_member"));
    ASSERT_TRUE(clickPhraseUntil(contacts()[1].phone, QStringLiteral("program_contents_add_member_pick"),
                                 [&] { return shows(QStringLiteral("Add"), QStringLiteral("program_contents_add_member_picked")); }));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Add"), QStringLiteral("program_contents_add_member_add"), [&] {
        return marek.client().framesOfType(QStringLiteral("group-members-updated")).size() > updates;
    }));
    const auto room = marek.client().framesOfType(QStringLiteral("group-members-updated")).back()["room"];
    EXPECT_NE(QString::fromStdString(room.dump()).indexOf(contacts()[1].phone), -1) << room.dump();
}

} // namespace
} // namespace velorin::host
