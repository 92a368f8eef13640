/*
 * Collects fields through chained `add` calls and joins them on request. The overloads peel a
 * value layer by layer: a `ColumnValue` gives "absent" or passes on what it holds, an optional
 * gives "null" or passes on its content, and the plain overloads end the chain. The redacted
 * overloads peel the same way but never put the value itself in the text.
 */
#pragma once

#include "data/local/column_value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// Builds the diagnostic text form of rows and records:
// "TypeName(field: value, field: value)".
class EntryText {
public:
    explicit EntryText(QString typeName) : m_typeName(std::move(typeName)) {}

    EntryText &add(const QString &field, const QString &value) {
        m_parts.append(field + QStringLiteral(": ") + value);
        return *this;
    }
    // Pass a real `qint64` or `bool`: a plain int converts equally well to both and does not
    // compile.
    EntryText &add(const QString &field, qint64 value) { return add(field, QString::number(value)); }
    EntryText &add(const QString &field, bool value) {
        return add(field, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    template <typename T>
    EntryText &add(const QString &field, const std::optional<T> &value) {
        if (!value) return add(field, QStringLiteral("null"));
        return add(field, *value);
    }
    template <typename T>
    EntryText &add(const QString &field, const ColumnValue<T> &value) {
        // A present column holding an empty optional goes on to print "null", so "absent" and
        // "null" stay distinct.
        if (!value.present()) return add(field, QStringLiteral("absent"));
        return add(field, value.value());
    }

    // A field that holds key material: the text says only whether it is set.
    EntryText &addRedacted(const QString &field, const QString &) { return add(field, kRedacted); }
    template <typename T>
    EntryText &addRedacted(const QString &field, const std::optional<T> &value) {
        return add(field, value ? kRedacted : QStringLiteral("null"));
    }
    template <typename T>
    EntryText &addRedacted(const QString &field, const ColumnValue<T> &value) {
        if (!value.present()) return add(field, QStringLiteral("absent"));
        return addRedacted(field, value.value());
    }

    // Without fields this gives "TypeName()". Values are not escaped, so the text is for reading,
    // not parsing.
    QString text() const { return m_typeName + QLatin1Char('(') + m_parts.join(QStringLiteral(", ")) + QLatin1Char(')'); }

private:
    inline static const QString kRedacted = QStringLiteral("<redacted>");

    QString m_typeName;
    QStringList m_parts;
};

} // namespace velorin
