#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_publish_packet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>

// What one MQTT session keeps beyond a single network connection: the
// outgoing QoS 1 and 2 messages that the broker has not finished, the
// messages that wait for the broker's Receive Maximum, and the incoming
// QoS 2 messages delivered but not yet released. A session that the broker
// resumes (Clean Start off, CONNACK with Session Present) sends the
// unfinished messages again; any other connect starts empty.
//
// The MQTT adapter keeps one for its connections, so that it survives the
// protocol client, which is new for every connect.
class MqttSessionState {
public:
    struct Outgoing {
        quint64 sequence = 0;         // send order, for sending again in order
        MqttPacketType awaiting;      // puback (QoS 1), pubrec or pubcomp (QoS 2)
        MqttPublishPacket packet;     // the payload is dropped once PUBREC came
    };

    // Which broker and client the state belongs to; a connect with another
    // identity starts empty.
    QString identity;
    // Whether the broker keeps the session after the network connection
    // ends (MQTT 5, Clean Start off, a session expiry interval).
    bool resumable = false;

    QHash<quint16, Outgoing> outgoing;
    std::deque<MqttPublishPacket> waiting;  // not sent yet, in publish order
    QSet<quint16> incomingQos2;             // PUBREC sent, PUBREL awaited
    quint64 nextSequence = 0;
    quint16 lastPacketId = 0;

    // The messages that the session would lose when it is cleared.
    qsizetype unfinishedMessages() const { return outgoing.size() + qsizetype(waiting.size()); }

    void clear() {
        outgoing.clear();
        waiting.clear();
        incomingQos2.clear();
        nextSequence = 0;
    }

    // The outgoing messages in the order they were first sent.
    QList<Outgoing> outgoingInOrder() const;
};
