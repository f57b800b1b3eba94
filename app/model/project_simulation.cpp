#include "app/model/project_simulation.h"

#include "app/model/simulation/simulation.h"

// The project keeps its simulation in the JSON form; these read and write it
// through the model, so that a project holds only a simulation that reads.
ordered_json project_simulation::read(const ordered_json& stored) {
    try {
        return Simulation::fromJsonOrEmpty(stored.is_null() ? std::nullopt : std::optional<ordered_json>(stored)).toJson();
    } catch (const VlmError& e) {
        throw FormatException(QStringLiteral("The simulation cannot be read: ") + e.message());
    } catch (const std::exception& e) {
        throw FormatException(QStringLiteral("The simulation cannot be read: ") + QString::fromUtf8(e.what()));
    }
}

ordered_json project_simulation::initial() { return Simulation::withDefaultDevice().toJson(); }
