#pragma once

#include <QAbstractButton>
#include <QColor>

#include <string>

namespace velorin {

// The round action button of the call screen: a filled circle of the given
// diameter with a white Material icon; its tooltip is its label.
class CallFab : public QAbstractButton {
    Q_OBJECT
public:
    CallFab(QColor background, std::string icon, const QString &label, int diameter, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    std::string m_icon;
    int m_diameter;
};

} // namespace velorin
