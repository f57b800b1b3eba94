#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// One bar of the charts' interval histogram: the intervals from `fromMicros`
// up to `toMicros` (both included for the last bar), how many there are,
// the bar's label (its upper bound) and its span as a text.
struct IntervalBin {
    qint64 fromMicros = 0;
    qint64 toMicros = 0;
    qint64 count = 0;
    QString label;
    QString span;

    bool operator==(const IntervalBin&) const = default;
};

// The bars of a topic's interval histogram. From the exact offsets of its
// messages the bars cover only the intervals that occur, from the smallest
// to the largest, in up to 16 bars (about the square root of the count):
// of equal width when the largest is at most four times the smallest, else
// growing by a constant ratio. Without the offsets, the recording summary's
// 32 buckets (each 1.72 times the one before) from the first that counts to
// the last, the outer two narrowed to the smallest and largest interval.
// A bar's label is its upper bound, written as precisely as it takes for
// neighbouring labels to differ.
class IntervalBins {
public:
    static constexpr int kMaxBins = 16;

    // The intervals between consecutive offsets in microseconds (a step back
    // counts as 0); none below two offsets.
    static QList<IntervalBin> ofOffsets(const std::vector<double>& offsets);
    // The summary's bucket counts and its smallest and largest interval.
    static QList<IntervalBin> ofHistogram(const QList<qint64>& counts, std::optional<qint64> minMicros,
                                          std::optional<qint64> maxMicros);

    // A span of time in its unit (µs, ms, s), with one decimal below 10 of
    // it and `extra` decimals more; from a minute on as minutes and seconds,
    // or as seconds when extra decimals are asked for.
    static QString durationText(qint64 micros, int extra = 0);

private:
    static void label(QList<IntervalBin>& bins);
};
