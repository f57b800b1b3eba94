/*
 * Turns numbers, broker settings and delivery options into the short texts shown to the user. The
 * functions keep no state and do not depend on each other.
 */
#include "app/cli/cli_format.h"

#include "app/common/utils/double_text.h"
#include "app/model/simulation/simulated_device.h"

#include <cmath>

QString CliFormat::count(qint64 value) {
    const QString digits = QString::number(value < 0 ? 0 : value);
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come form whole groups of three: with seven
        // digits that is before index 1 and index 4. Index 0 is left out so that "123" gets no
        // leading comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += QLatin1Char(',');
        text += digits.at(i);
    }
    return text;
}

QString CliFormat::broker(const MqttSettings& s) {
    QString scheme;
    if (s.useWebSockets) {
        scheme = s.useSsl ? QStringLiteral("wss://") : QStringLiteral("ws://");
    } else if (s.useSsl) {
        scheme = QStringLiteral("tls://");
    }
    const QString protocol =
        s.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5") : QStringLiteral("MQTT 3.1.1");
    // A client certificate is mentioned only for plain TLS, not for a WebSocket connection, even
    // if a path is set.
    const bool certificate = s.useSsl && !s.useWebSockets && MqttSettings::isSet(s.clientCertificatePath);
    return scheme + s.hostname + QLatin1Char(':') + QString::number(s.port) + QStringLiteral(" (") + protocol +
           (certificate ? QStringLiteral(", client certificate") : QString()) + QLatin1Char(')');
}

QString CliFormat::rate(double x) {
    // Zero fails the first test and reads "0 msg/s" rather than "0.0 msg/s".
    if (x > 0 && x < 10) return QString::number(x, 'f', 1) + QStringLiteral(" msg/s");
    return QString::number(std::round(x), 'f', 0) + QStringLiteral(" msg/s");
}

QString CliFormat::trim(double value) {
    // The bound lies just below the largest 64-bit integer, about 9.22e18, so the conversion
    // cannot overflow. Larger values, fractions, infinities and NaN take the general text form.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
        return QString::number(qint64(value));
    }
    return QString::fromStdString(DoubleText::toText(value));
}

QString CliFormat::instances(qint64 count, qint64 firstInstance) {
    if (count == 1) return QStringLiteral("1 instance");
    if (count < 1) return QStringLiteral("%1 instances").arg(count);
    // No value means the last number does not fit, and an ellipsis takes its place. A count of 3
    // starting at 1 gives the range 1–3.
    const std::optional<qint64> last = SimulatedDevice::lastInstanceOf(firstInstance, count);
    return QStringLiteral("%1 instances ({n} = %2\u2013%3)")
        .arg(count)
        .arg(firstInstance)
        .arg(last ? QString::number(*last) : QStringLiteral("\u2026"));
}

QString CliFormat::qos(MqttQos qos, bool retained) {
    const int level = qos == MqttQos::exactlyOnce ? 2 : qos == MqttQos::atLeastOnce ? 1 : 0;
    return QStringLiteral("QoS %1").arg(level) + (retained ? QStringLiteral(", retained") : QString());
}
