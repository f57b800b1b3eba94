#pragma once

#include <QString>

// A language with an optional country, as the translation layer chooses it:
// "en" alone, or "de" with "DE".
struct VlmLocale {
    QString languageCode;
    QString countryCode;

    // "en" without a country, "de-DE" with one.
    QString text() const {
        return countryCode.isEmpty() ? languageCode : languageCode + QLatin1Char('-') + countryCode;
    }
    bool operator==(const VlmLocale&) const = default;
};
