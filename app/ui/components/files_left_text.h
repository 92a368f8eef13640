#pragma once

#include <QString>
#include <QStringList>

namespace velorin {

class AppLocalizations;

// Names cached files that could not be deleted to the user: `lead`, then
// the full path of each of the first `kNamedFiles` on a line of its own,
// then how many more there are and the folders they lie in. A folder the
// program may not write keeps thousands of files; the text stays short.
class FilesLeftText {
public:
    static constexpr int kNamedFiles = 5;

    static QString describe(const AppLocalizations &strings, const QString &lead, const QStringList &files);
};

} // namespace velorin
