#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace velorin::test {

// One part of a multipart/form-data body: a text field, or a file when it
// carries a file name.
struct RelayFormPart {
    QString name;
    std::optional<QString> fileName;
    QByteArray data;
};

// The parts of a body sent as multipart/form-data with the boundary of its
// Content-Type header; none when the body is not well formed.
std::optional<std::vector<RelayFormPart>> parseMultipartForm(const QByteArray &contentType, const QByteArray &body);

} // namespace velorin::test
