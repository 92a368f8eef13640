#pragma once

#include <QLocale>
#include <QString>

namespace velorin {

// The UI language as a value: no texts, no state. Every user-visible text
// lives as an English/Czech pair where it is used and is picked with `tr2`.
class AppLocalizations {
public:
    enum class Language { English, Czech };

    Language language() const { return m_language; }
    bool isEnglish() const { return m_language == Language::English; }
    QString localeName() const;

    // The English text for English, the Czech one otherwise.
    QString tr2(const QString &english, const QString &czech) const { return isEnglish() ? english : czech; }

    friend bool operator==(const AppLocalizations &, const AppLocalizations &) = default;

protected:
    explicit AppLocalizations(Language language) : m_language(language) {}

private:
    Language m_language;
};

class AppLocalizationsEn : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(Language::English) {}
};

class AppLocalizationsCs : public AppLocalizations {
public:
    AppLocalizationsCs() : AppLocalizations(Language::Czech) {}
};

// "cs" then "en".
QStringList supportedLanguageCodes();
bool isSupportedLocale(const QLocale &locale);

// Czech for the language code "cs", English for "en"; any other code raises
// an `AppException` naming the locale.
AppLocalizations lookupAppLocalizations(const QLocale &locale);

} // namespace velorin
