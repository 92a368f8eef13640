/*
 * Keeps a `RelayServer` on a thread of its own and lends it out through blocking calls, queued to
 * a context object that lives on that thread.
 */
#include "support/relay/relay_thread.h"

#include "support/relay/relay_server.h"

#include <QObject>
#include <QThread>

namespace velorin::test {

RelayThread::RelayThread(const QString &threadName) : m_thread(std::make_unique<QThread>()) {
    m_thread->setObjectName(threadName);
    m_thread->start();
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_relay = new RelayServer;
            // On failure the port and URL are left unset, but the relay exists and `run` still
            // works.
            if (!m_relay->listen()) return;
            m_port = m_relay->port();
            m_url = m_relay->url();
        },
        Qt::BlockingQueuedConnection);
}

RelayThread::~RelayThread() {
    // The relay is deleted on its own thread, which must happen before `quit` ends the event loop
    // that runs this step.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_relay;
            m_relay = nullptr;
            m_context->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

// Must not be called from the relay's thread, where the blocking call would wait for itself.
// Because it waits, `step` can be captured by reference.
void RelayThread::run(const std::function<void(RelayServer &relay)> &step) {
    QMetaObject::invokeMethod(m_context, [this, &step] { step(*m_relay); }, Qt::BlockingQueuedConnection);
}

} // namespace velorin::test
