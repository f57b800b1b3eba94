/*
 * Runs DiscoveryService over its three sources: messages held in a buffer, a recording in a
 * temporary folder, and live traffic from a mosquitto broker. A test builds filters with
 * settingsOf and hands over a documentation, or lets the open project supply it. Start returns
 * while the run is still going, so the test turns the event loop until the service is idle or has
 * analysed enough messages, then reads lastResult. Events keeps the order of state changes and
 * results, with errors in a separate list. Stores and files that forward to real ones inject read
 * failures.
 */
#include "app/documentation/discovery_service.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/storage/file_system_error.h"
#include "buffer_source.h"
#include "forwarding_recording_file.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "vlm_kit/src/service/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace discovery_service_test {

using namespace test_support;

QString q(const char* text) { return QString::fromUtf8(text); }

DiscoverySettings settingsOf(std::initializer_list<const char*> filters, DiscoveryStop stop = DiscoveryStop::manual) {
    DiscoverySettings s;
    s.stop = stop;
    for (const char* f : filters) {
        RecorderFilter filter;
        filter.filter = q(f);
        // A leading exclamation mark is shorthand of these tests, not part of the filter:
        // "!a/skip" becomes the filter a/skip with exclude set.
        if (filter.filter.startsWith(u'!')) {
            filter.filter = filter.filter.mid(1);
            filter.exclude = true;
        }
        s.filters.push_back(filter);
    }
    return s;
}

// Live tests look for this client id when they wait for subscriptions, so changing it here breaks
// those waits.
MqttSettings brokerOf(int port, MqttProtocolVersion version = MqttProtocolVersion::v5) {
    MqttSettings s(MosquittoBroker::host(), q("discovery-test"), port);
    s.protocolVersion = version;
    return s;
}

