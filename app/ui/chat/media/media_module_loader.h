#pragma once

#include <QString>
#include <QStringList>

namespace velorin {

class MediaModule;

// Finds and loads the media module once per process, on the first call that
// needs it, and keeps it loaded. A module that cannot be loaded is reported
// once in the log, and every caller then gets none and says so on screen.
class MediaModuleLoader {
public:
    // The module of this process; null when it cannot be loaded.
    static MediaModule *module();
    // Makes `module()` answer `module` (may be null) without loading
    // anything: for programs that carry the media code themselves.
    static void use(MediaModule *module);

    // The module file in the first of `folders` that holds one; null, with
    // the reason in `error`, when none loads.
    static MediaModule *loadFrom(const QStringList &folders, QString *error);
    // Where the program's module is looked for: the folder of the app
    // library itself, then data/ beside the executable. Never the working
    // folder, which a start from a desktop entry or the login items sets
    // anywhere.
    static QStringList folders();
};

} // namespace velorin
