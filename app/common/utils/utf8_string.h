#pragma once

// The UTF-8 text of a QString as a std::string in one allocation at most:
// ASCII text (most keys, names and paths) is copied as is, without the
// intermediate byte array of QString::toStdString.

#include <QString>
#include <string>

inline std::string utf8String(const QString& text) {
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i] >= 0x80) return text.toStdString();
    }
    std::string out(std::size_t(n), '\0');
    for (qsizetype i = 0; i < n; ++i) out[std::size_t(i)] = char(units[i]);
    return out;
}
