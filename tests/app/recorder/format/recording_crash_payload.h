#pragma once

#include "app/recorder/format/recorded_message.h"

#include <QString>

// Message i of the crash-safety writer: every byte follows from i, so the
// test can check a recovered file byte for byte.
inline RecordedMessage crashMessage(qint64 i) {
    RecordedMessage m;
    m.offsetMicros = i * 250;
    m.topic = QStringLiteral("crash/%1").arg(i % 13);
    QByteArray payload = "message " + QByteArray::number(i) + ' ';
    payload.append(QByteArray(int(i % 700), char('a' + i % 26)));
    m.payload = payload;
    m.payloadLength = payload.size();
    m.qos = MqttQos(i % 3);
    m.retain = i % 4 == 0;
    if (i % 9 == 0) {
        MqttMessageProperties p;
        p.userProperties = {{QStringLiteral("i"), QString::number(i)}};
        m.properties = p;
    }
    return m;
}
