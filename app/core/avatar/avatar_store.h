#pragma once

#include "core/avatar/avatar_config.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class Preferences;

// The user's own avatar, kept in the preference "my_avatar". Listeners hear
// of every completed save.
class AvatarStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kPreferenceKey = "my_avatar";

    // Reads the preference once; a text that is no configuration is no avatar.
    explicit AvatarStore(std::shared_ptr<Preferences> preferences, QObject *parent = nullptr);

    const std::optional<AvatarConfig> &config() const { return m_config; }

    // The new avatar is current at once, written, and announced once the
    // file holds it; a write that fails raises and announces nothing.
    QCoro::Task<void> save(AvatarConfig config);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<Preferences> m_preferences;
    std::optional<AvatarConfig> m_config;
};

} // namespace velorin
