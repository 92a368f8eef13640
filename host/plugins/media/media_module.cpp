/*
 * Loads the media library once, on a worker thread, and hands its facilities to whoever asks. The
 * first caller starts the load, callers arriving meanwhile await the same future, and later ones
 * get the kept outcome at once. A failure is kept too, so it is not retried. The worker sees only
 * a copy of the path; the members change in the callers' coroutines.
 */
#include "plugins/media/media_module.h"

#include "plugins/media/media_facilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace velorin::host {

MediaModule::MediaModule(QString path) : m_path(std::move(path)) {}

MediaModule::~MediaModule() = default;

MediaModule::Outcome MediaModule::load(const QString &path) {
    // Said plainly: the loader's own message names the variants of the name it tried.
    if (!QFileInfo::exists(path))
        return {nullptr, QStringLiteral("The media module cannot be loaded: %1 is missing").arg(path)};
    // The library is never unloaded: the facilities' code lives in it.
    QLibrary library(path);
    if (!library.load())
        return {nullptr, QStringLiteral("The media module cannot be loaded: %1").arg(library.errorString())};
    const auto entry = reinterpret_cast<VelorinMediaFacilitiesFn>(library.resolve(kMediaModuleEntrySymbol));
    if (!entry) return {nullptr, QStringLiteral("The media module has no entry point: %1").arg(path)};
    MediaFacilities *facilities = entry(kMediaModuleAbiVersion);
    if (!facilities) {
        return {nullptr, QStringLiteral("The media module did not start (GStreamer could not be set up, or the module "
                                        "was built for another version): %1")
                             .arg(path)};
    }
    return {facilities, {}};
}

void MediaModule::take(const Outcome &outcome) {
    // Every waiting caller resumes with the same raw pointer. Only the first may hand it to the
    // owner; a second reset would delete the facilities in use.
    if (m_outcomeTaken) return;
    m_outcomeTaken = true;
    m_facilities.reset(outcome.facilities);
    m_error = outcome.error;
}

// Taking the shared pointer by value keeps the module alive while the coroutine is suspended.
QCoro::Task<MediaFacilities *> MediaModule::facilities(std::shared_ptr<MediaModule> module) {
    if (module->m_outcomeTaken) co_return module->loaded();
    if (!module->m_loading) {
        auto loading = [path = module->m_path] { return load(path); };
        module->m_loading = QtConcurrent::run(std::move(loading));
    }
    auto pending = *module->m_loading;
    const Outcome outcome = co_await pending;
    module->take(outcome);
    co_return module->loaded();
}

QString defaultMediaModulePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libmedia.so"));
}

} // namespace velorin::host
