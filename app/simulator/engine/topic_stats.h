#pragma once

#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/simulation_issue.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace simulator {

// The runner's statistics of one generated topic, one topic of a recorded
// device, or one device that runs as a whole (recorded, VDA 5050, Sparkplug B).
// The message viewer has a class of the same name for its own counts; this
// one lives in the simulator's namespace and is SimulatorRunner::TopicStats.
struct TopicStats {
    qint64 sent = 0;
    std::optional<QString> lastPayload;
    std::optional<qint64> lastInstance;
    // The English text of the error that refused or stopped the run.
    std::optional<QString> error;
    std::optional<GeneratorError> generatorError;
    std::optional<SimulationIssueKind> issueKind;
    // The argument the screens put into their translated message.
    QString detail;

    void clearError() {
        error.reset();
        generatorError.reset();
        issueKind.reset();
        detail.clear();
    }
};

}  // namespace simulator

// A topic or device that was refused or failed.
struct TopicErrorEventArgs {
    QString device;   // the device's name
    QString topic;    // the topic as configured; "" for an error of a whole device
    QString message;  // the English error text
};
Q_DECLARE_METATYPE(TopicErrorEventArgs)
