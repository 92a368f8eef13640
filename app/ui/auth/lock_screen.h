#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace velorin {

class Clock;
class LocaleSource;
class Typography;
class Unlocker;
class UserVerifier;

// Covers the main screens while the app lock is closed. It asks for
// verification by itself once it has been shown, and again at every press of
// its button. Where the computer checks the user's login password, the screen
// asks for it in its own field instead, says when it was wrong, and counts
// down the wait after too many wrong ones. After every attempt that did not
// unlock it offers the way out: signing out, which deletes the local data
// and turns the lock off. Where this computer cannot verify the user at all
// it says so.
class LockScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onUnlocked;
        std::function<void()> onSignOut;
    };

    LockScreen(std::shared_ptr<UserVerifier> verifier, Callbacks callbacks, Typography &typography,
               std::shared_ptr<const LocaleSource> locale, std::shared_ptr<const Clock> clock,
               QWidget *parent = nullptr);
    ~LockScreen() override;

    const Unlocker &unlocker() const { return *m_unlocker; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void unlock();
    void refresh();

    Callbacks m_callbacks;
    std::shared_ptr<const LocaleSource> m_locale;
    Unlocker *m_unlocker;
    QLineEdit *m_passwordField;
    QLabel *m_refusal;
    // Counts the wait down on the screen.
    QTimer *m_waitTicker;
    QPushButton *m_unlockButton;
    QLabel *m_wayOut;
    QPushButton *m_signOutButton;
    QLabel *m_confirmText;
    QWidget *m_confirmRow;
    bool m_firstShow = true;
};

} // namespace velorin
