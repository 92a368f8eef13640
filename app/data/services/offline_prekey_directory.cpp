/*
 * Answers every prekey query at once with an empty list or none, without any lookup.
 */
#include "data/services/offline_prekey_directory.h"

namespace velorin {

QCoro::Task<QStringList> OfflinePrekeyDirectory::devicesOf(QString) {
    co_return QStringList{};
}

QCoro::Task<std::optional<PrekeyBundle>> OfflinePrekeyDirectory::fetchBundle(QString, QString) {
    co_return std::nullopt;
}

} // namespace velorin
