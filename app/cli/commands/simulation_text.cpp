/*
 * Turns simulation settings into short texts for the command line. Both ends of an interval go
 * through the same duration formatter, so each picks ms or s on its own. The two ways of resolving
 * a text differ in cost: one makes an entry per instance number, the other at most two, which is
 * enough where only the first and last are shown. No state is kept between calls.
 */
#include "app/cli/commands/simulation_text.h"

#include "app/cli/cli_format.h"
#include "app/simulator/engine/placeholders.h"

namespace SimulationText {

QString generatorLabel(GeneratorType type) {
    switch (type) {
    case GeneratorType::randomString: return QStringLiteral("Random string");
    case GeneratorType::randomNumber: return QStringLiteral("Random number");
    case GeneratorType::counter: return QStringLiteral("Counter");
    case GeneratorType::boolean: return QStringLiteral("Boolean");
    case GeneratorType::valueList: return QStringLiteral("Value list");
    case GeneratorType::randomWalk: return QStringLiteral("Random walk");
    case GeneratorType::wave: return QStringLiteral("Wave");
    case GeneratorType::timestamp: return QStringLiteral("Timestamp");
    case GeneratorType::gpsTrack: return QStringLiteral("GPS track");
    case GeneratorType::randomImage: return QStringLiteral("Random image");
    case GeneratorType::template_: return QStringLiteral("Template");
    }
    // The switch has no default, so a compiler can warn about an enumerator without a label; a
    // value outside the list gets an empty text.
    return {};
}

QString milliseconds(qint64 ms) {
    if (ms < 1000) return QString::number(ms) + QStringLiteral(" ms");
    return CliFormat::trim(double(ms) / 1000.0) + QStringLiteral(" s");
}

QString interval(const PublishInterval& interval) {
    // Also catches reversed bounds: 2000 and 500 give "2 s", not a backward range.
    if (interval.minMs >= interval.maxMs) return milliseconds(interval.minMs);
    return milliseconds(interval.minMs) + QStringLiteral(" \u2013 ") + milliseconds(interval.maxMs);
}

QString span(const QStringList& items) {
    if (items.isEmpty()) return {};
    if (items.size() == 1) return items.first();
    return items.first() + QStringLiteral(" \u2026 ") + items.last();
}

QStringList resolved(const SimulatedDevice& device, const QString& text) {
    QStringList out;
    for (const qint64 n : device.instanceNumbers()) out << Placeholders::resolve(text, device.name, n);
    return out;
}

QStringList resolvedEnds(const SimulatedDevice& device, const QString& text) {
    QStringList out;
    if (device.instanceCount < 1) return out;
    out << Placeholders::resolve(text, device.name, device.firstInstance);
    if (device.instanceCount == 1) return out;
    const std::optional<qint64> last = device.lastInstance();
    // The second entry is added even without a number, so the result still reads as a range.
    out << (last ? Placeholders::resolve(text, device.name, *last) : QStringLiteral("\u2026"));
    return out;
}

}  // namespace SimulationText
