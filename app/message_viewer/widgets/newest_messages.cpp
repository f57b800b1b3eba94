/*
 * Keeps a filtered newest-first list in step with a message buffer by comparing sequence numbers.
 * update() collects what arrived past _end, trims the back of the list, then puts the new entries
 * in front, and reports both counts so that a caller can apply the same edit to its own copy.
 * reset() drops the remembered buffer, so the next update() reads from the buffer's front again.
 */
#include "newest_messages.h"

#include <algorithm>
#include <iterator>

NewestMessages::Update NewestMessages::update(const MQTTMessageBuffer& buffer, std::shared_ptr<const MessageFilter> filter) {
    Update result;
    const qint64 front = buffer.frontSequence();
    const qint64 end = buffer.endSequence();
    if (_buffer != &buffer || _generation != buffer.generation() || _filter != filter || end < _end) {
        result.restarted = true;
        _entries.clear();
        _buffer = &buffer;
        _generation = buffer.generation();
        _filter = std::move(filter);
        // Starting at the front makes the loop below consider the whole stored range. The old
        // entries are already gone, so removed stays 0 after a restart and a caller has to check
        // restarted.
        _end = front;
    }
    const auto limit = std::size_t(MQTTMessageBuffer::queryLimit);

    // What arrived since the last update, newest first, as far as needed.
    std::vector<Entry> fresh;
    for (qint64 seq = end - 1; seq >= std::max(_end, front) && fresh.size() < limit; --seq) {
        const ReceivedMqttMessagePtr& message = buffer.atSequence(seq);
        if (!_filter || _filter->matches(message)) fresh.push_back(Entry{message, seq});
    }
    _end = end;

    // The buffer evicts oldest first, so evicted entries sit at the back.
    const std::size_t before = _entries.size();
    auto evicted = std::find_if(_entries.begin(), _entries.end(), [front](const Entry& e) { return e.sequence < front; });
    _entries.erase(evicted, _entries.end());
    // With a limit of 100, 98 kept and 5 fresh entries shrink the list to 95, so removed grows by
    // 3. fresh never exceeds the limit, so the subtraction cannot wrap.
    if (_entries.size() + fresh.size() > limit) _entries.resize(limit - fresh.size());
    result.removed = qsizetype(before - _entries.size());
    result.added = qsizetype(fresh.size());
    if (!fresh.empty()) {
        _entries.insert(_entries.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    return result;
}

void NewestMessages::reset() {
    _entries.clear();
    _buffer = nullptr;
    _generation = -1;
    _end = 0;
    _filter.reset();
}

std::vector<ReceivedMqttMessagePtr> NewestMessages::messages() const {
    std::vector<ReceivedMqttMessagePtr> out;
    out.reserve(_entries.size());
    for (const Entry& entry : _entries) out.push_back(entry.message);
    return out;
}
