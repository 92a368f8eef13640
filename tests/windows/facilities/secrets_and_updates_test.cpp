/*
 * Checks the sealed secret store, the update installer's gate and the cutting of tray texts. The
 * store tests work on real files in a temporary folder and also tamper with them directly. The
 * installer tests replace the signer lookup and the process start with fakes that share file-level
 * variables, which the fixture resets before each test, so nothing is really started. The balloon
 * test only inspects the structure that is built.
 */
#include "program_run.h"

#include "win32/facilities/dpapi_secret_store.h"
#include "win32/facilities/tray_balloon.h"
#include "win32/facilities/update_installer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velorin::win32 {
namespace {

// Binary mode matters here and in WriteBytes: text mode would translate line ends and change
// sealed bytes. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::wstring &path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::wstring &path, const std::string &bytes) {
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

TEST(DpapiSecretStore, KeepsASecretSealedForTheUserAndReadsItBack) {
    TemporaryFolder folder;
    const DpapiSecretStore store(folder.Path() + L"\\secrets");
    EXPECT_EQ(store.Read("database_key").status, DpapiSecretStore::Status::Absent);
    ASSERT_TRUE(store.Write("database_key", "s3cret value"));
    const auto read = store.Read("database_key");
    EXPECT_EQ(read.status, DpapiSecretStore::Status::Found);
    EXPECT_EQ(read.value, "s3cret value");
    // Sealed on disk, not in the clear.
    EXPECT_EQ(ReadBytes(store.FileFor("database_key")).find("s3cret"), std::string::npos);

    ASSERT_TRUE(store.Write("database_key", "newer"));
    EXPECT_EQ(store.Read("database_key").value, "newer");
    ASSERT_TRUE(store.Remove("database_key"));
    EXPECT_EQ(store.Read("database_key").status, DpapiSecretStore::Status::Absent);
    // Removing a key that is already gone counts as success, so callers need not check first.
    EXPECT_TRUE(store.Remove("database_key"));
}

TEST(DpapiSecretStore, ASealedFileThatDoesNotOpenIsAFailureAndStaysAsItIs) {
    TemporaryFolder folder;
    const DpapiSecretStore store(folder.Path());
    ASSERT_TRUE(store.Write("a", "alpha"));
    ASSERT_TRUE(store.Write("b", "beta"));
    // Another key's sealed value moved over this key's file.
    const std::string other = ReadBytes(store.FileFor("b"));
    WriteBytes(store.FileFor("a"), other);
    // The bytes are an intact seal, only made for key b, so the failure shows that a seal is tied
    // to its key and cannot be swapped between files.
    EXPECT_EQ(store.Read("a").status, DpapiSecretStore::Status::Failed);
    // A damaged seal (as one made for another user or machine reads here).
    std::string damaged = other;
    // XOR with a nonzero value changes the last byte whatever it was, so the damage is certain.
    damaged.back() ^= 0x5A;
    WriteBytes(store.FileFor("b"), damaged);
    EXPECT_EQ(store.Read("b").status, DpapiSecretStore::Status::Failed);
    // A failed read must leave the file byte for byte as it was, neither deleting nor rewriting
    // it.
    EXPECT_EQ(ReadBytes(store.FileFor("b")), damaged);
}

TEST(DpapiSecretStore, AnyKeyNamesAFileInsideItsFolder) {
    const DpapiSecretStore store(L"C:\\store");
    // The file name is the key's bytes in hex: '.' is 2e, '/' is 2f and 'x' is 78, so "../x" gives
    // 2e2e2f78. No separator or drive colon can survive into the path.
    EXPECT_EQ(store.FileFor("../x"), L"C:\\store\\2e2e2f78.sealed");
    EXPECT_EQ(store.FileFor("a\\b:c"), L"C:\\store\\615c623a63.sealed");
}

const std::string kPinned(32, '\x42');
// What FakeSigner reports for any file; nullopt plays a file without a valid signature.
std::optional<std::string> s_signer;
std::optional<std::string> FakeSigner(const std::wstring &) {
    return s_signer;
}

struct StartCall {
    std::wstring application;
    std::wstring commandLine;
    std::wstring folder;
};
std::vector<StartCall> s_starts;
// Takes the place of CreateProcessW and records what it was asked to start. Null strings are
// stored as empty ones, and the zeroed process information hands back null handles, since no
// process exists.
BOOL WINAPI RecordStart(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                        DWORD, LPVOID, LPCWSTR folder, LPSTARTUPINFOW, LPPROCESS_INFORMATION process) {
    s_starts.push_back({application ? application : L"", commandLine ? commandLine : L"", folder ? folder : L""});
    *process = PROCESS_INFORMATION{};
    return TRUE;
}

// Gives each test a private folder with an installer file in it, and a signer that matches the pin
// until the test changes it.
class UpdateInstallerTest : public testing::Test {
protected:
    void SetUp() override {
        s_starts.clear();
        s_signer = kPinned;
        // The space and the ampersand in the name show whether the path is passed on whole and
        // quoted.
        m_installer = m_folder.Path() + L"\\velorin-setup 1.5 & x.exe";
        WriteBytes(m_installer, "MZ");
    }
    TemporaryFolder m_folder;
    std::wstring m_installer;
};

TEST_F(UpdateInstallerTest, StartsAnInstallerOfThePinnedSignerByItsPathFromThePrivateFolder) {
    const UpdateInstaller installer(m_folder.Path(), kPinned, FakeSigner, RecordStart);
    EXPECT_EQ(installer.Start(m_installer), UpdateInstaller::Result::Started);
    ASSERT_EQ(s_starts.size(), 1u);
    EXPECT_EQ(s_starts[0].application, m_installer);
    EXPECT_EQ(s_starts[0].commandLine, L"\"" + m_installer + L"\"");
    EXPECT_EQ(s_starts[0].folder, m_folder.Path());
}

TEST_F(UpdateInstallerTest, RefusesAnotherSignerNoSignatureAndFilesOutsideThePrivateFolder) {
    const UpdateInstaller installer(m_folder.Path(), kPinned, FakeSigner, RecordStart);
    s_signer = std::string(32, '\x43');
    EXPECT_EQ(installer.Start(m_installer), UpdateInstaller::Result::NotSignedByPinnedSigner);
    s_signer.reset();
    EXPECT_EQ(installer.Start(m_installer), UpdateInstaller::Result::NotSignedByPinnedSigner);
    s_signer = kPinned;
    // This path begins with the private folder's text but climbs out of it, so comparing prefixes
    // alone would let it through.
    EXPECT_EQ(installer.Start(m_folder.Path() + L"\\..\\setup.exe"), UpdateInstaller::Result::OutsidePrivateFolder);
    EXPECT_EQ(installer.Start(L"C:\\windows\\notepad.exe"), UpdateInstaller::Result::OutsidePrivateFolder);
    // Without a pinned signer nothing is trusted.
    const UpdateInstaller unpinned(m_folder.Path(), "", FakeSigner, RecordStart);
    EXPECT_EQ(unpinned.Start(m_installer), UpdateInstaller::Result::NotSignedByPinnedSigner);
    // Covers all the refusals above at once: none of them reached the start function.
    EXPECT_TRUE(s_starts.empty());
}

TEST_F(UpdateInstallerTest, AnUnsignedFileHasNoVerifiedSigner) {
    // Uses the real signature check instead of FakeSigner, on a two-byte file and on the built
    // program.
    EXPECT_EQ(UpdateInstaller::VerifiedSigner(m_installer), std::nullopt);
    EXPECT_EQ(UpdateInstaller::VerifiedSigner(ProgramPath()), std::nullopt);
}

TEST(TrayBalloon, CutsLongTextsAtACharacterBoundary) {
    // The emoji takes two UTF-16 units, so the title is 64 units long, while szInfoTitle holds 63
    // and a terminator.
    const std::wstring title = std::wstring(62, L'a') + L"\U0001F600";
    const std::wstring body(300, L'b');
    const NOTIFYICONDATAW data = BalloonFor(nullptr, 1, title, body);
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_INFO));
    // 63 characters fit; the emoji's second half would not, so neither half goes.
    EXPECT_EQ(std::wstring(data.szInfoTitle), std::wstring(62, L'a'));
    // szInfo has room for 256 units, the last of which is the terminator.
    EXPECT_EQ(std::wstring(data.szInfo), std::wstring(255, L'b'));
    const NOTIFYICONDATAW shortTexts = BalloonFor(nullptr, 1, L"Alice", L"Hi \U0001F600");
    // A surrogate pair that fits is kept whole; only a cut through it drops it.
    EXPECT_EQ(std::wstring(shortTexts.szInfo), L"Hi \U0001F600");
}

} // namespace
} // namespace velorin::win32
