#pragma once

#include "ui/main/contacts/contact_ui_context.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QPushButton;

namespace velorin {

// The eight palette colours as circles; tapping one selects it, tapping the
// selected one clears the choice.
class PaletteRow : public QWidget {
    Q_OBJECT
public:
    PaletteRow(std::optional<QRgb> selected, int diameter, QWidget *parent = nullptr);

    std::optional<QRgb> selected() const { return m_selected; }
    QList<QPushButton *> circles() const { return m_circles; }

Q_SIGNALS:
    void selectionChanged();

private:
    void showSelection();

    std::optional<QRgb> m_selected;
    QList<QPushButton *> m_circles;
};

// The picker's answer: a category name, or none for "No category".
struct CategoryChoice {
    std::optional<QString> name;
};

// Opens the category sheet with `current` ticked: "No category", the known
// categories, and a field for a new one with an optional palette colour. A
// new name is stored (with its colour) before the answer; a known name typed
// again only selects it. None when the sheet was dismissed without a choice.
QCoro::Task<std::optional<CategoryChoice>> showCategoryPicker(ContactUiContext context,
                                                              std::optional<QString> current);

} // namespace velorin
