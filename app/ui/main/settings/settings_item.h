#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;

namespace velorin {

class Typography;

// One row of the settings drawer: its symbol in the primary blue, then the
// label across the rest; a press runs its action.
class SettingsItem : public QWidget {
    Q_OBJECT
public:
    // `icon`: the Material name of its symbol.
    SettingsItem(const QString &label, std::string_view icon, std::function<void()> onTap, Typography &typography,
                 QWidget *parent = nullptr);

    QString label() const;
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_label;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

} // namespace velorin
