#pragma once

#include <QString>

// The placeholders of a device's texts: "{n}" (the instance number), {n:W}
// (the number padded with "0" to W digits, at most 12) and "{device}" (the
// device's name, made safe for a topic level).
class Placeholders {
public:
    static constexpr int kMaxWidth = 12;

    // Every instance placeholder replaced by the number in one left-to-right
    // pass, then every "{device}" by the sanitised name (which is not
    // expanded again).
    static QString resolve(const QString& text, const QString& deviceName, qint64 instance);
    // "/", "+" and "#" replaced by "_", one for one.
    static QString sanitizeDeviceName(const QString& deviceName);
    // The filter that matches every instance's topic: each level holding an
    // instance placeholder becomes "+"; then "{device}" is resolved.
    static QString toSubscription(const QString& topic, const QString& deviceName);
    static bool containsInstance(const QString& text);
    // Whether some {n:W} asks for more than 12 digits (or for a width too
    // large to read).
    static bool hasTooWideInstance(const QString& text);
};
