#pragma once

#include "app/mqtt/received_mqtt_message.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

// Results computed per message (a decoded payload, an interpretation), keyed
// by the message object. An entry holds its message only weakly: once the
// buffer drops a message its entry is dead, is never returned again and goes
// at the next sweep. Values should be cheap to copy (shared pointers).
template <typename T>
class MessageResultCache {
public:
    std::optional<T> find(const ReceivedMqttMessagePtr& message) const {
        auto it = _entries.find(message.get());
        // A dead entry may share its address with a newer message.
        if (it == _entries.end() || it->second.message.expired()) return std::nullopt;
        return it->second.value;
    }

    void insert(const ReceivedMqttMessagePtr& message, T value) {
        if (qsizetype(_entries.size()) >= _sweepAt) {
            sweep();
            _sweepAt = std::max<qsizetype>(kMinSweep, qsizetype(_entries.size()) * 2);
        }
        _entries.insert_or_assign(message.get(), Entry{message, std::move(value)});
    }

    // Forgets the entries whose message has ended.
    void sweep() { std::erase_if(_entries, [](const auto& entry) { return entry.second.message.expired(); }); }
    void clear() { _entries.clear(); }
    qsizetype size() const { return qsizetype(_entries.size()); }

private:
    static constexpr qsizetype kMinSweep = 4096;

    struct Entry {
        std::weak_ptr<const ReceivedMqttMessage> message;
        T value;
    };

    std::unordered_map<const ReceivedMqttMessage*, Entry> _entries;
    qsizetype _sweepAt = kMinSweep;
};
