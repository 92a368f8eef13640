#pragma once

#include <QObject>

namespace velorin {

// Aborts the requests that watch it. The loading screen cancels its token when
// it goes, so a check or download still running ends at once, and every later
// step of it sees that the screen is gone.
class CancelToken : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace velorin
