#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace velorin {

// Base of every failure the logic raises: carries a message ready to show the
// user in the current UI language.
class AppException : public std::exception {
public:
    explicit AppException(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The failure as log lines quote it; the message unless a kind words its
    // own text form.
    virtual QString toString() const;

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace velorin
