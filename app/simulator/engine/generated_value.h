#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// One generated payload.
struct GeneratedValue {
    std::optional<QString> text;       // every kind but the random image
    std::optional<QByteArray> bytes;   // the random image only
    std::vector<std::pair<QString, QString>> fields;  // named sub-values ("lat", "lon")
    std::optional<QString> contentType;
    std::optional<QString> fileName;

    // The bytes to publish: `bytes`, else `text` in UTF-8.
    QByteArray payload() const;
    // A short text for screens: the text, cut after `maxLength` characters
    // with "…"; for bytes "<binary 1.5 KB>" and the file name.
    QString describe(int maxLength = 200) const;
    // The sub-value of this name, or none.
    std::optional<QString> field(const QString& name) const;
};