// With QoS 1 the client exits after the broker has acknowledged the message, so on return the
// broker has it, and a retained one is in place for the next subscriber.
void publish(const MosquittoBroker& broker, const QString& topic, const QString& payload, bool retain = false) {
    QStringList args{q("-h"), MosquittoBroker::host(), q("-p"), QString::number(broker.tcpPort()), q("-t"), topic,
                     q("-m"), payload, q("-q"), q("1")};
    if (retain) args << q("-r");
    QProcess p;
    p.start(q("mosquitto_pub"), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Projects are switched on by passing a manager; without one, start must be given the
// documentation and, for a live run, the broker.
DiscoveryService::Options options(MessageSource* messages = nullptr, const Clock* clock = nullptr,
                                  ProjectManager* projects = nullptr) {
    DiscoveryService::Options o;
    o.withProjects = projects != nullptr;
    o.projects = projects;
    o.messages = messages;
    o.clock = clock;
    return o;
}

// Lets a test begin a start without waiting for it. Any exception is swallowed, so done says that
// the attempt has ended, not that it succeeded. Settings are copied into the coroutine, but
// service, doc and done are pointers and must outlive it.
QCoro::Task<> startQuietly(DiscoveryService* service, DiscoverySettings settings, MqttSettings broker,
                           TopicDocumentation* doc, bool* done) {
    try {
        co_await service->start(settings, std::nullopt, DiscoverySource::live, broker, doc);
    } catch (...) {
    }
    *done = true;
}

// The events a run raised, in order.
struct Events {
    explicit Events(DiscoveryService& service) {
        // The state is read while the event is being raised, so the log shows what a listener sees
        // at that moment. The object must not move, since the handlers hold its address.
        QObject::connect(&service, &DiscoveryService::stateChangedEvent, [this, &service] {
            log << printedDiscoveryState(service.state());
        });
        QObject::connect(&service, &DiscoveryService::resultEvent, [this] { log << q("result"); });
        // Errors stay out of the log, so a test can compare the exact sequence of states and
        // results whatever errors occurred.
        QObject::connect(&service, &DiscoveryService::errorEvent,
                         [this](const DiscoveryErrorEventArgs& a) { errors << a.message; });
    }
    QStringList log;
    QStringList errors;
};

TEST(DiscoveryService, StartRefusals) {
    DiscoveryService service(options());
    TopicDocumentation doc;
    // The inner catch checks the message and throws again, so EXPECT_THROW can still check the
    // type. An exception of another type passes the catch and fails the outer check.
    EXPECT_THROW(
        try { runTask(service.start(settingsOf({"#"}), std::nullopt, DiscoverySource::buffer)); } catch (const StateError& e) {
            EXPECT_EQ(e.message(), q("Discovery needs an open project"));
            throw;
        },
        StateError);
    // Here the documentation is given but no broker, which a live run also needs; the error is the
    // same as for a missing documentation.
    EXPECT_THROW(
        try { runTask(service.start(settingsOf({"#"}), std::nullopt, DiscoverySource::live, std::nullopt, &doc)); } catch (
            const StateError& e) {
            EXPECT_EQ(e.message(), q("Discovery needs an open project"));
            throw;
        },
        StateError);
    // An empty list, a list that only excludes and an empty filter text have in common that
    // nothing is left to include.
    for (const auto& filters : {settingsOf({}), settingsOf({"!a/#"}), settingsOf({""})}) {
        EXPECT_THROW(
            try { runTask(service.start(filters, std::nullopt, DiscoverySource::buffer, std::nullopt, &doc)); } catch (
                const ArgumentError& e) {
                EXPECT_EQ(e.message(), q("Discovery needs at least one topic filter"));
                throw;
            },
            ArgumentError);
    }
    EXPECT_EQ(service.state(), DiscoveryState::idle);
}

TEST(DiscoveryService, BufferRun) {
    BufferSource source;
    const DateTime t0 = DateTime::local(2024, 5, 1, 12);
    for (int i = 0; i < 5000; ++i) {
        auto m = std::make_shared<ReceivedMqttMessage>();
        // Odd numbers go to plant/a and even ones to plant/b. Messages 7 and 9 are then moved
        // elsewhere, which leaves 2,498 and 2,500, together the 4,998 expected below.
        m->topic = i % 2 ? q("plant/a") : q("plant/b");
        if (i == 7) m->topic = q("$SYS/broker/uptime");
        if (i == 9) m->topic = q("other/x");
        m->payload = QByteArray::number(i);
        // One message per millisecond, the first exactly at t0, which the result must give as its
        // start.
        m->receivedOn = t0.addMicroseconds(qint64(i) * 1000);
        source.buffer.storeMessage(m);
    }
    DiscoveryService service(options(&source));
    Events events(service);
    TopicDocumentation doc;
    // With plant/a already documented, plant/b is the one topic that the run can report as new.
    doc.nodes.push_back(std::make_shared<DocNode>(q("plant/a")));
    doc.nodes.back()->topic = TopicSpec();
    runTask(service.start(settingsOf({"plant/#", "$SYS/#"}), std::nullopt, DiscoverySource::buffer, std::nullopt, &doc));
    // Start has returned, but the buffer is read in later turns of the event loop, so the run is
    // still going and a second start must be refused without disturbing it.
    EXPECT_EQ(service.state(), DiscoveryState::running);
    EXPECT_THROW(runTask(service.start(settingsOf({"#"}), std::nullopt, DiscoverySource::buffer, std::nullopt, &doc)),
                 StateError);
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    ASSERT_TRUE(service.lastResult());
    const DiscoveryResult& r = *service.lastResult();
    EXPECT_EQ(r.messages, 4998);  // $SYS dropped even though a filter takes it; other/x outside
    EXPECT_EQ(r.topics, 2);
    EXPECT_EQ(service.newTopicCount(), 1);  // plant/b
    EXPECT_EQ(r.start, t0);
    EXPECT_EQ(r.newItems.size(), 1u);
    // A buffer run has no connecting state. The service is idle before the result is raised, so a
    // listener to the result finds the run finished.
    EXPECT_EQ(events.log, (QStringList{q("DiscoveryState.running"), q("DiscoveryState.idle"), q("result")}));
    EXPECT_FALSE(service.progress());

    // Stop returns at once; the loop sees it at its next message.
    runTask(service.start(settingsOf({"#"}), std::nullopt, DiscoverySource::buffer, std::nullopt, &doc));
    runTask(service.stop());
    EXPECT_EQ(service.state(), DiscoveryState::running);
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    EXPECT_LT(service.lastResult()->messages, 5000);
    EXPECT_EQ(events.log.last(), q("result"));
}

TEST(DiscoveryService, RecordingRun) {
    QTemporaryDir folder;
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder.path()));
    const DateTime t0 = DateTime::local(2024, 6, 1, 12);
    auto file = runTask(library.create(q("shift"), t0));
    // The name must be taken now: the file is moved into the writer below and the pointer is empty
    // afterwards.
    const QString fileName = file->name();
    RecordingHeader header(q("9.9.9"), q("localhost:1883"), q("fixture"), {}, q("id-1"), MqttProtocolVersion::v311, t0);
    auto writer = runTask(RecordingWriter::start(std::move(file), header));
    // Every second for 10 s, then a lost connection and 100 s of silence,
    // then every second again: no interval spans the marker.
    qint64 offset = 0;
    for (int i = 0; i < 20; ++i) {
        if (i == 10) {
            // At i = 10 the marker lies at 10,000,001 µs and the next message at 110,000,000 µs,
            // 101 s after the previous one at 9,000,000 µs.
            writer->addMarker(RecordingMarker{offset + 1, q("connectionLost")});
            offset += 100'000'000;
        }
        RecordedMessage m;
        m.offsetMicros = offset;
        m.topic = q("line/state");
        m.payload = "1";
        m.payloadLength = 1;
        writer->addMessage(m);
        offset += 1'000'000;
    }
    runTask(writer->finish(offset, q("shift"), {}, {}, std::nullopt));
    library.finishedWriting(fileName);
    std::optional<RecordingInfo> info;
    for (const RecordingInfo& i : runTask(library.list())) {
        if (i.file == fileName) info = i;
    }
    ASSERT_TRUE(info);

    DiscoveryService service(options());
    TopicDocumentation doc;
    // Without a project manager the library that holds the recording has to be passed in as well.
    runTask(service.start(settingsOf({"#"}), info, DiscoverySource::recording, std::nullopt, &doc, &library));
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    ASSERT_TRUE(service.lastResult());
    const DiscoveryResult& r = *service.lastResult();
    EXPECT_EQ(r.sourceName, q("shift"));
    EXPECT_EQ(r.messages, 20);
    // The end is the offset given to finish, 120 s after t0, not the time of the last message at
    // 119 s.
    EXPECT_EQ(r.end, t0.addMicroseconds(offset));
    ASSERT_EQ(r.newItems.size(), 1u);
    // If the gap across the marker counted, the longest interval would be 101,000 ms and the topic
    // would hardly look periodic.
    EXPECT_EQ(r.newItems[0].observed.interval.maxMs, 1000);
    EXPECT_EQ(r.newItems[0].observed.interval.kind, IntervalKind::periodic);
}

