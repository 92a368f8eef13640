#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <vector>

namespace velorin {

// The modules of a QR code for a text, encoded byte for byte as UTF-8.
class QrMatrix {
public:
    // Empty when the text does not fit a QR code.
    static QrMatrix encode(const QString &text);

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool isDark(int x, int y) const { return m_modules[static_cast<size_t>(y * m_size + x)]; }

private:
    int m_size = 0;
    std::vector<bool> m_modules;
};

// A QR code on a white panel with rounded corners and a margin around the
// code, drawn in whole pixels per module so a camera reads clean edges.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QrMatrix m_matrix;
};

} // namespace velorin
