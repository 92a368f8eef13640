#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>

namespace velorin::test {

// The local trial as a user starts it (scripts/trial): the test relay, the
// simulated phone and the program of a build folder, over one profile
// folder. What all three print is kept; the trial's processes end with it.
class LocalTrial {
public:
    struct Start {
        QString build;
        QString profile;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program's own arguments.
        QStringList arguments;
        // Where the trial is started; the test's own folder when empty.
        QString workingDir;
    };

    explicit LocalTrial(const Start &start);
    ~LocalTrial();

    LocalTrial(const LocalTrial &) = delete;
    LocalTrial &operator=(const LocalTrial &) = delete;

    // Waits until the trial has printed `text`.
    bool printed(const QString &text, std::chrono::milliseconds limit);
    // Writes a command for the phone's contacts to the profile's named pipe,
    // as a user does from a second terminal.
    bool command(const QByteArray &line);
    // Ends the trial's standard input, which its program reads.
    void endInput();
    // Waits until the trial has ended; answers its exit code, none when it
    // still runs after `limit`.
    std::optional<int> exitCode(std::chrono::milliseconds limit);
    bool hasPrinted(const QString &text) const { return m_output.contains(text); }
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }
    std::string output() const { return m_output.toStdString(); }

private:
    QString m_profile;
    QProcess m_process;
    QString m_output;
};

} // namespace velorin::test
