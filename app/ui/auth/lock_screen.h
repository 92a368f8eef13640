#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace velorin {

class LocaleSource;
class Typography;
class Unlocker;
class UserVerifier;

// Covers the main screens while the app lock is closed. It asks for
// verification by itself once it has been shown, and again at every press of
// its button. Where this computer cannot verify the user it says so and
// offers the way out: signing out, which deletes the local data.
class LockScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onUnlocked;
        std::function<void()> onSignOut;
    };

    LockScreen(std::shared_ptr<UserVerifier> verifier, Callbacks callbacks, Typography &typography,
               std::shared_ptr<const LocaleSource> locale, QWidget *parent = nullptr);
    ~LockScreen() override;

    const Unlocker &unlocker() const { return *m_unlocker; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Callbacks m_callbacks;
    std::shared_ptr<const LocaleSource> m_locale;
    Unlocker *m_unlocker;
    QPushButton *m_unlockButton;
    QLabel *m_cannotVerify;
    QPushButton *m_signOutButton;
    QLabel *m_confirmText;
    QWidget *m_confirmRow;
    bool m_firstShow = true;
};

} // namespace velorin
