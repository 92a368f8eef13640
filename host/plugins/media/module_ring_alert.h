#pragma once

#include <velorin/platform/ring_alert.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin::host {
class MediaModule;

// The ring through the media module. The first ring loads the module and
// sounds once it is there (the window goes on meanwhile); without the
// module the ring is the window system's beep.
class ModuleRingAlert : public platform::RingAlert {
public:
    explicit ModuleRingAlert(std::shared_ptr<MediaModule> module);

    // A desktop does not vibrate.
    void vibrate() override {}
    void playAlertSound() override;

private:
    static QCoro::Task<void> playOnceLoaded(std::shared_ptr<MediaModule> module, std::shared_ptr<bool> waiting);

    std::shared_ptr<MediaModule> m_module;
    // Whether a ring waits for the module: the rings that come meanwhile
    // add nothing to it.
    std::shared_ptr<bool> m_waiting = std::make_shared<bool>(false);
};

} // namespace velorin::host
