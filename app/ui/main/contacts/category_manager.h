#pragma once

#include "ui/main/contacts/contact_ui_context.h"

#include <QColor>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace velorin {

class DefaultContactRepository;
class TextEditingController;

// What the colour dialog ended with: unchanged, or a colour (none: no colour).
struct ColourOutcome {
    bool changed = false;
    std::optional<QRgb> colour;
};

// "Category colour": no colour, or one of the palette (the current one
// ticked); Cancel and every other way out leave it unchanged.
QCoro::Task<ColourOutcome> pickColourDialog(ContactUiContext context, std::optional<qint64> current);
// "Delete category?": true only for Delete.
QCoro::Task<bool> confirmDeleteCategory(ContactUiContext context, QString name);

// The category manager: every category with its colour (tap to change) and
// a delete button, and a field to add one. Follows both settings while open.
class CategoryManagerSheet : public QWidget {
    Q_OBJECT
public:
    // The list above the field never grows beyond this height; it scrolls.
    static constexpr int kListMaxHeight = 260;

    CategoryManagerSheet(ContactUiContext context, std::shared_ptr<DefaultContactRepository> contacts,
                         QWidget *parent = nullptr);

    // The manager's add: a new name without a colour; the field empties.
    void addCategory();

private:
    void showCategories();
    QCoro::Task<void> changeColour(QString name);
    QCoro::Task<void> deleteCategory(QString name);

    ContactUiContext m_context;
    std::shared_ptr<DefaultContactRepository> m_contacts;
    TextEditingController *m_controller;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};

// Opens the manager as a sheet; completes when it has closed.
QCoro::Task<void> showManageCategoriesDialog(ContactUiContext context,
                                             std::shared_ptr<DefaultContactRepository> contacts);

} // namespace velorin
