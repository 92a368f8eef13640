/*
 * Reads the version block and the icon group out of the built executable without running it. The
 * version tests load the whole block into a buffer and query it, then compare the strings and
 * numbers with literals and with the build's own version settings. The icon test walks the raw
 * group directory and afterwards loads an icon at each listed size.
 */
#include "program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin::win32 {
namespace {

class ProgramResources : public testing::Test {
protected:
    void SetUp() override {
        const std::wstring program = ProgramPath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        // A size of zero means the program carries no version block, and the tests could not go
        // on.
        ASSERT_GT(size, 0u);
        m_block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, m_block.data()));
    }

    std::wstring String(const std::wstring &name) {
        wchar_t *value = nullptr;
        UINT length = 0;
        // The folder name is language and code page in hex: 0409 is US English and 04e4 is 1252,
        // the same pair the translation entry is checked for.
        const std::wstring path = L"\\StringFileInfo\\040904e4\\" + name;
        if (!VerQueryValueW(m_block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
            return L"<missing>";
        return value;
    }

    // Queries return pointers into this buffer, so it must stay alive and unresized while they are
    // in use.
    std::vector<char> m_block;
};

// Widens char by char, which is right for ASCII text such as the version string.
std::wstring Wide(const char *text) {
    std::wstring wide;
    for (const char *c = text; *c; ++c) wide += static_cast<wchar_t>(*c);
    return wide;
}

TEST_F(ProgramResources, VersionBlockNamesTheProgramAndItsVersionInUsEnglish) {
    const std::pair<const wchar_t *, std::wstring> strings[] = {
        {L"CompanyName", L"net.quarran"},      {L"FileDescription", L"velorin"},
        {L"InternalName", L"velorin"},         {L"ProductName", L"velorin"},
        {L"OriginalFilename", L"velorin.exe"}, {L"FileVersion", L"1.4.2+142"},
        {L"ProductVersion", L"1.4.2+142"},
    };
    for (const auto &[name, value] : strings) EXPECT_EQ(String(name), value) << std::string(name, name + wcslen(name));
    // The build's one version setting is the one the block carries.
    EXPECT_EQ(String(L"FileVersion"), Wide(VELORIN_VERSION));

    DWORD *translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                               &length));
    // Four bytes are exactly one language and code page pair, so the block claims no second
    // translation.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(LOWORD(*translation), 0x0409);
    EXPECT_EQ(HIWORD(*translation), 1252);
}

TEST_F(ProgramResources, FixedVersionIsTheFourNumbersOfAnApplication) {
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    const auto dotted = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
               "." + std::to_string(LOWORD(low));
    };
    EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), "1.4.2.142");
    EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), "1.4.2.142");
    EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), VELORIN_VERSION_DOTTED);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

#pragma pack(push, 2)
// One directory entry as stored in the resource, 14 bytes long. With default packing the struct
// would be padded to 16 bytes, and every entry after the first would be read from the wrong place.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(ProgramIcon, Group101HoldsOne32BitImageOfEachSize) {
    // Maps the file for its resources only, so none of its code runs.
    HMODULE program = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC group = FindResourceW(program, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto *header = static_cast<const WORD *>(LockResource(LoadResource(program, group)));
    // The directory starts with three WORDs, the third being the number of images; the entries
    // follow right after them.
    ASSERT_EQ(header[2], 4);
    const auto *entries = reinterpret_cast<const IconGroupEntry *>(header + 3);
    std::vector<int> sizes;
    for (int i = 0; i < 4; ++i) {
        // The width is a single byte, which cannot hold 256, so that size is stored as 0.
        sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
        EXPECT_EQ(entries[i].bitCount, 32);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));

    for (int size : sizes) {
        auto icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        // GetIconInfo hands out copies of both bitmaps, which the caller must delete apart from
        // the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // The group header and entries point into the mapped file, so it is released only after their
    // last use.
    FreeLibrary(program);
}

} // namespace
} // namespace velorin::win32