TEST(DiscoveryService, RecordingThatCannotBeRead) {
    QTemporaryDir folder;
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder.path()));
    RecordingInfo missing;
    // The info is filled in by hand for a file that was not written, so it can be passed to start
    // but not opened.
    missing.file = q("gone.mqttrec");
    missing.footer.name = q("gone");
    DiscoveryService service(options());
    Events events(service);
    TopicDocumentation doc;
    // Start does not throw for a file that cannot be opened. The failure arrives while the run is
    // going, as an error event, and the run still ends with a result.
    runTask(service.start(settingsOf({"#"}), missing, DiscoverySource::recording, std::nullopt, &doc, &library));
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    ASSERT_EQ(events.errors.size(), 1);
    ASSERT_TRUE(service.lastResult());
    EXPECT_EQ(service.lastResult()->errors, events.errors);
    EXPECT_EQ(service.lastResult()->messages, 0);
}

// A recording of `count` messages on ten topics with 200-byte payloads, and
// its entry in the library.
RecordingInfo writeRecording(RecordingLibrary& library, const QString& name, int count) {
    const DateTime t0 = DateTime::local(2024, 6, 1, 12);
    auto file = runTask(library.create(name, t0));
    const QString fileName = file->name();
    RecordingHeader header(q("9.9.9"), q("localhost:1883"), q("fixture"), {}, q("id-1"), MqttProtocolVersion::v311, t0);
    auto writer = runTask(RecordingWriter::start(std::move(file), header));
    for (int i = 0; i < count; ++i) {
        RecordedMessage m;
        m.offsetMicros = qint64(i) * 1000;
        // The ten topics repeat every ten messages, so any ten messages in a row cover them all;
        // the tests that stop part-way rely on this.
        m.topic = q("line/%1/state").arg(i % 10);
        // Padding to 200 bytes gives the file some size, so that half of it still holds many whole
        // messages.
        m.payload = QByteArray::number(i).leftJustified(200, ' ');
        m.payloadLength = m.payload.size();
        writer->addMessage(m);
    }
    runTask(writer->finish(qint64(count) * 1000, name, {}, {}, std::nullopt));
    library.finishedWriting(fileName);
    for (const RecordingInfo& i : runTask(library.list())) {
        if (i.file == fileName) return i;
    }
    // FAIL returns without a value and cannot be used in a function that returns one, so the
    // failure is recorded and an empty info follows.
    ADD_FAILURE() << "the recording was not listed";
    return {};
}

