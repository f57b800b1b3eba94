#pragma once

// Small builders for Sparkplug B test messages: metrics and payloads written
// with SparkplugWriter, topics matched by a shared profile, payload bytes
// with the memo a received message would carry, and a context that answers
// from the messages given to it.

#include "app/protocol/interpretation_context.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace spb_test {

inline std::shared_ptr<SparkplugProfile> profile() {
    static const auto shared = std::make_shared<SparkplugProfile>();
    return shared;
}

inline ProtocolTopic topic(const QString& text) {
    auto match = profile()->matchTopic(text);
    if (!match) throw std::runtime_error("not a Sparkplug topic: " + text.toStdString());
    return *match;
}

struct M {
    std::optional<QString> name;
    std::optional<qint64> alias;
    std::optional<qint64> datatype;
    SpbValue value;
};

inline SpbMetric metric(const M& m) {
    SpbMetric out;
    out.name = m.name;
    out.alias = m.alias;
    out.datatype = m.datatype;
    out.value = m.value;
    return out;
}

// A metric by name with a type code and a value.
inline SpbMetric named(const QString& name, qint64 datatype, SpbValue value) {
    return metric({name, std::nullopt, datatype, std::move(value)});
}

inline SpbMetric withProperty(SpbMetric m, const QString& key, SpbValue value, qint64 type = 12) {
    if (!m.properties) m.properties = SpbPropertySet();
    SpbPropertyValue property;
    property.type = type;
    property.value = std::move(value);
    m.properties->entries.insert(key, property);
    return m;
}

inline SpbPayload payload(std::vector<SpbMetric> metrics, std::optional<qint64> seq = std::nullopt,
                          std::optional<qint64> timestamp = 1700000000000) {
    SpbPayload p;
    p.metrics = std::move(metrics);
    p.seq = seq;
    p.timestamp = timestamp;
    return p;
}

// The written bytes with a memo of their own, as one received message has.
inline ProtocolData data(const QByteArray& bytes) { return ProtocolData(bytes, std::make_shared<PayloadMemo>()); }
inline ProtocolData data(const SpbPayload& p) { return data(SparkplugWriter::write(p)); }

// Answers with the last data given for a topic.
class Context : public InterpretationContext {
public:
    void set(const QString& topic, const ProtocolData& data) { _last.insert(topic, data); }
    std::optional<ProtocolData> lastData(const QString& topic) const override {
        if (auto it = _last.constFind(topic); it != _last.cend()) return *it;
        return std::nullopt;
    }

private:
    QHash<QString, ProtocolData> _last;
};

}  // namespace spb_test
