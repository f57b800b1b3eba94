#pragma once

#include "vlm_kit/src/service/errors.h"

#include <QString>

// A JSON path text that cannot be read: the message, the text as given and
// the offset of the fault in the trimmed text.
class JsonPathFormatException : public FormatException {
public:
    JsonPathFormatException(const QString& message, const QString& source, qsizetype offset)
        : FormatException(message), _source(source), _offset(offset) {}

    QString source() const { return _source; }
    qsizetype offset() const { return _offset; }

private:
    QString _source;
    qsizetype _offset;
};