// A file whose reads fail once they reach `failAt`, as on a disk that gives
// way part-way through; it tells when it was closed.
class FailingReadFile final : public ForwardingRecordingFile {
public:
    FailingReadFile(std::unique_ptr<RecordingFile> inner, qint64 failAt, bool* closed)
        : ForwardingRecordingFile(std::move(inner)), _failAt(failAt), _closed(closed) {}
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override {
        // Fails a read whose range contains the offset: with failAt 500, reading 200 bytes from
        // 400 throws, while reading 500 bytes from 0 ends at 499 and passes.
        if (position <= _failAt && _failAt < position + count) throw FileSystemError(q("Input/output error"));
        co_return co_await inner().read(position, count);
    }
    // The flag is set before the inner file is closed, so it records the call even if closing
    // fails.
    QCoro::Task<> close() override {
        *_closed = true;
        co_await inner().close();
    }

private:
    qint64 _failAt;
    // Points into the store that opened the file, so that store must live longer than the file.
    bool* _closed;
};

// Passes each call on to a folder store, except that open may wrap the file so that its reads
// fail. Files from create are not wrapped, so recordings can be written normally.
class FailingReadStore final : public RecordingStore {
public:
    explicit FailingReadStore(QString folder) : _inner(std::move(folder)) {}
    std::optional<QString> location() const override { return _inner.location(); }
    QCoro::Task<QStringList> names() override { return _inner.names(); }
    QCoro::Task<bool> exists(QString name) override { return _inner.exists(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override { return _inner.create(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override {
        std::unique_ptr<RecordingFile> file = co_await _inner.open(std::move(name));
        // The offset is read when a file is opened; changing it later does not affect files
        // already open. While it is negative the plain file is returned, and its closing is not
        // recorded.
        if (failAt < 0) co_return file;
        co_return std::make_unique<FailingReadFile>(std::move(file), failAt, &closed);
    }
    QCoro::Task<> deleteFile(QString name) override { return _inner.deleteFile(std::move(name)); }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return _inner.modified(std::move(name)); }

    qint64 failAt = -1;  // files opened from now on fail there; -1: never
    bool closed = false;

private:
    FolderRecordingStore _inner;
};

TEST(DiscoveryService, ReaderFailingPartWay) {
    QTemporaryDir folder;
    auto owned = std::make_unique<FailingReadStore>(folder.path());
    // The library takes over the store, and this pointer is kept to switch the failure on later.
    // It is valid as long as the library lives.
    FailingReadStore* store = owned.get();
    RecordingLibrary library(std::move(owned));
    const int count = 20'000;
    const RecordingInfo info = writeRecording(library, q("shaky"), count);
    // Set after the recording has been written and listed, so that only the run meets the failure,
    // halfway through the file.
    store->failAt = QFileInfo(folder.filePath(info.file)).size() / 2;

    DiscoveryService service(options());
    Events events(service);
    TopicDocumentation doc;
    runTask(service.start(settingsOf({"#"}), info, DiscoverySource::recording, std::nullopt, &doc, &library));
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    EXPECT_EQ(events.errors, QStringList{q("Input/output error")});
    ASSERT_TRUE(service.lastResult());
    const DiscoveryResult& r = *service.lastResult();
    EXPECT_EQ(r.errors, events.errors);
    EXPECT_GT(r.messages, 0);  // what was read before the failure counts
    EXPECT_LT(r.messages, count);
    EXPECT_EQ(r.topics, 10);
    // The reader has to close the file on the error path too, or the handle would stay open after
    // the run.
    EXPECT_TRUE(store->closed);
    EXPECT_EQ(events.log.last(), q("result"));
}

// A recording whose last bytes are gone (a crash while writing, a copy cut
// short): the reading ends at the last whole message, without an error.
TEST(DiscoveryService, RecordingWithACutTail) {
    QTemporaryDir folder;
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder.path()));
    const int count = 5'000;
    // The info is read before the file is cut, so it still tells the full message count and the
    // summary of the whole recording.
    const RecordingInfo info = writeRecording(library, q("cut"), count);
    QFile file(folder.filePath(info.file));
    // A file of 1,000,000 bytes would be cut at 600,077. With messages of nearly equal size about
    // three fifths survive, which is why more than half but not all are expected.
    ASSERT_TRUE(file.resize(file.size() * 3 / 5 + 77));  // through the middle of a message

    DiscoveryService service(options());
    Events events(service);
    TopicDocumentation doc;
    runTask(service.start(settingsOf({"#"}), info, DiscoverySource::recording, std::nullopt, &doc, &library));
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    EXPECT_TRUE(events.errors.isEmpty()) << events.errors.join(u'|').toStdString();
    ASSERT_TRUE(service.lastResult());
    EXPECT_GT(service.lastResult()->messages, count / 2);
    EXPECT_LT(service.lastResult()->messages, count);
    EXPECT_TRUE(service.lastResult()->errors.isEmpty());
}

// Progress over a recording is read / total; a summary that counts no
// messages (written by an older or interrupted recorder) tells nothing, and
// the whole recording is still read.
TEST(DiscoveryService, ProgressOfARecording) {
    QTemporaryDir folder;
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder.path()));
    const int count = 10'000;
    const RecordingInfo info = writeRecording(library, q("progress"), count);
    // The same file is read twice, once with its true count and once with a summary that claims no
    // messages.
    for (const qint64 total : {qint64(count), qint64(0)}) {
        RecordingInfo given = info;
        given.footer.summary.messages = total;
        DiscoveryService service(options());
        TopicDocumentation doc;
        std::vector<std::optional<double>> seen;
        runTask(service.start(settingsOf({"#"}), given, DiscoverySource::recording, std::nullopt, &doc, &library));
        // Sampled before the event loop turns again, so with a known total the first value is
        // exactly 0.
        seen.push_back(service.progress());
        QTimer sample;  // at every turn of the loop, so at every yield of the reading
        QObject::connect(&sample, &QTimer::timeout, [&] {
            // Progress is cleared when the run ends, so a sample taken while idle would put an
            // empty value after the numbers.
            if (service.state() != DiscoveryState::idle) seen.push_back(service.progress());
        });
        sample.start(0);
        ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
        sample.stop();
        EXPECT_FALSE(service.progress());
        // More than two samples means that the timer fired at least twice during the run, so the
        // reading does let the event loop work in between.
        ASSERT_GT(seen.size(), 2u);
        if (total == 0) {
            // With a total of zero the progress must stay empty, not show 0 or divide by the
            // total.
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& p) { return !p; }));
        } else {
            EXPECT_EQ(seen.front(), 0.0);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            // An empty optional sorts before any number, so the order check alone would accept
            // missing values at the front; this one requires a value in each sample.
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& p) { return p && *p >= 0 && *p <= 1; }));
        }
        ASSERT_TRUE(service.lastResult());
        EXPECT_EQ(service.lastResult()->messages, count) << total;
    }
}

