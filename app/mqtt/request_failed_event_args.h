#pragma once

#include <QMetaType>
#include <QString>

// A publish or unsubscribe that the broker refused (MQTT 5): the topic or
// filter, and the described reason code of the broker's answer, such as
// "Not authorized (0x87)".
struct RequestFailedEventArgs {
    QString topic;
    QString reason;
    bool operator==(const RequestFailedEventArgs&) const = default;
};

Q_DECLARE_METATYPE(RequestFailedEventArgs)
