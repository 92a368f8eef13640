#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velorin {

class ElidedLabel;
class Typography;

// The strip above the composer that names the message a send will act on:
// a mark in the banner's colour, a title in that colour, one line of the
// message, and a close button.
class MessageBanner : public QWidget {
    Q_OBJECT
public:
    QLabel *title() const { return m_title; }
    ElidedLabel *preview() const { return m_preview; }
    QPushButton *closeButton() const { return m_close; }

protected:
    // `mark` goes at the left edge; `onClose` runs on the close button.
    MessageBanner(QWidget *mark, const QString &title, QColor color, bool boldTitle, Typography &typography,
                  std::function<void()> onClose, QWidget *parent);
    void setPreview(const QString &text);

private:
    QLabel *m_title;
    ElidedLabel *m_preview;
    QPushButton *m_close;
};

} // namespace velorin
