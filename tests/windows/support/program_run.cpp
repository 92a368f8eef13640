/*
 * Starts a program with the stub engine's switches in its environment, waits for it and reads back
 * the trace file it wrote. The switches are set in this process and inherited by the child, so
 * runs must not be started from several threads at once. The temporary names and folders used by
 * the tests are also made here.
 */
#include "program_run.h"

#include <shellapi.h>

#include <fstream>
#include <sstream>

namespace velorin::win32 {

namespace {

std::wstring TemporaryName(const std::wstring &folder, const wchar_t *prefix) {
    wchar_t name[MAX_PATH];
    // With 0 as the number, Windows picks an unused name and creates an empty file there, which
    // reserves it.
    GetTempFileNameW(folder.c_str(), prefix, 0, name);
    return name;
}

std::wstring TempFolder() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

} // namespace

// Puts the drive in front and turns slashes around: "/out/app.exe" becomes "Z:\out\app.exe".
std::wstring FromBuildPath(const char *unixPath) {
    std::wstring path = L"Z:";
    for (const char *c = unixPath; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

std::wstring ProgramPath() {
    return FromBuildPath(VELORIN_PROGRAM_PATH);
}

// Matches at the start of a line only and returns the rest without the prefix, in trace order.
std::vector<std::string> ProgramRun::LinesStartingWith(const std::string &prefix) const {
    std::vector<std::string> lines;
    for (const std::string &line : trace)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

bool ProgramRun::Has(const std::string &line) const {
    for (const std::string &each : trace)
        if (each == line) return true;
    return false;
}

ProgramRun ProgramRun::Start(const std::wstring &program, const std::wstring &arguments,
                             const std::wstring &workingFolder, bool withoutView) {
    const std::wstring tracePath = TemporaryName(TempFolder(), L"vst");
    SetEnvironmentVariableW(L"VELORIN_STUB_TRACE", tracePath.c_str());
    SetEnvironmentVariableW(L"VELORIN_STUB_QUIT_AFTER_FIRST_FRAME", L"1");
    // Null removes the variable, so a run without a view does not carry over into the next one.
    SetEnvironmentVariableW(L"VELORIN_STUB_NO_VIEW", withoutView ? L"1" : nullptr);

    // Kept in a string of its own because CreateProcessW may write into the command line buffer.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // If the process cannot be started, this is returned with an empty trace and STILL_ACTIVE as
    // its exit code.
    ProgramRun run;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process)) {
        // A hang shows as STILL_ACTIVE instead of stopping the whole run.
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Read only after the process has ended, when no more lines can arrive.
    std::ifstream file(tracePath.c_str());
    for (std::string line; std::getline(file, line);) run.trace.push_back(line);
    file.close();
    DeleteFileW(tracePath.c_str());
    return run;
}

TemporaryFolder::TemporaryFolder() {
    m_path = TemporaryName(TempFolder(), L"vtf");
    // The name was reserved as a file, which has to go before a folder can take its place.
    DeleteFileW(m_path.c_str());
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TemporaryFolder::~TemporaryFolder() {
    // Double-nul-terminated, as the shell's file operation wants.
    std::wstring from = m_path + L'\0';
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // Keeps the shell from showing prompts or errors, which would hold up an unattended run.
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
}

} // namespace velorin::win32
