#pragma once

// The simulator's services over one open project, for the simulator tab's
// tests: the main connection, the project manager, the live viewer and the
// simulator (without a recordings library unless one is given). Connects to
// the broker when settings are given. Also the devices and topics the tests
// build, and a suite fixture with one mosquitto.

#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/model/simulation/payload_generator.h"
#include "app/model/simulation/simulation.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "english_table.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <memory>
#include <optional>
#include <vector>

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

inline SimulatorServices servicesOf(SimulatorWorld& w) {
    return SimulatorServices{*w.simulator, w.adapter, w.projects, w.viewer.get()};
}

// A topic of counter values sent every `minMs` to `maxMs` (every `minMs`
// when no maximum is given).
inline SimulatedTopic counterTopic(const QString& text, qint64 minMs, qint64 maxMs = -1, bool retain = false) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {minMs, maxMs < 0 ? minMs : maxMs};
    t.retain = retain;
    t.generator = std::make_shared<CounterGenerator>();
    return t;
}

inline SimulatedDevice generatedDevice(const QString& name, qint64 instances, std::vector<SimulatedTopic> topics = {}) {
    SimulatedDevice d;
    d.name = name;
    d.instanceCount = instances;
    d.topics = std::move(topics);
    return d;
}

// A suite with one mosquitto and the English texts loaded; `settings` reach
// that broker over MQTT 5.
template <typename Derived>
class SimulatorBroker : public SharedBroker<Derived> {
protected:
    void SetUp() override {
        SharedBroker<Derived>::SetUp();
        loadEnglish();
    }
    MqttSettings settings(const QString& clientId) const {
        MqttSettings s(MosquittoBroker::host(), clientId, SharedBroker<Derived>::_broker->tcpPort());
        s.protocolVersion = MqttProtocolVersion::v5;
        return s;
    }
};

}  // namespace test_support
