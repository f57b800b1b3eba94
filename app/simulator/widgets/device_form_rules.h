#pragma once

#include "app/simulator/engine/simulation_issue.h"
#include "app/model/simulation/simulation.h"
#include "vlm_kit/src/models/forms/abstract_control.h"

#include <QVariantList>
#include <optional>
#include <vector>

// The field rules and messages that the device dialogs share.
namespace DeviceFormRules {

inline constexpr int kMaxNameLength = 100;

// required, min, max of a whole-number field (text that is no whole number is empty).
Validator whole(std::optional<qint64> min, std::optional<qint64> max);
// required, min, max of a real-number field ("." or "," as decimal point).
Validator real(double min, double max);
// required and at most `maxLength` code points; spaces only count as empty.
Validator text(int maxLength);
// A device name: required, at most 100 characters, not the name of another
// device of the simulation (trimmed, case-blind, `exceptId` left out).
Validator deviceName(const Simulation* simulation, std::optional<QString> exceptId);
// The messages of "min", "max", "duplicate" (and "number").
void numberMessages(AbstractControl* control);
void nameMessages(AbstractControl* control);

// {key: "simulator.issue.<kind>", detail} per finding, for the screens.
QVariantList issueRows(const std::vector<SimulationIssue>& issues);

}  // namespace DeviceFormRules
