/*
 * Supplies the playback tests with recordings and with a publisher that needs no broker. A list of
 * messages is run through the real writer and then opened again, either in memory or in a library
 * folder, so that players read what the format really stores. The publisher double notes what it
 * is given with the time of the test's clock, and can act as disconnected, as refusing or as slow.
 * The helpers wait for each asynchronous step themselves, so tests call them like plain functions.
 */
#pragma once

// Shared by the playback tests: recordings written into memory and a
// publishing port that notes what it is given.

#include "app/common/utils/clock.h"
#include "app/mqtt/publishing_port.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/recording_library.h"
#include "app/service/service_error.h"
#include "recording_test_files.h"
#include "run_task.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace playback_test {

using recording_test::MemoryFileState;
using recording_test::MemoryRecordingFile;

struct Published {
    QString topic;
    QByteArray payload;
    MqttQos qos = MqttQos::atMostOnce;
    bool retain = false;
    std::optional<MqttMessageProperties> properties;
    qint64 at = 0;  // monotonic microseconds of the clock
};

class PublisherDouble final : public SimulatorPublisher {
public:
    // The clock is borrowed and must outlive the double. Without one each publication is noted at
    // time 0.
    explicit PublisherDouble(const TestClock* clock = nullptr) : _clock(clock) {}
    bool connected = true;
    bool properties = true;
    // Connected, but every publish is refused.
    bool refuses = false;
    std::vector<Published> sent;
    // Called after each noted publication: a test can make publishing take
    // time by advancing its clock here.
    std::function<void()> onPublish;

    bool isConnected() const override { return connected; }
    bool supportsProperties() const override { return properties; }
    void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                 const std::optional<MqttMessageProperties>& props) override {
        // Both failures are thrown before anything is noted, so `sent` holds only what was
        // accepted.
        if (!connected) throw VlmServiceException(QStringLiteral("Not connected to MQTT broker"), ServiceError::MqttNotConnected);
        if (refuses) throw VlmServiceException(QStringLiteral("Refused"), ServiceError::MqttRequestRefused);
        sent.push_back(Published{topic, payload, qos, retain, props, _clock ? _clock->monotonicMicros() : 0});
        if (onPublish) onPublish();
    }
    QStringList payloads() const {
        QStringList out;
        for (const Published& p : sent) out << QString::fromUtf8(p.payload);
        return out;
    }
    QList<qint64> times() const {
        QList<qint64> out;
        for (const Published& p : sent) out << p.at;
        return out;
    }

private:
    const TestClock* _clock;
};

// Counts the emissions of a signal without arguments (or ignoring them).
class SignalCount {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender* sender, Signal signal) {
        // The connection is bound to the counter's own context object and ends with it, so a
        // sender that lives longer never calls into a dead counter.
        QObject::connect(sender, signal, &_context, [this] { ++_count; });
    }
    int count() const { return _count; }

private:
    QObject _context;
    int _count = 0;
};

inline RecordedMessage msg(qint64 offset, const QString& topic, const QByteArray& payload, bool retain = false,
                           bool snapshot = false, bool truncated = false) {
    RecordedMessage m = recording_test::message(offset, topic, payload);
    m.retain = retain;
    m.snapshot = snapshot;
    m.truncated = truncated;
    // The full length has to exceed the kept bytes to look like a cut payload: "cut" keeps 3 bytes
    // and claims 103.
    if (truncated) m.payloadLength = payload.size() + 100;
    return m;
}

// A finished recording in memory, opened.
struct MemoryRecording {
    // Writer and reader each get their own file object over this one state, which is how the
    // written bytes reach the reader.
    std::shared_ptr<MemoryFileState> state = std::make_shared<MemoryFileState>();
    std::unique_ptr<RecordingReader> reader;

    MemoryRecording(const std::vector<RecordedMessage>& messages, qint64 durationMicros = 0,
                    RecordingHeader header = recording_test::sampleHeader()) {
        auto writer = test_support::runTask(
            RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), std::move(header)));
        for (const RecordedMessage& m : messages) writer->addMessage(m);
        const RecordingFooter footer = test_support::runTask(writer->finish(durationMicros, QStringLiteral("r")));
        Q_UNUSED(footer);
        // The state is now used a second time, for reading, so a closed mark left by the writer is
        // taken off first.
        state->closed = false;
        reader = test_support::runTask(RecordingReader::open(std::make_unique<MemoryRecordingFile>(state)));
    }
};

// Writes a finished recording through the library and answers its listing.
inline RecordingInfo writeToLibrary(RecordingLibrary& library, const QString& name, const QString& id,
                                    const std::vector<RecordedMessage>& messages, qint64 durationMicros = 0) {
    const DateTime start = DateTime::local(2024, 6, 1, 12, 0, 0);
    auto file = test_support::runTask(library.create(name, start));
    // Taken before the file is moved into the writer, as the listing is searched by this name
    // below.
    const QString fileName = file->name();
    RecordingHeader header = recording_test::sampleHeader();
    header.id = id;
    auto writer = test_support::runTask(RecordingWriter::start(std::move(file), header));
    for (const RecordedMessage& m : messages) writer->addMessage(m);
    test_support::runTask(writer->finish(durationMicros, name));
    // Tells the library that the writing is over before its listing is asked for the recording.
    library.finishedWriting(fileName);
    for (const RecordingInfo& info : test_support::runTask(library.list())) {
        if (info.file == fileName) return info;
    }
    // A recording missing from the listing gives an empty info rather than a failure here, so the
    // test fails later, where it uses the info.
    return {};
}

}  // namespace playback_test
