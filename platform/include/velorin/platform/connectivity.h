#pragma once

#include <functional>

namespace velorin::platform {

// Whether the machine has a network, and word when that changes.
class Connectivity {
public:
    static constexpr const char *kInterfaceName = "velorin.Connectivity";
    using Listener = std::function<void(bool online)>;
    virtual ~Connectivity() = default;

    virtual bool isOnline() const = 0;
    // Returns an id for `unsubscribe`. Listeners run on the UI thread.
    virtual int subscribe(Listener listener) = 0;
    virtual void unsubscribe(int subscriptionId) = 0;
};

} // namespace velorin::platform
