#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/message_table.h"
#include "data/repository/chat_last_messages.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/live_chat_list.h"
#include "l10n/app_strings.h"
#include "bench_registry.h"
#include "percentile.h"
#include "resident_memory.h"
#include "run_to_end.h"
#include "ui/main/chat_list/animated_contact_list.h"
#include "ui/main/chat_list/chat_list_filter.h"
#include "ui/main/chat_list/contact_list_model.h"
#include "ui/main/chat_list/contact_list_view.h"
#include "velorin_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include <time.h>

namespace {

using namespace velorin;

// The sizes of list each benchmark runs at: a light user, a heavy one, and
// a long-lived account.
constexpr int kChatCounts[] = {500, 5000, 50000};
constexpr int kMessagesPerChat = 20;
constexpr qint64 kStart = 1'760'000'000'000;
const QSize kViewport(440, 800);

// Every third chat has a profile photo: one 640 × 640 JPEG that the media
// cache answers for each of them, so every row decodes and scales its own.
constexpr int kPhotoEvery = 3;

// A search typed on the main screen finds 50 chats of any list: theirs are
// the only names with this word.
constexpr int kFoundChats = 50;
const QString kFoundWord = QStringLiteral("Rivera");
// The signed-in user's number, which the main screen keeps off its list: no chat has it.
const QString kOwnPhone = QStringLiteral("420999999999");

// Each message, and so each preview, carries two emoji, taken in turn from
// these: faces, hands, hearts, flags, a keycap and a joined family, in the
// colour font like any preview with emoji.
const QStringList kEmoji = {
    QStringLiteral("😀"), QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("🎉"), QStringLiteral("😂"),
    QStringLiteral("🙏"), QStringLiteral("👍🏽"), QStringLiteral("🇨🇿"), QStringLiteral("☕"), QStringLiteral("⚽"),
    QStringLiteral("😍"), QStringLiteral("🔥"), QStringLiteral("👨‍👩‍👧"), QStringLiteral("1️⃣"), QStringLiteral("🐻‍❄️"),
    QStringLiteral("😢"), QStringLiteral("🤔"), QStringLiteral("🚀"), QStringLiteral("🌍"), QStringLiteral("🍕"),
};

QString messageText(int message, int chat) {
    const int turn = message + chat;
    return QStringLiteral("Message %1 %2 of the chat with contact %3 %4, long enough to be cut")
        .arg(message)
        .arg(kEmoji[turn % kEmoji.size()])
        .arg(chat)
        .arg(kEmoji[(turn * 7 + 3) % kEmoji.size()]);
}

// CPU time of the calling thread: the UI thread's own work, whatever else
// the machine runs.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString chatId(int index) {
    return QStringLiteral("420600%1").arg(index, 6, 10, QLatin1Char('0'));
}

// A registry over a database of `chats` chats of 20 messages each, built
// once per size; one size lives at a time, so the resident memory is that of
// one list.
class ChatStore {
public:
    // Taken down with the application, while the event loop's objects still live.
    static ChatStore &instance(int chats) {
        if (s_instance && s_instance->m_chats != chats) {
            delete s_instance;
            s_instance = nullptr;
        }
        if (!s_instance) {
            s_instance = new ChatStore(chats);
            static const bool takenDown = [] {
                qAddPostRoutine([] {
                    delete s_instance;
                    s_instance = nullptr;
                });
                return true;
            }();
            Q_UNUSED(takenDown);
        }
        return *s_instance;
    }

    int chats() const { return m_chats; }
    // The next incoming message's number and time, newer than every message
    // before it: each repetition of a benchmark over this store writes
    // messages of its own, each the chat's newest.
    int nextIncoming() { return ++m_incoming; }
    qint64 nextIncomingTime() { return m_newestTime += 1000; }

