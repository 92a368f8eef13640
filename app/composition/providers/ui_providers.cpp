/*
 * Turns the stored preferences into the live settings of `UiSettings` and back again. The
 * constructor reads each key, falls back to a default where it is absent, and hands the setting a
 * writer that puts a value into the same form the reader expects. The helpers above the
 * constructor come in such pairs, for colours, flags and the category colour list, so a change to
 * one side needs the same change to the other. The login flag has no preference: it is derived
 * from the session.
 */
#include "composition/providers/ui_providers.h"

#include "core/utils/preferences.h"

#include <algorithm>

namespace velorin {

namespace {

// Part of the stored format: with another separator, the items already saved would no longer split
// and would be skipped on reading.
const QString kListSeparator = QStringLiteral("::");

// Colours are one integer 0xAARRGGBB, read back byte by byte.
QColor colorFrom(qint64 stored) {
    // The mask keeps the low 32 bits, so a negative integer also gives a colour: -1 becomes
    // 0xFFFFFFFF, opaque white.
    return QColor::fromRgba(QRgb(stored & 0xFFFFFFFF));
}

// A decimal integer with an optional sign and nothing else.
std::optional<qint64> strictInteger(const QString &text) {
    bool ok = false;
    // `toLongLong` tolerates surrounding whitespace, hence the comparison with the trimmed text
    // below: "12" passes, " 12" does not. Empty or overflowing text clears `ok`.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || text.trimmed() != text) return std::nullopt;
    return value;
}

// An item without a separator or with a bad number is dropped and the rest still load. If a name
// occurs twice, the later item wins.
CategoryColors categoryColorsFrom(const QStringList &items) {
    CategoryColors colors;
    for (const QString &item : items) {
        // Splits at the last separator because a category name may itself contain one: "a::b::255"
        // gives the name "a::b" and the colour 255.
        const qsizetype at = item.lastIndexOf(kListSeparator);
        if (at < 0) continue;
        const auto color = strictInteger(item.mid(at + kListSeparator.size()));
        if (!color) continue;
        colors.insert(item.left(at), *color);
    }
    return colors;
}

// Writes the colour in decimal, the only base `strictInteger` reads, and in the key order of the
// map.
QStringList categoryColorItems(const CategoryColors &colors) {
    QStringList items;
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        items.append(it.key() + kListSeparator + QString::number(it.value()));
    return items;
}

const QString kEnglish = QStringLiteral("english");
const QString kCzech = QStringLiteral("czech");

void storeBool(Preferences &prefs, const QString &key, const bool &value) {
    prefs.setBool(key, value);
}

// `rgba()` is unsigned, so the widened number is never negative: opaque black is stored as
// 4278190080, which `colorFrom` turns back into 0xFF000000.
void storeColor(Preferences &prefs, const QString &key, const QColor &value) {
    prefs.setInt(key, qint64(value.rgba()));
}

// The fallback covers only an absent key; a stored false wins over a fallback of true.
PreferenceSetting<bool> boolSetting(const std::shared_ptr<Preferences> &prefs, const QString &key, bool fallback) {
    return {prefs, key, prefs->getBool(key).value_or(fallback), storeBool};
}

PreferenceSetting<QColor> colorSetting(const std::shared_ptr<Preferences> &prefs, const QString &key, QRgb fallback) {
    return {prefs, key, colorFrom(prefs->getInt(key).value_or(fallback)), storeColor};
}

} // namespace

// `preferences` must not be null, since the initializers dereference it. It is copied into each
// setting rather than moved, because the later initializers still read from it.
UiSettings::UiSettings(std::shared_ptr<Preferences> preferences, const StateValue<SessionState> &session)
    : m_customKeyboardEnabled(boolSetting(preferences, QStringLiteral("custom_keyboard_enabled"), false)),
      m_fontScale(preferences, QStringLiteral("font_scale"),
                  preferences->getDouble(QStringLiteral("font_scale")).value_or(0.9),
                  [](Preferences &prefs, const QString &key, const double &value) { prefs.setDouble(key, value); }),
      m_appWallpaper(preferences, QStringLiteral("app_wallpaper_id"),
                     AppWallpaper::byId(preferences->getString(QStringLiteral("app_wallpaper_id"))
                                            .value_or(AppWallpaper::none().id())),
                     [](Preferences &prefs, const QString &key, const AppWallpaper &value) {
                         prefs.setString(key, value.id());
                     }),
      m_otherBubbleColor(colorSetting(preferences, QStringLiteral("bubble_color_other"), 0xFF000000)),
      m_myBubbleColor(colorSetting(preferences, QStringLiteral("bubble_color_mine"), 0xFF0D47A1)),
      m_networkTheme(preferences, QStringLiteral("network_theme_ordinal"),
                     NetworkTheme::fromOrdinalClamped(
                         preferences->getInt(QStringLiteral("network_theme_ordinal")).value_or(NetworkTheme::basic)),
                     [](Preferences &prefs, const QString &key, const NetworkTheme &value) {
                         // The ordinal is what is saved, so renumbering the themes would change
                         // what existing preferences select.
                         prefs.setInt(key, value.ordinal());
                     }),
      m_statusSharingEnabled(boolSetting(preferences, QStringLiteral("status_sharing_enabled"), true)),
      m_screenshotProtectionEnabled(boolSetting(preferences, QStringLiteral("screenshot_protection_enabled"), false)),
      m_biometricEnabled(boolSetting(preferences, QStringLiteral("biometric_enabled"), false)),
      m_categoryColors(preferences, QStringLiteral("contact_category_colors"),
                       categoryColorsFrom(preferences->getStringList(QStringLiteral("contact_category_colors"))
                                              .value_or(QStringList())),
                       [](Preferences &prefs, const QString &key, const CategoryColors &value) {
                           prefs.setStringList(key, categoryColorItems(value));
                       }),
      m_knownCategories(preferences, QStringLiteral("contact_categories"),
                        preferences->getStringList(QStringLiteral("contact_categories")).value_or(QStringList()),
                        [](Preferences &prefs, const QString &key, const QStringList &value) {
                            prefs.setStringList(key, value);
                        }),
      m_customKeyboardKeyColor(colorSetting(preferences, QStringLiteral("custom_keyboard_key_color"), 0xFF2C2C2E)),
      m_customKeyboardBackgroundColor(
          colorSetting(preferences, QStringLiteral("custom_keyboard_bg_color"), 0xFF1C1C1E)),
      m_customKeyboardResponseMs(preferences, QStringLiteral("custom_keyboard_response_ms"),
                                 std::clamp(preferences->getInt(QStringLiteral("custom_keyboard_response_ms"))
                                                .value_or(350),
                                            kMinHoldDelayMs, kMaxHoldDelayMs),
                                 [](Preferences &prefs, const QString &key, const qint64 &value) {
                                     // On reading, an absent key gives 350 and a stored value is
                                     // clamped to the allowed range: 5 becomes 30 and 900 becomes
                                     // 700.
                                     prefs.setInt(key, value);
                                 }),
      m_customKeyboardLanguage(preferences, QStringLiteral("custom_keyboard_language"),
                               preferences->getString(QStringLiteral("custom_keyboard_language")) == kEnglish
                                   ? CustomKeyboardLanguage::english
                                   : CustomKeyboardLanguage::czech,
                               [](Preferences &prefs, const QString &key, const CustomKeyboardLanguage &value) {
                                   // Reading compares with the exact word for English; anything
                                   // else, an absent key included, selects Czech.
                                   prefs.setString(key, value == CustomKeyboardLanguage::english ? kEnglish : kCzech);
                               }),
      m_isLoggedIn(session.get().isAuthenticated()) {
    // The initializer took the session's state at construction; this connection carries every
    // later change. With `m_isLoggedIn` as the context object, Qt drops the connection when that
    // member is destroyed, so the lambda cannot run on a dead `this`.
    QObject::connect(&session, &StateValueSignals::changed, &m_isLoggedIn,
                     [this, &session] { m_isLoggedIn.set(session.get().isAuthenticated()); });
}

} // namespace velorin
