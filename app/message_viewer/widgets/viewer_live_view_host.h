#pragma once

#include "app/protocol/widgets/live_view_host.h"

class MessageViewerViewmodel;

// What the fleet and Sparkplug B live views of a topic viewer read from and
// ask of it, answered by its view model.
class ViewerLiveViewHost : public LiveViewHost {
public:
    // The view model outlives this host.
    explicit ViewerLiveViewHost(MessageViewerViewmodel& viewmodel) : _viewmodel(viewmodel) {}

    const MQTTMessageBuffer& messageBuffer() const override;
    const ProtocolRegistry& registry() const override;
    ProtocolData protocolDataOnce(const ReceivedMqttMessagePtr& message) override;
    const ReceivedMqttMessagePtr& selectedMessage() const override;
    void selectMessage(ReceivedMqttMessagePtr message, const std::optional<QString>& chartSeries) override;
    DateTime statsReference() const override;
    bool isLive() const override;
    bool canPublish() const override;
    void publish(const QString& topic, const QByteArray& payload) override;

private:
    MessageViewerViewmodel& _viewmodel;
};
