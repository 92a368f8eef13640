#pragma once

#include <QString>

#include <optional>

namespace velorin {

class AppLocalizations;

// The fixed Czech texts that stand in a message's text in place of typed text
// (media, stickers, locations, calls). They travel and are stored exactly so,
// whatever the UI language; `localize` gives what the screen shows.
class WireText {
public:
    WireText() = delete;

    static QString photo();
    static QString video();
    static QString gif();
    static QString voiceMessage();
    static QString audio();
    static QString file();
    static QString location();
    static QString sticker();

    // "📷 n fotek", "🎥 n videí", "👾 n GIFů", "📷 n položek".
    static QString photoCount(qint64 count);
    static QString videoCount(qint64 count);
    static QString gifCount(qint64 count);
    static QString itemCount(qint64 count);
    // "📄 " and the name, or "📄 Soubor" without one.
    static QString fileNamed(const std::optional<QString> &fileName);

    struct CallSummary {
        qint64 seconds = 0;
        bool missed = false;
        bool video = false;
        friend bool operator==(const CallSummary &, const CallSummary &) = default;
    };

    // "Hovor ukončen|kind|seconds" or "Zmeškaný hovor|kind".
    static QString callSummary(bool ended, qint64 seconds, bool video);
    static std::optional<CallSummary> parseCallSummary(const QString &text);

    // A placeholder rather than typed text ("👾 GIF" and named file lines are
    // not).
    static bool isPlaceholder(const QString &text);
    // A sticker image sent from this device, by its file name.
    static bool isStickerFile(const QString &path);
    // The text in the UI language of `strings`, or none when it is not a
    // fixed text this knows (the caller then shows it unchanged).
    static std::optional<QString> localize(const QString &text, const AppLocalizations &strings);
};

} // namespace velorin
