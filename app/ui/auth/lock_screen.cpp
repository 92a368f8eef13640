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
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr int kLockSymbolSize = 96;
constexpr int kButtonSymbolSize = 22;
constexpr int kMessageWidth = 420;
} // namespace

LockScreen::LockScreen(std::shared_ptr<UserVerifier> verifier, Callbacks callbacks, Typography &typography,
                       std::shared_ptr<const LocaleSource> locale, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_locale(std::move(locale)),
      m_unlocker(new Unlocker(std::move(verifier), this)) {
    setObjectName(QStringLiteral("lockScreen"));
    fillBackground(this, Qt::black);
    const auto strings = m_locale->strings();

    auto *symbol = new QLabel(this);
    symbol->setPixmap(StartSymbols::pixmap(StartSymbols::Kind::lock, kLockSymbolSize, Qt::white, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(start_texts::kLocked.in(strings), this);
    title->setAlignment(Qt::AlignCenter);
    typography.apply(title, Typography::kTitleLarge);

    m_unlockButton = new QPushButton(this);
    m_unlockButton->setObjectName(QStringLiteral("unlockButton"));
    m_unlockButton->setIcon(StartSymbols::pixmap(StartSymbols::Kind::fingerprint, kButtonSymbolSize, Qt::white,
                                                 devicePixelRatioF()));
    m_unlockButton->setIconSize(QSize(kButtonSymbolSize, kButtonSymbolSize));
    connect(m_unlockButton, &QPushButton::clicked, m_unlocker, &Unlocker::tryUnlock);

    m_cannotVerify = new QLabel(start_texts::kCannotVerify.in(strings), this);
    m_cannotVerify->setObjectName(QStringLiteral("cannotVerify"));
    m_cannotVerify->setWordWrap(true);
    m_cannotVerify->setAlignment(Qt::AlignCenter);
    m_cannotVerify->setFixedWidth(kMessageWidth);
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
    m_confirmText->hide();
    m_confirmRow->hide();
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
    for (QWidget *widget : {static_cast<QWidget *>(symbol), static_cast<QWidget *>(title),
                            static_cast<QWidget *>(m_unlockButton), static_cast<QWidget *>(m_cannotVerify),
                            static_cast<QWidget *>(m_signOutButton), static_cast<QWidget *>(m_confirmText),
                            m_confirmRow})
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->setSpacing(16);

    connect(m_unlocker, &Unlocker::changed, this, &LockScreen::refresh);
    connect(m_unlocker, &Unlocker::unlocked, this, [this] {
        if (m_callbacks.onUnlocked) m_callbacks.onUnlocked();
    });
    refresh();
}

LockScreen::~LockScreen() = default;

void LockScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_firstShow) return;
    m_firstShow = false;
    // After the first frame has been painted.
    QTimer::singleShot(0, m_unlocker, &Unlocker::tryUnlock);
}

void LockScreen::refresh() {
    const auto strings = m_locale->strings();
    m_unlockButton->setText(m_unlocker->isBusy() ? start_texts::kVerifying.in(strings)
                                                 : start_texts::kUnlock.in(strings));
    const bool offerSignOut = m_unlocker->cannotVerify() && !m_unlocker->isBusy();
    // A wrapped label centred in a column gets no height for its width by itself.
    m_cannotVerify->setFixedHeight(m_cannotVerify->heightForWidth(kMessageWidth));
    m_cannotVerify->setVisible(offerSignOut);
    m_signOutButton->setVisible(offerSignOut && m_confirmRow->isHidden());
    if (!offerSignOut) {
        m_confirmText->hide();
        m_confirmRow->hide();
    }
}

} // namespace velorin
