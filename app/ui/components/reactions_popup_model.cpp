/*
 * Decides what a tap in the reactions popup means, apart from any widget: it returns an emoji to
 * send, or changes the selection or a favourite and returns nothing. A slot can be selected only
 * while the picker is open, because toggle() clears the selection on closing. The favourites are
 * read at construction and written back whole after each replacement.
 */
#include "ui/components/reactions_popup_model.h"

#include "core/utils/preferences.h"

namespace velorin {

namespace {
const QString kSeparator = QStringLiteral(",");
} // namespace

const QString FavoriteEmojis::kPreferenceKey = QStringLiteral("reactions_fav_emojis");

QStringList FavoriteEmojis::defaults() {
    return {QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"), QString::fromUtf8("\xF0\x9F\x91\x8D"),
            QString::fromUtf8("\xF0\x9F\x98\x82"), QString::fromUtf8("\xF0\x9F\x98\xAE"),
            QString::fromUtf8("\xF0\x9F\x98\xA2")};
}

QStringList FavoriteEmojis::load(const Preferences &preferences) {
    // An empty part (a stray comma) would be a favourite that sends an empty reaction.
    const QStringList stored =
        preferences.getString(kPreferenceKey).value_or(QString()).split(kSeparator, Qt::SkipEmptyParts);
    // A missing key, an empty text and one of commas only all give the defaults, while "a,,b"
    // gives two favourites.
    return stored.isEmpty() ? defaults() : stored;
}

void FavoriteEmojis::store(Preferences &preferences, const QStringList &favorites) {
    preferences.setString(kPreferenceKey, favorites.join(kSeparator));
}

// m_preferences is declared before m_favorites and so is set before load() reads through it. It
// must not be null.
ReactionsPopupModel::ReactionsPopupModel(std::shared_ptr<Preferences> preferences)
    : m_preferences(std::move(preferences)), m_favorites(FavoriteEmojis::load(*m_preferences)) {}

bool ReactionsPopupModel::isDimmed(int slot) const {
    // With the picker open and no slot selected, the empty optional differs from every index, so
    // the whole row is dimmed.
    return m_pickerOpen && m_selectedSlot != slot;
}

void ReactionsPopupModel::toggle() {
    m_pickerOpen = !m_pickerOpen;
    if (!m_pickerOpen) m_selectedSlot.reset();
}

std::optional<QString> ReactionsPopupModel::tapFavorite(int slot) {
    if (slot < 0 || slot >= m_favorites.size()) return std::nullopt;
    if (!m_pickerOpen) return m_favorites.at(slot);
    // A second tap on the selected slot takes the selection back.
    if (m_selectedSlot == slot)
        m_selectedSlot.reset();
    else
        m_selectedSlot = slot;
    return std::nullopt;
}

std::optional<QString> ReactionsPopupModel::tapPickerEmoji(const QString &emoji) {
    if (!m_selectedSlot) return emoji;
    // The index is valid: tapFavorite() checked its range, and the list never changes length
    // afterwards.
    m_favorites[*m_selectedSlot] = emoji;
    m_selectedSlot.reset();
    FavoriteEmojis::store(*m_preferences, m_favorites);
    return std::nullopt;
}

} // namespace velorin
