#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace velorin {

class Overlay;

// Completes once `overlay` is dismissed, or destroyed without being dismissed
// (its host went away): a wait for a plain signal would then never end.
QCoro::Task<void> overlayClosed(QPointer<Overlay> overlay);

} // namespace velorin
