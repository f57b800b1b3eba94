/*
 * Turns counts, sizes, time spans, dates and rates into short display texts, each method working
 * on its argument alone, with one shared QLocale as the only lasting object. The magnitude of a
 * value picks its unit and its number of decimals; `fixed` then writes the digits and `_two` pads
 * the parts of times.
 */
#include "app/recorder/widgets/recorder_format.h"

#include "app/common/utils/double_text.h"

#include <QLocale>
#include <cmath>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Groups of three digits separated by ",", as English writes counts.
const QLocale& countLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

}  // namespace

QString RecorderFormat::count(qint64 value) { return countLocale().toString(value); }

// One decimal below ten KB or MB, none from there on, and one for GB: 1536 gives "1.5 KB", 20480
// gives "20 KB". The unit is picked before rounding, so 1048575 gives "1024 KB".
QString RecorderFormat::bytes(qint64 bytes) {
    if (bytes < kKiB) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB) return fixed(double(bytes) / kKiB, bytes < 10 * kKiB ? 1 : 0) + QStringLiteral(" KB");
    if (bytes < kGiB) return fixed(double(bytes) / kMiB, bytes < 10 * kMiB ? 1 : 0) + QStringLiteral(" MB");
    return fixed(double(bytes) / kGiB, 1) + QStringLiteral(" GB");
}

// From ten seconds up, integer division drops the remainder: 3,900,000,000 µs is 1 hour and 65 %
// 60 = 5 minutes, so "1h 05m", and 42.9 s gives "42s". Spans from one to ten seconds are rounded
// to a tenth.
QString RecorderFormat::duration(std::chrono::microseconds span) {
    const qint64 micros = span.count();
    const qint64 hours = micros / 3'600'000'000;
    if (hours >= 1) return QStringLiteral("%1h %2m").arg(hours).arg(_two(micros / 60'000'000 % 60));
    const qint64 minutes = micros / 60'000'000;
    if (minutes >= 1) return QStringLiteral("%1m %2s").arg(minutes).arg(_two(micros / 1'000'000 % 60));
    const qint64 seconds = micros / 1'000'000;
    if (seconds >= 10) return QStringLiteral("%1s").arg(seconds);
    const qint64 millis = micros / 1000;
    if (millis < 1000) return QStringLiteral("%1 ms").arg(millis);
    return fixed(double(millis) / 1000, 1) + QStringLiteral(" s");
}

// Hours are not split into days: 450,000 s gives "125:00:00".
QString RecorderFormat::clock(std::chrono::microseconds span) {
    const qint64 micros = span.count();
    return QStringLiteral("%1:%2:%3")
        .arg(_two(micros / 3'600'000'000), _two(micros / 60'000'000 % 60), _two(micros / 1'000'000 % 60));
}

QString RecorderFormat::date(const DateTime& time) {
    return time.toLocal().toQDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString RecorderFormat::rate(double messagesPerSecond) {
    const int decimals = messagesPerSecond >= 10 ? 0 : messagesPerSecond >= 1 ? 1 : 2;
    return QStringLiteral("≈ ") + fixed(messagesPerSecond, decimals) + QStringLiteral(" msg/s");
}

QString RecorderFormat::speed(double speed) {
    if (speed == 0) return QStringLiteral("Max");
    // Converting infinity, NaN or an out-of-range double to qint64 is undefined, so these tests
    // come before the cast; fractions such as 0.25 go to DoubleText.
    if (std::isfinite(speed) && speed == std::trunc(speed) && std::abs(speed) < 1e15) {
        return QString::number(qint64(speed)) + QStringLiteral("×");
    }
    return QString::fromStdString(DoubleText::toText(speed)) + QStringLiteral("×");
}

// Unlike `rate`, keeps two decimals all the way up to ten: 3.5 gives "3.50".
QString RecorderFormat::messagesPerSecond(double value) { return fixed(value, value >= 10 ? 0 : 2); }

QString RecorderFormat::_two(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
