#include "app/protocol/widgets/message_decoding.h"

#include "app/common/utils/diagnostics.h"
#include "app/common/utils/payload_decoding.h"
#include "app/messages/message_source.h"
#include "vlm_kit/src/service/errors.h"

#include <exception>

// The interpretation context a profile gets: the last buffered data of a topic.
class MessageDecoding::BufferContext : public InterpretationContext {
public:
    explicit BufferContext(MessageDecoding& decoding) : _decoding(decoding) {}

    std::optional<ProtocolData> lastData(const QString& topic) const override {
        auto message = _decoding._source.messageBuffer().getLastMessageForTopic(topic);
        if (!message) return std::nullopt;
        return _decoding.protocolData(message);
    }

private:
    MessageDecoding& _decoding;
};

MessageDecoding::MessageDecoding(MessageSource& source, ProtocolRegistry registry, QObject* parent)
    : VlmChangeNotifier(parent), _source(source), _registry(std::move(registry)) {}

MessageDecoding::~MessageDecoding() = default;

void MessageDecoding::setDecoder(const QString& topic, PayloadDecoder decoder) {
    _decoders.insert(topic, decoder);
    _interpretations.clear();
    _summaries.clear();
    notifyListeners();
}

std::shared_ptr<const DecodedPayload> MessageDecoding::decode(const ReceivedMqttMessagePtr& message) {
    auto& cache = _decodedPayloads[decoderOf(message->topic)];
    if (auto cached = cache.find(message)) return *cached;
    auto decoded = _decodeUncached(message);
    cache.insert(message, decoded);
    return decoded;
}

namespace {

// UTF-8 without control characters but tab, line feed and carriage return:
// bytes that read as text. Protobuf, for one, is often valid UTF-8 made of
// control characters.
bool readsAsText(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
    }
    return PayloadDecoding::isUtf8(bytes);
}

}  // namespace

ordered_json MessageDecoding::comparableOf(const ReceivedMqttMessagePtr& message) {
    if (const auto interpretation = interpret(message)) return interpretation->shownForm();
    const auto decoded = decode(message);
    if (decoded->isJson && decoded->json) return *decoded->json;
    const bool hex = decoderOf(message->topic) == PayloadDecoder::hex;
    if (!hex && readsAsText(decoded->bytes)) return decoded->comparable();
    return PayloadDecoding::hexDump(decoded->bytes);
}

DecodedPayload MessageDecoding::_decodeFresh(const ReceivedMqttMessagePtr& message) const {
    // The message's own bytes, shared: the decoders only read them, and a
    // copy of a large payload costs more than reading it (a 25.9 MB birth
    // took a third of a second to copy into fresh memory, on the event
    // loop). Bytes that the payload only borrows (raw data) are copied, so
    // that what the readers keep of them owns its storage.
    const QByteArray& payload = message->payload;
    const bool borrowed = const_cast<QByteArray&>(payload).data_ptr().d_ptr() == nullptr;  // reads, never detaches
    const QByteArray bytes = borrowed ? QByteArray(payload.constData(), payload.size()) : payload;
    auto result = PayloadDecoding::decode(bytes, decoderOf(message->topic));
    // Lives as long as the decoded bytes: a protocol profile parses them once.
    result.memo = std::make_shared<PayloadMemo>();
    return result;
}

std::shared_ptr<const DecodedPayload> MessageDecoding::_decodeUncached(const ReceivedMqttMessagePtr& message) const {
    return std::make_shared<const DecodedPayload>(_decodeFresh(message));
}

namespace {

ProtocolData protocolDataOf(const DecodedPayload& decoded) {
    if (decoded.isJson && decoded.json) return *decoded.json;
    return ProtocolData(decoded.bytes, decoded.memo);
}

}  // namespace

ProtocolData MessageDecoding::protocolData(const ReceivedMqttMessagePtr& message) {
    return protocolDataOf(*decode(message));
}

void MessageDecoding::setRaw(const QString& topic, bool raw) {
    if (raw)
        _rawTopics.insert(topic);
    else
        _rawTopics.remove(topic);
    notifyListeners();
}

std::shared_ptr<const Interpretation> MessageDecoding::interpret(const ReceivedMqttMessagePtr& message) {
    if (!message || isRaw(message->topic)) return nullptr;
    return interpretAnyway(message);
}

std::shared_ptr<const Interpretation> MessageDecoding::interpretAnyway(const ReceivedMqttMessagePtr& message) {
    if (!message) return nullptr;
    const auto match = _registry.match(message->topic);
    if (!match || !match->profile) return nullptr;
    if (auto cached = _interpretations.find(message)) return *cached;
    std::shared_ptr<const Interpretation> result;
    try {
        BufferContext context(*this);
        result = match->profile->interpret(*match, protocolData(message), context);
    } catch (const std::exception& e) {
        const QString error = dynamic_cast<const VlmError*>(&e) ? static_cast<const VlmError&>(e).message()
                                                                : QString::fromUtf8(e.what());
        writeDiagnostic(QStringLiteral("Interpreting ") + message->topic + QStringLiteral(" failed: ") + error);
    }
    // Failures too, so that a bad payload is not tried again on every rebuild.
    _interpretations.insert(message, result);
    return result;
}

std::shared_ptr<const Interpretation> MessageDecoding::summarize(const ReceivedMqttMessagePtr& message) {
    if (!message || isRaw(message->topic)) return nullptr;
    const auto match = _registry.match(message->topic);
    if (!match || !match->profile) return nullptr;
    if (auto cached = _interpretations.find(message)) return *cached;
    if (auto cached = _summaries.find(message)) return *cached;
    std::shared_ptr<const Interpretation> result;
    try {
        BufferContext context(*this);
        result = match->profile->summarize(*match, protocolData(message), context);
    } catch (const std::exception& e) {
        const QString error = dynamic_cast<const VlmError*>(&e) ? static_cast<const VlmError&>(e).message()
                                                                : QString::fromUtf8(e.what());
        writeDiagnostic(QStringLiteral("Interpreting ") + message->topic + QStringLiteral(" failed: ") + error);
    }
    _summaries.insert(message, result);
    return result;
}

ProtocolData MessageDecoding::protocolDataOnce(const ReceivedMqttMessagePtr& message) {
    // A state that reads each message once takes its decoded payload from
    // the cache only when something else asked for it already: caching every
    // fed message would hold a decoded copy of the whole buffer, and each
    // refresh's sweep would free the copies of the messages that left it.
    const auto& cache = _decodedPayloads[decoderOf(message->topic)];
    if (const auto cached = cache.find(message)) return protocolDataOf(**cached);
    // Decoded for this reading alone: its JSON is handed over, not copied.
    DecodedPayload decoded = _decodeFresh(message);
    if (decoded.isJson && decoded.json) return ProtocolData(std::move(*decoded.json));
    return protocolDataOf(decoded);
}

// ---------------------------------------------------------------- caches

void MessageDecoding::sweep() {
    for (auto& [decoder, cache] : _decodedPayloads) cache.sweep();
    _interpretations.sweep();
    _summaries.sweep();
}

qsizetype MessageDecoding::cachedResultCount() const {
    qsizetype count = _interpretations.size() + _summaries.size();
    for (const auto& [decoder, cache] : _decodedPayloads) count += cache.size();
    return count;
}

