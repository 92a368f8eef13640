#pragma once

#include "composition/bootstrap.h"
#include "ui/root/root_router.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace velorin {

class DeviceSignIn;
class LockGateView;
class Providers;
class VelorinApp;

// Builds the pages the root router asks for over the registry's services:
// the loading screen, the device-link screen and the main shell behind the
// app lock. The signed-in page also opens the chat or the AI job that a
// launching notification named, once, after its first frame.
class RootPages {
public:
    // `providers` and `signIn` outlive the pages; `onLoadingDone` is called
    // when the loading screen has finished.
    RootPages(Providers &providers, DeviceSignIn &signIn, QPointer<VelorinApp> root, Bootstrap::Pages pages,
              std::function<void()> onLoadingDone);

    QWidget *build(RootRouter::Page page);

private:
    QWidget *buildLoadingScreen();
    QWidget *buildLinkScreen();
    QWidget *buildLockedShell();
    // Keeps what lies above the shell out of view while `view` hides it.
    void shieldAbove(LockGateView *view);
    // Read as the signed-in page is built, opened while `shownPage` is still
    // shown.
    void consumePendingLaunchTargets(QWidget *shownPage);

    Providers &m_providers;
    DeviceSignIn &m_signIn;
    QPointer<VelorinApp> m_root;
    Bootstrap::Pages m_pages;
    std::function<void()> m_onLoadingDone;
};

} // namespace velorin
