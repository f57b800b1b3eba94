#pragma once

#include "app/model/simulation/payload_generator.h"
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulated_topic.h"

#include <QString>
#include <QStringList>

// The command line's texts of a simulation: generator labels, intervals and
// the topics a device's instances publish to.
namespace SimulationText {

// "Random string", "Counter", … by the generator's kind.
QString generatorLabel(GeneratorType type);
// "1.5 s", "500 ms – 2 s": the minimum alone when it is not smaller than
// the maximum.
QString interval(const PublishInterval& interval);
// "500 ms" below a second, else the seconds in their shortest form + " s".
QString milliseconds(qint64 ms);
// The only element, or the first + " … " + the last; "" for none.
QString span(const QStringList& items);
// The text resolved for every instance of the device, in instance order:
// at most the first 1000 (the most a device runs).
QStringList resolved(const SimulatedDevice& device, const QString& text);
// The text resolved for the device's first instance and, when it has more
// than one, its last ("…" when that number is beyond 64 bits); none below 1
// instance. Expands nothing, whatever the count.
QStringList resolvedEnds(const SimulatedDevice& device, const QString& text);

}  // namespace SimulationText
