#pragma once

// The simulator's services over one open project, for the simulator tab's
// tests: the main connection, the project manager, the live viewer and the
// simulator (without a recordings library unless one is given). Connects to
// the broker when settings are given.

#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/model/simulation.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <memory>
#include <optional>

namespace test_support {

struct SimulatorWorld {
    explicit SimulatorWorld(std::optional<MqttSettings> broker = std::nullopt, bool openProject = true,
                            RecordingLibrary* library = nullptr) {
        viewer = std::make_unique<MessageViewer>(adapter, projects);
        simulator = std::make_unique<Simulator>(adapter, projects, library,
                                                [this](const TopicSubscription& s) { viewer->addTopicSubscription(s); });
        simulator->setViewer(viewer.get());
        if (openProject) open(broker.value_or(MqttSettings()));
        if (broker) runTask(adapter.connect(*broker));
    }
    ~SimulatorWorld() {
        simulator->stopAll();
        runTask(adapter.disconnect());
        simulator.reset();
    }
    void open(const MqttSettings& settings, const QString& name = QStringLiteral("Sim")) {
        auto project = std::make_shared<Project>(settings, name);
        project->simulation = Simulation().toJson();
        runTask(projects.openProject(project));
    }

    SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager projects;
    std::unique_ptr<MessageViewer> viewer;
    std::unique_ptr<Simulator> simulator;
};

}  // namespace test_support
