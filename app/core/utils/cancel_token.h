#pragma once

#include <QObject>

namespace velorin {

// Aborts the requests that watch it. Its owner cancels it when it goes, so
// whatever still runs on its behalf ends at once, and every later step of that
// work sees that its owner is gone.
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
