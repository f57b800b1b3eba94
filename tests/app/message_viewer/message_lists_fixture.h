#pragma once

// A topic viewer's view model on a real live viewer, adapter and project
// manager, fed with messages as the broker connection hands them on.

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/protocol_profile.h"
#include "message_fixtures.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>
#include <memory>

namespace message_lists {

// Owns "proto/<level>/<node>" topics; its summary is the payload text and
// its level the second topic level ("warning", "error", else none).
class SummaryProfile : public test_messages::ProtoTopicsProfile {
public:
    SummaryProfile() : ProtoTopicsProfile(QStringLiteral("proto")) {}
    std::shared_ptr<const Interpretation> interpret(const ProtocolTopic& topic, const ProtocolData& data,
                                                    const InterpretationContext&) const override {
        ++calls;
        auto result = std::make_shared<Interpretation>();
        if (const auto* bytes = std::get_if<QByteArray>(&data)) result->summary = QString::fromUtf8(*bytes);
        if (topic.messageType == QLatin1String("warning")) result->level = InterpretationLevel::warning;
        if (topic.messageType == QLatin1String("error")) result->level = InterpretationLevel::error;
        return result;
    }
    mutable int calls = 0;
};

class ViewerFixture : public ::testing::Test {
protected:
    // With the summary profile, or with the profiles given.
    explicit ViewerFixture(std::vector<std::shared_ptr<const ProtocolProfile>> profiles = {})
        : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) {
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &viewer;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        if (profiles.empty()) profiles = {profile};
        dependencies.registry = ProtocolRegistry(std::move(profiles));
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
    }
    ~ViewerFixture() override {
        vm->dispose();
        test_support::runTask(adapter.disconnect());
    }

    ReceivedMqttMessagePtr deliver(const QString& topic, DateTime at = test_messages::noon(), const QByteArray& payload = "x") {
        auto m = test_messages::message(topic, payload, at);
        Q_EMIT adapter.messageReceivedEvent(m);
        return m;
    }
    // What the throttle would do at the end of its 500 ms.
    void notify() { vm->notifyListeners(); }

    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
    std::shared_ptr<SummaryProfile> profile = std::make_shared<SummaryProfile>();
    std::unique_ptr<MessageViewerViewmodel> vm;
};

}  // namespace message_lists
