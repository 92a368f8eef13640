/*
 * Loads the avatar from the preferences on construction and replaces it through a coroutine that
 * updates memory first, then flushes, then signals.
 */
#include "core/avatar/avatar_store.h"

#include "core/utils/file_system_exception.h"
#include "core/utils/preferences.h"

#include <QPointer>

namespace velorin {

AvatarStore::AvatarStore(std::shared_ptr<Preferences> preferences, QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)),
      m_config(AvatarConfig::tryDecode(m_preferences->getString(QLatin1String(kPreferenceKey)))) {}

QCoro::Task<void> AvatarStore::save(AvatarConfig config) {
    // The store may be destroyed during the flush, so the signal goes through a guarded pointer.
    QPointer self(this);
    m_config = config;
    const auto preferences = m_preferences;
    preferences->setString(QLatin1String(kPreferenceKey), config.encode());
    const bool written = co_await preferences->flush();
    if (!written) throw FileSystemException(QStringLiteral("The avatar could not be saved."));
    if (self) Q_EMIT changed();
}

} // namespace velorin
