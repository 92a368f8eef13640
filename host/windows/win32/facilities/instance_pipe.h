#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace velorin::win32 {

// One running instance of the program per Windows user. The first instance
// holds a named pipe whose name carries the user's SID and whose access list
// admits only that user; a later start connects, checks that the pipe's
// server runs as the same user, asks it to show its window and ends. A pipe
// of that name held by another user's process is neither asked nor obeyed:
// the start goes on, so another user can neither answer nor block it.
class InstancePipe {
public:
    static constexpr const char *kShowRequest = "show";
    static constexpr const char *kShownAnswer = "shown";

    enum class Claim {
        // This process holds the pipe and serves later starts.
        FirstInstance,
        // The running instance took the request to show its window: end this process.
        OtherInstanceShown,
        // The pipe is this user's but its holder does not answer as this program does.
        HeldByOtherProgram,
        // The pipe's holder runs as another user: this process runs without the guard.
        HeldByAnotherUser,
        Failed,
    };

    // The SID (as text) of the user a process runs as; empty when unknown.
    using ProcessUserFn = std::wstring (*)(DWORD processId);

    // `scope` keeps test runs apart; the program passes "velorin-instance".
    explicit InstancePipe(std::wstring scope, ProcessUserFn processUser = ProcessUser);
    ~InstancePipe();
    InstancePipe(const InstancePipe &) = delete;
    InstancePipe &operator=(const InstancePipe &) = delete;

    // Waits at most `limit` for the running instance's answer.
    Claim ClaimInstance(DWORD limit = 3000);
    // Serves one connection of a later start, waiting at most `limit` for it;
    // `onShow` runs when it asked to show. False when none came or it was refused.
    bool ServeOne(const std::function<void()> &onShow, DWORD limit);

    const std::wstring &PipeName() const { return m_name; }

    static std::wstring CurrentUser();
    static std::wstring ProcessUser(DWORD processId);

private:
    bool CreateServerPipe();

    std::wstring m_user;
    std::wstring m_name;
    ProcessUserFn m_processUser;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

} // namespace velorin::win32
