/*
 * Joins one link attempt and the process's sign-in into a single view. startPairing() clears the
 * last outcome and runs pair(), which waits for the payload of the code; the service's callbacks
 * then report an expired code or hand the link to the sign-in, whose state changes come back
 * through stateChanged().
 */
#include "ui/auth/link_pairing.h"

#include "core/crypto/device_link_service.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "l10n/app_strings.h"
#include "l10n/start_screen_texts.h"
#include "ui/auth/device_sign_in.h"

#include <QPointer>

namespace velorin {

LinkPairing::LinkPairing(std::unique_ptr<DeviceLinkService> linkService, DeviceSignIn &signIn,
                         std::shared_ptr<const LocaleSource> locale, QObject *parent)
    : QObject(parent), m_linkService(std::move(linkService)), m_signIn(signIn), m_locale(std::move(locale)) {
    connect(&m_signIn, &DeviceSignIn::stateChanged, this, [this] {
        if (m_signIn.state() == DeviceSignIn::State::failed)
            showError(start_texts::kSignInFailed.in(m_locale->strings()) + m_signIn.failure());
        else Q_EMIT changed();
    });
}

LinkPairing::~LinkPairing() {
    m_linkService->dispose();
}

// The order matters: m_qrData still holds the scanned code when the sign-in starts, so the sign-in
// is tested first.
LinkPairing::View LinkPairing::view() const {
    if (m_signIn.state() == DeviceSignIn::State::signingIn) return View::signingIn;
    if (m_error) return View::error;
    return m_qrData ? View::qrCode : View::waiting;
}

void LinkPairing::startPairing() {
    m_error.reset();
    m_qrData.reset();
    // Comes after both fields are cleared, because it can emit stateChanged(), and listeners must
    // then already find the waiting view.
    m_signIn.reset();
    Q_EMIT changed();
    detach(pair(), "[Velorin link]");
}

QCoro::Task<void> LinkPairing::pair() {
    // The coroutine can resume after this object is gone, so self is tested before a member is
    // touched.
    QPointer self(this);
    // A newer request abandons this one, whose end then changes nothing.
    const quint64 generation = ++m_generation;
    auto onExpired = [self] {
        if (self) self->showError(start_texts::kCodeExpired.in(self->m_locale->strings()));
    };
    auto onLinked = [self](const DeviceLinkResult &result) {
        if (self) self->m_signIn.start(result);
    };
    try {
        auto payload = co_await m_linkService->startDesktopPairing(std::move(onExpired), std::move(onLinked));
        // If a second request raised m_generation from 1 to 2, the first resumes with 1 and stops,
        // leaving the newer state alone.
        if (!self || generation != m_generation) co_return;
        m_qrData = payload;
        Q_EMIT changed();
    } catch (...) {
        if (!self || generation != self->m_generation) co_return;
        showError(start_texts::kPairingFailed.in(m_locale->strings()) + userMessageOf(std::current_exception()));
    }
}

void LinkPairing::showError(QString text) {
    // The old code must not stay readable once it is no longer valid.
    m_qrData.reset();
    m_error = std::move(text);
    Q_EMIT changed();
}

} // namespace velorin
