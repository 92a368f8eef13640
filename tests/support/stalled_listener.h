#pragma once

#include <QtGlobal>

#include <vector>

namespace velorin::test {

// A port on 127.0.0.1 that takes no connection: it listens, but its queue of
// connections is already full, so the system drops every new attempt and a
// client's connect neither completes nor fails until the client gives up.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    // 0 when no port could be had.
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
};

} // namespace velorin::test