    Providers &providers() { return m_registry.providers(); }
    AppDatabase &database() { return m_registry.database(); }

private:
    explicit ChatStore(int chats) : m_chats(chats) {
        seed();
        QImage photo(640, 640, QImage::Format_RGB32);
        QPainter painter(&photo);
        painter.fillRect(photo.rect(), QLinearGradient(0, 0, 640, 640));
        painter.fillRect(QRect(160, 160, 320, 320), QColor(0xE0, 0x8E, 0x3A));
        painter.end();
        const QString photoPath = m_registry.path(QStringLiteral("photo.jpg"));
        photo.save(photoPath, "JPEG", 90);
        m_registry.cacheEveryMediaAs(photoPath);
        // Writing a million messages leaves tens of MB freed but resident,
        // which no user's program showing its list would carry.
        bench::releaseFreedMemory();
    }

    void seed() {
        for (int index = 0; index < m_chats; ++index) {
            const bool found = index % (m_chats / kFoundChats) == 0;
            auto contact = ContactEntryCompanion::insert(
                chatId(index), found ? QStringLiteral("Contact %1 %2").arg(index).arg(kFoundWord)
                                     : QStringLiteral("Contact %1").arg(index));
            contact.lastMessageTimestamp = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(kStart + index * 1000));
            contact.unreadCount = qint64(index % 7 == 0 ? 3 : 0);
            if (index % kPhotoEvery == 0)
                contact.profilePhotoUrl = std::optional<QString>(QStringLiteral("https://server/api/uploads/%1.jpg").arg(index));
            bench::await(database().contactDao().insertContact(contact));
        }
        QList<MessageEntryCompanion> batch;
        for (int index = 0; index < m_chats; ++index) {
            for (int message = 0; message < kMessagesPerChat; ++message) {
                batch.append(MessageEntryCompanion::insert(
                    QStringLiteral("m%1-%2").arg(index).arg(message), chatId(index), chatId(index),
                    messageText(message, index),
                    kStart + index * 1000 - (kMessagesPerChat - message) * 10));
            }
            if (batch.size() >= 10000) bench::await(database().messageDao().insertMessages(std::exchange(batch, {})));
        }
        if (!batch.isEmpty()) bench::await(database().messageDao().insertMessages(batch));
    }

    static inline ChatStore *s_instance = nullptr;
    const int m_chats;
    int m_incoming = 0;
    qint64 m_newestTime = kStart + qint64(m_chats) * 1000;
    bench::BenchRegistry m_registry;
};

// The main screen's part: the chat list, read afresh, feeding the list widget.
class ShownList {
public:
    explicit ShownList(ChatStore &store)
        : m_chats(store.chats()), m_root(*store.providers().uiSettings(), *store.providers().customKeyboardTarget()),
          m_list(new AnimatedContactList(store.providers(), m_root, &m_root)),
          m_contacts(store.providers().contactRepository()->followChatList(store.database())) {
        m_root.resize(kViewport);
        m_list->setGeometry(QRect(QPoint(0, 0), kViewport));
        m_root.show();
        // As the main screen hands them over: the first screenful, the whole
        // list, then each change.
        m_contacts->listenChanges(
            m_list,
            [this](const ChatListChange &change) {
                QElapsedTimer clock;
                clock.start();
                if (change.whole) m_list->setContacts(*m_contacts->value());
                else m_list->applyChange(change.placed, change.removed, *m_contacts);
                m_settingMs += double(clock.nsecsElapsed()) / 1e6;
                ++m_lists;
            },
            {}, LiveChatList::FirstScreen::take);
    }

    AnimatedContactList &list() { return *m_list; }
    // The chats as the live list holds them, before the main screen filters them.
    const QList<SharedContact> &chats() const { return *m_contacts->value(); }
    int lists() const { return m_lists; }
    // The last chat's preview is in, and with it every row's second line.
    bool previewsShown() { return !m_list->lookOf(chatId(m_chats - 1)).secondLine.text.isEmpty(); }
    // Every chat has its row, not only the first screenful.
    bool allRowsIn() const { return m_contacts->isComplete() && m_list->view()->model()->rowCount() == m_chats; }
    // Time spent handing the lists over to the list widget.
    double settingMs() const { return m_settingMs; }
    // The lists and their time count from now on.
    void countFromHere() {
        m_lists = 0;
        m_settingMs = 0;
    }

