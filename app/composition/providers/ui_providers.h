#pragma once

#include "composition/providers/preference_setting.h"
#include "core/utils/state_value.h"
#include "models/contact.h"
#include "models/custom_keyboard_language.h"
#include "state/session_state.h"
#include "ui/theme/app_wallpaper.h"
#include "ui/theme/network_theme.h"

#include <QColor>
#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {


// Category name → colour integer (0xAARRGGBB).
using CategoryColors = QMap<QString, qint64>;

// The on-screen keyboard's hold delay (accent picker, delete repeat) never
// leaves the range its slider offers, whatever the store holds.
inline constexpr qint64 kMinHoldDelayMs = 30;
inline constexpr qint64 kMaxHoldDelayMs = 700;

// The user's appearance and behaviour settings, each read from its preference
// once at construction, and the navigation state shared between screens. One
// instance lives as long as the registry that owns it. Writers `apply` a
// setting (preference, then state); the navigation entries have no
// preference and are simply `set`.
class UiSettings {
public:
    UiSettings(std::shared_ptr<Preferences> preferences, const StateValue<SessionState> &session);
    UiSettings(const UiSettings &) = delete;
    UiSettings &operator=(const UiSettings &) = delete;

    PreferenceSetting<bool> &customKeyboardEnabled() { return m_customKeyboardEnabled; }
    PreferenceSetting<double> &fontScale() { return m_fontScale; }
    PreferenceSetting<AppWallpaper> &appWallpaper() { return m_appWallpaper; }
    PreferenceSetting<QColor> &otherBubbleColor() { return m_otherBubbleColor; }
    PreferenceSetting<QColor> &myBubbleColor() { return m_myBubbleColor; }
    PreferenceSetting<NetworkTheme> &networkTheme() { return m_networkTheme; }
    PreferenceSetting<bool> &statusSharingEnabled() { return m_statusSharingEnabled; }
    PreferenceSetting<bool> &screenshotProtectionEnabled() { return m_screenshotProtectionEnabled; }
    PreferenceSetting<bool> &biometricEnabled() { return m_biometricEnabled; }
    PreferenceSetting<CategoryColors> &categoryColors() { return m_categoryColors; }
    PreferenceSetting<QStringList> &knownCategories() { return m_knownCategories; }
    PreferenceSetting<QColor> &customKeyboardKeyColor() { return m_customKeyboardKeyColor; }
    PreferenceSetting<QColor> &customKeyboardBackgroundColor() { return m_customKeyboardBackgroundColor; }
    PreferenceSetting<qint64> &customKeyboardResponseMs() { return m_customKeyboardResponseMs; }
    PreferenceSetting<CustomKeyboardLanguage> &customKeyboardLanguage() { return m_customKeyboardLanguage; }

    // The chat shown in the wide layout's chat pane; none closes it.
    StateValue<std::optional<Contact>> &selectedChatContact() { return m_selectedChatContact; }
    // The contact row whose inline menu is open.
    StateValue<std::optional<QString>> &expandedContactPhone() { return m_expandedContactPhone; }
    // Set by the start-up from a launching notification; the router consumes them.
    StateValue<std::optional<QString>> &pendingDeepLinkRoomId() { return m_pendingDeepLinkRoomId; }
    StateValue<std::optional<QString>> &pendingAiJobId() { return m_pendingAiJobId; }

    // Follows the session: signed in exactly when it holds a phone and a name.
    const StateValue<bool> &isLoggedIn() const { return m_isLoggedIn; }

private:
    PreferenceSetting<bool> m_customKeyboardEnabled;
    PreferenceSetting<double> m_fontScale;
    PreferenceSetting<AppWallpaper> m_appWallpaper;
    PreferenceSetting<QColor> m_otherBubbleColor;
    PreferenceSetting<QColor> m_myBubbleColor;
    PreferenceSetting<NetworkTheme> m_networkTheme;
    PreferenceSetting<bool> m_statusSharingEnabled;
    PreferenceSetting<bool> m_screenshotProtectionEnabled;
    PreferenceSetting<bool> m_biometricEnabled;
    PreferenceSetting<CategoryColors> m_categoryColors;
    PreferenceSetting<QStringList> m_knownCategories;
    PreferenceSetting<QColor> m_customKeyboardKeyColor;
    PreferenceSetting<QColor> m_customKeyboardBackgroundColor;
    PreferenceSetting<qint64> m_customKeyboardResponseMs;
    PreferenceSetting<CustomKeyboardLanguage> m_customKeyboardLanguage;

    StateValue<std::optional<Contact>> m_selectedChatContact{std::nullopt};
    StateValue<std::optional<QString>> m_expandedContactPhone{std::nullopt};
    StateValue<std::optional<QString>> m_pendingDeepLinkRoomId{std::nullopt};
    StateValue<std::optional<QString>> m_pendingAiJobId{std::nullopt};
    StateValue<bool> m_isLoggedIn;
};

} // namespace velorin
