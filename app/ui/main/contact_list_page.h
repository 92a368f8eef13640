#pragma once

#include "models/contact.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velorin {

class TapRow;
class Typography;
template <typename T>
class LiveQuery;

// A full black page over a live list of contacts: a top bar with a back
// arrow and the title, and a body that follows the list (a spinner while it
// loads, "Error: …" when it fails, the empty text, else one row per contact
// made by `makeRow`).
class ContactListPage : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget *(const Contact &contact)>;

    ContactListPage(const QString &title, const QString &emptyText, const QString &errorPrefix,
                    std::shared_ptr<LiveQuery<QList<Contact>>> source, RowFactory makeRow, Typography &typography,
                    QWidget *parent = nullptr);

    // What the body shows now.
    enum class Body { loading, error, empty, list };
    Body body() const;

    // A 48-px grey disc holding `symbol`.
    static QLabel *placeholderAvatar(const QString &symbol, QWidget *parent);
    // One row: the avatar, the white title, the subtitle (12 px, when not
    // empty) and the trailing control.
    static TapRow *row(QWidget *avatar, const QString &title, const QString &subtitle, QRgb subtitleColour,
                        QWidget *trailing, Typography &typography);

Q_SIGNALS:
    void backRequested();

private:
    void showContacts(const QList<Contact> &contacts);
    void showError(const QString &error);

    std::shared_ptr<LiveQuery<QList<Contact>>> m_source;
    RowFactory m_makeRow;
    QString m_errorPrefix;
    QStackedWidget *m_body;
    QLabel *m_error;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};

} // namespace velorin
