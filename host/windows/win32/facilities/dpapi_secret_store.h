#pragma once

#include <optional>
#include <string>

namespace velorin::win32 {

// Secrets sealed for the signed-in Windows user (DPAPI), one file per key in
// the program's app-support folder. A sealed file that does not open (another
// user's, another machine's, damaged) reads as a failure, never as absent, so
// the caller does not replace a secret it merely could not read.
class DpapiSecretStore {
public:
    enum class Status { Found, Absent, Failed };
    struct ReadResult {
        Status status = Status::Failed;
        std::string value;
    };

    explicit DpapiSecretStore(std::wstring folder);

    ReadResult Read(const std::string &key) const;
    bool Write(const std::string &key, const std::string &value) const;
    // Removing an absent key succeeds.
    bool Remove(const std::string &key) const;

    // The file that holds `key`: its UTF-8 bytes in hex, so any key names a
    // file inside the folder and nothing else.
    std::wstring FileFor(const std::string &key) const;

private:
    std::wstring m_folder;
};

// Sealing with the key's name as extra entropy: a sealed value moved to
// another key's file does not open.
std::optional<std::string> Seal(const std::string &value, const std::string &key);
std::optional<std::string> Unseal(const std::string &sealed, const std::string &key);

} // namespace velorin::win32
