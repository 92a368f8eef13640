#include "linux/main_window.h"

#include "linux/engine_view.h"

#include <velorin/platform/start_options.h>

#include <QCloseEvent>
#include <QTimer>

namespace velorin::host {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_view(new EngineView(this)) {
    setWindowTitle(QStringLiteral("Velorin"));
    setCentralWidget(m_view);
    setGeometry(kLeft, kTop, kWidth, kHeight);
}

void MainWindow::showAfterFirstFrame() {
    connect(m_view, &EngineView::firstFramePainted, this, &QWidget::show, Qt::QueuedConnection);
    QTimer::singleShot(0, m_view, [view = m_view] { view->renderFirstFrame(); });
}

bool MainWindow::startsInTray(const QStringList &arguments, bool trayAvailable) {
    return trayAvailable && arguments.mid(1).contains(QString::fromLatin1(platform::kStartInTrayArgument));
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
