#pragma once

#include <QPointer>

#include <functional>

class QWidget;

namespace velorin {

// The handle of the root navigator: the root component attaches its page
// stack once it exists, and services that open pages on their own (a
// notification tap, an incoming call) push through it. Before the root
// exists, or after it is gone, there is no navigator and nothing is pushed.
class NavigatorKey {
public:
    using PushPage = std::function<void(QWidget *page)>;
    // False when the page is not in the navigator's stack.
    using RemovePage = std::function<bool(QWidget *page)>;

    // `owner`'s destruction ends the attachment.
    void attach(QObject *owner, PushPage push, RemovePage remove);
    bool hasNavigator() const { return !m_owner.isNull(); }
    // Takes the page; a page that cannot be shown is deleted.
    void push(QWidget *page) const;
    // Takes a pushed page out of the stack wherever it lies, without the
    // page's own leaving (no back navigation): false when it is no longer
    // there or there is no navigator.
    bool remove(QWidget *page) const;

private:
    QPointer<QObject> m_owner;
    PushPage m_push;
    RemovePage m_remove;
};

} // namespace velorin
