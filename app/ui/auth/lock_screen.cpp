/*
 * Builds the lock screen's widgets once and redraws them from the state of an Unlocker, which runs
 * the attempts and keeps the waiting time. Button, Return key and first show lead to an attempt;
 * the Unlocker answers with changed(), handled by refresh(), or unlocked(), passed to the owner's
 * callback. asksPassword() chooses between the password field and a verification without one. The
 * sign-out confirmation has no flag of its own: whether its row is hidden is the state.
 */
#include "ui/auth/lock_screen.h"

#include "l10n/app_strings.h"
#include "l10n/start_screen_texts.h"
#include "ui/auth/start_symbols.h"
#include "ui/theme/widget_colors.h"
#include "ui/auth/unlocker.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr int kLockSymbolSize = 96;
constexpr int kButtonSymbolSize = 22;
constexpr int kMessageWidth = 420;
constexpr int kPasswordWidth = 320;
// One tick a second matches the countdown, which is shown in whole seconds.
constexpr int kWaitTickMs = 1000;
} // namespace

LockScreen::LockScreen(std::shared_ptr<UserVerifier> verifier, Callbacks callbacks, Typography &typography,
                       std::shared_ptr<const LocaleSource> locale, std::shared_ptr<const Clock> clock, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_locale(std::move(locale)),
      m_unlocker(new Unlocker(std::move(verifier), std::move(clock), {}, this)) {
    setObjectName(QStringLiteral("lockScreen"));
    fillBackground(this, Qt::black);
    const auto strings = m_locale->strings();

    auto *symbol = new QLabel(this);
    symbol->setPixmap(StartSymbols::pixmap(StartSymbols::Kind::lock, kLockSymbolSize, Qt::white, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(start_texts::kLocked.in(strings), this);
    title->setAlignment(Qt::AlignCenter);
    typography.apply(title, Typography::kTitleLarge);

    // The password is typed here, in the window, never in a dialog of its own.
    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setPlaceholderText(start_texts::kLoginPassword.in(strings));
    m_passwordField->setFixedWidth(kPasswordWidth);
    m_passwordField->setVisible(m_unlocker->asksPassword());
    connect(m_passwordField, &QLineEdit::returnPressed, this, &LockScreen::unlock);
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_refusal->setAlignment(Qt::AlignCenter);
    m_waitTicker = new QTimer(this);
    m_waitTicker->setInterval(kWaitTickMs);
    // The ticker counts nothing itself. Each tick makes refresh() read the remaining wait anew, so
    // late ticks do not add up to an error.
    connect(m_waitTicker, &QTimer::timeout, this, &LockScreen::refresh);

    m_unlockButton = new QPushButton(this);
    m_unlockButton->setObjectName(QStringLiteral("unlockButton"));
    if (!m_unlocker->asksPassword()) {
        m_unlockButton->setIcon(StartSymbols::pixmap(StartSymbols::Kind::fingerprint, kButtonSymbolSize, Qt::white,
                                                     devicePixelRatioF()));
        m_unlockButton->setIconSize(QSize(kButtonSymbolSize, kButtonSymbolSize));
    }
    connect(m_unlockButton, &QPushButton::clicked, this, &LockScreen::unlock);

    // A password this computer refuses every time (an account whose password
    // is locked) would otherwise keep the user out for good.
    m_wayOut = new QLabel(this);
    m_wayOut->setObjectName(QStringLiteral("wayOut"));
    m_wayOut->setWordWrap(true);
    m_wayOut->setAlignment(Qt::AlignCenter);
    m_wayOut->setFixedWidth(kMessageWidth);
    m_signOutButton = new QPushButton(start_texts::kSignOut.in(strings), this);
    m_signOutButton->setObjectName(QStringLiteral("signOutButton"));

    // Signing out deletes the chats on this computer: one more press confirms it.
    m_confirmText = new QLabel(start_texts::kConfirmSignOut.in(strings), this);
    m_confirmText->setAlignment(Qt::AlignCenter);
    m_confirmRow = new QWidget(this);
    auto *confirmLayout = new QHBoxLayout(m_confirmRow);
    auto *cancel = new QPushButton(start_texts::kCancel.in(strings), m_confirmRow);
    auto *confirm = new QPushButton(start_texts::kSignOut.in(strings), m_confirmRow);
    confirm->setObjectName(QStringLiteral("confirmSignOutButton"));
    confirmLayout->addWidget(cancel);
    confirmLayout->addWidget(confirm);
    // Hidden explicitly, because refresh() reads the row's hidden flag to tell whether a
    // confirmation is in progress.
    m_confirmText->hide();
    m_confirmRow->hide();
    // The first press only swaps the button for the question and its two answers; the callback
    // runs from the confirm button alone.
    connect(m_signOutButton, &QPushButton::clicked, this, [this] {
        m_confirmText->show();
        m_confirmRow->show();
        m_signOutButton->hide();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_confirmText->hide();
        m_confirmRow->hide();
        m_signOutButton->show();
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onSignOut) m_callbacks.onSignOut();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    // A braced list needs one element type, hence the casts to QWidget. The order here is the
    // order from top to bottom.
    for (QWidget *widget : {static_cast<QWidget *>(symbol), static_cast<QWidget *>(title),
                            static_cast<QWidget *>(m_passwordField), static_cast<QWidget *>(m_refusal),
                            static_cast<QWidget *>(m_unlockButton), static_cast<QWidget *>(m_wayOut),
                            static_cast<QWidget *>(m_signOutButton), static_cast<QWidget *>(m_confirmText),
                            m_confirmRow})
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->setSpacing(16);

    connect(m_unlocker, &Unlocker::changed, this, &LockScreen::refresh);
    connect(m_unlocker, &Unlocker::unlocked, this, [this] {
        if (m_callbacks.onUnlocked) m_callbacks.onUnlocked();
    });
    // The refusal, the button and the way out were created without text, so this first call fills
    // them and sets what is visible.
    refresh();
}

LockScreen::~LockScreen() = default;

void LockScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again, and only the first may start an
    // attempt by itself.
    if (!m_firstShow) return;
    m_firstShow = false;
    // With a password the user has to type first, so the field only gets the focus. Otherwise the
    // attempt is queued with the Unlocker as context, which drops it if the screen is destroyed
    // before then.
    if (m_unlocker->asksPassword()) {
        m_passwordField->setFocus();
        return;
    }
    // After the first frame has been painted.
    QTimer::singleShot(0, m_unlocker, &Unlocker::tryUnlock);
}

void LockScreen::unlock() {
    if (!m_unlocker->asksPassword()) {
        m_unlocker->tryUnlock();
        return;
    }
    // Applies the same conditions under which refresh() enables the field. Returning before the
    // field is read leaves the typed text in place.
    if (m_unlocker->isBusy() || m_unlocker->waitMs() > 0) return;
    // The field forgets the password as the check starts.
    QString password = m_passwordField->text();
    m_passwordField->clear();
    // An empty field is not passed on, so pressing Return by accident does not count as an
    // attempt.
    if (password.isEmpty()) return;
    m_unlocker->tryPassword(std::move(password));
}

void LockScreen::refresh() {
    const auto strings = m_locale->strings();
    m_unlockButton->setText(m_unlocker->isBusy() ? start_texts::kVerifying.in(strings)
                                                 : start_texts::kUnlock.in(strings));
    const qint64 waitMs = m_unlocker->waitMs();
    if (waitMs > 0) {
        // Rounds up, so the countdown does not show 0 while the wait still runs: 1 ms gives 1,
        // 1000 ms gives 1 and 1500 ms gives 2.
        const qint64 seconds = (waitMs + 999) / 1000;
        m_refusal->setText(start_texts::kTooManyWrongPasswords.in(strings).arg(seconds));
        // Starting a running QTimer restarts its interval, so a refresh from elsewhere would push
        // the next tick back.
        if (!m_waitTicker->isActive()) m_waitTicker->start();
    } else {
        m_refusal->setText(start_texts::kWrongPassword.in(strings));
        m_waitTicker->stop();
    }
    // The text for a wrong password is set even when nothing was refused; this line decides
    // whether it is seen. During a wait it stays up, otherwise it goes away while a new attempt is
    // being checked.
    m_refusal->setVisible(waitMs > 0 || (m_unlocker->wasRefused() && !m_unlocker->isBusy()));
    if (m_unlocker->asksPassword()) {
        const bool mayTry = !m_unlocker->isBusy() && waitMs == 0;
        m_passwordField->setEnabled(mayTry);
        m_unlockButton->setEnabled(mayTry);
        // Disabling a widget takes its focus away, so it is given back once typing is possible
        // again.
        if (mayTry) m_passwordField->setFocus();
    }
    const bool offerSignOut = m_unlocker->failed() && !m_unlocker->isBusy();
    m_wayOut->setText(m_unlocker->cannotVerify() ? start_texts::kCannotVerify.in(strings)
                                                 : start_texts::kCannotUnlock.in(strings));
    // A wrapped label centred in a column gets no height for its width by itself.
    m_wayOut->setFixedHeight(m_wayOut->heightForWidth(kMessageWidth));
    m_wayOut->setVisible(offerSignOut);
    // isHidden() reports only the row's own hidden flag. isVisible() would also be false while the
    // whole screen is not shown yet, and the button could then appear beside an open confirmation.
    m_signOutButton->setVisible(offerSignOut && m_confirmRow->isHidden());
    // A new attempt withdraws an open confirmation. If that attempt fails too, the row is hidden
    // by then and the plain sign-out button returns.
    if (!offerSignOut) {
        m_confirmText->hide();
        m_confirmRow->hide();
    }
}

} // namespace velorin
