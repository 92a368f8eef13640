#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QBrush;
class QRectF;

namespace velorin {

class AppLocalizations;

enum class WallpaperType { solid, gradient };

// A background preset behind the main list and the conversation. Made only
// as the constants of `presets()`; every preset runs from the top-left to the
// bottom-right corner.
class AppWallpaper {
public:
    // All presets in display order: the black default, 13 solid colours, 15 gradients.
    static const QList<AppWallpaper> &presets();
    // The preset of this id, or the black "none" preset when no preset has it.
    static const AppWallpaper &byId(const QString &id);
    static const AppWallpaper &none();

    const QString &id() const { return m_id; }
    // The Czech name, the fallback of `label(strings)`.
    const QString &label() const { return m_label; }
    const QList<QColor> &colors() const { return m_colors; }
    WallpaperType type() const { return m_type; }

    // The name in the UI language of `strings`.
    QString label(const AppLocalizations &strings) const;

    // What paints the whole of `area`: the first colour, or a linear gradient
    // through every colour at even steps from the top-left to the bottom-right.
    QBrush buildDecoration(const QRectF &area) const;

    friend bool operator==(const AppWallpaper &a, const AppWallpaper &b) { return a.m_id == b.m_id; }

private:
    static QList<AppWallpaper> buildPresets();
    AppWallpaper(QString id, QString label, QString englishLabel, QList<QColor> colors, WallpaperType type);

    QString m_id;
    QString m_label;
    QString m_englishLabel;
    QList<QColor> m_colors;
    WallpaperType m_type;
};

} // namespace velorin
