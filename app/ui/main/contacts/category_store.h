#pragma once

#include <QColor>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace velorin {

class DefaultContactRepository;
class UiSettings;

// The colours a category can take, in the order the pickers show them.
inline constexpr std::array<QRgb, 8> kCategoryPalette{0xFF0D47A1, 0xFF2E7D32, 0xFFC62828, 0xFFF9A825,
                                                      0xFF6A1B9A, 0xFFEF6C00, 0xFF00838F, 0xFFAD1457};

// The user's categories and their colours, changed only through the two
// settings that hold them (each change replaces the setting and stores it).
class CategoryStore {
public:
    explicit CategoryStore(UiSettings &settings) : m_settings(settings) {}

    // What the picker returned: a name that is new joins the list, with the
    // colour when one was chosen; a known name keeps its colour.
    void takePickedName(const QString &name, std::optional<QRgb> colour);
    // The manager's add: the trimmed name joins the list without a colour;
    // false (nothing changes) when it is empty or already known.
    bool add(const QString &text);
    // None removes the colour; a new name is added, a known one recoloured.
    void saveColour(const QString &name, std::optional<QRgb> colour);
    // Gone from both settings and from every contact, which stay.
    QCoro::Task<void> remove(QString name, DefaultContactRepository &contacts);

    // The colour to draw a category with in the lists of categories: the
    // theme's grey for one without a colour.
    QColor listColour(const QString &name) const;

private:
    void append(const QString &name);

    UiSettings &m_settings;
};

} // namespace velorin
