#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace velorin {

// A page whose medium is not here yet: a dim box with a large image icon
// and, when given, a small label below it, under a light band that sweeps
// across while it is shown.
class MediaLoadingPlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSweepMs = 1500;
    static constexpr int kIconSize = 64;

    // `cornerRadius`: the corners of the page it fills.
    MediaLoadingPlaceholder(QString label, double cornerRadius, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    bool isSweeping() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_label;
    double m_radius;
    QVariantAnimation *m_sweep;
};

} // namespace velorin
