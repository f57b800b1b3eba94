// Playback against mosquitto, in one run:
//
//  1. timing: a recording of 1,000 msg/s over 30 s (gaps of 0.5 to 1.5 ms)
//     replayed at speed 1 while mosquitto_sub -F '%U %t %p' stamps the
//     arrivals; each inter-arrival time's error against the recorded gap,
//     p50 and p99 (target p99 <= 2 ms);
//  2. throughput: 200,000 messages at speed 0 with maxRate 20,000, the
//     achieved msg/s beside mosquitto_pub -l sending the same messages to the
//     same broker (target >= 95 % of maxRate), and the longest stall of the
//     event loop meanwhile (target < 50 ms).
//
//   playback_bench [--seconds N] [--count N]
//
// Exits 1 when a subscriber misses a message or a target is not met.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "mosquitto_broker.h"
#include "recording_test_files.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

namespace {

// Set by any failed check and never cleared; main() turns it into the exit code. A failed check
// does not stop the run, so the later figures are still printed.
bool failed = false;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        failed = true;
    }
}

// The bytes of a recording in memory together with the reader over them. The reader is declared
// last, so it is destroyed before this object gives up its share of the bytes.
struct Recording {
    std::shared_ptr<recording_test::MemoryFileState> state = std::make_shared<recording_test::MemoryFileState>();
    std::unique_ptr<RecordingReader> reader;
};

// Sends the messages through the real writer and opens the result with the real reader, so
// playback reads the actual format without disk access in its timings.
std::unique_ptr<Recording> record(const std::vector<RecordedMessage>& messages) {
    auto r = std::make_unique<Recording>();
    auto writer = runTask(RecordingWriter::start(std::make_unique<recording_test::MemoryRecordingFile>(r->state),
                                                 recording_test::sampleHeader()));
    for (const RecordedMessage& m : messages) writer->addMessage(m);
    runTask(writer->finish(0, QStringLiteral("bench")));
    // The flag is part of the state both file objects share, so it is cleared before the second
    // one reads what the first wrote.
    r->state->closed = false;
    r->reader = runTask(RecordingReader::open(std::make_unique<recording_test::MemoryRecordingFile>(r->state)));
    return r;
}

// Each caller passes its own id: an MQTT broker drops an existing connection when another client
// arrives with the same one.
std::unique_ptr<MqttAdapter> connect(const MosquittoBroker& broker, const QString& id) {
    auto adapter = std::make_unique<MqttAdapter>();
    MqttSettings s(MosquittoBroker::host(), id, broker.tcpPort());
    s.protocolVersion = MqttProtocolVersion::v5;
    runTask(adapter->connect(s));
    return adapter;
}

// Reading takes the output out of the process, so call this once, after it has ended. Dropping
// empty parts removes the one behind the last newline, which makes the number of lines the number
// of messages.
QStringList lines(QProcess& p) {
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Microseconds of a "%U" stamp (seconds.nanoseconds).
qint64 stampMicros(const QString& stamp) {
    const qsizetype dot = stamp.indexOf(QLatin1Char('.'));
    // Six digits after the dot are the microseconds; the rest is cut off. "1700000000.123456789"
    // gives 1,700,000,000,123,456.
    return stamp.left(dot).toLongLong() * 1'000'000 + stamp.mid(dot + 1, 6).toLongLong();
}

// Takes a copy because it sorts, while the callers' lists stay in message order. The rank is
// rounded down: of 5 values, p = 0.99 gives 0.99 × 4 = 3.96, so index 3. An empty list gives 0.
double percentile(std::vector<qint64> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return double(values[size_t(p * double(values.size() - 1))]);
}

// Runs the player until it stops, measuring the longest gap between turns
// of a 1 ms repeating timer (the event loop's longest stall).
qint64 playThrough(RecordingPlayer& player) {
    QElapsedTimer turns;
    qint64 longest = 0;
    QTimer tick;
    // A coarse timer may be off by some per cent and share wake-ups with others, which would blur
    // the measure.
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // In microseconds, and the timer's own period is included: an idle loop shows about 1,000,
        // and a handler that blocks for 20 ms shows at least 20,000.
        longest = std::max(longest, turns.nsecsElapsed() / 1000);
        turns.restart();
    });
    // Started before the timer, so that the first tick already has a valid time to measure from.
    turns.start();
    tick.start(1);
    runTask(player.play());
    // Waits for the stopped state as the end of the playback, for at most ten minutes.
    waitUntil([&] { return player.state() == PlaybackState::stopped; }, 600'000);
    return longest;
}

