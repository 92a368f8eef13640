#include "linux/main_window.h"

#include "linux/engine_view.h"

#include <velorin/platform/start_options.h>

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

namespace velorin::host {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_view(new EngineView(this)) {
    setWindowTitle(QStringLiteral("Velorin"));
    setCentralWidget(m_view);
    setGeometry(kLeft, kTop, kWidth, kHeight);
}

void MainWindow::showAfterFirstFrame() {
    connect(
        m_view, &EngineView::firstFramePainted, this,
        [this] {
            // Watched from before it is shown: a platform may expose it at once.
            create();
            windowHandle()->installEventFilter(this);
            show();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(0, m_view, [view = m_view] { view->renderFirstFrame(); });
}

bool MainWindow::startsInTray(const QStringList &arguments, bool trayAvailable) {
    return trayAvailable && arguments.mid(1).contains(QString::fromLatin1(platform::kStartInTrayArgument));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // The window paints and flushes its frame while it handles its first
    // expose; the frame is on the screen once that handling is over.
    if (!m_shownFramePainted && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        m_shownFramePainted = true;
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, &MainWindow::firstShownFramePainted);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Whoever hears the request may decide to close for good, turning
    // prevent-close off; the close under way then goes through.
    if (m_preventClose) Q_EMIT closeRequested();
    if (m_preventClose) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT closed();
}

} // namespace velorin::host
