#pragma once

#include <QAbstractButton>

namespace velorin {

// One of a pair of choices in a box with its label centred: the chosen one
// filled and bordered in the primary blue with a bold label.
class LayoutOption : public QAbstractButton {
    Q_OBJECT
public:
    LayoutOption(const QString &label, bool selected, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
};

} // namespace velorin
