#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin::platform {

// Keeps a copy of a picture (or a video) in the user's picture gallery, so
// it stays after the messenger's cache lets it go.
class GallerySaver {
public:
    static constexpr const char *kInterfaceName = "velorin.GallerySaver";
    virtual ~GallerySaver() = default;

    // Copies the file at `path` into the gallery under a name no other file
    // there has. None when it is saved; otherwise why not, ready to show.
    virtual QCoro::Task<std::optional<QString>> saveImage(QString path) = 0;
};

} // namespace velorin::platform
