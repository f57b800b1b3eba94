/*
 * Makes the short texts the simulator shows for rates, generators, instances, counts, QoS and
 * durations. Words come from the translator by key, while numbers are formatted here and passed in
 * as arguments or joined on. The functions keep no state of their own; rate builds on rateNumber,
 * generatorName on generatorKey, and interval on duration.
 */
#include "app/simulator/widgets/simulator_format.h"

#include "app/common/utils/double_text.h"
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulated_topic.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QLocale>
#include <cmath>

namespace {

// Made on first use and kept: English digit grouping.
const QLocale& countLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The last instance number, or "…" when it is beyond 64 bits (which the
// simulation rules refuse).
QString lastInstanceText(const SimulatedDevice& device) {
    const std::optional<qint64> last = device.lastInstance();
    return last ? QString::number(*last) : QStringLiteral("\u2026");
}

}  // namespace

QString SimulatorFormat::rateNumber(double x) {
    // One decimal for small rates: 0.25 becomes "0.3". The range is tested before rounding, so
    // 9.96 gives "10.0" whereas 10 gives "10".
    if (x > 0 && x < 10) return QString::number(std::round(x * 10) / 10, 'f', 1);
    // std::round takes halves away from zero.
    const double whole = std::round(x);
    // A small negative value such as -0.3 rounds to negative zero, which would print as "-0";
    // comparing with 0 catches it and puts in a plain zero.
    return QString::number(whole == 0 ? 0.0 : whole, 'f', 0);
}

QString SimulatorFormat::rate(double messagesPerSecond) {
    return VlmTranslator::instance().tr(QStringLiteral("simulator.rate.label"), QStringList{rateNumber(messagesPerSecond)});
}

QString SimulatorFormat::generatorKey(GeneratorType type) {
    return QStringLiteral("simulator.generator.") + kGeneratorTypeKeys.name(type);
}

QString SimulatorFormat::generatorName(GeneratorType type) { return VlmTranslator::instance().tr(generatorKey(type)); }

QString SimulatorFormat::instances(const SimulatedDevice& device) {
    const auto& translator = VlmTranslator::instance();
    if (device.instanceCount == 1) return translator.tr(QStringLiteral("simulator.device.oneinstance"));
    // The arguments go in the order count, first number, last number, which the translated text
    // relies on.
    return translator.tr(QStringLiteral("simulator.device.instances"),
                         QStringList{QString::number(device.instanceCount), QString::number(device.firstInstance),
                                     lastInstanceText(device)});
}

// Groups digits the English way whatever the system's locale: 1234567 becomes "1,234,567".
QString SimulatorFormat::count(qint64 value) { return countLocale().toString(value); }

QString SimulatorFormat::qosAndRetain(const SimulatedTopic& topic) {
    // Any value other than the two tested is shown as "0".
    QString text = topic.qos == MqttQos::exactlyOnce ? QStringLiteral("2") : topic.qos == MqttQos::atLeastOnce ? QStringLiteral("1") : QStringLiteral("0");
    if (topic.retain) text += QStringLiteral(" · ") + VlmTranslator::instance().tr(QStringLiteral("simulator.retain.short"));
    return text;
}

QString SimulatorFormat::duration(qint64 milliseconds) {
    if (milliseconds < 1000) return QString::number(milliseconds) + QStringLiteral(" ms");
    // Divides as double to keep the fraction: 1500 ms is 1.5 seconds, while 999 stays in
    // milliseconds above.
    const double seconds = double(milliseconds) / 1000;
    return QString::fromStdString(DoubleText::toTextWholeAsInteger(seconds)) + QStringLiteral(" s");
}

QString SimulatorFormat::interval(const PublishInterval& interval) {
    // Equal or reversed bounds show as the minimum alone. Otherwise each bound picks its own unit,
    // so 500 to 2000 mixes ms and s.
    if (interval.minMs >= interval.maxMs) return duration(interval.minMs);
    return duration(interval.minMs) + QStringLiteral(" – ") + duration(interval.maxMs);
}
