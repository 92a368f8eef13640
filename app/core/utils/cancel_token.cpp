/*
 * Sets the flag before the signal, so slots already see the cancellation.
 */
#include "core/utils/cancel_token.h"

namespace velorin {

void CancelToken::cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

} // namespace velorin
