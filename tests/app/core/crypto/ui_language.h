#pragma once

#include "l10n/app_strings.h"

#include <QLocale>

namespace velorin::test {

// Makes the services word their texts in one language while it lives.
class UiLanguage {
public:
    explicit UiLanguage(QLocale::Language language) {
        setSystemLocaleSourceForTesting([language] { return QLocale(language); });
    }
    ~UiLanguage() { setSystemLocaleSourceForTesting({}); }
    UiLanguage(const UiLanguage &) = delete;
    UiLanguage &operator=(const UiLanguage &) = delete;
};

inline QByteArray fromHex(const char *hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

inline QString base64Of(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace velorin::test
