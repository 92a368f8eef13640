#pragma once

#include "l10n/app_strings.h"

namespace velorin::test {

// A system locale that stays as the test sets it.
class FixedLocale : public LocaleSource {
public:
    explicit FixedLocale(QLocale locale) : m_locale(std::move(locale)) {}
    QLocale systemLocale() const override { return m_locale; }
    void set(QLocale locale) { m_locale = std::move(locale); }

private:
    QLocale m_locale;
};

} // namespace velorin::test
