#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/message_table.h"
#include "bench_registry.h"
#include "percentile.h"
#include "resident_memory.h"
#include "run_to_end.h"
#include "stall_meter.h"
#include "timing_counters.h"
#include "thread_cpu_times.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/jump/message_jumper.h"
#include "ui/chat/search/chat_search_state.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace velorin;

constexpr int kMessages = 100'000;
constexpr qint64 kStart = 1'700'000'000'000;
const QString kOwnPhone = QStringLiteral("420111222333");
const QString kPeer = QStringLiteral("420777123456");
const QSize kWindow(700, 900);
constexpr int kWheelStep = 120;

QString messageId(int index) {
    return QStringLiteral("m%1").arg(index);
}

// One chat of 100,000 messages, built once: both sides writing texts of
// varying length, every seventh a reply, every fifth with reactions, every
// tenth a photo.
class ChatStore {
public:
    static ChatStore &instance() {
        if (!s_instance) {
            s_instance = new ChatStore;
            qAddPostRoutine([] {
                delete s_instance;
                s_instance = nullptr;
            });
        }
        return *s_instance;
    }

    Providers &providers() { return m_registry.providers(); }
    AppDatabase &database() { return m_registry.database(); }

private:
    ChatStore() {
        seed();
        m_registry.preferences().setString(QStringLiteral("phone"), kOwnPhone);
        m_registry.preferences().setString(QStringLiteral("name"), QStringLiteral("Me"));
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(QColor(0x3A, 0x8E, 0xE0));
        const QString photoPath = m_registry.path(QStringLiteral("photo.jpg"));
        photo.save(photoPath, "JPEG", 90);
        m_registry.cacheEveryMediaAs(photoPath);
    }

    void seed() {
        auto contact = ContactEntryCompanion::insert(kPeer, QStringLiteral("Eva"));
        contact.lastMessageTimestamp = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(kStart + kMessages * 1000LL));
        bench::await(database().contactDao().insertContact(contact));
        static const QStringList texts = {
            QStringLiteral("Ok"),
            QStringLiteral("See you at the station at six, I will bring the tickets."),
            QStringLiteral("Did you read the article I sent yesterday? The part about the bridge is wild, and the "
                           "photos of the old town too. We should go there in spring when it is warm enough."),
            QStringLiteral("Sure 👍"),
            QStringLiteral("Lunch tomorrow?"),
        };
        QList<MessageEntryCompanion> batch;
        for (int index = 0; index < kMessages; ++index) {
            const bool mine = index % 3 == 0;
            const bool photo = index % 10 == 9;
            auto entry = MessageEntryCompanion::insert(messageId(index), kPeer, mine ? kOwnPhone : kPeer,
                                                       photo ? QStringLiteral("📷 Fotka") : texts.at(index % texts.size()),
                                                       kStart + index * 1000LL);
            entry.isRead = true;
            if (mine) entry.status = MessageStatus(MessageStatus::read);
            if (photo) entry.imageUrl = std::optional<QString>(QStringLiteral("https://server/api/uploads/p%1.jpg").arg(index));
            if (index % 7 == 6) entry.replyToId = std::optional<QString>(messageId(index - 3));
            if (index % 5 == 4) entry.reactions = ReactionsMap{{kPeer, QStringLiteral("👍")}, {QStringLiteral("me"), QStringLiteral("😂")}};
            batch.append(entry);
            if (batch.size() >= 10000) bench::await(database().messageDao().insertMessages(std::exchange(batch, {})));
        }
        if (!batch.isEmpty()) bench::await(database().messageDao().insertMessages(batch));
    }

    static inline ChatStore *s_instance = nullptr;
    bench::BenchRegistry m_registry;
};

Contact eva() {
    Contact contact;
    contact.phone = kPeer;
    contact.name = QStringLiteral("Eva");
    return contact;
}

