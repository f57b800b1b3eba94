/*
 * Builds histogram bars either from message offsets or from ready bucket counts. ofOffsets turns
 * neighbouring offsets into intervals, chooses linear or geometric edges, counts, and lets binsOf
 * round the edges and trim empty ends. ofHistogram takes its bounds from IntervalHistogram and
 * trims in the same way. Both end in label, which calls durationText with rising precision until
 * the labels differ. No state is kept between calls.
 */
#include "app/recorder/widgets/interval_bins.h"

#include "app/recorder/format/interval_histogram.h"
#include "app/recorder/widgets/recorder_format.h"

#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The bars' bounds as whole microseconds, the last ending at `hi` exactly.
QList<IntervalBin> binsOf(const std::vector<double>& edges, const std::vector<qint64>& counts, qint64 lo, qint64 hi) {
    QList<IntervalBin> bins;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        IntervalBin bin;
        // The outer bounds come from lo and hi themselves, as computed edges may miss them by
        // rounding. Inner neighbours round the same edge, so no gap opens between bars.
        bin.fromMicros = i == 0 ? lo : std::llround(edges[i]);
        bin.toMicros = i + 1 == counts.size() ? hi : std::llround(edges[i + 1]);
        bin.count = counts[i];
        bins.append(bin);
    }
    // Bars from the first that counts to the last that counts.
    while (!bins.isEmpty() && bins.first().count == 0) bins.removeFirst();
    while (!bins.isEmpty() && bins.last().count == 0) bins.removeLast();
    return bins;
}

}  // namespace

QString IntervalBins::durationText(qint64 micros, int extra) {
    auto withUnit = [extra](double value, const char* unit) {
        // The decimals are chosen before rounding: 1500 µs gives "1.5 ms", 15000 µs "15 ms", and
        // 9960 µs "10.0 ms".
        const int decimals = (value < 10 ? 1 : 0) + extra;
        return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(unit);
    };
    if (micros < 1000) return QString::number(micros) + QStringLiteral(" µs");
    if (micros < 1'000'000) return withUnit(double(micros) / 1000.0, "ms");
    // Extra decimals keep long times in seconds: 90,000,000 µs with one extra reads "90.0 s".
    if (micros < 60'000'000 || extra > 0) return withUnit(double(micros) / 1e6, "s");
    return RecorderFormat::duration(std::chrono::microseconds(micros));
}

void IntervalBins::label(QList<IntervalBin>& bins) {
    // As many decimals as neighbouring labels need to differ, at most three more.
    for (int extra = 0; extra <= 3; ++extra) {
        QSet<QString> seen;
        bool unique = true;
        for (IntervalBin& bin : bins) {
            bin.label = durationText(bin.toMicros, extra);
            bin.span = bin.fromMicros == bin.toMicros
                           ? bin.label
                           : durationText(bin.fromMicros, extra) + QStringLiteral(" – ") + bin.label;
            unique = unique && !seen.contains(bin.label);
            seen.insert(bin.label);
        }
        if (unique) return;
    }
}

QList<IntervalBin> IntervalBins::ofOffsets(const std::vector<double>& offsets) {
    if (offsets.size() < 2) return {};
    std::vector<qint64> intervals;
    intervals.reserve(offsets.size() - 1);
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        const double step = offsets[i] - offsets[i - 1];
        intervals.push_back(step > 0 ? std::llround(step) : 0);
    }
    const auto [low, high] = std::minmax_element(intervals.begin(), intervals.end());
    const qint64 lo = *low;
    const qint64 hi = *high;
    const qint64 n = qint64(intervals.size());
    // Equal intervals need their own bar, because the equal-width branch below would divide by a
    // width of 0.
    if (lo == hi) {
        QList<IntervalBin> one{IntervalBin{lo, hi, n, {}, {}}};
        label(one);
        return one;
    }
    // The square root is rounded up: 10 intervals give 4 bars, while 400 would give 20 and are
    // held to 16.
    const int k = std::clamp(int(std::ceil(std::sqrt(double(n)))), 1, kMaxBins);
    std::vector<qint64> counts(std::size_t(k), 0);
    std::vector<double> edges(std::size_t(k) + 1);
    // With lo at 1000, a hi of 4000 is still narrow and 4001 is wide. A lo of 0 is compared as 1.
    if (hi <= 4 * std::max<qint64>(lo, 1)) {
        // A narrow spread: bars of equal width.
        const double width = double(hi - lo) / k;
        for (int j = 0; j <= k; ++j) edges[std::size_t(j)] = double(lo) + width * j;
        for (const qint64 d : intervals) {
            // The largest interval lands one past the end: for 100 to 300 in 2 bars of 100, 300
            // computes to 2 and is pulled back to bar 1.
            const int at = std::min(k - 1, int(double(d - lo) / width));
            ++counts[std::size_t(at)];
        }
    } else {
        // A wide spread: each bar a constant ratio wider than the one before,
        // from the smallest interval above 0 (intervals of 0 join the first).
        qint64 positive = hi;
        for (const qint64 d : intervals) {
            if (d > 0) positive = std::min(positive, d);
        }
        // The logarithmic step per bar: from 10 to 1000 in 2 bars it is about 2.303, which puts
        // the inner edge at 100. An interval of 50 falls into bar 0 and 200 into bar 1.
        const double ratio = std::log(double(hi) / double(positive)) / k;
        edges[0] = double(lo);
        for (int j = 1; j <= k; ++j) edges[std::size_t(j)] = double(positive) * std::exp(ratio * j);
        for (const qint64 d : intervals) {
            // Intervals of 0 and 100 leave 100 as the smallest positive one and a ratio of 0. The
            // test avoids dividing by it, and both go into bar 0.
            const int at = d <= positive || ratio <= 0 ? 0 : std::min(k - 1, int(std::log(double(d) / double(positive)) / ratio));
            ++counts[std::size_t(std::max(0, at))];
        }
    }
    QList<IntervalBin> bins = binsOf(edges, counts, lo, hi);
    label(bins);
    return bins;
}

QList<IntervalBin> IntervalBins::ofHistogram(const QList<qint64>& counts, std::optional<qint64> minMicros,
                                             std::optional<qint64> maxMicros) {
    QList<IntervalBin> bins;
    // Kept as a bucket index, because positions in bins shift once leading empty buckets are
    // skipped.
    qsizetype lastCounted = -1;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) lastCounted = i;
        if (counts[i] <= 0 && bins.isEmpty()) continue;
        IntervalBin bin;
        bin.fromMicros = std::llround(IntervalHistogram::lowerBoundMs(int(i)) * 1000.0);
        bin.toMicros = std::llround(IntervalHistogram::upperBoundMs(int(i)) * 1000.0);
        bin.count = std::max<qint64>(0, counts[i]);
        bins.append(bin);
    }
    while (!bins.isEmpty() && bins.last().count == 0) bins.removeLast();
    if (bins.isEmpty()) return bins;
    // The outer bars end where the intervals do.
    if (minMicros) bins.first().fromMicros = std::clamp(*minMicros, bins.first().fromMicros, bins.first().toMicros);
    // The last bucket takes every longer interval too.
    const bool open = lastCounted == IntervalHistogram::kBuckets - 1;
    // The start was narrowed first, so when one bar is both first and last, its end cannot fall
    // below the new start.
    if (maxMicros) {
        bins.last().toMicros = open ? std::max(*maxMicros, bins.last().fromMicros)
                                    : std::clamp(*maxMicros, bins.last().fromMicros, bins.last().toMicros);
    }
    label(bins);
    return bins;
}
