/*
 * Finds the media library in a short list of folders, calls its one entry function and keeps the
 * answer in a single process-wide record. The first request fills that record, unless a caller has
 * already set it by hand, and later requests just read it. The record has no lock.
 */
#include "ui/chat/media/media_module_loader.h"

#include "ui/chat/media/media_module.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin media]";
constexpr const char *kModuleName = "app_media";

// `decided` tells "not tried yet" from "tried, and there is none"; a null `module` alone could
// mean either.
struct ProcessModule {
    bool decided = false;
    MediaModule *module = nullptr;
};

ProcessModule &processModule() {
    static ProcessModule module;
    return module;
}

// The folder of the library this code is linked into, when the loader
// reports it as an absolute path.
QString ownFolder() {
#if defined(Q_OS_UNIX)
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) != 0 && info.dli_fname) {
        const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
        if (file.isAbsolute()) return file.absolutePath();
    }
#endif
    return QString();
}

} // namespace

MediaModule *MediaModuleLoader::module() {
    ProcessModule &process = processModule();
    if (!process.decided) {
        // Set before the load, so a failure is remembered too and later calls return null without
        // trying again.
        process.decided = true;
        QString error;
        process.module = loadFrom(folders(), &error);
        if (!process.module) qDebug().noquote() << kTag << "the media module could not be loaded:" << error;
    }
    return process.module;
}

void MediaModuleLoader::use(MediaModule *module) {
    // Counts as decided even with null, so `module()` then skips the load and its log line.
    processModule() = ProcessModule{true, module};
}

MediaModule *MediaModuleLoader::loadFrom(const QStringList &folders, QString *error) {
    QStringList reasons;
    for (const QString &folder : folders) {
        // The file stays loaded when this object goes (only unload() ends
        // it): the module's objects keep their code.
        QLibrary library(QDir(folder).filePath(QLatin1String(kModuleName)));
        auto entry = reinterpret_cast<MediaModuleEntry>(library.resolve(kMediaModuleEntry));
        // The entry gets the version this side was built with and may answer null.
        MediaModule *module = entry ? entry(kMediaModuleAbiVersion) : nullptr;
        if (module) return module;
        // The reason is taken before the unload below, which can change the library's error text.
        reasons << (entry ? QStringLiteral("%1: the module is of another version").arg(folder) : library.errorString());
        if (library.isLoaded()) library.unload();
    }
    if (error) *error = folders.isEmpty() ? QStringLiteral("no folder to look in") : reasons.join(QStringLiteral("; "));
    return nullptr;
}

QStringList MediaModuleLoader::folders() {
    QStringList folders;
    const QString own = ownFolder();
    if (!own.isEmpty()) folders << own;
    folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    folders.removeDuplicates();
    return folders;
}

} // namespace velorin
