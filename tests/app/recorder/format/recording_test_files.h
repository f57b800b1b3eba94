#pragma once

// Shared by the recording format tests: an in-memory recording file whose
// appends, lengths and touches can be made to fail, and small builders.

#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_file.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/storage/file_system_error.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <memory>
#include <optional>

namespace recording_test {

struct MemoryFileState {
    QByteArray bytes;
    int touches = 0;
    int appends = 0;
    int reads = 0;
    qint64 bytesRead = 0;  // what the reads handed out
    bool closed = false;
    // Appends fail once this many bytes would be passed (only part of the
    // failing append reaches the bytes, as a full disk does).
    qint64 appendLimit = -1;
    bool lengthFails = false;
};

class MemoryRecordingFile final : public RecordingFile {
public:
    explicit MemoryRecordingFile(std::shared_ptr<MemoryFileState> state, QString name = QStringLiteral("test.mqttrec"))
        : _state(std::move(state)), _name(std::move(name)) {}

    QString name() const override { return _name; }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override {
        check();
        ++_state->reads;
        if (position >= _state->bytes.size()) co_return QByteArray();
        QByteArray out = _state->bytes.mid(qsizetype(position), qsizetype(std::min<qint64>(count, _state->bytes.size() - position)));
        _state->bytesRead += out.size();
        co_return out;
    }
    QCoro::Task<> append(QByteArray bytes) override {
        check();
        ++_state->appends;
        if (_state->appendLimit >= 0 && _state->bytes.size() + bytes.size() > _state->appendLimit) {
            _state->bytes.append(bytes.first(qsizetype(std::max<qint64>(0, _state->appendLimit - _state->bytes.size()))));
            throw FileSystemError(QStringLiteral("No space left on device"));
        }
        _state->bytes.append(bytes);
        co_return;
    }
    QCoro::Task<> truncate(qint64 length) override {
        check();
        _state->bytes.truncate(qsizetype(length));
        co_return;
    }
    QCoro::Task<qint64> length() override {
        check();
        if (_state->lengthFails) throw FileSystemError(QStringLiteral("length failed"));
        co_return _state->bytes.size();
    }
    QCoro::Task<> touch() override {
        check();
        ++_state->touches;
        co_return;
    }
    QCoro::Task<> close() override {
        check();
        _state->closed = true;
        co_return;
    }

private:
    void check() const {
        if (_state->closed) throw FileSystemError(_name + QStringLiteral(" is closed"));
    }
    std::shared_ptr<MemoryFileState> _state;
    QString _name;
};

inline RecordingHeader sampleHeader() {
    return RecordingHeader(QStringLiteral("1.0.0"), QStringLiteral("localhost:1883"), QStringLiteral("rec-client"),
                           {RecorderFilter{QStringLiteral("#"), false, MqttQos::exactlyOnce, {}}},
                           QStringLiteral("6f1c1f4e-8f57-4a3c-9a50-1df4d0f0c001"), MqttProtocolVersion::v5,
                           DateTime::utc(2024, 5, 1, 8, 30));
}

inline RecordedMessage message(qint64 offset, const QString& topic, const QByteArray& payload) {
    RecordedMessage m;
    m.offsetMicros = offset;
    m.topic = topic;
    m.payload = payload;
    m.payloadLength = payload.size();
    return m;
}

// How a crafted file damages one of its message records.
enum class Damage {
    checksum,         // the last byte of its checksum flipped
    oversize,         // a body length past the 64 MiB limit
    impossibleFlags,  // flag 0x10 without the properties it announces, with a valid checksum
};

struct DamagedBytes {
    QByteArray bytes;
    qint64 position = -1;  // of the damaged record; -1 when there is no such message
};

// A recording's bytes with its `nth` message record (from 0) damaged.
inline DamagedBytes damageMessage(QByteArray bytes, int nth, Damage how) {
    const std::optional<std::uint32_t> headerLength = RecordCodec::decodePrefix(bytes.first(RecordCodec::kPrefixSize));
    if (!headerLength) return {bytes, -1};
    qint64 p = RecordCodec::kPrefixSize + qint64(*headerLength);
    int seen = 0;
    while (p + RecordCodec::kFrameOverhead <= bytes.size()) {
        const auto type = std::uint8_t(bytes[qsizetype(p)]);
        const qint64 length = RecordCodec::readU32(bytes.constData() + p + 1);
        if (type == RecordCodec::messageRecord && seen++ == nth) {
            char* at = bytes.data() + p;
            switch (how) {
            case Damage::checksum:
                at[RecordCodec::kFrameHead + length + 3] = char(at[RecordCodec::kFrameHead + length + 3] ^ 1);
                break;
            case Damage::oversize:
                qToLittleEndian<std::uint32_t>(std::uint32_t(RecordCodec::kMaxBodyLength + 1), at + 1);
                break;
            case Damage::impossibleFlags: {
                at[RecordCodec::kFrameHead + 12] = char(at[RecordCodec::kFrameHead + 12] | 0x10);
                const std::uint32_t crc = RecordCodec::crcOf(QByteArrayView(at, RecordCodec::kFrameHead),
                                                             QByteArrayView(at + RecordCodec::kFrameHead, length));
                qToLittleEndian<std::uint32_t>(crc, at + RecordCodec::kFrameHead + length);
                break;
            }
            }
            return {bytes, p};
        }
        p += length + RecordCodec::kFrameOverhead;
    }
    return {bytes, -1};
}

// Damages the `nth` message record of the recording file at `path` in place;
// the bytes and the damaged record's position, or -1 position when the file
// cannot be rewritten or has no such message.
inline DamagedBytes damageMessageInFile(const QString& path, int nth, Damage how) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    DamagedBytes damaged = damageMessage(file.readAll(), nth, how);
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(damaged.bytes) != damaged.bytes.size()) return {};
    return damaged;
}

}  // namespace recording_test
