#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

// Whether the program starts on its own when the user logs in. Each system
// keeps this in its own place; the settings only switch it.
class LaunchAtStartup {
public:
    virtual ~LaunchAtStartup() = default;

    // True when the system will start this program, hidden in the tray, at
    // login; a failure reads as off.
    virtual QCoro::Task<bool> isEnabled() = 0;
    // Answers whether the system now holds the wanted state.
    virtual QCoro::Task<bool> setEnabled(bool enabled) = 0;

    // This system's form for the running program.
    static std::shared_ptr<LaunchAtStartup> forThisProgram();
};

// The freedesktop.org form: an autostart entry "velorin.desktop" in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), whose
// Exec line starts the executable, quoted, with the tray argument. It is on
// only when that entry exists, runs exactly that command and is not hidden
// or switched off by the desktop's session settings.
class XdgAutostartEntry : public LaunchAtStartup {
public:
    static constexpr const char *kFileName = "velorin.desktop";

    XdgAutostartEntry(QString configHome, QString executablePath);

    // $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
    static QString userConfigHome();
    // A program path as one argument of an Exec line, quoted and escaped as
    // the desktop entry format asks.
    static QString quoteExecArgument(const QString &argument);

    QString entryPath() const;
    QString execLine() const;

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;

private:
    bool readsAsEnabled() const;
    bool write() const;

    QString m_configHome;
    QString m_executablePath;
};

} // namespace velorin
