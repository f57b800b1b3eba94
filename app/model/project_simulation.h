#pragma once

#include "app/common/utils/json_qt.h"

// A project keeps its simulation in the simulation's own JSON form, read and
// written through the simulation model (app/model/simulation) so that a
// project never holds one that does not read.
namespace project_simulation {

// The stored value of "simulation" (an object, or null when absent) read as a
// simulation and written again in full: every key, in order. Null gives the
// simulation with one generated device "Default". Throws FormatException
// ("The simulation cannot be read: …") when it does not read.
ordered_json read(const ordered_json& stored);

// The form of a new project's simulation: one generated device "Default".
ordered_json initial();

}  // namespace project_simulation
