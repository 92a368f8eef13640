#pragma once

#include "core/avatar/avatar_config.h"
#include "ui/components/unavailable_page.h"

#include <optional>

namespace velorin {

// The full-page avatar editor, starting from the given avatar or the default
// one. The editor is not available yet: the page says so, and leaving it
// closes without a result.
class AvatarEditorScreen : public UnavailablePage {
    Q_OBJECT
public:
    explicit AvatarEditorScreen(std::optional<AvatarConfig> config = std::nullopt, QWidget *parent = nullptr);

    const AvatarConfig &startingConfig() const { return m_config; }

Q_SIGNALS:
    // The saved avatar, or none when the user left without saving.
    void closed(std::optional<velorin::AvatarConfig> saved);

private:
    AvatarConfig m_config;
};

} // namespace velorin
