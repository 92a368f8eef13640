#pragma once

#include <QObject>

namespace velorin {

template <typename T>
class StateValue;

// Which page the top of the screens shows, without pixels: the loading
// screen until it is done (once per run), then the device-link screen while
// nobody is signed in, else the main screens behind the app lock. Follows
// every sign-in and logout; a repeated equal sign-in state changes nothing,
// so a link in progress is not thrown away.
class RootRouter : public QObject {
    Q_OBJECT
public:
    enum class Page { loading, linkDevice, shell };

    // `isLoggedIn` outlives the router.
    explicit RootRouter(const StateValue<bool> &isLoggedIn, QObject *parent = nullptr);
    ~RootRouter() override;

    Page page() const { return m_page; }
    // The loading screen has finished; later calls change nothing.
    void loadingDone();

Q_SIGNALS:
    void pageChanged(RootRouter::Page page);

private:
    void update();
    Page decide() const;

    const StateValue<bool> &m_isLoggedIn;
    bool m_loadingDone = false;
    Page m_page = Page::loading;
};

} // namespace velorin