void timing(const MosquittoBroker& broker, int seconds) {
    const int count = seconds * 1000;
    std::vector<RecordedMessage> messages;
    std::vector<qint64> gaps;
    qint64 offset = 0;
    for (int i = 0; i < count; ++i) {
        // bounded(1001) yields 0 to 1000, so gaps run from 500 to 1,500 µs and average 1 ms, which
        // gives the 1,000 msg/s. gaps[i] is the time before message i: gaps 0, 700, 1200 give
        // offsets 0, 700, 1900.
        const qint64 gap = i == 0 ? 0 : 500 + QRandomGenerator::global()->bounded(1001);
        offset += gap;
        gaps.push_back(gap);
        // The payload is the message's index, by which the arrivals are checked for order below.
        messages.push_back(recording_test::message(offset, QStringLiteral("bench/timing"), QByteArray::number(i)));
    }
    auto recording = record(messages);
    // With -C the subscriber exits by itself after the last expected message, so the end of the
    // process means everything arrived; -W ends it if some never do, and the line count then falls
    // short.
    std::unique_ptr<QProcess> sub(broker.startClient(
        "mosquitto_sub", {"-i", "bench-timing", "-t", "bench/timing", "-F", "%U %t %p", "-C", QString::number(count),
                          "-W", QString::number(seconds + 60)}));
    // Playback must not start earlier: what is published before the subscription stands would not
    // be delivered, and the count would be short.
    check(broker.waitForSubacks("bench-timing"), "the timing subscriber subscribed");
    auto adapter = connect(broker, "bench-timing-pub");
    MqttAdapterPublisher publisher(*adapter);
    // The sender's side: when each message left the player.
    std::vector<qint64> sentAt;
    // Reserved in advance so that the callback does not reallocate in the middle of the timing.
    sentAt.reserve(size_t(count));
    QElapsedTimer sending;
    sending.start();
    RecordingPlayer::Extras extras;
    extras.onPublished = [&](const RecordedMessage&, const QString&) { sentAt.push_back(sending.nsecsElapsed() / 1000); };
    RecordingPlayer player(*recording->reader, PlaybackOptions{}, publisher, extras);
    const qint64 stall = playThrough(player);
    std::vector<qint64> sendErrors;
    // Starts at 1 because the first message has no predecessor. Sent at 1,000 and 1,730 µs with a
    // recorded gap of 700, a pair has an error of 30 µs, and early counts like late.
    for (size_t i = 1; i < sentAt.size(); ++i) sendErrors.push_back(std::abs((sentAt[i] - sentAt[i - 1]) - gaps[i]));
    waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 60'000);
    const QStringList out = lines(*sub);
    check(out.size() == count, "the timing subscriber received every message");
    std::vector<qint64> errors;
    qint64 previous = -1;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QStringList parts = out[i].split(QLatin1Char(' '));
        if (parts.size() < 3 || parts[2].toLongLong() != i) {
            check(false, "arrivals in recorded order");
            // One lost or swapped message would pair all later arrivals with the wrong gaps, so
            // the comparison ends at the first mismatch.
            break;
        }
        const qint64 at = stampMicros(parts[0]);
        // Compares differences between stamps, not absolute times, so the constant delay from
        // player to subscriber cancels out.
        if (previous >= 0) errors.push_back(std::abs((at - previous) - gaps[size_t(i)]));
        previous = at;
    }
    const double p50 = percentile(errors, 0.5) / 1000.0;
    const double p99 = percentile(errors, 0.99) / 1000.0;
    std::printf("timing: %d messages at 1,000 msg/s, speed 1: inter-arrival error p50 %.3f ms, p99 %.3f ms "
                "(target p99 <= 2 ms); at the sender p50 %.3f ms, p99 %.3f ms; published %lld, longest loop stall %.1f ms\n",
                count, p50, p99, percentile(sendErrors, 0.5) / 1000.0, percentile(sendErrors, 0.99) / 1000.0,
                (long long)player.publishedCount(), double(stall) / 1000.0);
    // Only the subscriber's figure decides. The sender's errors are printed beside it to show how
    // much of the error arises before the broker.
    check(p99 <= 2.0, "timing p99 within 2 ms");
    runTask(adapter->disconnect());
}

