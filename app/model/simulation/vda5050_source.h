#pragma once

#include "app/common/utils/json_qt.h"
#include "app/model/protocol/vda_version.h"

#include <QString>
#include <optional>

// Every setting of a simulated VDA 5050 fleet: one robot per instance of its
// device. The record holds values as given; the simulation rules say which
// are out of range.
class Vda5050Source {
public:
    VdaVersion version = VdaVersion::v3;
    QString interfaceName = QStringLiteral("vda5050");
    QString manufacturer = QStringLiteral("Ombrix");
    QString serialNumber = QStringLiteral("SIM-{n}");
    QString mapId = QStringLiteral("sim-map");
    qint64 columns = 6;
    qint64 rows = 4;
    double spacing = 5;
    qint64 chargingStations = 1;
    double speed = 1;
    double batteryPerHour = 20;
    double chargePerHour = 120;
    qint64 stateHeartbeatSec = 30;
    qint64 visualizationMs = 500;  // 0: no visualization messages
    bool factsheet = true;
    qint64 minOrderNodes = 4;
    qint64 maxOrderNodes = 10;
    qint64 horizonNodes = 2;
    double actionProbability = 0.3;
    qint64 minActionSec = 2;
    qint64 maxActionSec = 8;
    qint64 minIdleSec = 0;
    qint64 maxIdleSec = 10;
    bool zones = true;
    bool requests = true;
    double randomFaultsPerHour = 0;
    std::optional<qint64> seed;

    // interface name / version's topic level / manufacturer / serial number,
    // placeholders left as written.
    QString topicPrefix() const;
    bool usesZones() const { return version == VdaVersion::v3 && zones; }
    bool usesRequests() const { return usesZones() && requests; }

    Vda5050Source copy() const { return fromJson(toJson()); }

    ordered_json toJson() const;
    // Missing or null keys take the defaults; throws TypeError for a value
    // of the wrong JSON type and ArgumentError for an unknown version.
    static Vda5050Source fromJson(const ordered_json& json);

    bool operator==(const Vda5050Source& other) const { return toJson() == other.toJson(); }
};
