#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// A point in time to the microsecond, held either in UTC or in local time.
// QDateTime stops at milliseconds; received messages and recordings need
// microseconds, so this type carries them and converts at the edges.
class DateTime {
public:
    DateTime() = default;  // 1970-01-01T00:00:00.000Z

    static DateTime now();     // local time
    static DateTime nowUtc();
    static DateTime fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc = false);
    // Takes the instant of `dt` and whether it is held in UTC.
    static DateTime fromQDateTime(const QDateTime& dt);
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);

    // ISO-8601 reading: "2024-05-01", "2024-05-01T08:30:00.123456", a space in
    // place of the T, a "Z" or "+hh:mm" zone (read as UTC), none (local time).
    // Throws FormatException for any other text.
    static DateTime parse(QStringView text);
    // The years a date may have: its microseconds since 1970 fit in 64 bits.
    static constexpr int kMinYear = -290'000;
    static constexpr int kMaxYear = 290'000;
    static std::optional<DateTime> tryParse(QStringView text);

    qint64 microsecondsSinceEpoch() const { return _micros; }
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return _isUtc; }
    DateTime toUtc() const { return fromMicrosecondsSinceEpoch(_micros, true); }
    DateTime toLocal() const { return fromMicrosecondsSinceEpoch(_micros, false); }
    // The local time as "HH:mm:ss" followed by the milliseconds written as
    // the locale's ".000" (12:04:09 and 7 ms: "12:04:09.007" in English).
    QString toArrivalText(const QLocale& locale = QLocale()) const;
    // Millisecond precision, in UTC or local time as this one is held.
    QDateTime toQDateTime() const;

    int year() const;
    int month() const;
    int day() const;
    int millisecond() const;  // 0…999 within the second
    int microsecond() const;  // 0…999 within the millisecond

    DateTime addMicroseconds(qint64 micros) const { return fromMicrosecondsSinceEpoch(_micros + micros, _isUtc); }
    qint64 microsecondsSince(const DateTime& earlier) const { return _micros - earlier._micros; }

    // "2024-05-01T08:30:00.000Z" in UTC, "2024-05-01T10:30:00.000" in local
    // time; three more digits of microseconds only when they are not zero.
    QString toIso8601String() const;

    bool isBefore(const DateTime& o) const { return _micros < o._micros; }
    bool isAfter(const DateTime& o) const { return _micros > o._micros; }
    bool isAtSameMomentAs(const DateTime& o) const { return _micros == o._micros; }
    // Equal when the same instant is held the same way (UTC or local).
    bool operator==(const DateTime& o) const = default;

private:
    DateTime(qint64 micros, bool isUtc) : _micros(micros), _isUtc(isUtc) {}
    QDateTime brokenDown() const;

    qint64 _micros = 0;
    bool _isUtc = true;
};
