#include "plugins/webrtc/gst_handoff.h"

namespace velorin::host {

QString errorTextOf(GstMessage *error, const char *fallback) {
    GError *parsed = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(error, &parsed, &debug);
    QString text = QString::fromUtf8(parsed ? parsed->message : fallback);
    // The detail follows the place in GStreamer's code that raised it, on a
    // line of its own.
    const QString details = QString::fromUtf8(debug ? debug : "");
    const qsizetype lineEnd = details.indexOf(QLatin1Char('\n'));
    const QString detail = lineEnd < 0 ? QString() : details.mid(lineEnd + 1).trimmed();
    if (!detail.isEmpty() && !text.contains(detail)) text += QStringLiteral(" (%1)").arg(detail);
    if (parsed) g_error_free(parsed);
    g_free(debug);
    return text;
}

} // namespace velorin::host
