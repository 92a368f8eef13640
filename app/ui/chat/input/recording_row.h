#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPushButton;

namespace velorin {

class Typography;

// The composer's row while a voice message records: the delete button, a
// red dot, the elapsed time, the last 24 level samples as red bars (oldest
// on the left, ending at the right edge) and the send button. It keeps no
// state: the composer gives it the time and the samples at each rebuild.
class RecordingRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kShownBars = 24;
    static constexpr double kBarWidth = 3;
    static constexpr double kBarSpace = 1;
    static constexpr double kBarScale = 32;
    static constexpr int kDot = 10;

    RecordingRow(Typography &typography, std::function<void()> onCancel, std::function<void()> onSend,
                 QWidget *parent = nullptr);

    void setProgress(QString elapsed, QList<double> levels);

    // Where each bar of `levels` stands inside `area`: the last 24 samples,
    // each 3 px wide with 1 px on either side, `sample` × 32 px high,
    // centred vertically, the newest against the right edge.
    static QList<QRectF> barRects(const QList<double> &levels, const QRectF &area);

    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *sendButton() const { return m_send; }
    QString elapsed() const { return m_elapsed; }
    // Where the bars are drawn.
    QRectF barArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_elapsed;
    QList<double> m_levels;
    QPushButton *m_delete;
    QPushButton *m_send;
};

} // namespace velorin
