/*
 * Shows one of three stacked widgets according to the gate's view. Presence changes go from the
 * watcher to the gate, whose viewChanged() brings control back to refresh(), the one place that
 * switches widgets. The lock screen exists only while the gate is locked; content and cover live
 * as long as the view.
 */
#include "ui/auth/lock_gate_view.h"

#include "ui/auth/lock_gate.h"
#include "ui/auth/window_presence_watcher.h"

#include <QStackedLayout>

namespace velorin {

LockGateView::LockGateView(LockGate *gate, WindowPresenceWatcher *watcher, std::function<QWidget *()> buildLockScreen,
                           QWidget *content, QWidget *parent)
    : QWidget(parent), m_gate(gate), m_buildLockScreen(std::move(buildLockScreen)), m_layout(new QStackedLayout(this)),
      m_content(content), m_cover(new QWidget(this)) {
    m_gate->setParent(this);
    m_cover->setObjectName(QStringLiteral("lockCover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setPalette(QPalette(Qt::black));
    m_layout->addWidget(m_content);
    m_layout->addWidget(m_cover);
    connect(m_gate, &LockGate::viewChanged, this, &LockGateView::refresh);
    // Without a watcher the gate hears of no presence change from here, so it keeps its initial
    // state until it is unlocked.
    if (watcher) {
        watcher->setParent(this);
        connect(watcher, &WindowPresenceWatcher::presenceChanged, m_gate, &LockGate::presenceChanged);
    }
    // The gate may have been locked since its construction, before the connection existed, so its
    // current view is fetched once by hand.
    refresh();
}

LockGateView::~LockGateView() = default;

QWidget *LockGateView::current() const {
    return m_layout->currentWidget();
}

bool LockGateView::hidesContent() const {
    return m_hidesContent;
}

void LockGateView::refresh() {
    const LockGate::View view = m_gate->view();
    if (view != LockGate::View::lockScreen && m_lockScreen) {
        // Its unlock callback may be what brought us here.
        m_lockScreen->hide();
        // Deletion waits for the event loop, as the lock screen's own code may still be on the
        // call stack. Clearing the pointer makes the next lock build a new one.
        m_lockScreen->deleteLater();
        m_lockScreen = nullptr;
    }
    switch (view) {
    case LockGate::View::content:
        m_layout->setCurrentWidget(m_content);
        break;
    case LockGate::View::cover:
        m_layout->setCurrentWidget(m_cover);
        break;
    case LockGate::View::lockScreen:
        if (!m_lockScreen) {
            m_lockScreen = m_buildLockScreen();
            m_layout->addWidget(m_lockScreen);
        }
        m_layout->setCurrentWidget(m_lockScreen);
        break;
    }
    // Cover and lock screen both count as hiding, so going from one to the other emits nothing. A
    // gate locked from the start emits during construction, before anyone can connect, so owners
    // read hidesContent() for the initial value.
    const bool hides = view != LockGate::View::content;
    if (hides == m_hidesContent) return;
    m_hidesContent = hides;
    Q_EMIT hidesContentChanged(hides);
}

} // namespace velorin
