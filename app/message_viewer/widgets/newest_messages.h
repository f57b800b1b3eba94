#pragma once

#include "app/messages/message_filter.h"
#include "app/messages/mqtt_message_buffer.h"
#include "app/mqtt/received_mqtt_message.h"

#include <memory>
#include <vector>

// The newest messages of a buffer that a filter lets through, at most the
// buffer's query limit, newest first: the same list as getMessages(filter),
// followed from refresh to refresh. An update reads only the messages stored
// since the last one, drops the ones the buffer evicted and those pushed
// beyond the limit; it starts over only when the buffer was cleared or
// replaced, or the filter was replaced.
class NewestMessages {
public:
    struct Entry {
        ReceivedMqttMessagePtr message;
        qint64 sequence = 0;  // the buffer's sequence number
    };

    struct Update {
        bool restarted = false;
        qsizetype added = 0;    // at the front
        qsizetype removed = 0;  // at the back
    };

    Update update(const MQTTMessageBuffer& buffer, std::shared_ptr<const MessageFilter> filter);
    // Forgets everything; the next update starts over.
    void reset();

    const std::vector<Entry>& entries() const { return _entries; }
    std::vector<ReceivedMqttMessagePtr> messages() const;

private:
    std::vector<Entry> _entries;  // newest first
    const MQTTMessageBuffer* _buffer = nullptr;
    qint64 _generation = -1;
    qint64 _end = 0;
    std::shared_ptr<const MessageFilter> _filter;
};
