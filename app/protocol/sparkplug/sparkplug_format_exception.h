#pragma once

#include "vlm_kit/src/service/errors.h"

#include <QByteArray>
#include <QtGlobal>

// Damage in the bytes of a Sparkplug B payload: the fixed message, the input
// and the byte offset at which reading stopped.
class SparkplugFormatException : public FormatException {
public:
    SparkplugFormatException(const QString& message, const QByteArray& input, qsizetype offset)
        : FormatException(message), _input(input), _offset(offset) {}

    const QByteArray& input() const { return _input; }
    qsizetype offset() const { return _offset; }

private:
    QByteArray _input;
    qsizetype _offset;
};
