#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// The pictures of a chat's contents named by a URL (static maps, link
// previews): each asked for once through the given loader (the program's
// one image loader, which decodes off the UI thread) and kept decoded for
// painting. Painting asks synchronously and repaints on `changed`.
class ContentImages : public QObject {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };
    using Loader = std::function<QCoro::Task<std::optional<QImage>>(QString url)>;

    explicit ContentImages(Loader loader, QObject *parent = nullptr);

    // Starts loading an address not asked for yet.
    State state(const QString &url);
    // The image once it is ready.
    QImage image(const QString &url) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> load(QString url);

    Loader m_loader;
    QHash<QString, State> m_states;
    QCache<QString, QImage> m_images;
};

} // namespace velorin
