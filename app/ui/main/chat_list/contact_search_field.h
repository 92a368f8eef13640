#pragma once

#include <QWidget>

namespace velorin {

class AppLocalizations;
class CustomKeyboardTarget;
class CustomKeyboardTextField;
class TextEditingController;
class UiSettings;

// The main screen's search: one dark filled line with a search symbol and
// the hint "Search contacts", fed by the on-screen keyboard when that is on,
// focused as soon as it is shown. `changed` follows every change of its text.
class ContactSearchField : public QWidget {
    Q_OBJECT
public:
    // `controller`, `settings` and `target` outlive the field.
    ContactSearchField(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
                       const AppLocalizations &strings, QWidget *parent = nullptr);

    CustomKeyboardTextField *field() const { return m_field; }

Q_SIGNALS:
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    CustomKeyboardTextField *m_field;
};

} // namespace velorin
