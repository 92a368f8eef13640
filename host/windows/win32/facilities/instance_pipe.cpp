/*
 * Lets one process per user own a named pipe, while later starts find it and ask its owner to show
 * itself. ClaimInstance either creates the pipe or connects to it as a client, and ServeOne is the
 * owner's side of the same exchange: a 4-byte request, then a 5-byte answer, both without
 * terminator. Each side looks up the SID of the process at the other end and compares it with
 * m_user before any byte is exchanged. ServeOne works only after ClaimInstance has returned
 * FirstInstance, because that is what fills m_pipe.
 */
#include "win32/facilities/instance_pipe.h"

#include <sddl.h>

#include <cstring>
#include <vector>

namespace velorin::win32 {

namespace {

// The first GetTokenInformation call only asks for the size. The SID pointer in TOKEN_USER points
// into the buffer, so the text must be made while the buffer lives. A failure at any step gives an
// empty string.
std::wstring UserOfProcess(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    std::wstring sid;
    if (size && GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size)) {
        wchar_t *text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
            sid = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

// Reads or writes the whole buffer on an overlapped pipe within `limit`.
bool Transfer(HANDLE pipe, bool write, void *data, DWORD size, DWORD limit, DWORD *done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? WriteFile(pipe, data, size, nullptr, &overlapped) : ReadFile(pipe, data, size, nullptr, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        // After a timeout the system may still write to `overlapped` and `data`, which belong to
        // the callers' stack frames. The cancelled operation must therefore be waited for before
        // returning.
        if (WaitForSingleObject(overlapped.hEvent, limit) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            GetOverlappedResult(pipe, &overlapped, done, TRUE);
            CloseHandle(overlapped.hEvent);
            return false;
        }
        ok = TRUE;
    }
    // The byte count comes from here even when the call finished at once, since ReadFile and
    // WriteFile got no count pointer. A byte-mode read can end with fewer bytes than asked, so
    // callers check `done`.
    ok = ok && GetOverlappedResult(pipe, &overlapped, done, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok;
}

} // namespace

std::wstring InstancePipe::CurrentUser() {
    return UserOfProcess(GetCurrentProcess());
}

std::wstring InstancePipe::ProcessUser(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return {};
    std::wstring sid = UserOfProcess(process);
    CloseHandle(process);
    return sid;
}

// Members are initialised in the order the class declares them: m_user must stay declared before
// m_name, which is built from it.
InstancePipe::InstancePipe(std::wstring scope, ProcessUserFn processUser)
    : m_user(CurrentUser()), m_name(L"\\\\.\\pipe\\" + scope + L"-" + m_user), m_processUser(processUser) {}

// Closing the only instance removes the pipe's name, so a later start can become the first
// instance.
InstancePipe::~InstancePipe() {
    if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
}

bool InstancePipe::CreateServerPipe() {
    // Only this user may open the pipe, and only from this machine.
    const std::wstring descriptor = L"D:P(A;;GA;;;" + m_user + L")";
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &security,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail when the name already exists.
    // ClaimInstance relies on that to learn that somebody holds the pipe.
    m_pipe = CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64,
                              0, &attributes);
    LocalFree(security);
    return m_pipe != INVALID_HANDLE_VALUE;
}

InstancePipe::Claim InstancePipe::ClaimInstance(DWORD limit) {
    // Without a SID the checks below would mean nothing: the empty text ProcessUser returns for an
    // unknown process would equal m_user.
    if (m_user.empty()) return Claim::Failed;
    if (CreateServerPipe()) return Claim::FirstInstance;

    const ULONGLONG deadline = GetTickCount64() + limit;
    HANDLE client = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification only: the holder may learn who asks, never act as this user.
        client = CreateFileW(m_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (client != INVALID_HANDLE_VALUE) break;
        const DWORD error = GetLastError();
        // The holder may have ended since the first attempt, so the name is claimed again. `error`
        // was saved before this call, which can change the last error.
        if (error == ERROR_FILE_NOT_FOUND && CreateServerPipe()) return Claim::FirstInstance;
        // Another user's pipe of this name admits nobody of ours.
        if (error == ERROR_ACCESS_DENIED) return Claim::HeldByAnotherUser;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return Claim::HeldByOtherProgram;
        // The deadline check above leaves at least 1 ms here, which matters because WaitNamedPipeW
        // takes 0 as "use the default timeout". With a deadline at tick 13000 and now at 12400, it
        // waits up to 600 ms.
        if (error == ERROR_PIPE_BUSY) WaitNamedPipeW(m_name.c_str(), static_cast<DWORD>(deadline - now));
        else Sleep(10);
    }

    ULONG server = 0;
    Claim claim = Claim::HeldByOtherProgram;
    // A server process that ProcessUser cannot look up gives an empty SID, which never equals
    // m_user here, so it counts as another user's.
    if (!GetNamedPipeServerProcessId(client, &server) || m_processUser(server) != m_user) {
        claim = Claim::HeldByAnotherUser;
    } else {
        char request[] = "show";
        char answer[16] = {};
        DWORD done = 0;
        const ULONGLONG now = GetTickCount64();
        // The ticks are unsigned: without the comparison a passed deadline would wrap to a huge
        // wait instead of 0.
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (Transfer(client, true, request, 4, left, &done) && done == 4 &&
            Transfer(client, false, answer, sizeof(answer) - 1, left, &done) &&
            std::strncmp(answer, kShownAnswer, done) == 0 && done == std::strlen(kShownAnswer))
            claim = Claim::OtherInstanceShown;
    }
    CloseHandle(client);
    return claim;
}

bool InstancePipe::ServeOne(const std::function<void()> &onShow, DWORD limit) {
    if (m_pipe == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A client may connect before this call. Windows then reports ERROR_PIPE_CONNECTED, which is a
    // success with nothing to wait for.
    bool connected = ConnectNamedPipe(m_pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
        DWORD ignored = 0;
        connected = WaitForSingleObject(overlapped.hEvent, limit) == WAIT_OBJECT_0 &&
                    GetOverlappedResult(m_pipe, &overlapped, &ignored, FALSE);
        if (!connected) {
            // The pending connect still refers to the local `overlapped`, so it is cancelled and
            // waited for before the event is closed.
            CancelIo(m_pipe);
            GetOverlappedResult(m_pipe, &overlapped, &ignored, TRUE);
        }
    }
    CloseHandle(overlapped.hEvent);
    if (!connected) return false;

    bool shown = false;
    ULONG clientProcess = 0;
    // A client of another user could only come through a changed access list: never obeyed.
    if (GetNamedPipeClientProcessId(m_pipe, &clientProcess) && m_processUser(clientProcess) == m_user) {
        char request[8] = {};
        DWORD done = 0;
        if (Transfer(m_pipe, false, request, 4, limit, &done) && done == 4 && std::memcmp(request, kShowRequest, 4) == 0) {
            // Runs before the answer is sent, so the later start ends only after the callback has
            // returned. Time spent in it counts against that client's wait.
            onShow();
            char answer[] = "shown";
            shown = Transfer(m_pipe, true, answer, 5, limit, &done) && done == 5;
            // Waits until the client has read the answer, because DisconnectNamedPipe discards
            // unread bytes.
            FlushFileBuffers(m_pipe);
        }
    }
    // Frees the single pipe instance for the next client; m_pipe stays open for another ServeOne.
    DisconnectNamedPipe(m_pipe);
    return shown;
}

} // namespace velorin::win32
