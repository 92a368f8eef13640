/*
 * Edits the category list and the colour map by copying a setting, changing the copy and applying
 * it whole. The two are linked only by name, so a category may have no colour entry, and removal
 * has to clear both.
 */
#include "ui/main/contacts/category_store.h"

#include "composition/providers/ui_providers.h"
#include "data/repository/default_contact_repository.h"
#include "ui/theme/theme_constants.h"

namespace velorin {

void CategoryStore::takePickedName(const QString &name, std::optional<QRgb> colour) {
    if (name.isEmpty() || m_settings.knownCategories().get().contains(name)) return;
    // The name is stored as given; unlike add(), this does not trim it.
    append(name);
    if (colour) saveColour(name, colour);
}

bool CategoryStore::add(const QString &text) {
    const QString name = text.trimmed();
    if (name.isEmpty() || m_settings.knownCategories().get().contains(name)) return false;
    append(name);
    return true;
}

void CategoryStore::append(const QString &name) {
    QStringList names = m_settings.knownCategories().get();
    names.append(name);
    m_settings.knownCategories().apply(std::move(names));
}

void CategoryStore::saveColour(const QString &name, std::optional<QRgb> colour) {
    CategoryColors colours = m_settings.categoryColors().get();
    if (colour)
        colours.insert(name, qint64(*colour));
    else
        colours.remove(name);
    m_settings.categoryColors().apply(std::move(colours));
}

// Both settings change before the wait, so the category leaves the lists first and the contacts
// follow. `contacts` must outlive the coroutine.
QCoro::Task<void> CategoryStore::remove(QString name, DefaultContactRepository &contacts) {
    QStringList names = m_settings.knownCategories().get();
    names.removeAll(name);
    m_settings.knownCategories().apply(std::move(names));
    saveColour(name, std::nullopt);
    co_await contacts.clearCategoryFromAll(std::move(name));
}

QColor CategoryStore::listColour(const QString &name) const {
    const auto &colours = m_settings.categoryColors().get();
    const auto found = colours.constFind(name);
    // Only the low 32 bits form the colour, so a stored -1 would read as 0xFFFFFFFF, opaque white.
    return QColor::fromRgba(found == colours.cend() ? kMidGrey : QRgb(found.value() & 0xFFFFFFFF));
}

} // namespace velorin
