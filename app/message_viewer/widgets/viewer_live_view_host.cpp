/*
 * Answers the live views by forwarding to the view model, its decoding and its selected topic,
 * keeping no copy of their state.
 */
#include "app/message_viewer/widgets/viewer_live_view_host.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include <utility>

const MQTTMessageBuffer& ViewerLiveViewHost::messageBuffer() const { return _viewmodel.messageBuffer(); }

const ProtocolRegistry& ViewerLiveViewHost::registry() const { return _viewmodel.decoding().registry(); }

ProtocolData ViewerLiveViewHost::protocolDataOnce(const ReceivedMqttMessagePtr& message) {
    return _viewmodel.decoding().protocolDataOnce(message);
}

const ReceivedMqttMessagePtr& ViewerLiveViewHost::selectedMessage() const { return _viewmodel.selectedMessage(); }

void ViewerLiveViewHost::selectMessage(ReceivedMqttMessagePtr message, const std::optional<QString>& chartSeries) {
    // This comes before the next line, which moves the message away. With a null message the
    // series is ignored.
    if (chartSeries && message) _viewmodel.selectedTopic().chooseSeries(message, *chartSeries);
    _viewmodel.setSelectedMessage(std::move(message));
}

DateTime ViewerLiveViewHost::statsReference() const { return _viewmodel.statsReference(); }

bool ViewerLiveViewHost::isLive() const { return _viewmodel.isLive(); }

bool ViewerLiveViewHost::canPublish() const { return _viewmodel.isLive() && _viewmodel.isConnected(); }

void ViewerLiveViewHost::publish(const QString& topic, const QByteArray& payload) {
    // liveViewerOf throws StateError when the source is not live, a case in which canPublish() is
    // already false. The payload goes out as binary with QoS 0.
    liveViewerOf(_viewmodel.source()).publishTopic(topic, payload, MqttPayloadType::binary, false, MqttQos::atMostOnce);
}
