#include "support/stalled_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velorin::test {

namespace {

// Three attempts fill a queue of length zero whatever the kernel rounds it to.
constexpr int kFillers = 3;

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

StalledListener::StalledListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) return;
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    const auto target = loopback(ntohs(address.sin_port));
    for (int i = 0; i < kFillers; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler < 0) return;
        ::fcntl(filler, F_SETFL, ::fcntl(filler, F_GETFL) | O_NONBLOCK);
        ::connect(filler, reinterpret_cast<const sockaddr *>(&target), sizeof target);
        m_fillers.push_back(filler);
    }
    // The handshakes of the fillers complete within their connect calls on
    // the loopback interface, so the queue is full from here on.
    m_port = ntohs(address.sin_port);
}

StalledListener::~StalledListener() {
    for (int filler : m_fillers) ::close(filler);
    if (m_listener >= 0) ::close(m_listener);
}

} // namespace velorin::test