// Each test gets a new fixture and so a broker of its own, which it may restart or fill with
// retained messages, and an empty documentation that is passed to start by pointer.
class DiscoveryServiceLive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.error().toStdString(); }
    MosquittoBroker broker;
    TopicDocumentation doc;
};

TEST_F(DiscoveryServiceLive, StopsOnTheFirstMessageAnalysed) {
    DiscoveryService service(options());
    Events events(service);
    auto settings = settingsOf({"a/#", "!a/skip"}, DiscoveryStop::messages);
    settings.maxMessages = 1;
    doc.ignoreFilters << q("a/ignored");
    runTask(service.start(settings, std::nullopt, DiscoverySource::live, brokerOf(broker.tcpPort()), &doc));
    EXPECT_EQ(service.state(), DiscoveryState::running);
    // The messages below are not retained, so the subscription must be in place before the first
    // is published.
    ASSERT_TRUE(broker.waitForSubacks(q("discovery-test")));
    publish(broker, q("b/outside"), q("1"));
    publish(broker, q("a/skip"), q("1"));
    publish(broker, q("a/ignored"), q("1"));
    // The first three fall to different rules: outside the filter, excluded by the settings,
    // ignored by the documentation. If one of them counted, the run would have stopped there and
    // reported another path.
    publish(broker, q("a/taken"), q("1"));
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::idle; }));
    ASSERT_TRUE(service.lastResult());
    EXPECT_EQ(service.lastResult()->messages, 1);
    ASSERT_EQ(service.lastResult()->newItems.size(), 1u);
    EXPECT_EQ(service.lastResult()->newItems[0].detected.path, q("a/taken"));
    EXPECT_EQ(events.log, (QStringList{q("DiscoveryState.connecting"), q("DiscoveryState.running"),
                                       q("DiscoveryState.idle"), q("result")}));
}