void throughput(const MosquittoBroker& broker, int count) {
    // The environment can replace the rate; the same value caps the player and sets the 95 %
    // threshold, so both move together.
    const double kMaxRate = qEnvironmentVariableIsSet("PLAYBACK_BENCH_RATE") ? qEnvironmentVariable("PLAYBACK_BENCH_RATE").toDouble() : 20'000;
    std::vector<RecordedMessage> messages;
    QTemporaryFile lineFile;
    lineFile.open();
    for (int i = 0; i < count; ++i) {
        const QByteArray payload = QByteArray::number(i);
        // Recorded 10 µs apart, that is 100,000 msg/s, well above the default cap.
        messages.push_back(recording_test::message(i * 10, QStringLiteral("bench/rate"), payload));
        lineFile.write(payload + '\n');
    }
    // The publisher process reads this file by name, so lines still in this process's buffer would
    // be missing from its input.
    lineFile.flush();
    auto recording = record(messages);

    // Ours.
    std::unique_ptr<QProcess> sub(broker.startClient(
        "mosquitto_sub", {"-i", "bench-rate", "-t", "bench/rate", "-C", QString::number(count), "-W", "120"}));
    check(broker.waitForSubacks("bench-rate"), "the rate subscriber subscribed");
    auto adapter = connect(broker, "bench-rate-pub");
    MqttAdapterPublisher publisher(*adapter);
    PlaybackOptions options;
    options.speed = 0;
    RecordingPlayer::Extras extras;
    // With speed 0 this cap sets the pace: 200,000 messages at 20,000 per second take about 10 s.
    extras.maxRate = kMaxRate;
    RecordingPlayer player(*recording->reader, options, publisher, extras);
    QElapsedTimer clock;
    clock.start();
    const qint64 stall = playThrough(player);
    // The clock is read before waiting for the subscriber, so this is the rate of sending, not of
    // delivery. 200,000 messages in 10.2 s are about 19,608 msg/s, or 98 % of the cap.
    const double ours = double(player.publishedCount()) / (double(clock.nsecsElapsed()) / 1e9);
    waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 120'000);
    const qsizetype received = lines(*sub).size();
    check(received == count, "the rate subscriber received every message of the playback");
    // Disconnected before the peer starts, so that the two publishers do not share the broker.
    runTask(adapter->disconnect());

    // mosquitto_pub -l with the same payloads, as fast as it goes.
    std::unique_ptr<QProcess> peerSub(broker.startClient(
        "mosquitto_sub", {"-i", "bench-peer", "-t", "bench/rate", "-C", QString::number(count), "-W", "120"}));
    check(broker.waitForSubacks("bench-peer"), "the peer subscriber subscribed");
    QProcess pub;
    // Has to be set before start(). With -l each line of the file becomes one message, the same
    // payloads the player sent.
    pub.setStandardInputFile(lineFile.fileName());
    clock.restart();
    pub.start("mosquitto_pub", {"-h", MosquittoBroker::host(), "-p", QString::number(broker.tcpPort()), "-t", "bench/rate", "-l"});
    waitUntil([&] { return pub.state() == QProcess::NotRunning; }, 120'000);
    // The time runs from starting the process to its exit, so it includes connecting and
    // disconnecting.
    const double peer = double(count) / (double(clock.nsecsElapsed()) / 1e9);
    waitUntil([&] { return peerSub->state() == QProcess::NotRunning; }, 120'000);
    const qsizetype peerReceived = lines(*peerSub).size();

    std::printf("throughput: %d messages, speed 0, maxRate 20,000: ours %.0f msg/s (%.1f %% of maxRate, target >= 95 %%), "
                "received %lld; mosquitto_pub -l %.0f msg/s, received %lld; longest loop stall %.1f ms (target < 50 ms)\n",
                count, ours, 100.0 * ours / kMaxRate, (long long)received, peer, (long long)peerReceived,
                double(stall) / 1000.0);
    check(ours >= 0.95 * kMaxRate, "at least 95 % of maxRate");
    // The stall is in microseconds, so 50,000 is the 50 ms target.
    check(stall < 50'000, "no event-loop stall of 50 ms or more");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 30;
    int count = 200'000;
    const QStringList args = app.arguments();
    // Stops one short of the end so that args[i + 1] exists; an option given last without a value
    // is ignored and its default stays.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") seconds = args[i + 1].toInt();
        if (args[i] == "--count") count = args[i + 1].toInt();
    }
    MosquittoBroker::Options options;
    MosquittoBroker broker(options);
    if (!broker.start()) {
        std::printf("FAILED: mosquitto did not start: %s\n", qPrintable(broker.error()));
        return 1;
    }
    // One after the other on the same broker, so the load of the throughput part can't disturb the
    // timing.
    timing(broker, seconds);
    throughput(broker, count);
    return failed ? 1 : 0;
}
