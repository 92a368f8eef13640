/*
 * Starts an installer after two checks: its place, then its signer. Start makes the path absolute
 * once and uses that same text for the folder check, the signature check and the launch. The
 * signer and process functions can be replaced; by default VerifiedSigner supplies the certificate
 * hash that is compared with the pinned one.
 */
#include "win32/facilities/update_installer.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

namespace velorin::win32 {

namespace {

// The first call returns the size with the terminator, the second the length without it: 5, then 4
// for "C:\a". A length not below the size means the result no longer fitted, and the path counts
// as unknown.
std::wstring FullPath(const std::wstring &path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::vector<wchar_t> full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    return std::wstring(full.data(), length);
}

// The provider and signer data belong to the verification state, so this must run before
// VerifiedSigner closes it. The hash is copied out; element 0 of the chain is the signer's own
// certificate.
std::optional<std::string> SignerOf(HANDLE stateData) {
    CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(stateData);
    if (!provider) return std::nullopt;
    CRYPT_PROVIDER_SGNR *signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain) return std::nullopt;
    PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    BYTE hash[32];
    DWORD size = sizeof(hash);
    if (!certificate || !CertGetCertificateContextProperty(certificate, CERT_SHA256_HASH_PROP_ID, hash, &size))
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(hash), size);
}

} // namespace

UpdateInstaller::UpdateInstaller(std::wstring privateFolder, std::string pinnedSigner, SignerFn signer,
                                 CreateProcessFn createProcess)
    : m_privateFolder(FullPath(privateFolder)), m_pinnedSigner(std::move(pinnedSigner)), m_signer(signer),
      m_createProcess(createProcess) {}

// Accepts only direct children, ignoring case. With C:\p as the folder, C:\p\a.exe has the parent
// C:\p and passes, while C:\p\sub\a.exe does not. The path must already be absolute, with any ".."
// resolved by FullPath.
bool UpdateInstaller::InPrivateFolder(const std::wstring &fullPath) const {
    if (m_privateFolder.empty() || fullPath.size() <= m_privateFolder.size() + 1) return false;
    const std::wstring folder = fullPath.substr(0, fullPath.find_last_of(L'\\'));
    return CompareStringOrdinal(folder.c_str(), -1, m_privateFolder.c_str(), -1, TRUE) == CSTR_EQUAL;
}

UpdateInstaller::Result UpdateInstaller::Start(const std::wstring &installerPath) const {
    const std::wstring path = FullPath(installerPath);
    if (path.empty() || !InPrivateFolder(path)) return Result::OutsidePrivateFolder;
    const auto signer = m_signer(path);
    // An empty pin refuses every installer, whatever the signer function returns.
    if (m_pinnedSigner.empty() || !signer || *signer != m_pinnedSigner) return Result::NotSignedByPinnedSigner;

    // CreateProcessW may write to the command line, so it needs a modifiable string. The quotes
    // keep a path with spaces as one argument.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!m_createProcess(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         m_privateFolder.c_str(), &startup, &process))
        return Result::StartFailed;
    // Closing the handles does not end the installer; it runs on without being waited for.
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return Result::Started;
}

std::optional<std::string> UpdateInstaller::VerifiedSigner(const std::wstring &path) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    std::optional<std::string> signer;
    if (status == ERROR_SUCCESS) signer = SignerOf(data.hWVTStateData);
    // The verify call allocates state that only a matching close call frees, so this runs after a
    // failed check too.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return signer;
}

} // namespace velorin::win32