TEST_F(DiscoveryServiceLive, SnapshotWindowAndSys) {
    publish(broker, q("r/held"), q("1"), true);
    // The snapshot window includes its end: a retained message received exactly 2 s after the
    // start belongs to it, one microsecond later it counts as live.
    for (const auto& [advance, snapshot] : {std::pair<qint64, bool>{2'000'000, true}, {2'000'001, false}}) {
        TestClock clock;
        DiscoveryService service(options(nullptr, &clock));
        auto settings = settingsOf({"r/#", "$SYS/#"});
        runTask(service.start(settings, std::nullopt, DiscoverySource::live, brokerOf(broker.tcpPort()), &doc));
        // The clock is moved before the wait, so that the retained message is received at the
        // advanced time and not at the start.
        clock.advance(advance);
        ASSERT_TRUE(waitUntil([&] { return service.analyzer() && service.analyzer()->messages >= 1; }));
        // The condition is false on purpose: this simply runs the event loop for 300 ms, so the
        // return value is not used.
        waitUntil([] { return false; }, 300);  // $SYS messages may come meanwhile: they must not count
        runTask(service.stop());
        ASSERT_TRUE(service.lastResult());
        const DiscoveryResult& r = *service.lastResult();
        EXPECT_EQ(r.topics, 1) << advance;
        ASSERT_EQ(r.newItems.size(), 1u);
        EXPECT_EQ(r.newItems[0].observed.retainedSnapshot, snapshot ? 1 : 0) << advance;
        EXPECT_EQ(r.newItems[0].observed.retainedLive, snapshot ? 0 : 1) << advance;
    }
}

TEST_F(DiscoveryServiceLive, RefusedAndInvalidFilters) {
    MosquittoBroker::Options denyOptions;
    denyOptions.deniedSubscriptions = QStringList{q("secret/#")};
    // A separate broker, because the one in the fixture denies no subscription.
    MosquittoBroker denying(denyOptions);
    ASSERT_TRUE(denying.start()) << denying.error().toStdString();
    DiscoveryService service(options());
    Events events(service);
    runTask(service.start(settingsOf({"secret/#", "open/#", "bad/#/x"}), std::nullopt, DiscoverySource::live,
                          brokerOf(denying.tcpPort()), &doc));
    ASSERT_TRUE(waitUntil([&] { return events.errors.size() >= 2; }));
    // The misplaced wildcard and the broker's refusal are reported independently, so the errors
    // are searched without relying on their order.
    EXPECT_TRUE(events.errors.contains(q("bad/#/x: a wildcard stands in the wrong place"))) << events.errors.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(events.errors.begin(), events.errors.end(), [](const QString& e) { return e.startsWith(q("secret/#:")); }))
        << events.errors.join(u'|').toStdString();
    publish(denying, q("open/x"), q("1"));
    ASSERT_TRUE(waitUntil([&] { return service.analyzer() && service.analyzer()->messages == 1; }));
    EXPECT_EQ(service.state(), DiscoveryState::running);
    // A refused subscription must not be taken for a lost connection, which would start
    // reconnecting and meet the same refusal again.
    EXPECT_EQ(service.reconnectAttempt(), 0);
    runTask(service.stop());
    EXPECT_EQ(service.lastResult()->errors.size(), 2);
}

// The tick comes every second while the run is running, and no more once it
// has finished.
TEST_F(DiscoveryServiceLive, TicksWhileRunning) {
    DiscoveryService service(options());
    int ticks = 0;
    QObject::connect(&service, &DiscoveryService::tickEvent, [&] {
        EXPECT_EQ(service.state(), DiscoveryState::running);
        ++ticks;
    });
    runTask(service.start(settingsOf({"t/#"}), std::nullopt, DiscoverySource::live, brokerOf(broker.tcpPort()), &doc));
    EXPECT_EQ(ticks, 0);
    pause(2300);
    EXPECT_GE(ticks, 2);
    // 2.3 s holds two whole seconds. The third tick allowed is for a slow machine, and more would
    // mean that ticks come too often.
    EXPECT_LE(ticks, 3);
    runTask(service.stop());
    const int atStop = ticks;
    // Longer than one tick period, so a timer left running after the stop would show up.
    pause(1300);
    EXPECT_EQ(ticks, atStop);
}

