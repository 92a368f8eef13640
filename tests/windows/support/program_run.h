#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace velorin::win32 {

// A path of the build (a Unix path) as wine's Z: drive shows it.
std::wstring FromBuildPath(const char *unixPath);

// The stub-engine velorin.exe of this build.
std::wstring ProgramPath();

// One run of a velorin.exe on the stub engine, which destroys its window
// after its first frame: what it did, line by line, and its exit code.
struct ProgramRun {
    DWORD exitCode = STILL_ACTIVE;
    std::vector<std::string> trace;

    std::vector<std::string> LinesStartingWith(const std::string &prefix) const;
    bool Has(const std::string &line) const;

    // `arguments` follow the quoted program path on the command line.
    static ProgramRun Start(const std::wstring &program, const std::wstring &arguments,
                            const std::wstring &workingFolder = {}, bool withoutView = false);
};

// A fresh folder under the temporary folder, removed with its files at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::wstring &Path() const { return m_path; }

private:
    std::wstring m_path;
};

} // namespace velorin::win32
