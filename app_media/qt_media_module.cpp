/*
 * Hands out Qt-backed playback, first-frame and PDF objects behind the MediaModule interface. The
 * caller owns each object it gets, and the module keeps no record of them.
 */
#include "qt_media_module.h"

#include "qt_first_frame_grab.h"
#include "qt_media_playback.h"
#include "qt_pdf_pages.h"

namespace velorin {

std::unique_ptr<MediaPlayback> QtMediaModule::createPlayback(QWidget *videoParent) {
    return std::make_unique<QtMediaPlayback>(videoParent);
}

std::unique_ptr<FirstFrameGrab> QtMediaModule::grabFirstFrame(const QUrl &source,
                                                              std::function<void(FrameToImage)> shown) {
    return std::make_unique<QtFirstFrameGrab>(source, std::move(shown));
}

std::unique_ptr<PdfPages> QtMediaModule::createPdfPages(QWidget *parent) {
    return std::make_unique<QtPdfPages>(parent);
}

// Built on the first call, which C++ makes safe across threads.
QtMediaModule *QtMediaModule::instance() {
    static QtMediaModule module;
    return &module;
}

} // namespace velorin
