/*
 * Converts the settings of a simulated VDA 5050 fleet to and from JSON and builds the topic prefix
 * of its robots. Both directions use the same flat set of keys, and fromJson starts from a default
 * record and replaces only what the object holds. Values are checked for their JSON type and the
 * version for a known name, but not for range.
 */
#include "app/model/simulation/vda5050_source.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"

namespace {

// toJson writes version.name() rather than using this table, so the two spellings must agree;
// otherwise copy(), which reads back what toJson wrote, would throw ArgumentError.
inline constexpr EnumNames<VdaVersion::Value, 2> kVersionNames({{{VdaVersion::v2, "v2"}, {VdaVersion::v3, "v3"}}});

}  // namespace

// With the default interface name and serial number the result begins with "vda5050/" and ends
// with "/SIM-{n}". The parts are joined unescaped, so a slash inside one adds a topic level.
QString Vda5050Source::topicPrefix() const {
    return interfaceName + QLatin1Char('/') + version.topicLevel() + QLatin1Char('/') + manufacturer + QLatin1Char('/') + serialNumber;
}

// A new setting has to be added here and in fromJson. Left out here, it would be ignored by
// operator== and fall back to its default in copy().
ordered_json Vda5050Source::toJson() const {
    ordered_json j = ordered_json::object();
    j["version"] = version.name();
    j["interfaceName"] = interfaceName;
    j["manufacturer"] = manufacturer;
    j["serialNumber"] = serialNumber;
    j["mapId"] = mapId;
    j["columns"] = columns;
    j["rows"] = rows;
    j["spacing"] = spacing;
    j["chargingStations"] = chargingStations;
    j["speed"] = speed;
    j["batteryPerHour"] = batteryPerHour;
    j["chargePerHour"] = chargePerHour;
    j["stateHeartbeatSec"] = stateHeartbeatSec;
    j["visualizationMs"] = visualizationMs;
    j["factsheet"] = factsheet;
    j["minOrderNodes"] = minOrderNodes;
    j["maxOrderNodes"] = maxOrderNodes;
    j["horizonNodes"] = horizonNodes;
    j["actionProbability"] = actionProbability;
    j["minActionSec"] = minActionSec;
    j["maxActionSec"] = maxActionSec;
    j["minIdleSec"] = minIdleSec;
    j["maxIdleSec"] = maxIdleSec;
    j["zones"] = zones;
    j["requests"] = requests;
    j["randomFaultsPerHour"] = randomFaultsPerHour;
    j["seed"] = seed;
    return j;
}

// Pairs are not compared with each other: {"minOrderNodes": 12} is kept as 12 beside the default
// maximum of 10.
Vda5050Source Vda5050Source::fromJson(const ordered_json& json) {
    using namespace json_read;
    requireObject(json, "A VDA 5050 source");
    Vda5050Source s;
    s.version = optionalEnum(json, "version", kVersionNames).value_or(s.version);
    s.interfaceName = optionalString(json, "interfaceName").value_or(s.interfaceName);
    s.manufacturer = optionalString(json, "manufacturer").value_or(s.manufacturer);
    s.serialNumber = optionalString(json, "serialNumber").value_or(s.serialNumber);
    s.mapId = optionalString(json, "mapId").value_or(s.mapId);
    s.columns = optionalInteger(json, "columns").value_or(s.columns);
    s.rows = optionalInteger(json, "rows").value_or(s.rows);
    s.spacing = optionalNumber(json, "spacing").value_or(s.spacing);
    s.chargingStations = optionalInteger(json, "chargingStations").value_or(s.chargingStations);
    s.speed = optionalNumber(json, "speed").value_or(s.speed);
    s.batteryPerHour = optionalNumber(json, "batteryPerHour").value_or(s.batteryPerHour);
    s.chargePerHour = optionalNumber(json, "chargePerHour").value_or(s.chargePerHour);
    s.stateHeartbeatSec = optionalInteger(json, "stateHeartbeatSec").value_or(s.stateHeartbeatSec);
    s.visualizationMs = optionalInteger(json, "visualizationMs").value_or(s.visualizationMs);
    s.factsheet = optionalBool(json, "factsheet").value_or(s.factsheet);
    s.minOrderNodes = optionalInteger(json, "minOrderNodes").value_or(s.minOrderNodes);
    s.maxOrderNodes = optionalInteger(json, "maxOrderNodes").value_or(s.maxOrderNodes);
    s.horizonNodes = optionalInteger(json, "horizonNodes").value_or(s.horizonNodes);
    s.actionProbability = optionalNumber(json, "actionProbability").value_or(s.actionProbability);
    s.minActionSec = optionalInteger(json, "minActionSec").value_or(s.minActionSec);
    s.maxActionSec = optionalInteger(json, "maxActionSec").value_or(s.maxActionSec);
    s.minIdleSec = optionalInteger(json, "minIdleSec").value_or(s.minIdleSec);
    s.maxIdleSec = optionalInteger(json, "maxIdleSec").value_or(s.maxIdleSec);
    s.zones = optionalBool(json, "zones").value_or(s.zones);
    s.requests = optionalBool(json, "requests").value_or(s.requests);
    s.randomFaultsPerHour = optionalNumber(json, "randomFaultsPerHour").value_or(s.randomFaultsPerHour);
    // Stays none when absent, so a record without a seed can be told from one with seed 0.
    s.seed = optionalInteger(json, "seed");
    return s;
}
