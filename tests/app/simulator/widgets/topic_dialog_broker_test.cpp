// A topic saved from the topic dialog's view model and started through the
// simulator service publishes exactly the topics of its resolved range.

#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/widgets/topic_edit_viewmodel.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <set>

namespace topic_dialog_broker_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// The base class provides the `_broker` that the test below uses for its host, its port and the
// subscribing client.
class TopicDialogBroker : public test_support::SharedBroker<TopicDialogBroker> {};

TEST_F(TopicDialogBroker, ASavedTopicPublishesItsResolvedRange) {
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager projects;
    MqttSettings settings(MosquittoBroker::host(), QStringLiteral("simui-pub"), _broker->tcpPort());
    // Set before the settings go to the project and to connect, so that both receive the same
    // version.
    settings.protocolVersion = MqttProtocolVersion::v5;
    auto project = std::make_shared<Project>(settings, QStringLiteral("Sim"));
    project->simulation = Simulation().toJson();
    ASSERT_TRUE(runTask(projects.openProject(project)));
    runTask(adapter.connect(settings));
    {
        // The simulator works on the adapter and the project manager by reference, so this block
        // ends its life before the adapter is disconnected.
        Simulator simulator(adapter, projects, nullptr, {});
        SimulatedDevice device;
        device.name = QStringLiteral("pump");
        device.instanceCount = 3;
        // Three instances counted from 7 are 7, 8 and 9; the width in {n:2} pads them to 07, 08
        // and 09.
        device.firstInstance = 7;
        // From here on the test uses the device as the simulator returned it, for the dialog as
        // well as for startTopic.
        device = simulator.addDevice(device);

        TopicEditViewmodel dialog(device, std::nullopt, true);
        static_cast<FormControl*>(dialog.form()->control("topic"))->updateFromUser(QStringLiteral(" simui/{device}/{n:2} "));
        static_cast<FormControl*>(dialog.form()->control("interval"))->updateFromUser(100);
        const auto topic = dialog.save();
        ASSERT_TRUE(topic);
        // The range shows the text as typed; the saved topic is trimmed.
        EXPECT_EQ(dialog.resolvedRange(), " simui/pump/07  …  simui/pump/09 ");
        EXPECT_EQ(topic->topic, "simui/{device}/{n:2}");
        device.topics.push_back(*topic);

        // The client ends by itself after 30 messages or after 10 seconds; -v prints the topic in
        // front of the payload.
        std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", "simui-sub", "-t", "simui/#", "-v", "-C", "30", "-W", "10"}));
        // The topic is not retained, so a message published before the subscription stands would
        // be lost to the client.
        ASSERT_TRUE(_broker->waitForSubacks("simui-sub"));
        simulator.startTopic(device, *topic);
        // The limit of 20 seconds lies above the client's own 10, so a client that receives too
        // little still ends first and its output can be compared.
        ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
        simulator.stopAll();
        // The set drops repeats: 30 messages shrink to the distinct topics, and a topic outside
        // the range would show up as an extra element.
        std::set<QString> seen;
        for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            seen.insert(line.section(QLatin1Char(' '), 0, 0));
        EXPECT_EQ(seen, (std::set<QString>{"simui/pump/07", "simui/pump/08", "simui/pump/09"}));
    }
    runTask(adapter.disconnect());
}

}  // namespace topic_dialog_broker_test
