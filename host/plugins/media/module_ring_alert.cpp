/*
 * Picks the ring by the state of the module: loaded plays its sound at once, failed beeps, and
 * otherwise one coroutine waits for the load. Three rings during a load thus give one sound.
 */
#include "plugins/media/module_ring_alert.h"

#include "plugins/media/media_facilities.h"
#include "plugins/media/media_module.h"

#include <QApplication>
#include <QDebug>

namespace velorin::host {

ModuleRingAlert::ModuleRingAlert(std::shared_ptr<MediaModule> module) : m_module(std::move(module)) {}

void ModuleRingAlert::playAlertSound() {
    if (auto *facilities = m_module->loaded()) {
        facilities->ringAlert()->playAlertSound();
    } else if (m_module->failed()) {
        QApplication::beep();
    } else if (!*m_waiting) {
        *m_waiting = true;
        // Runs on by itself; it throws nothing.
        playOnceLoaded(m_module, m_waiting);
    }
}

// Static, with both pointers taken by value: the wait touches no member of the alert, which may be
// gone when the load ends.
QCoro::Task<void> ModuleRingAlert::playOnceLoaded(std::shared_ptr<MediaModule> module, std::shared_ptr<bool> waiting) {
    auto *facilities = co_await MediaModule::facilities(module);
    *waiting = false;
    if (facilities) {
        facilities->ringAlert()->playAlertSound();
        co_return;
    }
    qDebug().noquote() << "[Velorin call]" << module->errorString();
    QApplication::beep();
}

} // namespace velorin::host
