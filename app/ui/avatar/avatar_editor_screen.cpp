#include "ui/avatar/avatar_editor_screen.h"

#include "l10n/app_strings.h"

namespace velorin {

AvatarEditorScreen::AvatarEditorScreen(std::optional<AvatarConfig> config, QWidget *parent)
    : UnavailablePage(appStrings().tr2(QStringLiteral("Avatar"), QStringLiteral("Avatar")), parent),
      m_config(config.value_or(AvatarConfig{})) {
    setObjectName(QStringLiteral("avatarEditorScreen"));
    connect(this, &UnavailablePage::backRequested, this, [this] { Q_EMIT closed(std::nullopt); });
}

} // namespace velorin