TEST_F(DiscoveryServiceLive, StopWhileConnecting) {
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    DiscoveryService service(options());
    Events events(service);
    bool done = false;
    // Not awaited: the server does not answer, so start stays suspended and the test can stop the
    // service in the meantime.
    startQuietly(&service, settingsOf({"#"}), brokerOf(silent.serverPort()), &doc, &done);
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections() || service.state() == DiscoveryState::connecting; }));
    EXPECT_EQ(service.state(), DiscoveryState::connecting);
    runTask(service.stop());
    EXPECT_EQ(service.state(), DiscoveryState::idle);
    // Nothing was analysed before the stop, so there is no result, and the log shows no result
    // event either.
    EXPECT_FALSE(service.lastResult());
    EXPECT_EQ(events.log, (QStringList{q("DiscoveryState.connecting"), q("DiscoveryState.idle")}));
    // The attempt ends later (here: the listener hangs up): quietly, with
    // no state change and no result.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    // Hanging up ends the pending attempt, which lets the suspended start finish and set done.
    silent.nextPendingConnection()->close();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The log is compared again because the late end of the attempt could otherwise raise a second
    // idle or an error for a run already stopped.
    EXPECT_EQ(events.log, (QStringList{q("DiscoveryState.connecting"), q("DiscoveryState.idle")}));
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_EQ(service.state(), DiscoveryState::idle);
    EXPECT_FALSE(service.analyzer());
}

// The broker goes away and comes back on the same port: the run waits,
// resubscribes, and the retained message sent again on subscribing belongs
// to the snapshot again.
TEST_F(DiscoveryServiceLive, Reconnection) {
    publish(broker, q("r/held"), q("1"), true);
    DiscoveryService service(options());
    Events events(service);
    runTask(service.start(settingsOf({"r/#"}), std::nullopt, DiscoverySource::live, brokerOf(broker.tcpPort()), &doc));
    ASSERT_TRUE(waitUntil([&] { return service.analyzer() && service.analyzer()->messages == 1; }));
    ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    publish(broker, q("r/held"), q("2"), true);  // the restarted broker keeps nothing
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::reconnecting; }));
    ASSERT_TRUE(waitUntil([&] { return service.state() == DiscoveryState::running; }, 20000));
    // The analyser is kept across the reconnection: one message from before and one after it make
    // two.
    ASSERT_TRUE(waitUntil([&] { return service.analyzer()->messages == 2; }));
    EXPECT_GE(service.reconnectAttempt(), 1);
    runTask(service.stop());
    const ObservedTopic& o = service.lastResult()->newItems.at(0).observed;
    EXPECT_EQ(o.retainedSnapshot, 2);
    EXPECT_EQ(o.retainedLive, 0);
    EXPECT_FALSE(o.interval.medianMs);  // snapshots and a gap: no interval
    EXPECT_TRUE(events.log.contains(q("DiscoveryState.reconnecting")));
    EXPECT_FALSE(service.connectionLost());
}

