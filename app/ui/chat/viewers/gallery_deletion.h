#pragma once

#include "l10n/app_localizations.h"
#include "l10n/text_pair.h"

#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class MediaCache;
class OverlayHost;
class Typography;

// What the two galleries share when they free space: the question, and the
// evictions one after another.
namespace gallery_deletion {

// "Delete n files?" with the explanation, Cancel and a red Delete. True only
// for Delete; dismissing the dialog answers false.
QCoro::Task<bool> confirm(QPointer<OverlayHost> overlays, Typography *typography, AppLocalizations strings, int count,
                          TextPair explanation);
// Evicts the keys in their order, each after the one before; stops at the
// first failure and answers false.
QCoro::Task<bool> evictInOrder(std::shared_ptr<MediaCache> cache, QStringList keys);
// "Deleted n files".
QString deletedNotice(const AppLocalizations &strings, int count);

} // namespace gallery_deletion

} // namespace velorin
