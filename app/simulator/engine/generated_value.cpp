/*
 * Turns one generated sample into bytes to publish or a short text to show; where both are set,
 * the bytes win over the text.
 */
#include "app/simulator/engine/generated_value.h"

QByteArray GeneratedValue::payload() const {
    if (bytes) return *bytes;
    return text ? text->toUtf8() : QByteArray();
}

QString GeneratedValue::describe(int maxLength) const {
    if (bytes) {
        // A KB is 1000 bytes here, so 1536 bytes show as "1.5 KB".
        QString out = QStringLiteral("<binary ") + QString::number(double(bytes->size()) / 1000.0, 'f', 1) + QStringLiteral(" KB>");
        if (fileName) out += QLatin1Char(' ') + *fileName;
        return out;
    }
    const QString value = text.value_or(QString());
    if (value.size() <= maxLength) return value;
    qsizetype cut = maxLength;
    // Never half a character outside the basic plane.
    if (cut > 0 && value.at(cut - 1).isHighSurrogate()) --cut;
    return value.left(cut) + QChar(0x2026);
}

std::optional<QString> GeneratedValue::field(const QString& name) const {
    // A linear search in stored order: with duplicate names the first one wins.
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return std::nullopt;
}
