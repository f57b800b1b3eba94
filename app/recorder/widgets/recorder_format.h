#pragma once

#include "app/common/utils/date_time.h"

#include <QString>
#include <QtGlobal>
#include <chrono>

// The texts in which the recorder screens (and the simulator's screens for
// recorded devices) write counts, byte sizes, durations, clock times,
// dates, message rates and playback speeds. Numbers are written in English
// (decimal point "."), taken to the nearest value with the digits shown.
class RecorderFormat {
public:
    RecorderFormat() = delete;

    // 1234567 → "1,234,567".
    static QString count(qint64 value);
    // "512 B", "1.5 KB", "20 KB", "3.2 MB", "512 MB", "1.0 GB".
    static QString bytes(qint64 bytes);
    // "1h 05m", "3m 07s", "42s", "250 ms", "2.5 s".
    static QString duration(std::chrono::microseconds span);
    // "00:00:05", "01:02:03", "125:00:00".
    static QString clock(std::chrono::microseconds span);
    // In local time: "05.03.2025 14:07".
    static QString date(const DateTime& time);
    // "≈ 250 msg/s", "≈ 2.5 msg/s", "≈ 0.25 msg/s".
    static QString rate(double messagesPerSecond);
    // "Max" for 0, "1×", "10×", "0.25×".
    static QString speed(double speed);
    // "12", "3.50": no unit.
    static QString messagesPerSecond(double value);

    // The digits of `value`, padded with "0" to two characters.
    static QString _two(qint64 value);
};
