#pragma once

#include "app/model/simulation/payload_generator.h"

#include <QString>
#include <QtGlobal>

class SimulatedDevice;
class SimulatedTopic;
struct PublishInterval;

// The texts in which the simulator screens write rates, counts, intervals,
// instance ranges, QoS and generator kinds, so that the list, the command
// bar and the dialogs show them alike.
class SimulatorFormat {
public:
    SimulatorFormat() = delete;

    // "simulator.rate.label" with the number: one decimal strictly between 0
    // and 10 ("2.5", "10.0" for 9.96), otherwise rounded to a whole number,
    // halves away from zero.
    static QString rate(double messagesPerSecond);
    // The number text of `rate`.
    static QString rateNumber(double messagesPerSecond);
    // "simulator.generator." followed by the kind's JSON key.
    static QString generatorName(GeneratorType type);
    static QString generatorKey(GeneratorType type);
    // "simulator.device.oneinstance", or "simulator.device.instances" with the
    // count, the first and the last instance number.
    static QString instances(const SimulatedDevice& device);
    // 1234567 → "1,234,567".
    static QString count(qint64 value);
    // "0", "1" or "2", followed by " · " and the retain word when retained.
    static QString qosAndRetain(const SimulatedTopic& topic);
    // "500 ms", "1.5 s", "750 ms – 1.5 s"; the maximum only when above the
    // minimum.
    static QString interval(const PublishInterval& interval);
    // "999 ms", "1 s", "1.25 s".
    static QString duration(qint64 milliseconds);
};
