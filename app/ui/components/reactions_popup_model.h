#pragma once

#include "ui/components/emoji_category.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {

class Preferences;

// The user's favourite reactions, kept in the preference
// "reactions_fav_emojis" joined with ",": as many as the stored text holds
// (empty parts skipped), or the five defaults when it holds none.
class FavoriteEmojis {
public:
    static const QString kPreferenceKey;
    static QStringList defaults();
    static QStringList load(const Preferences &preferences);
    static void store(Preferences &preferences, const QStringList &favorites);
};

// What the reactions bar of the message sheet decides: the favourites, the
// full picker behind the toggle, and whether a tap sends a reaction or picks
// the favourite slot that the next emoji replaces.
class ReactionsPopupModel {
public:
    // Reads the favourites once; every replacement is written at once.
    explicit ReactionsPopupModel(std::shared_ptr<Preferences> preferences);

    const QStringList &favorites() const { return m_favorites; }
    bool isPickerOpen() const { return m_pickerOpen; }
    std::optional<int> selectedSlot() const { return m_selectedSlot; }
    EmojiCategory category() const { return m_category; }
    // Drawn at half opacity: every favourite but the selected one while the picker is open.
    bool isDimmed(int slot) const;

    // Opens or closes the picker; closing forgets the selected slot.
    void toggle();
    void showCategory(EmojiCategory category) { m_category = category; }
    // The emoji to send, or nothing when the tap only chose a slot.
    std::optional<QString> tapFavorite(int slot);
    std::optional<QString> tapPickerEmoji(const QString &emoji);

private:
    std::shared_ptr<Preferences> m_preferences;
    QStringList m_favorites;
    bool m_pickerOpen = false;
    std::optional<int> m_selectedSlot;
    EmojiCategory m_category = EmojiCategory::smileys;
};

} // namespace velorin