    // Whether the chat's row is the first not leaving. Looks at the top rows
    // only: a copy of every row per turn of the wait would be counted as the
    // list's own work.
    bool isAtTop(const QString &chat) const {
        const auto &model = static_cast<const ContactListModel &>(*m_list->view()->model());
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto &at = model.rowAt(row);
            if (at.phase != ContactListModel::Phase::leaving) return at.contact->phone == chat;
        }
        return false;
    }

    // Paints the list's viewport as the screen would.
    void paint(QImage &screen) {
        screen.fill(Qt::black);
        QPainter painter(&screen);
        m_list->view()->viewport()->render(&painter);
    }

private:
    const int m_chats;
    VelorinApp m_root;
    AnimatedContactList *m_list;
    std::unique_ptr<LiveChatList> m_contacts;
    int m_lists = 0;
    double m_settingMs = 0;
};

// From nothing to the first painted screen of the list: the first
// screenful of chats read and painted, the newest messages of the rows shown
// read in one job and painted; then the rest of the chats read and in the
// model (`all_rows_ms`), ready for scrolling.
void BM_ChatListAppears(benchmark::State &state) {
    auto &store = ChatStore::instance(int(state.range(0)));
    QImage screen(kViewport, QImage::Format_ARGB32_Premultiplied);
    double namesMs = 0;
    double previewsMs = 0;
    double allRowsMs = 0;
    double residentShownMb = 0;
    state.counters["resident_before_mb"] = bench::residentMegabytes();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ShownList shown(store);
        bench::spinUntil([&] { return shown.lists() > 0; });
        shown.paint(screen);
        namesMs += double(clock.nsecsElapsed()) / 1e6;
        bench::spinUntil([&] { return shown.previewsShown(); });
        shown.paint(screen);
        previewsMs += double(clock.nsecsElapsed()) / 1e6;
        bench::spinUntil([&] { return shown.allRowsIn(); });
        allRowsMs += double(clock.nsecsElapsed()) / 1e6;
        residentShownMb = std::max(residentShownMb, bench::residentMegabytes());
    }
    state.counters["names_painted_ms"] = namesMs / double(state.iterations());
    state.counters["previews_painted_ms"] = previewsMs / double(state.iterations());
    state.counters["all_rows_ms"] = allRowsMs / double(state.iterations());
    state.counters["goal_ms"] = 300;
    // Once the lists are gone, and at most while one was shown.
    state.counters["resident_mb"] = bench::residentMegabytes();
    state.counters["resident_shown_mb"] = residentShownMb;
}

