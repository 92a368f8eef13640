#pragma once

#include <QLabel>

namespace velorin {

// One line of text that is cut with an ellipsis when it does not fit; it
// takes whatever width its layout gives it, and draws emoji in colour.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QString text, QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    void setFullText(QString text);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elide();

    QString m_fullText;
};

} // namespace velorin
