#include "support/relay/relay_uploads.h"

#include <QRegularExpression>

#include <algorithm>

namespace velorin::test {

QString RelayUploads::store(const QString &originalName, QByteArray data) {
    static const QRegularExpression plainExtension(QStringLiteral(R"(\.([A-Za-z0-9]{1,10})$)"));
    const auto match = plainExtension.match(originalName);
    QString name = QStringLiteral("upload_%1").arg(m_next++);
    if (match.hasMatch()) name += QLatin1Char('.') + match.captured(1);
    put(name, std::move(data));
    return name;
}

void RelayUploads::put(const QString &name, QByteArray data) {
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const File &file) { return file.name == name; });
    if (it != m_files.end()) it->data = std::move(data);
    else m_files.push_back(File{name, std::move(data)});
}

const QByteArray *RelayUploads::find(const QString &name) const {
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const File &file) { return file.name == name; });
    return it == m_files.end() ? nullptr : &it->data;
}

} // namespace velorin::test
