#pragma once

#include "models/contact.h"
#include "ui/main/contacts/contact_rows.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QStackedWidget;

namespace velorin {

class Typography;
template <typename T>
class LiveQuery;

// A full black page over a live list of contacts: a top bar with a back
// arrow and the title, and a body that follows the list (a spinner while it
// loads, "Error: …" when it fails, the empty text, else one row per contact).
class ContactListPage : public QWidget {
    Q_OBJECT
public:
    ContactListPage(const QString &title, const QString &emptyText, const QString &errorPrefix,
                    std::shared_ptr<LiveQuery<QList<Contact>>> source, ContactRowsModel::Look look,
                    Typography &typography, QWidget *parent = nullptr);

    // What the body shows now.
    enum class Body { loading, error, empty, list };
    Body body() const;
    ContactRowsModel *rows() const { return m_rows; }
    ContactRowDelegate *delegate() const { return m_delegate; }

Q_SIGNALS:
    void backRequested();
    void rowTapped(const Contact &contact);
    void trailingTapped(const Contact &contact);

private:
    void showContacts(const QList<Contact> &contacts);
    void showError(const QString &error);

    std::shared_ptr<LiveQuery<QList<Contact>>> m_source;
    QString m_errorPrefix;
    QStackedWidget *m_body;
    QLabel *m_error;
    ContactRowsModel *m_rows;
    ContactRowDelegate *m_delegate;
    QListView *m_list;
};

} // namespace velorin
