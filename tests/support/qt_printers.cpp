/*
 * Writes a size as width, then height, for test messages.
 */
#include "support/qt_printers.h"

#include <QSize>

#include <ostream>

void PrintTo(const QSize &size, std::ostream *out) {
    *out << size.width() << " x " << size.height();
}