// One incoming message in a chat far down the list: the message and the
// chat's new last-message columns are written as the repository writes
// them; then the contact query runs again, the one chat's newest message is
// reread and the row, now at the top, is painted. `render_ms` is the paint
// of the screen with the updated row, `written_to_painted_ms` the time from
// the written message to that paint, `contact_lists_per_message` how often
// the main screen's contact query ran for it (the newest messages are read
// in one job for the one chat, which the tests count).
void BM_IncomingMessageUpdatesItsRow(benchmark::State &state) {
    auto &store = ChatStore::instance(int(state.range(0)));
    ShownList shown(store);
    bench::spinUntil([&] { return shown.previewsShown() && shown.allRowsIn(); });
    shown.countFromHere();
    QImage screen(kViewport, QImage::Format_ARGB32_Premultiplied);
    double renderMs = 0;
    double worstRenderMs = 0;
    double shownMs = 0;
    double uiCpuMs = 0;
    double worstUiCpuMs = 0;
    double worstFrameMs = 0;
    int slowFrames = 0;
    int animationFrames = 0;
    int contactQueries = 0;
    for (auto _ : state) {
        const int next = store.nextIncoming();
        const QString chat = chatId(100 + (next % (store.chats() * 4 / 5)));
        const QString text = QStringLiteral("Incoming %1").arg(next);
        const qint64 now = store.nextIncomingTime();
        auto message = MessageEntryCompanion::insert(QStringLiteral("in-%1").arg(next), chat, chat, text, now);
        bench::await(store.database().messageDao().insertMessage(message));
        bench::await(store.database().contactDao().touchLastMessage(chat, text, QDateTime::fromMSecsSinceEpoch(now),
                                                                     false, std::nullopt));
        QElapsedTimer sinceWritten;
        sinceWritten.start();
        const double cpuBefore = threadCpuMs();
        const int listsBefore = shown.lists();
        bench::spinUntil([&] { return shown.isAtTop(chat) && shown.list().lookOf(chat).secondLine.text == text; });
        QElapsedTimer clock;
        clock.start();
        shown.paint(screen);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        shownMs += double(sinceWritten.nsecsElapsed()) / 1e6;
        const double cpuMs = threadCpuMs() - cpuBefore;
        uiCpuMs += cpuMs;
        worstUiCpuMs = std::max(worstUiCpuMs, cpuMs);
        contactQueries += shown.lists() - listsBefore;
        renderMs += ms;
        worstRenderMs = std::max(worstRenderMs, ms);
        // The row's move, shrinking below and growing at the top.
        QElapsedTimer animation;
        animation.start();
        while (animation.elapsed() < 350) {
            QElapsedTimer frame;
            frame.start();
            QCoreApplication::processEvents();
            shown.paint(screen);
            const double frameMs = double(frame.nsecsElapsed()) / 1e6;
            worstFrameMs = std::max(worstFrameMs, frameMs);
            if (frameMs > 16) ++slowFrames;
            ++animationFrames;
        }
    }
    state.counters["render_ms"] = renderMs / double(state.iterations());
    state.counters["worst_render_ms"] = worstRenderMs;
    state.counters["written_to_painted_ms"] = shownMs / double(state.iterations());
    // The UI thread's CPU time over the same span, the paint included.
    state.counters["ui_thread_cpu_ms"] = uiCpuMs / double(state.iterations());
    state.counters["worst_ui_thread_cpu_ms"] = worstUiCpuMs;
    state.counters["worst_animation_frame_ms"] = worstFrameMs;
    state.counters["animation_frames"] = animationFrames;
    state.counters["animation_frames_over_16ms"] = slowFrames;
    state.counters["contact_lists_per_message"] = double(contactQueries) / double(state.iterations());
    state.counters["set_contacts_ms"] = shown.settingMs() / double(state.iterations());
    state.counters["goal_ms"] = 16;
}

// Scrolling the whole list, a quarter of the screen per frame: each frame
// is the event loop's turn that the scroll starts (the photos decoded and
// the newest messages read for the rows shown before land there, as they
// would on screen) and the paint of the new position, offscreen, all timed.
// Every preview holds two emoji. The frames' wall time follows the load of
// the machine; their UI-thread CPU time is the list's own work.
void BM_ScrollTheWholeList(benchmark::State &state) {
    auto &store = ChatStore::instance(int(state.range(0)));
    ShownList shown(store);
    bench::spinUntil([&] { return shown.previewsShown() && shown.allRowsIn(); });
    QImage screen(kViewport, QImage::Format_ARGB32_Premultiplied);
    auto *bar = shown.list().view()->verticalScrollBar();
    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    for (auto _ : state) {
        for (int position = 0; position <= bar->maximum(); position += kViewport.height() / 4) {
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = threadCpuMs();
            bar->setValue(position);
            QCoreApplication::processEvents();
            shown.paint(screen);
            frameMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            frameCpuMs.push_back(threadCpuMs() - cpuBefore);
        }
    }
    const auto frames = double(frameMs.size());
    QElapsedTimer layout;
    layout.start();
    for (int round = 0; round < 10; ++round) shown.list().view()->doItemsLayout();
    state.counters["layout_ms"] = double(layout.nsecsElapsed()) / 1e7;
    state.counters["frames"] = frames;
    state.counters["rows"] = double(shown.list().view()->model()->rowCount());
    state.counters["scroll_px"] = double(bar->maximum());
    state.counters["mean_frame_ms"] = std::accumulate(frameMs.begin(), frameMs.end(), 0.0) / frames;
    state.counters["p99_frame_ms"] = bench::percentile(frameMs, 0.99);
    state.counters["worst_frame_ms"] = bench::percentile(frameMs, 1.0);
    state.counters["frames_over_16ms"] = double(std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > 16; }));
    // The UI thread's own CPU time per frame, whatever else the machine runs.
    state.counters["mean_frame_ui_cpu_ms"] = std::accumulate(frameCpuMs.begin(), frameCpuMs.end(), 0.0) / frames;
    state.counters["worst_frame_ui_cpu_ms"] = bench::percentile(frameCpuMs, 1.0);
    state.counters["goal_ms"] = 16;
}

