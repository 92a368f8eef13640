#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// A request to the server for a new group, as it waits in the table of
// pending actions until the connection takes it.
struct GroupRequest {
    QStringList members;
    QString name;

    // Compact JSON: {"name":…,"members":[…]}.
    QString toStored() const;
    // None for a text that is not such an object.
    static std::optional<GroupRequest> fromStored(const QString &stored);
};

// A new name and photo of a group, kept until the server takes it.
struct GroupUpdate {
    QString name;
    std::optional<QString> photoUrl;

    // Compact JSON: {"name":…} and "photoUrl" only when there is one.
    QString toStored() const;
    static std::optional<GroupUpdate> fromStored(const QString &stored);
};

} // namespace velorin
