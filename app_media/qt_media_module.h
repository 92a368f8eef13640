#pragma once

#include "ui/chat/media/media_module.h"

namespace velorin {

// The media objects on Qt Multimedia and Qt PDF.
class QtMediaModule : public MediaModule {
public:
    std::unique_ptr<MediaPlayback> createPlayback(QWidget *videoParent) override;
    std::unique_ptr<FirstFrameGrab> grabFirstFrame(const QUrl &source,
                                                   std::function<void(FrameToImage)> shown) override;
    std::unique_ptr<PdfPages> createPdfPages(QWidget *parent) override;

    // The one instance of the process.
    static QtMediaModule *instance();
};

} // namespace velorin