// A search typed into the main screen keeps 50 of the chats, and
// clearing it brings the rest back, both animated. Each keystroke's change
// is made at the start of a frame, as the main screen makes it: that frame
// holds the main screen's filter over the whole list (`filter_ms`), the
// list's taking of what it kept (`set_contacts_ms`), its step and its
// paint; the frames over the 300 ms that follow run the animation.
void BM_SearchHidesAndBringsBackThousandsOfRows(benchmark::State &state) {
    auto &store = ChatStore::instance(int(state.range(0)));
    ShownList shown(store);
    bench::spinUntil([&] { return shown.previewsShown() && shown.allRowsIn(); });
    const AppLocalizations strings = store.providers().platform().locale->strings();
    ChatListFilter::Input search;
    search.chats = shown.chats();
    search.ownPhone = kOwnPhone;
    search.searchOpen = true;
    auto typed = search;
    typed.query = kFoundWord;
    if (ChatListFilter::apply(typed, strings).contacts.size() != kFoundChats)
        throw std::runtime_error("the search does not find its chats");
    QImage screen(kViewport, QImage::Format_ARGB32_Premultiplied);
    double filterMs = 0;
    double setMs = 0;
    double keystrokeFrameMs = 0;
    double worstKeystrokeFrameMs = 0;
    double keystrokeCpuMs = 0;
    double worstKeystrokeCpuMs = 0;
    double worstFrameMs = 0;
    double worstEventsMs = 0;
    double worstPaintMs = 0;
    int changes = 0;
    for (auto _ : state) {
        for (const QString &query : {kFoundWord, QString()}) {
            QElapsedTimer animation;
            animation.start();
            bool keystroke = true;
            while (animation.elapsed() < 350) {
                QElapsedTimer frame;
                frame.start();
                const double cpuBefore = threadCpuMs();
                if (keystroke) {
                    search.query = query;
                    const ChatListView kept = ChatListFilter::apply(search, strings);
                    const double filteredMs = double(frame.nsecsElapsed()) / 1e6;
                    shown.list().setContacts(kept.contacts);
                    filterMs += filteredMs;
                    setMs += double(frame.nsecsElapsed()) / 1e6 - filteredMs;
                    ++changes;
                }
                QCoreApplication::processEvents();
                const double eventsMs = double(frame.nsecsElapsed()) / 1e6;
                shown.paint(screen);
                const double frameMs = double(frame.nsecsElapsed()) / 1e6;
                if (keystroke) {
                    const double cpuMs = threadCpuMs() - cpuBefore;
                    keystrokeCpuMs += cpuMs;
                    worstKeystrokeCpuMs = std::max(worstKeystrokeCpuMs, cpuMs);
                    keystrokeFrameMs += frameMs;
                    worstKeystrokeFrameMs = std::max(worstKeystrokeFrameMs, frameMs);
                }
                keystroke = false;
                worstFrameMs = std::max(worstFrameMs, frameMs);
                worstEventsMs = std::max(worstEventsMs, eventsMs);
                worstPaintMs = std::max(worstPaintMs, frameMs - eventsMs);
            }
        }
    }
    state.counters["filter_ms"] = filterMs / double(changes);
    state.counters["set_contacts_ms"] = setMs / double(changes);
    // The frame each change is made in, the filter and the list's taking of it included.
    state.counters["keystroke_frame_ms"] = keystrokeFrameMs / double(changes);
    state.counters["worst_keystroke_frame_ms"] = worstKeystrokeFrameMs;
    // The UI thread's CPU time in that frame: what the keystroke costs
    // whatever else the machine runs.
    state.counters["keystroke_ui_cpu_ms"] = keystrokeCpuMs / double(changes);
    state.counters["worst_keystroke_ui_cpu_ms"] = worstKeystrokeCpuMs;
    state.counters["worst_frame_ms"] = worstFrameMs;
    // The frame's step (the change taken, the rows laid out again) and its paint.
    state.counters["worst_step_ms"] = worstEventsMs;
    state.counters["worst_paint_ms"] = worstPaintMs;
    state.counters["goal_ms"] = 16;
}

