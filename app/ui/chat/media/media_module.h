#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QAbstractScrollArea;
class QWidget;

namespace velorin {

// The media module (a library of its own beside the app library) holds every
// object of Qt Multimedia and Qt PDF, so that those, and the sound, video and
// PDF libraries under them, are loaded when the first voice message, video or
// PDF is opened instead of before the first frame. Both sides speak plain C++
// through the interfaces below: the module shares no meta-objects, singletons
// or exceptions with the app, and its objects are made and used on the UI
// thread.

// A player of one recording or video.
class MediaPlayback {
public:
    // As the player reports its source: loading, ready to play (loaded,
    // buffering, buffered), played to its end, or unreadable.
    enum class Status { noMedia, loading, loaded, stalled, buffering, buffered, ended, invalid };
    // Each runs on the UI thread; an empty one is not called.
    struct Listener {
        std::function<void(Status)> statusChanged;
        // A source that cannot be played, with the player's reason (may be empty).
        std::function<void(const QString &reason)> failed;
        std::function<void(bool playing)> playingChanged;
        std::function<void(qint64 ms)> positionChanged;
        std::function<void(qint64 ms)> durationChanged;
    };

    virtual ~MediaPlayback() = default;

    // Replaces the listener; destroying the playback calls none any more.
    virtual void setListener(Listener listener) = 0;
    // An empty URL unloads the player.
    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    virtual Status status() const = 0;
    // Why the source cannot be played; empty when it can, or when the player gives no reason.
    virtual QString errorText() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual void setPlaybackRate(double rate) = 0;
    virtual double playbackRate() const = 0;
    virtual void setMuted(bool muted) = 0;
    // Where a video player draws its pictures, a child of the widget it was
    // made for; null for a player of sound only.
    virtual QWidget *videoView() const = 0;
};

// Turns the first frame of a video into an image; callable on any thread.
using FrameToImage = std::function<QImage()>;

// A video opened paused at its first frame. Destroying it stops the player and
// releases it from the event loop, never inside one of its own signals.
class FirstFrameGrab {
public:
    virtual ~FirstFrameGrab() = default;
};

// The pages of one PDF in a view: one under another on black, fitted to the
// view's width, rendered off the UI thread within fixed pixel budgets, so a
// file of any page size holds a bounded amount of memory.
class PdfPages {
public:
    enum class Opened { ok, needsPassword, unreadable };
    // The most one page's render may hold, and the most the rendered pages
    // kept for scrolling back may hold together (4 bytes each).
    static constexpr qint64 kPagePixelBudget = 16 * 1024 * 1024;
    static constexpr qint64 kKeptPixelBudget = 32 * 1024 * 1024;
    // A page whose render within its budget would be less than this share
    // of its drawn size (in each direction) is not rendered at all.
    static constexpr double kLeastRenderScale = 0.5;

    struct RenderStats {
        int renders = 0;
        int waiting = 0;
        qint64 largestRenderPixels = 0;
        qint64 keptPixels = 0;
        // The most pixels held at once: the kept pages and a new render.
        qint64 heldPixelsHighWater = 0;
    };

    virtual ~PdfPages() = default;

    // The view, a child of the widget the pages were made for.
    virtual QAbstractScrollArea *view() const = 0;
    // Reads the file where it is (never copies or changes it) and shows page 1.
    virtual Opened open(const QString &filePath) = 0;
    virtual int pageCount() const = 0;
    virtual int currentPage() const = 0;
    // Shown in place of a page too large to render within the budget.
    virtual void setTooLargeText(const QString &text) = 0;
    // The text shown in place of the page; empty when the page is drawn.
    virtual QString textInPlaceOf(int page) const = 0;
    virtual RenderStats renderStats() const = 0;
};

// What the module's entry returns; it lives as long as the process.
class MediaModule {
public:
    virtual ~MediaModule() = default;

    // A player to the default audio output; with `videoParent`, also a video
    // player whose player object and view are children of it.
    virtual std::unique_ptr<MediaPlayback> createPlayback(QWidget *videoParent) = 0;
    // Opens `source`; `shown` runs once on the UI thread, with the conversion
    // of its first frame, or with none when the video cannot be opened.
    virtual std::unique_ptr<FirstFrameGrab> grabFirstFrame(const QUrl &source,
                                                           std::function<void(FrameToImage)> shown) = 0;
    virtual std::unique_ptr<PdfPages> createPdfPages(QWidget *parent) = 0;
};

// Raised whenever `MediaModule` or the interfaces it hands out change shape:
// a module of another build answers none instead of crashing inside the app.
inline constexpr int kMediaModuleAbiVersion = 2;
// The module's only exported symbol, an `extern "C"` function of this type.
inline constexpr const char *kMediaModuleEntry = "velorin_media_module";
using MediaModuleEntry = MediaModule *(*)(int abiVersion);

} // namespace velorin
