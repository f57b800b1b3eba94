/*
 * Builds received messages with defaults, so a test spells out just the fields it is about, and
 * offers a profile whose topic matching is fixed. Messages are shared pointers, fresh on each
 * call.
 */
#pragma once

#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/protocol_profile.h"

#include <QStringList>
#include <memory>

namespace test_messages {

inline const DateTime& noon() {
    static const DateTime at = DateTime::local(2024, 5, 1, 12);
    return at;
}

inline ReceivedMqttMessagePtr message(const QString& topic, const QByteArray& payload = "x", DateTime at = noon(),
                                      bool retain = false) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    m->payload = payload;
    m->receivedOn = at;
    m->retain = retain;
    return m;
}

// A protocol profile that owns the topics "proto/<message type>/<entity>";
// each test gives it the interpretation it needs.
class ProtoTopicsProfile : public ProtocolProfile {
public:
    // An empty name falls back to the id. `_id` is declared before `_name`, so it already holds
    // its value when `_name` copies it.
    explicit ProtoTopicsProfile(QString id, QString name = {})
        : _id(std::move(id)), _name(name.isEmpty() ? _id : std::move(name)) {}
    QString id() const override { return _id; }
    QString name() const override { return _name; }
    std::optional<ProtocolTopic> matchTopic(const QString& topic) const override {
        // "proto/state/pump" gives "state" and "pump"; "proto/state" has two levels and does not
        // match. Empty levels count, so "proto//pump" matches.
        const QStringList levels = topic.split(QLatin1Char('/'));
        if (levels.size() != 3 || levels[0] != QLatin1String("proto")) return std::nullopt;
        return ProtocolTopic{nullptr, levels[1], levels[2], {}};
    }
    // The viewer never checks traffic.
    std::unique_ptr<ProtocolChecker> createChecker() const override { return nullptr; }

private:
    QString _id;
    QString _name;
};

}  // namespace test_messages