// The program idle on its chat list, in the narrow layout where a chat is a
// page of its own.
class Program {
public:
    explicit Program(ChatStore &store)
        : m_providers(store.providers()), m_root(*m_providers.uiSettings(), *m_providers.customKeyboardTarget()),
          m_screen(kWindow, QImage::Format_ARGB32_Premultiplied) {
        m_root.navigator()->replaceAll(new ResponsiveMainShell(m_providers, m_root));
        m_root.resize(kWindow);
        m_root.show();
        settle();
    }

    // Opens the chat and waits until its newest messages are painted.
    ChatScreen *open() {
        m_chat = ChatScreen::push(m_providers, m_root, eva());
        bench::spinUntil([&] {
            return m_chat->listModel()->state() == MessageListModel::State::ready && m_chat->listModel()->rowCount() > 0;
        });
        paint();
        return m_chat;
    }

    void close() {
        m_chat->goBack();
        bench::WaitDeadline deadline;
        while (!m_chat.isNull()) {
            deadline.check();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        settle();
    }

    void paint() {
        QPainter painter(&m_screen);
        m_root.render(&painter);
    }

    // Lays out and paints the message list alone, as a scroll step does.
    void paintList() {
        QPainter painter(&m_screen);
        m_chat->listView()->viewport()->render(&painter);
    }

    static void settle() {
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    Providers &m_providers;
    VelorinApp m_root;
    QPointer<ChatScreen> m_chat;
    QImage m_screen;
};

// From the tap on the chat to the first painted frame of its newest
// messages, and the memory the open chat holds above the idle chat list.
void BM_OpenAChatOfAHundredThousandMessages(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    const double idle = bench::residentMegabytes();
    double open = 0;
    double after = 0;
    for (auto _ : state) {
        program.open();
        state.PauseTiming();
        open = std::max(open, bench::residentMegabytes());
        program.close();
        after = bench::residentMegabytes();
        state.ResumeTiming();
    }
    state.counters["idle_mb"] = idle;
    state.counters["open_above_idle_mb"] = open - idle;
    state.counters["closed_above_idle_mb"] = after - idle;
    state.counters["goal_ms"] = 150;
    state.counters["goal_open_mb"] = 40;
    state.counters["goal_closed_mb"] = 10;
}
BENCHMARK(BM_OpenAChatOfAHundredThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The whole chat scrolled from the newest message to the oldest in wheel
// steps of 120 px: each step's layout and paint, timed apart from the waits
// for older pages from the database worker.
void BM_WheelThroughTheWholeChat(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto *view = chat->listView();
    auto *model = chat->listModel();
    std::vector<double> steps;
    double pageWaitMs = 0;
    double peak = bench::residentMegabytes();
    for (auto _ : state) {
        int stuck = 0;
        bench::WaitDeadline deadline;
        while (true) {
            deadline.check();
            const double before = view->offset();
            QElapsedTimer clock;
            clock.start();
            QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, kWheelStep), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            program.paintList();
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (view->offset() > before) {
                stuck = 0;
                continue;
            }
            if (!model->hasOlder() && !model->isLoadingPage() && ++stuck > 2) break;
            QElapsedTimer wait;
            wait.start();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            pageWaitMs += double(wait.nsecsElapsed()) / 1e6;
            peak = std::max(peak, bench::residentMegabytes());
        }
    }
    const double sum = std::accumulate(steps.begin(), steps.end(), 0.0);
    state.counters["steps"] = double(steps.size());
    state.counters["median_step_ms"] = bench::percentile(steps, 0.5);
    state.counters["p99_step_ms"] = bench::percentile(steps, 0.99);
    state.counters["worst_step_ms"] = bench::percentile(steps, 1.0);
    state.counters["mean_step_ms"] = steps.empty() ? 0 : sum / double(steps.size());
    state.counters["page_waits_ms"] = pageWaitMs;
    state.counters["live_rows_at_end"] = view->liveRowCount();
    state.counters["peak_resident_mb"] = peak;
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_WheelThroughTheWholeChat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A message written to the database while the chat is open, to the frame
// that shows it; with the number of reads of the chat it took.
void BM_IncomingMessageIsPainted(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto *model = chat->listModel();
    // Kept across repetitions: each writes new messages, each the newest.
    static int next = 0;
    const int readsBefore = model->refreshCount();
    std::vector<double> times;
    for (auto _ : state) {
        const QString id = QStringLiteral("in-%1").arg(next);
        auto entry = MessageEntryCompanion::insert(id, kPeer, kPeer, QStringLiteral("Incoming %1").arg(next),
                                                   kStart + (kMessages + next) * 1000LL);
        ++next;
        bench::await(store.database().messageDao().insertMessage(entry));
        QElapsedTimer clock;
        clock.start();
        bench::spinUntil([&] { return model->rowOfId(id) >= 0; });
        program.paintList();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    bench::reportTimes(state, times, 16);
    state.counters["reads_per_message"] = double(model->refreshCount() - readsBefore) / double(state.iterations());
}
BENCHMARK(BM_IncomingMessageIsPainted)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Enter in the composer to the pending bubble on the screen: its row is
// painted before the store of the message returns. The store, to the row
// read back from the chat (the relay is away, so it stays pending), is timed
// apart and waited for before the next Enter. Beside them the anchor: a bare
// 1 ms timer's worst gap, over as long as the sends took, in the same run.
void BM_EnterToThePendingBubble(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto *model = chat->listModel();
    int next = 0;
    std::vector<double> times;
    std::vector<double> stored;
    QElapsedTimer span;
    span.start();
    for (auto _ : state) {
        const QString text = QStringLiteral("Sent from the bench %1").arg(next++);
        QElapsedTimer clock;
        clock.start();
        chat->send(text);
        bench::spinUntil([&] {
            const Message *newest = model->messageAt(0);
            return newest && newest->text == text;
        });
        program.paintList();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        const QString id = model->messageAt(0)->id;
        bench::spinUntil([&] { return !model->isUnstored(id) && model->loadedById(id); });
        stored.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    const auto sending = std::chrono::milliseconds(span.elapsed());
    bench::reportTimes(state, times, 8);
    state.counters["stored_and_read_median_ms"] = bench::percentile(stored, 0.5);
    state.counters["stored_and_read_worst_ms"] = bench::percentile(stored, 1.0);
    state.counters["anchor_bare_timer_worst_gap_ms"] = bench::bareTimerWorstGapMs(sending);
}
BENCHMARK(BM_EnterToThePendingBubble)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

QCoro::Task<void> drain(AppDatabase *database, bool *drained) {
    auto job = [](SqlConnection &connection) { return connection.userVersion(); };
    auto version = co_await database->run(std::move(job));
    Q_UNUSED(version);
    *drained = true;
}

// A word typed fast into the chat's search: five searches leave, and only the
// last answer may show. The answer of the database worker alone is timed
// beside it, for a word found in a tenth of the chat and for one found
// nowhere, and so is the first reading of the chat's texts, which opening
// the search bar starts.
void BM_SearchAsYouTypeInAHundredThousandMessages(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto &dao = store.database().messageDao();
    const QString word = QStringLiteral("Lunch");
    const auto expected = bench::await(dao.searchMessages(kPeer, word)).size();
    // The chat's texts are read while the bar opens, before the first letter
    // (the first letter typed at once is a case of its own).
    chat->toggleSearch();
    bench::await(dao.prepareSearch(kPeer));
    std::vector<double> answers;
    std::vector<double> stalls;
    for (auto _ : state) {
        QElapsedTimer clock;
        for (int length = 1; length <= word.size(); ++length) {
            clock.start();
            chat->searchController()->setText(word.left(length));
        }
        // The worker answers in order: once a later job is back, every answer
        // has reached the screen, and the one shown must be the last.
        bool drained = false;
        auto barrier = drain(&store.database(), &drained);
        stalls.push_back(bench::longestTurnUntil([&] { return drained; }));
        if (chat->search().results().size() != expected) state.SkipWithError("the last answer is not the one shown");
        program.paintList();
        answers.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        chat->searchController()->setText(QString());
        Program::settle();
        state.ResumeTiming();
    }
    chat->toggleSearch();
    Program::settle();
    const auto always = [] { return true; };
    std::vector<double> firstReads;
    std::vector<double> workerFound;
    std::vector<double> workerNowhere;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        bench::await(dao.prepareSearch(kPeer));
        firstReads.push_back(double(clock.nsecsElapsed()) / 1e6);
        for (auto [query, times] : {std::pair{word, &workerFound}, std::pair{QStringLiteral("hello"), &workerNowhere}}) {
            clock.start();
            bench::await(dao.searchMessageIds(kPeer, query, always));
            times->push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        bench::await(dao.endSearch());
    }
    state.counters["matches"] = double(expected);
    state.counters["last_letter_to_answer_median_ms"] = bench::percentile(answers, 0.5);
    state.counters["worker_found_median_ms"] = bench::percentile(workerFound, 0.5);
    state.counters["worker_nowhere_median_ms"] = bench::percentile(workerNowhere, 0.5);
    state.counters["worker_first_read_median_ms"] = bench::percentile(firstReads, 0.5);
    state.counters["worst_ui_turn_ms"] = bench::percentile(stalls, 1.0);
    state.counters["goal_answer_ms"] = 50;
    state.counters["goal_ui_turn_ms"] = 4;
}
BENCHMARK(BM_SearchAsYouTypeInAHundredThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The search bar opened and its first letter typed at once, before the
// chat's texts are read: the time from the letter to the first matches
// shown, and to all of them. Beside it, the chat searched by one bare LIKE
// statement on the database worker, newest first.
void BM_FirstLetterTypedAtOnceInAHundredThousandMessages(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto &dao = store.database().messageDao();
    const QString letter = QStringLiteral("L");
    const auto expected = bench::await(dao.searchMessages(kPeer, letter)).size();
    std::vector<double> firstAnswers;
    std::vector<double> wholeAnswers;
    for (auto _ : state) {
        chat->toggleSearch();
        QElapsedTimer clock;
        clock.start();
        chat->searchController()->setText(letter);
        bench::spinUntil([&] { return !chat->search().results().isEmpty(); });
        firstAnswers.push_back(double(clock.nsecsElapsed()) / 1e6);
        bench::spinUntil([&] { return chat->search().results().size() == expected; });
        wholeAnswers.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        chat->toggleSearch();
        Program::settle();
        state.ResumeTiming();
    }
    std::vector<double> bareLike;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        auto job = [pattern = QLatin1Char('%') + letter + QLatin1Char('%')](SqlConnection &connection) {
            return connection.query(QStringLiteral("SELECT id FROM messages WHERE chat_id = ? AND text LIKE ? "
                                                   "ORDER BY timestamp DESC, id DESC"),
                                    {kPeer, pattern})
                .size();
        };
        if (bench::await(store.database().run(std::move(job))) != expected) state.SkipWithError("LIKE found others");
        bareLike.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["matches"] = double(expected);
    state.counters["first_answer_median_ms"] = bench::percentile(firstAnswers, 0.5);
    state.counters["first_answer_worst_ms"] = bench::percentile(firstAnswers, 1.0);
    state.counters["whole_answer_median_ms"] = bench::percentile(wholeAnswers, 0.5);
    state.counters["anchor_bare_like_median_ms"] = bench::percentile(bareLike, 0.5);
    state.counters["goal_first_answer_ms"] = 150;
}
BENCHMARK(BM_FirstLetterTypedAtOnceInAHundredThousandMessages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// One frame of the moving background behind an open chat: the whole window
// is painted again, the rows of the list over the background included, near
// 30 times a second. This is the longest turn of the UI thread while nothing
// else happens, a search included.
void BM_BackgroundFrameOverAnOpenChat(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    program.open();
    program.paint();
    std::vector<double> walls;
    std::vector<double> cpus;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto cpuBefore = bench::currentThreadCpuTime();
        program.paint();
        cpus.push_back(double((bench::currentThreadCpuTime() - cpuBefore).count()) / 1e6);
        walls.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = bench::percentile(walls, 0.5);
    state.counters["median_cpu_ms"] = bench::percentile(cpus, 0.5);
    state.counters["worst_cpu_ms"] = bench::percentile(cpus, 1.0);
    state.counters["goal_ui_turn_ms"] = 4;
}
BENCHMARK(BM_BackgroundFrameOverAnOpenChat)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// A jump to the oldest of the 100,000 messages from the newest end, as a tap
// on its quote or the pinned bar starts it: to the row centred and
// highlighted, the short waits of the jump included. A jump reaches only rows
// built while the chat is open, so the oldest rows are shown once first.
void BM_JumpToTheOldestMessage(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto *view = chat->listView();
    const QString oldest = messageId(0);
    const QString oldestKey = MessageListModel::kRowKeyPrefix + oldest;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        bench::longestTurnUntil([&] {
            view->jumpTo(view->maxScrollExtent());
            program.paintList();
            return view->isBuilt(oldestKey);
        });
        bench::longestTurnUntil([&] {
            view->jumpTo(0);
            program.paintList();
            return !view->isBuilt(oldestKey) && view->offset() == 0;
        });
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        chat->jumpToMessage(oldest);
        bench::longestTurnUntil([&] {
            program.paintList();
            return chat->jumper()->highlighted() == oldest;
        });
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        bench::longestTurnUntil([&] { return !chat->jumper()->highlighted(); });
        state.ResumeTiming();
    }
    bench::reportTimes(state, times, 700);
}
BENCHMARK(BM_JumpToTheOldestMessage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A jump to a message half the chat back whose page is no longer loaded, as
// a tap on a quote of it starts it: its row was built once, when the middle
// of the chat was on screen, and the list went back to the newest since. The
// jump reads its place and the page around it, then the look-again and the
// scroll waits of the jump follow.
void BM_JumpToAMessageHalfTheChatBack(benchmark::State &state) {
    auto &store = ChatStore::instance();
    Program program(store);
    auto *chat = program.open();
    auto *view = chat->listView();
    auto *model = chat->listModel();
    std::vector<double> times;
    std::vector<double> pageReads;
    for (auto _ : state) {
        state.PauseTiming();
        QString target;
        view->jumpTo(view->maxScrollExtent() / 2);
        bench::longestTurnUntil([&] {
            program.paintList();
            if (model->isLoadingPage() || model->newerOutside() < kMessages / 4) return false;
            for (int row = 0; row < model->rowCount() && target.isEmpty(); ++row) {
                const Message *message = model->messageAt(row);
                if (message && view->isBuilt(MessageListModel::kRowKeyPrefix + message->id)) target = message->id;
            }
            return !target.isEmpty();
        });
        const QString targetKey = MessageListModel::kRowKeyPrefix + target;
        bench::longestTurnUntil([&] {
            view->jumpTo(0);
            program.paintList();
            return !view->isBuilt(targetKey) && model->rowOfId(target) < 0 && view->offset() == 0;
        });
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        chat->jumpToMessage(target);
        bench::longestTurnUntil([&] {
            program.paintList();
            if (pageReads.size() < times.size() + 1 && model->rowOfId(target) >= 0)
                pageReads.push_back(double(clock.nsecsElapsed()) / 1e6);
            return chat->jumper()->highlighted() == target;
        });
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        bench::longestTurnUntil([&] { return !chat->jumper()->highlighted(); });
        state.ResumeTiming();
    }
    bench::reportTimes(state, times, 700);
    // From the tap to the page around the message in the list, and the
    // jump's own waits (the look again and the scroll), which any jump to
    // a row not on screen takes.
    state.counters["page_in_ms"] = bench::percentile(pageReads, 0.5);
    state.counters["jump_waits_ms"] = double((MessageJumper::kLookAgain + MessageJumper::kScroll).count());
}
BENCHMARK(BM_JumpToAMessageHalfTheChatBack)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
