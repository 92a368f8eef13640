#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace velorin::win32 {

// Starts a downloaded update installer, only from the program's private
// folder and only when its Authenticode signature holds and names the pinned
// signer. It is started as a program by its path, never through a shell
// command text, so nothing in a name can add a command.
class UpdateInstaller {
public:
    enum class Result { Started, OutsidePrivateFolder, NotSignedByPinnedSigner, StartFailed };

    // The SHA-256 of the signer's certificate when the file's signature holds.
    using SignerFn = std::optional<std::string> (*)(const std::wstring &path);
    using CreateProcessFn = decltype(&CreateProcessW);

    // `pinnedSigner`: the SHA-256 of the signing certificate, as raw bytes.
    UpdateInstaller(std::wstring privateFolder, std::string pinnedSigner, SignerFn signer = VerifiedSigner,
                    CreateProcessFn createProcess = CreateProcessW);

    Result Start(const std::wstring &installerPath) const;

    // WinVerifyTrust of the file's embedded signature, then its signer.
    static std::optional<std::string> VerifiedSigner(const std::wstring &path);

private:
    bool InPrivateFolder(const std::wstring &fullPath) const;

    std::wstring m_privateFolder;
    std::string m_pinnedSigner;
    SignerFn m_signer;
    CreateProcessFn m_createProcess;
};

} // namespace velorin::win32
