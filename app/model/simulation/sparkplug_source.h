#pragma once

#include "app/common/utils/json_qt.h"
#include "app/model/protocol/spb_data_type.h"
#include "app/model/simulation/payload_generator.h"

#include <QString>
#include <optional>
#include <vector>

// One metric of a simulated edge node or device.
class SparkplugMetricSpec {
public:
    QString name;
    SpbDataType type = SpbDataType::double_;
    GeneratorPtr generator;
    std::optional<QString> unit;
    double deadband = 0;  // a change not larger than this is not published
    bool writable = false;

    ordered_json toJson() const;
    // "name", "type" and "generator" are required. A missing or null "type"
    // throws ArgumentError "A value must be provided. Supported values: …".
    static SparkplugMetricSpec fromJson(const ordered_json& json);
    bool operator==(const SparkplugMetricSpec& other) const { return toJson() == other.toJson(); }
};

// One kind of device under each edge node; "{d}" in the id stands for the
// device number 1 to `count`.
class SparkplugDeviceSpec {
public:
    QString id = QStringLiteral("Device{d}");
    qint64 count = 1;
    std::vector<SparkplugMetricSpec> metrics;

    ordered_json toJson() const;
    static SparkplugDeviceSpec fromJson(const ordered_json& json);
    bool operator==(const SparkplugDeviceSpec& other) const { return toJson() == other.toJson(); }
};

// The settings of a simulated Sparkplug B device: each instance is one edge
// node with the node metrics and the devices of the descriptions.
class SparkplugSource {
public:
    QString groupId = QStringLiteral("Plant1");
    QString edgeNodeId = QStringLiteral("Edge{n}");
    std::vector<SparkplugMetricSpec> nodeMetrics;
    std::vector<SparkplugDeviceSpec> devices;
    qint64 scanMs = 1000;
    bool aliases = true;
    std::optional<QString> primaryHostId;  // none or empty: the nodes wait for no host
    bool simulateHost = true;
    bool compress = false;
    std::optional<qint64> seed;

    // The source a new Sparkplug B device starts with: two node metrics and
    // one device "Pump" with five.
    static SparkplugSource example();
    SparkplugSource copy() const { return fromJson(toJson()); }

    ordered_json toJson() const;
    static SparkplugSource fromJson(const ordered_json& json);
    bool operator==(const SparkplugSource& other) const { return toJson() == other.toJson(); }
};

namespace SpbDataTypes {
// The names the simulation's JSON form stores the types by: "int32",
// "uInt64", "float", "dateTime", …
const EnumNames<SpbDataType, 35>& jsonNames();
}  // namespace SpbDataTypes
