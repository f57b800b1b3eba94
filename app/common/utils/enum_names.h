#pragma once

// A name table for an enumeration: JSON forms write enumerations by name.

#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

template <typename E, std::size_t N>
class EnumNames {
public:
    constexpr explicit EnumNames(std::array<std::pair<E, std::string_view>, N> entries) : _entries(entries) {}

    QString name(E value) const {
        for (const auto& [e, n] : _entries) {
            if (e == value) return QString::fromLatin1(n.data(), qsizetype(n.size()));
        }
        return {};
    }

    // The name as it is stored, without a QString.
    std::string_view nameText(E value) const {
        for (const auto& [e, n] : _entries) {
            if (e == value) return n;
        }
        return {};
    }

    std::optional<E> fromName(std::string_view text) const {
        for (const auto& [e, n] : _entries) {
            if (n == text) return e;
        }
        return std::nullopt;
    }

    std::optional<E> fromName(const QString& text) const { return fromName(std::string_view(text.toStdString())); }

    // "a, b, c": the names in declaration order, for error messages.
    QString list() const {
        QString out;
        for (const auto& [e, n] : _entries) {
            if (!out.isEmpty()) out += QStringLiteral(", ");
            out += QString::fromLatin1(n.data(), qsizetype(n.size()));
        }
        return out;
    }

    const auto& entries() const { return _entries; }

private:
    std::array<std::pair<E, std::string_view>, N> _entries;
};
