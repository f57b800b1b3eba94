/*
 * Turns a project's simulation into its stored JSON form and back, and finds devices in it by id.
 * Reading starts in fromJsonOrEmpty, which builds a default simulation or passes the object to
 * fromJson, which in turn leaves the list entries to SimulatedDevice. Equality compares the toJson
 * results, so a field counts only once it is written there.
 */
#include "app/model/simulation/simulation.h"

#include "app/common/utils/json_read.h"

Simulation Simulation::withDefaultDevice() {
    Simulation s;
    SimulatedDevice d;
    d.name = QStringLiteral("Default");
    s.devices.push_back(std::move(d));
    return s;
}

Simulation Simulation::fromJsonOrEmpty(const std::optional<ordered_json>& json) {
    if (!json || json->is_null()) return withDefaultDevice();
    return fromJson(*json);
}

const SimulatedDevice* Simulation::deviceById(const QString& id) const {
    for (const SimulatedDevice& d : devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

// The pointer refers into the `devices` vector, so adding or removing devices can leave it
// dangling.
SimulatedDevice* Simulation::deviceById(const QString& id) {
    for (SimulatedDevice& d : devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

ordered_json Simulation::toJson() const {
    ordered_json j = ordered_json::object();
    j["schemaVersion"] = schemaVersion;
    ordered_json list = ordered_json::array();
    for (const SimulatedDevice& d : devices) list.push_back(d.toJson());
    j["devices"] = std::move(list);
    return j;
}

Simulation Simulation::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "The simulation");
    Simulation s;
    s.schemaVersion = json_read::optionalInteger(json, "schemaVersion").value_or(1);
    // Without this key the list stays empty: {} gives a simulation with no devices, not one with
    // the "Default" device.
    if (const ordered_json* list = json_read::find(json, "devices")) {
        if (!list->is_array()) throw TypeError(QStringLiteral("\"devices\" must be an array, not %1").arg(QLatin1String(list->type_name())));
        s.devices.reserve(list->size());
        for (const ordered_json& d : *list) s.devices.push_back(SimulatedDevice::fromJson(d));
    }
    return s;
}

SimulationRateException::SimulationRateException(double rate_)
    : VlmError(QStringLiteral("The simulation would publish %1 messages per second").arg(rate_)), rate(rate_) {}
