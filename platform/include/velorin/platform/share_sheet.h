#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin::platform {

// The system's dialog that hands files to another program. A system without
// one registers nothing, and the screens leave out their "Share" choice.
class ShareSheet {
public:
    static constexpr const char *kInterfaceName = "velorin.ShareSheet";
    virtual ~ShareSheet() = default;

    // Offers the files, without a text or a subject. None when the dialog
    // ran (the user may have cancelled it there); otherwise why it failed.
    virtual QCoro::Task<std::optional<QString>> shareFiles(QStringList paths) = 0;
};

} // namespace velorin::platform