// Three lines report every 500 ms through mosquitto_pub for 10 s, beside
// one retained topic.
TEST_F(DiscoveryServiceLive, EndToEnd) {
    publish(broker, q("line/config"), q("{\"speed\":3}"), true);
    DiscoveryService service(options());
    runTask(service.start(settingsOf({"line/#"}), std::nullopt, DiscoverySource::live, brokerOf(broker.tcpPort()), &doc));
    ASSERT_TRUE(broker.waitForSubacks(q("discovery-test")));
    std::vector<std::unique_ptr<QProcess>> feeds;
    for (int line = 1; line <= 3; ++line) {
        auto p = std::make_unique<QProcess>();
        // With -l the client sends each line of its input as one message, so a single process and
        // connection serve a line for the whole test.
        p->start(q("mosquitto_pub"), {q("-h"), MosquittoBroker::host(), q("-p"), QString::number(broker.tcpPort()), q("-t"),
                                      q("line/%1/state").arg(line), q("-l")});
        ASSERT_TRUE(p->waitForStarted());
        feeds.push_back(std::move(p));
    }
    QTimer every;
    int sent = 0;
    QObject::connect(&every, &QTimer::timeout, [&] {
        // The line break is what makes the client send; without it the text would wait for more
        // input.
        for (auto& p : feeds) p->write(QByteArray("{\"state\":\"run\",\"n\":") + QByteArray::number(sent) + "}\n");
        ++sent;
    });
    every.start(500);
    // Twenty rounds at 500 ms take about 10 s, and the limit leaves 5 s more for a slow machine.
    ASSERT_TRUE(waitUntil([&] { return sent >= 20; }, 15000));
    every.stop();
    // Closing the input tells the client that no more lines follow, so it sends what is left and
    // exits.
    for (auto& p : feeds) p->closeWriteChannel();
    for (auto& p : feeds) p->waitForFinished(5000);
    // Three lines with 20 messages each and the retained config make 61.
    ASSERT_TRUE(waitUntil([&] { return service.analyzer()->messages >= 61; }));
    runTask(service.stop());
    const DiscoveryResult& r = *service.lastResult();
    const NewItem* lines = nullptr;
    const NewItem* config = nullptr;
    for (const auto& item : r.newItems) {
        // The three concrete topics differ in one level of digits and are merged into one path
        // with a parameter. These pointers refer to the kept result, so they are valid until it is
        // replaced.
        if (item.detected.path == q("line/{id}/state")) lines = &item;
        if (item.detected.path == q("line/config")) config = &item;
    }
    ASSERT_TRUE(lines);
    ASSERT_TRUE(config);
    EXPECT_EQ(lines->detected.patterns.value(q("id")), q("\\d+"));
    EXPECT_EQ(lines->observed.messages, 60);
    EXPECT_EQ(lines->observed.interval.kind, IntervalKind::periodic);
    ASSERT_TRUE(lines->observed.interval.medianMs);
    // The median stays near 500 ms although the three lines send together, so intervals are
    // measured within a concrete topic; measured across the merged path, most would be close to 0.
    EXPECT_NEAR(double(*lines->observed.interval.medianMs), 500.0, 100.0);
    EXPECT_EQ(config->observed.retainedSnapshot, 1);
}

TEST_F(DiscoveryServiceLive, ProjectClosedAndApply) {
    SettingsSandbox sandbox;
    ProjectManager projects;
    DiscoveryService service(options(nullptr, nullptr, &projects));
    Events events(service);
    auto project = std::make_shared<Project>(brokerOf(broker.tcpPort()), q("disc"));
    ASSERT_TRUE(runTask(projects.openProject(project)));
    // Neither documentation nor broker is passed, so both come from the open project.
    runTask(service.start(settingsOf({"p/#"}), std::nullopt, DiscoverySource::live));
    // The run connects under the project's client id extended by -doc- and more, so the prefix is
    // what can be waited for.
    ASSERT_TRUE(broker.waitForSubacks(q("discovery-test-doc-"), 1));
    publish(broker, q("p/one"), q("1"));
    ASSERT_TRUE(waitUntil([&] { return service.analyzer() && service.analyzer()->messages == 1; }));
    runTask(service.stop());
    ASSERT_TRUE(service.lastResult());
    // Applying a result that is not the kept one keeps it.
    DiscoveryResult other = DiscoveryMerger::build(project->documentation, std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live),
                                                   settingsOf({"p/#"}), {}, true);
    EXPECT_TRUE(service.apply(other).isEmpty());
    EXPECT_TRUE(service.lastResult());
    EXPECT_TRUE(service.apply(*service.lastResult()).isEmpty());
    // Applying the kept result uses it up, which the other result above did not do.
    EXPECT_FALSE(service.lastResult());
    EXPECT_TRUE(project->documentation.nodeAt(q("p/one")));
    EXPECT_EQ(project->documentation.revision, 2);

    runTask(service.start(settingsOf({"p/#"}), std::nullopt, DiscoverySource::live));
    // The first run's acknowledgement matches the same prefix, so the wait asks for a second one.
    ASSERT_TRUE(broker.waitForSubacks(q("discovery-test-doc-"), 2));
    publish(broker, q("p/two"), q("1"));
    ASSERT_TRUE(waitUntil([&] { return service.analyzer() && service.analyzer()->messages == 1; }));
    // The first run has logged a result; clearing the log makes the check below speak for the
    // second run alone.
    events.log.clear();
    runTask(projects.closeProject(true));
    EXPECT_EQ(service.state(), DiscoveryState::idle);
    EXPECT_FALSE(service.lastResult());
    // Closing the project discards a run that had already analysed a message: no result is kept or
    // announced, unlike after stop.
    EXPECT_FALSE(events.log.contains(q("result")));
    EXPECT_THROW(runTask(service.start(settingsOf({"p/#"}), std::nullopt, DiscoverySource::live)), StateError);
}

}  // namespace discovery_service_test
