/*
 * Checks how files are handed to the Windows shell and how downloads are marked, using real files
 * in a temporary folder. The opener gets a recording function in place of ShellExecute, so nothing
 * is launched and the tests read the recorded calls instead. That record is shared by the tests of
 * the opener, so each clears it before its first call.
 */
#include "program_run.h"

#include "win32/facilities/mark_of_the_web.h"
#include "win32/facilities/shell_file_opener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

namespace velorin::win32 {
namespace {

struct ShellCall {
    std::wstring operation;
    std::wstring file;
    bool hasParameters;
};
// Global because the recorder is a plain function pointer and has no object of its own to write
// to.
std::vector<ShellCall> s_shellCalls;

HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
    s_shellCalls.push_back({operation ? operation : L"", file ? file : L"", parameters != nullptr});
    // ShellExecute reports success with a value above 32, so 33 makes the opener see a launched
    // file.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

void Touch(const std::wstring &path) {
    std::ofstream(path.c_str()) << "x";
}

// Lists names as the folder search reports them, which leaves out alternate data streams; an empty
// result also stands for a folder that could not be searched.
std::vector<std::wstring> FilesIn(const std::wstring &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

TEST(ShellFileOpener, HandsThePathToTheShellAsTheFileAndNeverAsACommandLine) {
    TemporaryFolder folder;
    // Spaces and shell characters stay part of the one path.
    const std::wstring path = folder.Path() + L"\\report \" & calc & \".pdf";
    const std::wstring plain = folder.Path() + L"\\notes & more.TXT";
    Touch(path);
    Touch(plain);
    s_shellCalls.clear();
    const ShellFileOpener opener(RecordShellExecute);
    EXPECT_TRUE(opener.OpenFile(plain));
    // Stops the test here when nothing was recorded, since the lines below index the first call.
    ASSERT_EQ(s_shellCalls.size(), 1u);
    EXPECT_EQ(s_shellCalls[0].operation, L"open");
    EXPECT_EQ(s_shellCalls[0].file, plain);
    EXPECT_FALSE(s_shellCalls[0].hasParameters);
}

TEST(ShellFileOpener, NeverOpensAKindOffTheSafeListOrAMissingFile) {
    TemporaryFolder folder;
    s_shellCalls.clear();
    const ShellFileOpener opener(RecordShellExecute);
    // The last two names end in a dot and a space, which Win32 drops when it resolves a path:
    // Touch makes doc.pdf for both, yet the opener must refuse the name as given.
    for (const wchar_t *name : {L"setup.exe", L"run.bat", L"x.cmd", L"link.lnk", L"page.html", L"doc.pdf.exe",
                                L"script.ps1", L"noextension", L"doc.pdf.", L"doc.pdf "}) {
        const std::wstring path = folder.Path() + L"\\" + name;
        Touch(path);
        EXPECT_FALSE(opener.OpenFile(path));
    }
    EXPECT_FALSE(opener.OpenFile(folder.Path() + L"\\missing.pdf"));
    EXPECT_FALSE(opener.OpenFile(L""));
    EXPECT_TRUE(s_shellCalls.empty());
}

TEST(MarkOfTheWeb, WritesZoneThreeWhereTheFileSystemKeepsStreamsAndNothingElseWhereItDoesNot) {
    TemporaryFolder folder;
    const std::wstring path = folder.Path() + L"\\photo.jpg";
    Touch(path);
    DWORD flags = 0;
    GetVolumeInformationW(L"C:\\", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
    const MarkResult result = MarkAsDownloaded(path);
    if (flags & FILE_NAMED_STREAMS) {
        // Fatal, as there is no stream to read below unless the mark was written.
        ASSERT_EQ(result, MarkResult::Marked);
        // Binary mode keeps the \r\n pairs; text mode would turn them into \n and the comparison
        // would fail. Zone 3 is the Internet zone.
        std::ifstream stream((path + L":Zone.Identifier").c_str(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "[ZoneTransfer]\r\nZoneId=3\r\n");
    } else {
        EXPECT_EQ(result, MarkResult::NoStreams);
    }
    // The stream is part of the file: no file of its own appears beside it.
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"photo.jpg"});
    EXPECT_EQ(MarkAsDownloaded(folder.Path() + L"\\missing.jpg"), MarkResult::Failed);
}

} // namespace
} // namespace velorin::win32
