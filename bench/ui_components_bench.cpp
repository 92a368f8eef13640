#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"
#include "ui/components/custom_keyboard.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/flying_network.h"
#include "ui/components/keyboard_key_area.h"
#include "ui/theme/emoji_text.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace velorin;

// One frame of the moving background over the chat list, as the widget does
// it: every dot steps, the area is cleared and every pair is tested and
// drawn, with nothing kept between frames. The counter is the share of one
// core the background takes at its cap of about 30 frames a second.
void BM_FlyingNetworkFrame(benchmark::State &state) {
    const QSize area(int(state.range(0)), int(state.range(1)));
    FlyingNetworkModel model(int(state.range(2)));
    FlyingNetworkCanvas canvas;
    // Stands for the window's backing store under the wallpaper.
    QImage screen(area, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::black);
    const QColor color = NetworkTheme(NetworkTheme::basic).color();
    std::chrono::microseconds elapsed{0};
    for (auto _ : state) {
        elapsed += std::chrono::microseconds(33333);
        model.tick(elapsed);
        QPainter painter(&screen);
        painter.drawImage(QPointF(0, 0), canvas.render(model, area, 1.0, color));
    }
    // Frames per second at the cap times the processor seconds of one frame.
    const double framesPerSecond = 1000.0 / double(FlyingNetwork::kFrameInterval.count());
    state.counters["frames_per_cpu_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cap_fps"] = framesPerSecond;
}
// Processor time of the whole process: the raster engine hands long runs of
// spans to Qt's own worker threads.
BENCHMARK(BM_FlyingNetworkFrame)
    ->Args({400, 720, 50})
    ->Args({1280, 720, 50})
    ->Args({360, 130, 35})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The whole background running offscreen for ten seconds of frames.
BENCHMARK(BM_FlyingNetworkFrame)
    ->Args({1280, 720, 50})
    ->MinTime(10.0)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// One line with two emoji, as a chat title, a quote or a label shows it, on
// every repaint: drawn by `emoji_text::drawLine` (`kept`: the same line
// again, as a repaint draws it; `new`: a line not drawn before, as a row
// scrolled in), beside QPainter::drawText of the same line, which draws
// its emoji in the text font's black and white.
enum class LineDrawer { drawText, keptLine, newLine };

void BM_EmojiLine(benchmark::State &state, LineDrawer drawer) {
    QImage screen(440, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    QFont font;
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF line(0, 0, 440, 40);
    int drawn = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("Uvidíme se zítra v %1 \U0001F600, vezmi deštník \u2614")
                                 .arg(drawer == LineDrawer::newLine ? drawn : 0);
        if (drawer == LineDrawer::drawText) painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        else emoji_text::drawLine(painter, line, Qt::AlignLeft | Qt::AlignVCenter, text);
        ++drawn;
    }
}
BENCHMARK_CAPTURE(BM_EmojiLine, drawText, LineDrawer::drawText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EmojiLine, kept, LineDrawer::keptLine)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EmojiLine, new, LineDrawer::newLine)->Unit(benchmark::kMicrosecond);

void send(QWidget *widget, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A tap on a letter of the on-screen keyboard until the keyboard and the
// field it feeds have painted their new state.
void BM_KeyPressToRepaint(benchmark::State &state) {
    QTemporaryDir dir;
    auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    prefs->setBool(QStringLiteral("custom_keyboard_enabled"), true);
    StateValue<SessionState> session{SessionState{}};
    UiSettings settings(prefs, session);
    CustomKeyboardTarget target;
    TextEditingController controller;
    QWidget window;
    window.resize(800, 600);
    auto *column = new QVBoxLayout(&window);
    auto *field = new CustomKeyboardTextField(&controller, settings, target, &window);
    auto *keyboard = new CustomKeyboard(settings, AppLocalizationsEn(), nullptr);
    keyboard->setController(&controller);
    column->addWidget(field);
    column->addStretch();
    column->addWidget(keyboard);
    window.show();
    QApplication::processEvents();
    KeyboardKeyArea *keys = keyboard->keyArea();
    const QPoint a = keys->keyRects()[1][1].center();
    for (auto _ : state) {
        send(keys, QEvent::MouseButtonPress, a);
        send(keys, QEvent::MouseButtonRelease, a);
        keys->repaint();
        field->repaint();
        state.PauseTiming();
        if (controller.text().size() > 200) controller.setText(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeyPressToRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
