/*
 * Turns a text into a square grid of dark and light modules with libqrencode and paints it on a
 * white rounded panel. Setting a text encodes it at once and asks for a new layout and a repaint.
 * Painting only reads the stored grid and scales it to the widget's current size.
 */
#include "ui/auth/qr_code_view.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <memory>

namespace velorin {

namespace {
constexpr int kPanelRadius = 12;
constexpr int kPanelMargin = 16;
constexpr int kModulePixels = 6;

struct QrCodeFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};
} // namespace

QrMatrix QrMatrix::encode(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, QrCodeFree> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()),
                          0, QR_ECLEVEL_M));
    QrMatrix matrix;
    // A null result leaves the matrix at size 0, which the view paints as a bare panel.
    if (!code) return matrix;
    matrix.m_size = code->width;
    matrix.m_modules.resize(static_cast<size_t>(code->width * code->width));
    // libqrencode packs several flags into each byte; only the lowest bit says whether the module
    // is dark.
    for (size_t i = 0; i < matrix.m_modules.size(); ++i) matrix.m_modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrCode"));
}

void QrCodeView::setText(const QString &text) {
    m_text = text;
    m_matrix = QrMatrix::encode(text);
    // The preferred size depends on the module count, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize QrCodeView::sizeHint() const {
    // 25 modules ask for 25 * 6 + 2 * 16 = 182 pixels a side.
    const int side = m_matrix.size() * kModulePixels + 2 * kPanelMargin;
    return QSize(side, side);
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const int available = std::min(width(), height()) - 2 * kPanelMargin;
    // Whole pixels per module; the panel hugs the code with its margin, which
    // is also the code's quiet zone.
    const int modules = std::max(1, m_matrix.size());
    // The division rounds down: a 200 pixel square leaves 168, so 25 modules get 6 pixels each,
    // and the 182 pixel panel is centred with 9 to spare on each side.
    const int pixels = std::max(1, available / modules);
    const int codeSide = m_matrix.isEmpty() ? available : pixels * modules;
    const int side = codeSide + 2 * kPanelMargin;
    const QRect panel((width() - side) / 2, (height() - side) / 2, side, side);
    QPainterPath rounded;
    rounded.addRoundedRect(panel, kPanelRadius, kPanelRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(rounded, Qt::white);
    // Smoothing serves the round corners only; the module squares are filled without blended
    // edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPoint origin = panel.topLeft() + QPoint(kPanelMargin, kPanelMargin);
    for (int y = 0; y < m_matrix.size(); ++y)
        for (int x = 0; x < m_matrix.size(); ++x)
            if (m_matrix.isDark(x, y))
                painter.fillRect(QRect(origin + QPoint(x * pixels, y * pixels), QSize(pixels, pixels)), Qt::black);
}

} // namespace velorin
