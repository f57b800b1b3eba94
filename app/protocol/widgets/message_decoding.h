#pragma once

#include "app/common/utils/decoded_payload.h"
#include "app/common/utils/payload_decoder.h"
#include "app/messages/message_result_cache.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/interpretation.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_registry.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <memory>
#include <optional>

class MessageSource;

// How the topic viewer reads its messages' payloads: each topic's decoder
// and raw choice, and the decoded payloads, interpretations and summaries
// cached per message without keeping any message alive (they end with the
// message when the buffer drops it and the next sweep runs).
//
// It notifies when a topic's decoder or raw choice changed: what was shown
// of that topic's messages must be read again.
class MessageDecoding : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")

public:
    MessageDecoding(MessageSource& source, ProtocolRegistry registry, QObject* parent = nullptr);
    ~MessageDecoding() override;

    ProtocolRegistry& registry() { return _registry; }
    const ProtocolRegistry& registry() const { return _registry; }
    std::optional<ProtocolTopic> protocolOf(const QString& topic) const { return _registry.match(topic); }

    PayloadDecoder decoderOf(const QString& topic) const { return _decoders.value(topic, PayloadDecoder::automatic); }
    void setDecoder(const QString& topic, PayloadDecoder decoder);
    std::shared_ptr<const DecodedPayload> decode(const ReceivedMqttMessagePtr& message);
    // What the detail view shows of a message, as the value that "show
    // changes" and the compare dialog set side by side: the interpretation's
    // shown form, else the decoded JSON value, else the decoded text when it
    // is UTF-8 without control characters (but tab and line breaks) and not
    // shown in hex, else the hex dump. Bytes that are no text are never
    // compared as text.
    ordered_json comparableOf(const ReceivedMqttMessagePtr& message);
    ProtocolData protocolData(const ReceivedMqttMessagePtr& message);
    // The message's payload as a protocol state reads it, decoded afresh
    // unless a decoded copy is cached already; it caches none.
    ProtocolData protocolDataOnce(const ReceivedMqttMessagePtr& message);
    bool isRaw(const QString& topic) const { return _rawTopics.contains(topic); }
    void setRaw(const QString& topic, bool raw);
    // None for a raw topic; otherwise interpretAnyway.
    std::shared_ptr<const Interpretation> interpret(const ReceivedMqttMessagePtr& message);
    std::shared_ptr<const Interpretation> interpretAnyway(const ReceivedMqttMessagePtr& message);
    // The summary line and level alone, for the chips and lists: the cached
    // interpretation when there is one, else the profile's summary, which
    // reads no more of the payload than the line shows. None for a raw topic.
    std::shared_ptr<const Interpretation> summarize(const ReceivedMqttMessagePtr& message);

    // Drops the results of the messages that are gone.
    void sweep();
    // Per-message results held now, dead entries included until the next sweep.
    qsizetype cachedResultCount() const;

private:
    class BufferContext;

    // A message's payload decoded afresh, outside the cache.
    std::shared_ptr<const DecodedPayload> _decodeUncached(const ReceivedMqttMessagePtr& message) const;
    DecodedPayload _decodeFresh(const ReceivedMqttMessagePtr& message) const;

    MessageSource& _source;
    ProtocolRegistry _registry;
    QHash<QString, PayloadDecoder> _decoders;
    std::map<PayloadDecoder, MessageResultCache<std::shared_ptr<const DecodedPayload>>> _decodedPayloads;
    MessageResultCache<std::shared_ptr<const Interpretation>> _interpretations;
    MessageResultCache<std::shared_ptr<const Interpretation>> _summaries;
    QSet<QString> _rawTopics;
};
