/*
 * Keeps each secret as a DPAPI blob in a file of its own. Writing seals the value in memory before
 * it touches the disk; reading loads the whole file and then unseals it. The key serves twice, as
 * file name and as entropy, so a secret is found and opened only with the same bytes it was
 * written under. The folder is the only state held between calls.
 */
#include "win32/facilities/dpapi_secret_store.h"

#include <windows.h>
#include <dpapi.h>

#include <vector>

namespace velorin::win32 {

namespace {

// The blob borrows the string's memory, so the string must outlive the DPAPI call. The const_cast
// only satisfies the field's type; DPAPI does not write to its inputs.
DATA_BLOB Blob(const std::string &bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()));
    return blob;
}

std::optional<std::string> TakeBlob(BOOL ok, DATA_BLOB &out) {
    if (!ok) return std::nullopt;
    std::string bytes(reinterpret_cast<const char *>(out.pbData), out.cbData);
    // DPAPI allocated this buffer and the caller must free it with LocalFree. After unsealing it
    // holds the plain secret, so it is wiped first.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

std::optional<std::string> ReadWholeFile(const std::wstring &path, bool &absent) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only these two errors mean that there is no secret. A locked or forbidden file leaves
        // `absent` false and is reported as a failure.
        absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // A successful read of zero bytes marks the end of the file. A failed read ends the loop with
    // ok false, and the part read so far is discarded.
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return bytes;
}

} // namespace

std::optional<std::string> Seal(const std::string &value, const std::string &key) {
    DATA_BLOB in = Blob(value);
    DATA_BLOB entropy = Blob(key);
    DATA_BLOB out{};
    // TakeBlob takes `out` by reference, so it sees what this call filled in. With UI forbidden,
    // DPAPI fails instead of showing a prompt.
    return TakeBlob(CryptProtectData(&in, L"velorin", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out),
                    out);
}

std::optional<std::string> Unseal(const std::string &sealed, const std::string &key) {
    DATA_BLOB in = Blob(sealed);
    DATA_BLOB entropy = Blob(key);
    DATA_BLOB out{};
    return TakeBlob(CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out),
                    out);
}

DpapiSecretStore::DpapiSecretStore(std::wstring folder) : m_folder(std::move(folder)) {}

std::wstring DpapiSecretStore::FileFor(const std::string &key) const {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name;
    // The byte must be unsigned: a negative char would index outside the digits. The key "é" is C3
    // A9 in UTF-8 and gives c3a9.sealed.
    for (unsigned char byte : key) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return m_folder + L"\\" + name + L".sealed";
}

DpapiSecretStore::ReadResult DpapiSecretStore::Read(const std::string &key) const {
    bool absent = false;
    const auto sealed = ReadWholeFile(FileFor(key), absent);
    if (!sealed) return {absent ? Status::Absent : Status::Failed, {}};
    auto value = Unseal(*sealed, key);
    if (!value) return {Status::Failed, {}};
    return {Status::Found, std::move(*value)};
}

bool DpapiSecretStore::Write(const std::string &key, const std::string &value) const {
    const auto sealed = Seal(value, key);
    if (!sealed) return false;
    // The folder usually exists already, so the result is not checked; if it is really missing,
    // creating the file below fails.
    CreateDirectoryW(m_folder.c_str(), nullptr);
    // Written aside and moved over the old file: a crash leaves one or the other.
    const std::wstring path = FileFor(key);
    const std::wstring partial = path + L".partial";
    HANDLE file =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as failure, and the flush puts the data on disk before the move gives
    // it the final name.
    const bool ok = WriteFile(file, sealed->data(), static_cast<DWORD>(sealed->size()), &written, nullptr) &&
                    written == sealed->size() && FlushFileBuffers(file);
    // The file was opened without sharing, so it must be closed before it can be moved or deleted.
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(partial.c_str());
        return false;
    }
    return true;
}

bool DpapiSecretStore::Remove(const std::string &key) const {
    if (DeleteFileW(FileFor(key).c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace velorin::win32
