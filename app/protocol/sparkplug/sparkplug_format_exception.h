#pragma once

#include "vlm_kit/src/service/errors.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>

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

// A readable payload that holds more than a reading's budget allows: the
// metrics it holds (counted before any was built) and the decoded bytes it
// would take past the budget, whichever ran out first.
class SparkplugTooLargeException : public FormatException {
public:
    SparkplugTooLargeException(const QString& message, std::size_t metrics) : FormatException(message), _metrics(metrics) {}

    // The payload's metrics at its top level.
    std::size_t metrics() const { return _metrics; }

private:
    std::size_t _metrics;
};
