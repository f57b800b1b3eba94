#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The metadata of a metric (mostly of file and multi-part values).
struct SpbMetaData {
    std::optional<bool> isMultiPart;
    std::optional<QString> contentType;
    std::optional<qint64> size;
    std::optional<qint64> seq;
    std::optional<QString> fileName;
    std::optional<QString> fileType;
    std::optional<QString> md5;
    std::optional<QString> description;

    bool operator==(const SpbMetaData&) const = default;
};
