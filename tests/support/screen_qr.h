#pragma once

#include <QString>
#include <QStringList>

namespace velorin::test {

// Saves what the whole primary screen shows as a PNG at `path`, the way a
// phone's camera would see the desktop; false where the platform has no
// screen to grab (offscreen, or a Wayland session that refuses it).
bool saveScreen(const QString &path);

// The texts of every QR code in the picture at `imagePath`, as `zbarimg --raw`
// reads them; empty when there is none or zbarimg is missing.
QStringList readQrCodes(const QString &imagePath);

} // namespace velorin::test
