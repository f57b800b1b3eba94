#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/model/simulation/recorded_source.h"
#include "app/model/simulation/simulated_topic.h"
#include "app/model/simulation/sparkplug_source.h"
#include "app/model/simulation/vda5050_source.h"

#include <QString>
#include <limits>
#include <optional>
#include <vector>

enum class DeviceKind { generated, recorded, vda5050, sparkplug };
inline constexpr EnumNames<DeviceKind, 4> kDeviceKindNames({{
    {DeviceKind::generated, "generated"},
    {DeviceKind::recorded, "recorded"},
    {DeviceKind::vda5050, "vda5050"},
    {DeviceKind::sparkplug, "sparkplug"},
}});

// One simulated device, run as `instanceCount` numbered instances. It uses
// the source of its kind; a source of another kind stays, is written and is
// otherwise ignored.
class SimulatedDevice {
public:
    QString id;  // a version-4 UUID
    QString name;
    qint64 instanceCount = 1;
    qint64 firstInstance = 1;
    DeviceKind kind = DeviceKind::generated;
    std::optional<RecordedSource> recorded;
    std::optional<Vda5050Source> vda5050;
    std::optional<SparkplugSource> sparkplug;
    std::vector<SimulatedTopic> topics;

    // A generated device with a new id, one instance and nothing else.
    SimulatedDevice();

    // The most instances a device runs; a stored count may be larger, which
    // the simulation rules refuse.
    static constexpr qint64 kMaxInstances = 1000;

    // firstInstance, firstInstance + 1, … ascending; empty below 1 instance.
    // Never more than the first kMaxInstances numbers, and none beyond the
    // largest 64-bit number: what a stored count asks for past that is
    // nothing a device can run.
    std::vector<qint64> instanceNumbers() const;
    // firstInstance + instanceCount − 1; none below 1 instance or when that
    // number is beyond 64 bits.
    std::optional<qint64> lastInstance() const { return lastInstanceOf(firstInstance, instanceCount); }
    // first + count − 1; none below 1 instance or beyond 64 bits.
    static std::optional<qint64> lastInstanceOf(qint64 first, qint64 count);
    // The largest first instance number that leaves room for kMaxInstances
    // numbers in 64 bits.
    static constexpr qint64 kMaxFirstInstance = std::numeric_limits<qint64>::max() - (kMaxInstances - 1);
    // A deep copy; with `newIds` the device and every topic get new ids.
    SimulatedDevice copy(bool newIds = false) const;

    ordered_json toJson() const;
    // "name" is required; a missing id gets a new one.
    static SimulatedDevice fromJson(const ordered_json& json);

    bool operator==(const SimulatedDevice& other) const { return toJson() == other.toJson(); }
};
