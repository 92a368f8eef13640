#include "qt_media_module.h"

extern "C" Q_DECL_EXPORT velorin::MediaModule *velorin_media_module() {
    return velorin::QtMediaModule::instance();
}
