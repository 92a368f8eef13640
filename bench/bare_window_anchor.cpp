// The anchor of the start benchmark: a bare Qt Widgets window with one
// label, telling on stdout when its first frame is on the screen, the way
// the program does (after its first expose has been handled).

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

class FirstFrameWatch : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!m_told && window && event->type() == QEvent::Expose && window->isExposed()) {
            m_told = true;
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("velorin-first-frame %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    bool m_told = false;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Velorin"));
    label.resize(400, 300);
    FirstFrameWatch watch;
    label.winId(); // the native window exists before it is shown, as the program's does
    label.windowHandle()->installEventFilter(&watch);
    label.show();
    return QApplication::exec();
}
