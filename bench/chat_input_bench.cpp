#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/sealed_preferences.h"
#include "data/services/custom_keyboard_target.h"
#include "ui/chat/input/chat_input_bar.h"
#include "ui/chat/input/input_row.h"
#include "ui/chat/input/message_input_field.h"
#include "ui/theme/typography.h"
#include "run_to_end.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace velorin;

// The secure store as the keyring answers it once unlocked: at once.
class MemorySecureStorage : public platform::SecureStorage {
public:
    QCoro::Task<platform::SecureReadResult> read(QString key) override {
        if (!m_entries.contains(key)) co_return platform::SecureReadResult{platform::SecureReadResult::Status::Absent};
        co_return platform::SecureReadResult{platform::SecureReadResult::Status::Found, m_entries.value(key)};
    }
    QCoro::Task<platform::SecureWriteResult> write(QString key, QString value) override {
        m_entries.insert(key, value);
        co_return platform::SecureWriteResult{true};
    }
    QCoro::Task<platform::SecureWriteResult> remove(QString key) override {
        m_entries.remove(key);
        co_return platform::SecureWriteResult{true};
    }

private:
    QMap<QString, QString> m_entries;
};

void press(QWidget *field, QChar character) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(character));
    QApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(character));
    QApplication::sendEvent(field, &up);
}

// A key typed into the composer of an open chat until the field has painted
// it, with the drafts and the typing reports on: the draft timer starts
// again, the typing report builds its frame, the send button follows the
// text. The draft's own write (sealing and the file) happens 400 ms after
// the last key, off the UI thread, and is measured apart below.
void typeIntoTheComposer(benchmark::State &state, const QString &start) {
    QTemporaryDir dir;
    auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    StateValue<SessionState> session{SessionState{}};
    UiSettings settings(prefs, session);
    CustomKeyboardTarget target;
    Typography typography(settings.fontScale());
    QWidget window;
    window.resize(800, 600);

    ChatInputServices services;
    services.typography = &typography;
    services.settings = &settings;
    services.keyboardTarget = &target;
    services.drafts = std::make_shared<SealedPreferences>(prefs, std::make_shared<MemorySecureStorage>());
    ChatInputBarCallbacks callbacks;
    std::size_t frameBytes = 0;
    callbacks.onTypingChanged = [&frameBytes](bool typing) {
        // What the screen hands the socket for each report.
        nlohmann::ordered_json frame{{"type", "typing"}, {"from", "420777000111"}, {"to", "420777123456"},
                                     {"isTyping", typing}};
        frameBytes += frame.dump().size();
    };
    callbacks.onSend = [](QString) {};
    auto *bar = new ChatInputBar(services, QStringLiteral("420777123456"), callbacks, &window);
    bar->setGeometry(0, 480, 800, 120);
    window.show();
    QApplication::processEvents();
    MessageInputField *field = bar->inputRow()->field();
    field->setFocus();
    bar->controller()->setText(start);
    QApplication::processEvents();
    int typed = 0;
    for (auto _ : state) {
        press(field, QChar(u'a' + typed % 26));
        field->viewport()->repaint();
        if (++typed % 200 == 0) {
            state.PauseTiming();
            bar->controller()->setText(start);
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(frameBytes);
}

void BM_ComposerKeystrokeToRepaint(benchmark::State &state) {
    typeIntoTheComposer(state, QString());
}
BENCHMARK(BM_ComposerKeystrokeToRepaint)->Unit(benchmark::kMicrosecond);

// The same keys typed after a line that holds emoji: the field's paragraph
// is coloured again on every key.
void BM_ComposerKeystrokeAfterEmojiToRepaint(benchmark::State &state) {
    typeIntoTheComposer(state, QStringLiteral("See you at the lake \U0001F60A\U0001F44D\U0001F3D6\uFE0F bring the kids "));
}
BENCHMARK(BM_ComposerKeystrokeAfterEmojiToRepaint)->Unit(benchmark::kMicrosecond);

// What the UI thread spends when the draft timer fires: the write is handed
// to a pool thread to be sealed and lands in the preferences' memory; the
// file follows later, off the UI thread too.
void BM_DraftWriteOnTheUiThread(benchmark::State &state) {
    QTemporaryDir dir;
    auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    SealedPreferences drafts(prefs, std::make_shared<MemorySecureStorage>());
    const QString draft(int(state.range(0)), QLatin1Char('x'));
    for (auto _ : state) {
        drafts.setString(QStringLiteral("draft_420777123456"), draft);
        state.PauseTiming();
        // The sealing thread hands the value back before the next timer fires.
        auto settled = drafts.settle();
        bench::spinUntil([&] { return settled.isReady(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DraftWriteOnTheUiThread)->Arg(40)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
