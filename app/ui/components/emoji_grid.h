#pragma once

#include <QStringList>
#include <QWidget>

namespace velorin {

// Emojis in square cells, a fixed number per row, filling its width; as
// high as its rows need (it scrolls inside whatever holds it). A tap on a
// cell reports its emoji.
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    EmojiGrid(int columns, double emojiPx, QWidget *parent = nullptr);

    void setEmojis(QStringList emojis);
    const QStringList &emojis() const { return m_emojis; }
    void setTextScale(double scale);
    QRect cellRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void emojiTapped(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double cellSize(int width) const;

    int m_columns;
    double m_emojiPx;
    double m_textScale = 1.0;
    QStringList m_emojis;
};

} // namespace velorin
