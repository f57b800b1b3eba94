#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/mqtt/received_mqtt_message.h"

#include <vector>

// The period by which the grouped view cuts the newest messages.
enum class MessageGroupTimePeriod { second, tenSeconds, minute, hour };

inline constexpr EnumNames<MessageGroupTimePeriod, 4> kMessageGroupTimePeriodNames({{
    {MessageGroupTimePeriod::second, "second"},
    {MessageGroupTimePeriod::tenSeconds, "tenSeconds"},
    {MessageGroupTimePeriod::minute, "minute"},
    {MessageGroupTimePeriod::hour, "hour"},
}});

// The messages of one period, newest first, and the local time the period
// begins.
struct MessageGroup {
    std::vector<ReceivedMqttMessagePtr> messages;
    DateTime beginTime;
};
