#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace velorin {

class CallSession;

// Builds the call screen for the call manager: the root of the screens
// attaches itself once it exists, since the screens sit above the services
// that start calls.
class CallScreenFactory {
public:
    using Build = std::function<QWidget *(std::shared_ptr<CallSession> session, std::function<void()> onEnd)>;

    // `owner`'s destruction ends the attachment.
    void attach(QObject *owner, Build build);
    bool isAttached() const { return !m_owner.isNull(); }
    // Null while nothing is attached.
    QWidget *build(std::shared_ptr<CallSession> session, std::function<void()> onEnd) const;

private:
    QPointer<QObject> m_owner;
    Build m_build;
};

} // namespace velorin
