#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/model/simulation/simulated_device.h"
#include "vlm_kit/src/service/errors.h"

#include <QString>
#include <optional>
#include <vector>

// The state of a topic as the screens show it.
enum class TopicRunState { stopped, running, error };
inline constexpr EnumNames<TopicRunState, 3> kTopicRunStateNames({{
    {TopicRunState::stopped, "stopped"},
    {TopicRunState::running, "running"},
    {TopicRunState::error, "error"},
}});

// A project's simulation: its devices, in the order of the simulator's list.
class Simulation {
public:
    qint64 schemaVersion = 1;
    std::vector<SimulatedDevice> devices;

    // One generated device "Default" with no topics.
    static Simulation withDefaultDevice();
    // `withDefaultDevice` for none, else the simulation read from the object.
    static Simulation fromJsonOrEmpty(const std::optional<ordered_json>& json);

    // The first device with this id, or nullptr.
    const SimulatedDevice* deviceById(const QString& id) const;
    SimulatedDevice* deviceById(const QString& id);

    ordered_json toJson() const;
    // Fails as a whole on a missing required key, a value of the wrong JSON
    // type (TypeError), an unknown enumeration name (ArgumentError) or an
    // unknown generator type (FormatException); nothing is repaired.
    static Simulation fromJson(const ordered_json& json);

    bool operator==(const Simulation& other) const { return toJson() == other.toJson(); }
};

// Starting what was asked would take the simulation above its limit of
// messages per second; `rate` is the rate the start would have reached.
class SimulationRateException : public VlmError {
public:
    explicit SimulationRateException(double rate);
    double rate;
};
