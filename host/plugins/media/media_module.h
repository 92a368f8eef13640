#pragma once

#include <QFuture>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin::host {
class MediaFacilities;

// The media module (GStreamer and what is built on it), loaded at the first
// request for its facilities. The loading and GStreamer's set-up run on a
// worker thread: the window keeps painting while a first call or a first
// ring waits for them. The module stays loaded for the rest of the process.
class MediaModule {
public:
    explicit MediaModule(QString path);
    ~MediaModule();
    MediaModule(const MediaModule &) = delete;
    MediaModule &operator=(const MediaModule &) = delete;

    // The module's facilities; null when the module cannot be loaded
    // (`errorString` says why). Every request made while the module loads
    // waits for the same load. Completes on the UI thread.
    static QCoro::Task<MediaFacilities *> facilities(std::shared_ptr<MediaModule> module);
    // Null until a load has succeeded.
    MediaFacilities *loaded() const { return m_facilities.get(); }
    bool failed() const { return m_outcomeTaken && !m_facilities; }
    QString errorString() const { return m_error; }

private:
    struct Outcome {
        MediaFacilities *facilities = nullptr;
        QString error;
    };
    static Outcome load(const QString &path);
    void take(const Outcome &outcome);

    QString m_path;
    std::optional<QFuture<Outcome>> m_loading;
    bool m_outcomeTaken = false;
    std::unique_ptr<MediaFacilities> m_facilities;
    QString m_error;
};

// `data/libmedia.so` beside the running program, wherever it was started from.
QString defaultMediaModulePath();

} // namespace velorin::host