// The main screen's first read of a long list: the first screenful of
// chats with their places, as the live list asks for it, over a store of
// `chats` chats of one message each (the first screen looks up each of its
// chats' newest messages). `whole_list_ms` reads every chat once.
void BM_ChatListFirstScreenRead(benchmark::State &state) {
    const int chats = int(state.range(0));
    bench::BenchRegistry registry;
    auto &database = registry.database();
    auto seed = [chats](SqlConnection &connection) {
        connection.transaction([&] {
            for (int index = 0; index < chats; ++index)
                connection.execute(
                    QStringLiteral("INSERT INTO contacts (phone, name, last_message_timestamp) VALUES (?, ?, ?)"),
                    {chatId(index), QStringLiteral("Contact %1").arg(index), (kStart + index * 1000) / 1000});
        });
    };
    bench::await(database.run(std::move(seed)));
    QList<MessageEntryCompanion> batch;
    for (int index = 0; index < chats; ++index) {
        batch.append(MessageEntryCompanion::insert(QStringLiteral("m%1").arg(index), chatId(index), chatId(index),
                                                   QStringLiteral("Message of %1").arg(index), kStart + index * 1000));
        if (batch.size() >= 10000) bench::await(database.messageDao().insertMessages(std::exchange(batch, {})));
    }
    if (!batch.isEmpty()) bench::await(database.messageDao().insertMessages(batch));
    double worstMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto rows = bench::await(database.contactDao().getChatList(LiveChatList::kFirstScreenRows));
        worstMs = std::max(worstMs, double(clock.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(rows);
    }
    QElapsedTimer whole;
    whole.start();
    const auto all = bench::await(database.contactDao().getChatList());
    state.counters["whole_list_ms"] = double(whole.nsecsElapsed()) / 1e6;
    state.counters["rows"] = double(all.size());
    state.counters["worst_ms"] = worstMs;
    state.counters["goal_ms"] = 20;
}

// All four at one size before the next size: the store of a size is built once.
const bool kRegistered = [] {
    for (const int chats : kChatCounts) {
        benchmark::RegisterBenchmark("BM_ChatListAppears", BM_ChatListAppears)
            ->Arg(chats)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::RegisterBenchmark("BM_IncomingMessageUpdatesItsRow", BM_IncomingMessageUpdatesItsRow)
            ->Arg(chats)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
        benchmark::RegisterBenchmark("BM_ScrollTheWholeList", BM_ScrollTheWholeList)
            ->Arg(chats)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
        benchmark::RegisterBenchmark("BM_SearchHidesAndBringsBackThousandsOfRows",
                                     BM_SearchHidesAndBringsBackThousandsOfRows)
            ->Arg(chats)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    }
    for (const int chats : {5000, 50000, 200000}) {
        benchmark::RegisterBenchmark("BM_ChatListFirstScreenRead", BM_ChatListFirstScreenRead)
            ->Arg(chats)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
    }
    return true;
}();
} // namespace
