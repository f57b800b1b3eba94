/*
 * Tests the recorder service against a real broker: messages are sent with mosquitto_pub, recorded
 * into a temporary folder, and read back through the library. The fixture builds the service and
 * notes its finished, saved and error events in order, so tests can compare both the file and what
 * was announced. Tests about time drive a test clock by hand and first wait until a message was
 * received, so that it is stamped with the intended time. A store that fails on request stands for
 * a full disk. Publishing has to wait for the SUBACK, or messages that are not retained are lost.
 */
#include "forwarding_recording_file.h"
#include "app/common/utils/clock.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "vlm_kit/src/service/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recorder_service_test {

using test_support::runTask;
using test_support::waitUntil;

// One recording read completely. The entries keep the order of the file, with messages and markers
// mixed, while messages() and markers() each pick one kind. Use the entries where the place of a
// marker among the messages matters.
struct Contents {
    RecordingHeader header;
    std::optional<RecordingFooter> footer;
    QList<RecordingEntry> entries;

    QList<RecordedMessage> messages() const {
        QList<RecordedMessage> out;
        for (const auto& e : entries)
            if (const auto* m = std::get_if<MessageEntry>(&e)) out.append(m->message);
        return out;
    }
    QList<RecordingMarker> markers() const {
        QList<RecordingMarker> out;
        for (const auto& e : entries)
            if (const auto* m = std::get_if<MarkerEntry>(&e)) out.append(m->marker);
        return out;
    }
    QStringList topics() const {
        QStringList out;
        for (const auto& m : messages()) out.append(m.topic);
        return out;
    }
};

// What a service raised, in order.
struct Events {
    QStringList order;
    QList<RecordingFinishedEventArgs> finished;
    QList<RecordingFinishedEventArgs> saved;
    QStringList errors;
};

// A file whose appends fail once `fail` is set, as on a full disk.
class FailingFile final : public test_support::ForwardingRecordingFile {
public:
    FailingFile(std::unique_ptr<RecordingFile> inner, std::shared_ptr<bool> fail)
        : ForwardingRecordingFile(std::move(inner)), _fail(std::move(fail)) {}
    QCoro::Task<> append(QByteArray bytes) override {
        // Throws before the inner file is touched, so nothing of the failed append reaches the
        // disk. What was appended earlier stays.
        if (*_fail) throw FileSystemError(QStringLiteral("No space left on device"));
        co_await inner().append(std::move(bytes));
    }

private:
    // Shared with the test, which can let the disk fill up or get room again while the file is in
    // use.
    std::shared_ptr<bool> _fail;
};

// Creates real files in a folder but hands them out wrapped, so a creation succeeds and the first
// write to the file may fail. That leaves a file on disk which the service has to deal with.
class FailingStore final : public RecordingStore {
public:
    FailingStore(QString folder, std::shared_ptr<bool> fail) : _inner(std::move(folder)), _fail(std::move(fail)) {}
    std::optional<QString> location() const override { return _inner.location(); }
    QCoro::Task<QStringList> names() override { return _inner.names(); }
    QCoro::Task<bool> exists(QString name) override { return _inner.exists(std::move(name)); }
    // Called while a file is being created, after it exists.
    std::function<void()> onCreate;

    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override {
        std::unique_ptr<RecordingFile> file = co_await _inner.create(std::move(name));
        // Runs when the file is on disk but the caller does not have it yet. A test can use this
        // moment to call back into the service.
        if (onCreate) onCreate();
        co_return std::make_unique<FailingFile>(std::move(file), _fail);
    }
    // Files opened later fail alike unless `reopenedWork`: a disk still full,
    // or one where the cut of a half-written record made room again.
    bool reopenedWork = true;
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override {
        std::unique_ptr<RecordingFile> file = co_await _inner.open(std::move(name));
        if (reopenedWork) co_return file;
        co_return std::make_unique<FailingFile>(std::move(file), _fail);
    }
    QCoro::Task<> deleteFile(QString name) override { return _inner.deleteFile(std::move(name)); }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return _inner.modified(std::move(name)); }

private:
    // The real folder does the work, so a test can look at the files on disk directly.
    FolderRecordingStore _inner;
    std::shared_ptr<bool> _fail;
};

class RecorderServiceTest : public test_support::SharedBroker<RecorderServiceTest> {
protected:
    // The fixture's options are protected, and the base class has to reach them to start the
    // broker.
    friend class test_support::SharedBroker<RecorderServiceTest>;
    static test_support::MosquittoBroker::Options brokerOptions() {
        test_support::MosquittoBroker::Options options;
        // Gives the tests a filter that the broker refuses while the others are granted.
        options.deniedSubscriptions = QStringList{QStringLiteral("forbidden/#")};
        return options;
    }

    void SetUp() override {
        SharedBroker::SetUp();
        // The broker is shared by the tests of this fixture. A new topic prefix and client id for
        // each test keep retained messages and earlier SUBACKs of one test from being taken for
        // those of the next.
        ++_counter;
        _prefix = QStringLiteral("rs%1").arg(_counter);
        _clientId = QStringLiteral("recsvc-%1").arg(_counter);
        _library = std::make_unique<RecordingLibrary>(std::make_unique<FolderRecordingStore>(_dir.path()));
    }

    // A failed append stops the recording with a write error and keeps what
    // reached the disk: finished at once when the disk takes the footer
    // (`room`), else left unfinished for a recovery once there is room.
    void failedAppend(bool room);

    // The service works on the library that _library holds at this moment, so a test that needs
    // another store has to replace the library before calling this. Without a clock it runs in
    // real time. Project handling is off, so the connection settings must be passed to start().
    std::unique_ptr<RecorderService> makeService(const Clock* clock = nullptr, bool reconnect = true) {
        RecorderService::Options options;
        options.withProjects = false;
        options.clock = clock;
        options.reconnect = reconnect;
        auto service = std::make_unique<RecorderService>(
            *_library, []() -> QCoro::Task<QString> { co_return QStringLiteral("9.9.9"); }, options);
        QObject::connect(service.get(), &RecorderService::finishedEvent, [this](const RecordingFinishedEventArgs& a) {
            _events.order.append(QStringLiteral("finished"));
            _events.finished.append(a);
        });
        QObject::connect(service.get(), &RecorderService::flightSavedEvent, [this](const RecordingFinishedEventArgs& a) {
            _events.order.append(QStringLiteral("saved"));
            _events.saved.append(a);
        });
        QObject::connect(service.get(), &RecorderService::errorEvent, [this](const RecorderErrorEventArgs& a) {
            _events.order.append(QStringLiteral("error"));
            _events.errors.append(a.message);
        });
        return service;
    }

    MqttSettings settings(MqttProtocolVersion version = MqttProtocolVersion::v5) const {
        MqttSettings s(test_support::MosquittoBroker::host(), _clientId, _broker->tcpPort());
        s.protocolVersion = version;
        return s;
    }

    QString topic(const QString& rest) const { return _prefix + QLatin1Char('/') + rest; }

    RecorderConfig configFor(const QStringList& filters) const {
        RecorderConfig config;
        config.name = QStringLiteral("Test");
        for (const QString& f : filters) {
            RecorderFilter filter;
            // A leading "!" marks an exclude and is cut off: "!rs1/x/#" becomes an exclude with
            // the filter "rs1/x/#".
            filter.exclude = f.startsWith(QLatin1Char('!'));
            filter.filter = filter.exclude ? f.mid(1) : f;
            config.filters.append(filter);
        }
        return config;
    }

    // Publishes with mosquitto_pub at QoS 1 and waits until it has its PUBACK.
    void publish(const QString& topic, const QByteArray& payload, bool retain = false, QStringList extra = {}) {
        // With QoS 1 the process ends only after the broker has taken the message, so successive
        // calls arrive in the order in which they were made.
        QStringList args{QStringLiteral("-t"), topic, QStringLiteral("-m"), QString::fromUtf8(payload), QStringLiteral("-q"),
                         QStringLiteral("1")};
        if (retain) args.append(QStringLiteral("-r"));
        args.append(extra);
        std::unique_ptr<QProcess> p(_broker->startClient(QStringLiteral("mosquitto_pub"), args));
        ASSERT_TRUE(p->waitForFinished(10000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }

    // `subscriptions` is the number of SUBACKs to wait for, which can be smaller than the number
    // of configured filters, since excludes are not subscribed and covered includes are dropped.
    void startAndSubscribe(RecorderService& service, const RecorderConfig& config, MqttProtocolVersion version,
                           int subscriptions = 1) {
        runTask(service.start(config, QStringLiteral("Proj"), settings(version)));
        ASSERT_TRUE(_broker->waitForSubacks(_clientId, subscriptions));
    }

    Contents read(const RecordingInfo& info) {
        Contents c;
        auto reader = runTask(_library->open(info));
        c.header = reader->header();
        c.footer = reader->footer();
        RecordingCursor cursor = reader->cursor();
        // The cursor answers an empty optional at the end of the recording, which is the only way
        // out of this loop.
        while (true) {
            std::optional<RecordingEntry> entry = runTask(cursor.next());
            if (!entry) break;
            c.entries.append(*entry);
        }
        runTask(reader->close());
        return c;
    }

    QStringList files() const { return QDir(_dir.path()).entryList(QDir::Files); }

    static inline int _counter = 0;
    // Declared before the library, so the folder outlives the library that works in it.
    QTemporaryDir _dir;
    std::unique_ptr<RecordingLibrary> _library;
    QString _prefix;
    QString _clientId;
    Events _events;
};

TEST_F(RecorderServiceTest, ImmediateRecordingWritesTheFilteredTrafficAndFinishesOnce) {
    auto service = makeService();
    // "#" already covers "a/b", so that include is dropped and one include and one exclude remain.
    // Only the include gets a colour.
    RecorderConfig config = configFor({topic("#"), topic("a/b"), QStringLiteral("!") + topic("x/#")});
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    EXPECT_EQ(service->state(), RecorderState::recording);
    ASSERT_EQ(service->filters().size(), 2) << "a covered include is dropped";
    EXPECT_TRUE(service->filters()[0].color.has_value());
    EXPECT_FALSE(service->filters()[1].color.has_value());

    publish(topic("a/b"), "one");
    publish(topic("x/y"), "left out");
    publish(topic("c"), "two");
    // Received counts the excluded message too: 3 received are 2 stored and 1 excluded.
    ASSERT_TRUE(waitUntil([&] { return service->received() == 3; }));
    EXPECT_EQ(service->excluded(), 1);
    EXPECT_EQ(service->storedMessages(), 2);

    const std::optional<RecordingInfo> info = runTask(service->stop());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(service->state(), RecorderState::idle);
    ASSERT_EQ(_events.finished.size(), 1);
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::user);
    // The event and the return value of stop() describe the same recording.
    EXPECT_EQ(_events.finished[0].info, info);
    // The library must have been told that the writing is over, or the file would stay marked as
    // in use.
    EXPECT_FALSE(_library->isBeingWritten(info->file));

    const Contents c = read(*info);
    EXPECT_EQ(c.topics(), (QStringList{topic("a/b"), topic("c")}));
    EXPECT_GT(c.messages()[0].offsetMicros, 0) << "offsets count from the start of the recording";
    EXPECT_EQ(c.header.origin, RecordingOrigin::live);
    EXPECT_EQ(c.header.projectName, QStringLiteral("Proj"));
    EXPECT_EQ(c.header.appVersion, QStringLiteral("9.9.9"));
    EXPECT_EQ(c.header.clientId, _clientId);
    EXPECT_EQ(c.header.startedAt, service->startTime());
    ASSERT_TRUE(c.footer.has_value());
    EXPECT_EQ(c.footer->name, QStringLiteral("Test"));

    EXPECT_FALSE(runTask(service->stop()).has_value()) << "a stop after the finish finds nothing";
    EXPECT_EQ(_events.finished.size(), 1);
}

TEST_F(RecorderServiceTest, SecondStartIsRefusedAndNoSettingsWithoutProjectIsRefused) {
    auto service = makeService();
    // Project handling is off here, so without settings there is nothing to connect to and the
    // start is refused.
    EXPECT_THROW(runTask(service->start(configFor({topic("#")}))), StateError);
    startAndSubscribe(*service, configFor({topic("#")}), MqttProtocolVersion::v5);
    try {
        runTask(service->start(configFor({topic("#")}), std::nullopt, settings()));
        FAIL() << "a second start was accepted";
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("A recording is already running"));
    }
    runTask(service->stop());
}

TEST_F(RecorderServiceTest, MaxPayloadBytesKeepsTheFirstBytesAndTheFullLength) {
    auto service = makeService();
    RecorderConfig config = configFor({topic("#")});
    // Ten bytes are cut to "0123" with the length 10 kept. The four bytes of "abcd" meet the limit
    // exactly and must not be marked as truncated.
    config.maxPayloadBytes = 4;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    publish(topic("a"), "0123456789");
    publish(topic("a"), "abcd");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 2; }));
    const auto info = runTask(service->stop());
    ASSERT_TRUE(info);
    const auto messages = read(*info).messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].payload, QByteArray("0123"));
    EXPECT_EQ(messages[0].payloadLength, 10);
    EXPECT_TRUE(messages[0].truncated);
    EXPECT_EQ(messages[1].payload, QByteArray("abcd"));
    EXPECT_EQ(messages[1].payloadLength, 4);
    EXPECT_FALSE(messages[1].truncated);
}

TEST_F(RecorderServiceTest, MaxMessagesStopsAtTheLimitWhileTrafficGoesOn) {
    auto service = makeService();
    RecorderConfig config = configFor({topic("#")});
    config.maxMessages = 3;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    // Six messages are sent against a limit of three, so some arrive while the recording is
    // finishing. They must not get into the file, whose last payload is "2".
    for (int i = 0; i < 6; ++i) publish(topic("n"), QByteArray::number(i));
    ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::maxMessages);
    ASSERT_TRUE(_events.finished[0].info);
    const auto messages = read(*_events.finished[0].info).messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2].payload, QByteArray("2"));
    EXPECT_EQ(service->state(), RecorderState::idle);
}

TEST_F(RecorderServiceTest, StopWhileConnectingCancelsTheStartWithoutFile) {
    auto service = makeService();
    bool started = false;
    // The coroutine gets all it needs as parameters, which live in its own frame, so it does not
    // depend on the lambda object. The flag tells a start that completed from one that threw.
    auto starting = [](RecorderService* s, RecorderConfig config, MqttSettings settings, bool* done) -> QCoro::Task<> {
        co_await s->start(std::move(config), std::nullopt, std::move(settings));
        *done = true;
    };
    // A QCoro task runs at once up to its first suspension, so the state is already connecting
    // when the call returns.
    auto task = starting(service.get(), configFor({topic("#")}), settings(), &started);
    ASSERT_EQ(service->state(), RecorderState::connecting);
    // The stop can complete although the start has not been waited for yet. It finds no recording,
    // but the finished event is still raised.
    EXPECT_FALSE(runTask(service->stop()).has_value());
    EXPECT_EQ(service->state(), RecorderState::idle);
    ASSERT_EQ(_events.finished.size(), 1);
    EXPECT_FALSE(_events.finished[0].info);
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::user);
    // The cancelled start still has to be run to its end, and it must not bring the service back
    // out of idle.
    runTask(std::move(task));
    EXPECT_TRUE(started) << "the cancelled start completes without error";
    EXPECT_EQ(service->state(), RecorderState::idle);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderServiceTest, StopsArrivingTogetherShareOneFinishWithTheFirstReason) {
    auto service = makeService();
    startAndSubscribe(*service, configFor({topic("#")}), MqttProtocolVersion::v5);
    publish(topic("a"), "x");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
    std::optional<RecordingInfo> first, second;
    auto stopInto = [](RecorderService* s, std::optional<RecordingInfo>* out) -> QCoro::Task<> {
        std::optional<RecordingInfo> r = co_await s->stop();
        *out = r;
    };
    // A second stop arrives while the first is finishing (as a limit would).
    std::optional<QCoro::Task<>> t2;
    QObject::connect(service.get(), &RecorderService::changedEvent, [&] {
        // The handler runs inside the first stop(), just as the state changes to stopping, so the
        // second stop meets a finish under way. The check of `t2` keeps later changes from
        // starting a third.
        if (service->state() == RecorderState::stopping && !t2) t2.emplace(stopInto(service.get(), &second));
    });
    auto t1 = stopInto(service.get(), &first);
    ASSERT_TRUE(t2.has_value());
    runTask(std::move(t1));
    runTask(std::move(*t2));
    ASSERT_TRUE(first);
    // Both callers get the same recording, while listeners hear of a single finish.
    EXPECT_EQ(first, second);
    ASSERT_EQ(_events.finished.size(), 1);
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::user);
    EXPECT_EQ(_events.order.last(), QStringLiteral("finished"));
}

TEST_F(RecorderServiceTest, StopWhileWaitingWritesNoFile) {
    auto service = makeService();
    RecorderConfig config = configFor({topic("#")});
    config.startWhen = MessageCondition(topic("go"));
    // Until the trigger comes, messages are held in memory. They count as stored and show in the
    // live summary, but no file exists, so a stop has nothing to keep.
    config.preRollSeconds = 10;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    EXPECT_EQ(service->state(), RecorderState::waiting);
    publish(topic("a"), "x");
    ASSERT_TRUE(waitUntil([&] { return service->storedMessages() == 1; }));
    ASSERT_TRUE(service->liveSummary());
    EXPECT_EQ(service->liveSummary()->messages, 1);
    EXPECT_FALSE(runTask(service->stop()).has_value());
    ASSERT_EQ(_events.finished.size(), 1);
    EXPECT_FALSE(_events.finished[0].info);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderServiceTest, PreRollKeepsTheLastTenSecondsBeforeTheTrigger) {
    TestClock clock;
    auto service = makeService(&clock);
    RecorderConfig config = configFor({topic("#")});
    config.startWhen = MessageCondition(topic("go"));
    config.preRollSeconds = 10;
    config.durationSeconds = 3;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    const qint64 start = service->startTime().microsecondsSinceEpoch();

    int sent = 0;
    // Waits for each message to be received before the clock may move on, so that it is stamped
    // with the time at which it was sent. The payloads carry that time in seconds.
    auto sendAt = [&](const QString& t, const QByteArray& payload) {
        publish(topic(t), payload);
        ++sent;
        ASSERT_TRUE(waitUntil([&] { return service->received() == sent; }));
    };
    sendAt(QStringLiteral("a"), "t0");
    clock.advance(5'000'000);
    sendAt(QStringLiteral("a"), "t5");
    clock.advance(6'000'000);
    sendAt(QStringLiteral("a"), "t11");
    // Set at 11 s, before the trigger. It survives because it lies inside the pre-roll, and its
    // offset becomes 0 since the file begins at that same moment.
    service->addBookmark(QStringLiteral("kept"));
    clock.advance(5'000'000);
    // The trigger comes at 16 s, so the ten-second pre-roll reaches back to 6 s: "t0" and "t5" are
    // dropped and "t11" is kept.
    sendAt(QStringLiteral("go"), "t16");
    EXPECT_EQ(service->state(), RecorderState::recording);
    sendAt(QStringLiteral("a"), "after");
    ASSERT_TRUE(waitUntil([&] { return service->storedMessages() == 3; }));

    // 2.9 s after the trigger the recording must still run, and with the next 0.1 s the three
    // seconds are full. Counted from the start of the service it would have ended long before.
    clock.advance(2'900'000);
    EXPECT_EQ(service->state(), RecorderState::recording) << "the duration counts from the trigger";
    clock.advance(100'000);
    ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::duration);
    ASSERT_TRUE(_events.finished[0].info);

    const Contents c = read(*_events.finished[0].info);
    ASSERT_EQ(c.entries.size(), 4);
    const auto messages = c.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].payload, QByteArray("t11"));
    // Offsets count from the first kept message, not from the trigger: "t11" is at 0 and the
    // trigger, 5 s later, at 5 000 000.
    EXPECT_EQ(messages[0].offsetMicros, 0);
    EXPECT_EQ(messages[1].payload, QByteArray("t16"));
    EXPECT_EQ(messages[1].offsetMicros, 5'000'000);
    EXPECT_EQ(c.markers(), (QList<RecordingMarker>{{5'000'000, QStringLiteral("triggerFired")}}));
    ASSERT_TRUE(std::holds_alternative<MarkerEntry>(c.entries[2])) << "the marker follows the trigger message";
    EXPECT_EQ(messages[2].payload, QByteArray("after"));
    // The start written to the header moves to the first kept message, 11 s after the service was
    // started.
    EXPECT_EQ(c.header.startedAt.microsecondsSinceEpoch(), start + 11'000'000);
    ASSERT_TRUE(c.footer);
    EXPECT_EQ(c.footer->bookmarks, (QList<Bookmark>{{0, QStringLiteral("kept")}}));
    // 5 s of pre-roll and 3 s of configured duration.
    EXPECT_EQ(c.footer->durationMicros, 8'000'000);
}

TEST_F(RecorderServiceTest, PreRollOfZeroStartsWithTheTriggerMessage) {
    TestClock clock;
    auto service = makeService(&clock);
    RecorderConfig config = configFor({topic("#")});
    // The condition compares a field of the JSON payload: 3 is not greater than 5 and leaves the
    // service waiting, while 7 fires it.
    config.startWhen = MessageCondition(topic("go"), QStringLiteral("$.v"), ConditionOp::greater, QStringLiteral("5"));
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    publish(topic("a"), "before");
    publish(topic("go"), R"({"v":3})");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 2; }));
    clock.advance(1'000'000);
    publish(topic("go"), R"({"v":7})");
    ASSERT_TRUE(waitUntil([&] { return service->storedMessages() == 1 && service->state() == RecorderState::recording; }));
    const auto info = runTask(service->stop());
    ASSERT_TRUE(info);
    const Contents c = read(*info);
    ASSERT_EQ(c.messages().size(), 1);
    EXPECT_EQ(c.messages()[0].payload, QByteArray(R"({"v":7})"));
    // Without a pre-roll the trigger message is the start of the recording, although the service
    // had already been waiting for a second.
    EXPECT_EQ(c.messages()[0].offsetMicros, 0);
    EXPECT_EQ(c.markers(), (QList<RecordingMarker>{{0, QStringLiteral("triggerFired")}}));
}

TEST_F(RecorderServiceTest, StopConditionKeepsRecordingThroughThePostRoll) {
    TestClock clock;
    auto service = makeService(&clock);
    RecorderConfig config = configFor({topic("#")});
    config.stopWhen = MessageCondition(topic("stop"));
    config.postRollSeconds = 5;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    publish(topic("stop"), "s");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
    // The first "stop" message arrives at 0 s and the post-roll lasts until 5 s. At 4.9 s the
    // recording still takes messages, and the second "stop" does not extend it, so the last 0.1 s
    // ends it.
    clock.advance(4'900'000);
    publish(topic("a"), "during");
    publish(topic("stop"), "again");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 3; }));
    EXPECT_EQ(service->state(), RecorderState::recording);
    clock.advance(100'000);
    ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::stopCondition);
    ASSERT_TRUE(_events.finished[0].info);
    // Both stop messages and the one in between are in the file.
    EXPECT_EQ(read(*_events.finished[0].info).messages().size(), 3);
}

// Retained messages: before the subscription (A), exactly 2 s after it (B),
// just after 2 s (C), and A once more later. MQTT 3.1.1 brokers clear the
// retain flag on live deliveries; MQTT 5 keeps it (retain as published).
TEST_F(RecorderServiceTest, SnapshotRulesByProtocolAndSnapshotOption) {
    struct Row {
        MqttProtocolVersion version;
        bool snapshotOn;
        // per topic A, B, C, A again: "-" absent, else retain and snapshot as "rs", "r-", "--"
        QStringList expected;
    };
    // Over MQTT 5 a retained message counts as snapshot up to and including 2 s after the
    // subscription, so B is one and C is not. With the option off these are left out. Over 3.1.1
    // the flag is only set on A's first delivery, so the later ones are ordinary messages whatever
    // their time.
    const QList<Row> rows{
        {MqttProtocolVersion::v5, true, {"rs", "rs", "r-", "r-"}},
        {MqttProtocolVersion::v5, false, {"-", "-", "r-", "r-"}},
        {MqttProtocolVersion::v311, true, {"rs", "--", "--", "--"}},
        {MqttProtocolVersion::v311, false, {"-", "--", "--", "--"}},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("row %1").arg(round).toStdString());
        // A new client id for each row, since otherwise the SUBACK of the row before would satisfy
        // the wait.
        _clientId = QStringLiteral("recsvc-snap-%1-%2").arg(_counter).arg(round);
        const QString base = _prefix + QStringLiteral("/snap%1/").arg(round++);
        TestClock clock;
        auto service = makeService(&clock);
        RecorderConfig config = configFor({base + QStringLiteral("#")});
        config.recordRetainedSnapshot = row.snapshotOn;
        publish(base + QStringLiteral("A"), "a1", true);
        startAndSubscribe(*service, config, row.version);
        // With MQTT 5 and the snapshot off, the broker does not send the retained "a1" at all. In
        // the 3.1.1 row with the snapshot off it is sent and counted as received, then dropped, so
        // here too 1 is expected.
        int expectReceived = row.version == MqttProtocolVersion::v5 && !row.snapshotOn ? 0 : 1;
        ASSERT_TRUE(waitUntil([&] { return service->received() == expectReceived; }));
        // B is sent at exactly 2 s and C one microsecond later, so the two lie on either side of
        // the limit.
        clock.advance(2'000'000);
        publish(base + QStringLiteral("B"), "b", true);
        ASSERT_TRUE(waitUntil([&] { return service->received() == expectReceived + 1; }));
        clock.advance(1);
        publish(base + QStringLiteral("C"), "c", true);
        publish(base + QStringLiteral("A"), "a2", true);
        ASSERT_TRUE(waitUntil([&] { return service->received() == expectReceived + 3; }));
        const auto info = runTask(service->stop());
        ASSERT_TRUE(info);
        const auto messages = read(*info).messages();
        QStringList got;
        const QList<QByteArray> payloads{"a1", "b", "c", "a2"};
        for (const QByteArray& payload : payloads) {
            // Looked up by payload, as A occurs twice and dropped messages leave no trace in the
            // file.
            auto it = std::find_if(messages.begin(), messages.end(), [&](const RecordedMessage& m) { return m.payload == payload; });
            if (it == messages.end()) {
                got.append(QStringLiteral("-"));
            } else {
                got.append(QString(it->retain ? 'r' : '-') + QString(it->snapshot ? 's' : '-'));
            }
        }
        EXPECT_EQ(got, row.expected);
        // An empty retained message removes the stored one from the shared broker.
        for (const QString& t : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) publish(base + t, "", true);
    }
}

TEST_F(RecorderServiceTest, Mqtt5PropertiesAreRecordedAsSent) {
    auto service = makeService();
    startAndSubscribe(*service, configFor({topic("#")}), MqttProtocolVersion::v5);
    publish(topic("p"), "{}", false,
            {"-V", "5", "-D", "publish", "content-type", "application/json", "-D", "publish", "user-property", "k",
             "v", "-D", "publish", "response-topic", "r/t", "-D", "publish", "correlation-data", "c1"});
    ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
    const auto info = runTask(service->stop());
    ASSERT_TRUE(info);
    const auto messages = read(*info).messages();
    ASSERT_EQ(messages.size(), 1);
    ASSERT_TRUE(messages[0].properties);
    const MqttMessageProperties& p = *messages[0].properties;
    EXPECT_EQ(p.contentType, QStringLiteral("application/json"));
    EXPECT_EQ(p.responseTopic, QStringLiteral("r/t"));
    EXPECT_EQ(p.correlationData, QByteArray("c1"));
    ASSERT_EQ(p.userProperties.size(), 1);
    EXPECT_EQ(p.userProperties[0].name, QStringLiteral("k"));
    EXPECT_EQ(p.userProperties[0].value, QStringLiteral("v"));
}

TEST_F(RecorderServiceTest, FlightRecorderSavesOnStopAndStopsAfterMaxSaves) {
    for (const bool stopEarly : {true, false}) {
        SCOPED_TRACE(stopEarly ? "stopped during the post-roll" : "maxSaves 1");
        // The fixture notes events across both rounds, so the second must begin with an empty
        // record.
        _events = {};
        _clientId = QStringLiteral("recsvc-flight-%1-%2").arg(_counter).arg(stopEarly);
        TestClock clock;
        auto service = makeService(&clock);
        RecorderConfig config = configFor({topic("#")});
        config.mode = RecorderMode::flightRecorder;
        // A start condition has no effect in this mode: recording into the window begins at once
        // although this one never fires.
        config.startWhen = MessageCondition(topic("never"));
        FlightRecorderOptions flight;
        flight.windowSeconds = 60;
        flight.postRollSeconds = 30;
        flight.maxSaves = 1;
        flight.saveWhen = MessageCondition(topic("save"));
        config.flight = flight;
        startAndSubscribe(*service, config, MqttProtocolVersion::v5);
        EXPECT_EQ(service->state(), RecorderState::recording) << "a flight recorder does not wait";
        EXPECT_TRUE(service->canSaveFlight());
        publish(topic("a"), "old");
        ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
        // 100 s is more than the 60 s window, so "old" has left it by the time of the save.
        clock.advance(100'000'000);
        publish(topic("a"), "kept");
        publish(topic("save"), "!");
        ASSERT_TRUE(waitUntil([&] { return service->received() == 3; }));
        // The save waits for its 30 s of post-roll. Until then a further save is not possible and
        // nothing is on disk.
        EXPECT_TRUE(service->flightSavePending());
        EXPECT_FALSE(service->canSaveFlight());
        EXPECT_TRUE(files().isEmpty());
        if (stopEarly) {
            // A stop during the post-roll writes the pending save at once instead of losing it. It
            // returns no recording, because the file is reported by the saved event.
            EXPECT_FALSE(runTask(service->stop()).has_value());
        } else {
            clock.advance(30'000'000);
            ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
        }
        EXPECT_EQ(_events.order, (QStringList{"saved", "finished"}));
        ASSERT_EQ(_events.finished.size(), 1);
        EXPECT_FALSE(_events.finished[0].info);
        // Both rounds save the same traffic and differ in why the service ended: by the user, or
        // by itself after its one allowed save.
        EXPECT_EQ(_events.finished[0].reason, stopEarly ? RecordingStopReason::user : RecordingStopReason::maxSaves);
        ASSERT_TRUE(_events.saved[0].info);
        EXPECT_EQ(_events.saved[0].reason, RecordingStopReason::user);
        const Contents c = read(*_events.saved[0].info);
        EXPECT_EQ(c.header.origin, RecordingOrigin::flightRecorder);
        // The message that asked for the save is part of it, after "kept".
        ASSERT_EQ(c.messages().size(), 2) << "the traffic older than the window is not saved";
        EXPECT_EQ(c.messages()[0].payload, QByteArray("kept"));
        EXPECT_EQ(c.messages()[0].offsetMicros, 0);
        EXPECT_EQ(service->saves(), 1);
        EXPECT_TRUE(c.footer->name.startsWith(QStringLiteral("Test 2"))) << c.footer->name.toStdString();
        // The next round expects an empty folder while its save is pending.
        for (const QString& f : files()) QFile::remove(_dir.filePath(f));
    }
}

TEST_F(RecorderServiceTest, SaveMessagesWritesTheBufferOrderedByArrival) {
    auto service = makeService();
    auto message = [](const QString& topic, const QByteArray& payload, qint64 micros) {
        auto m = std::make_shared<ReceivedMqttMessage>();
        m->topic = topic;
        m->payload = payload;
        // A fixed base time plus a small offset makes the expected start and duration exact.
        m->receivedOn = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + micros);
        return ReceivedMqttMessagePtr(m);
    };
    // Given out of order on purpose. Sorted by arrival they are a at 1 000, b at 3 000 and c at 7
    // 000 µs, so the offsets become 0, 2 000 and 6 000, and the recording starts at the time of a.
    const QList<ReceivedMqttMessagePtr> given{message("b", "2", 3'000), message("a", "1", 1'000), message("c", "3", 7'000)};
    const RecordingInfo info =
        runTask(service->saveMessages(QStringLiteral("Buffer"), given, {}, QStringLiteral("P"), settings()));
    EXPECT_EQ(given[0]->topic, QStringLiteral("b")) << "the caller's list is not changed";
    const Contents c = read(info);
    EXPECT_EQ(c.topics(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(c.messages()[0].offsetMicros, 0);
    EXPECT_EQ(c.messages()[2].offsetMicros, 6'000);
    EXPECT_EQ(c.footer->durationMicros, 6'000);
    EXPECT_EQ(c.header.origin, RecordingOrigin::viewerBuffer);
    EXPECT_EQ(c.header.startedAt.microsecondsSinceEpoch(), 1'700'000'000'001'000);
    EXPECT_FALSE(_library->isBeingWritten(info.file));

    const RecordingInfo single =
        runTask(service->saveMessages(QStringLiteral("One"), {message("a", "1", 0)}, {}, std::nullopt, settings()));
    // A single message spans no time, so the duration is 0.
    EXPECT_EQ(read(single).footer->durationMicros, 0);

    try {
        runTask(service->saveMessages(QStringLiteral("None"), {}, {}, std::nullopt, settings()));
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("There are no messages to save"));
    }
    EXPECT_TRUE(_events.order.isEmpty()) << "saving the buffer raises no event";
    // The buffer and the single message. The refused empty save left no file behind.
    EXPECT_EQ(files().size(), 2);
}

TEST_F(RecorderServiceTest, RefusedFilterIsReportedWhileTheOthersRecord) {
    auto service = makeService();
    // The broker answers the refused filter with a SUBACK as well, so two are awaited.
    startAndSubscribe(*service, configFor({topic("#"), QStringLiteral("forbidden/#")}), MqttProtocolVersion::v5, 2);
    ASSERT_TRUE(waitUntil([&] { return !_events.errors.isEmpty(); }));
    // The error names the filter first, so the user can tell which of several was refused.
    EXPECT_TRUE(_events.errors[0].startsWith(QStringLiteral("forbidden/#: "))) << _events.errors[0].toStdString();
    EXPECT_GT(_events.errors[0].size(), QStringLiteral("forbidden/#: ").size()) << "the broker's reason follows";
    publish(topic("a"), "x");
    ASSERT_TRUE(waitUntil([&] { return service->storedMessages() == 1; }));
    EXPECT_EQ(service->state(), RecorderState::recording);
    runTask(service->stop());
}

// The broker goes away and comes back on the same port: markers around the
// outage, and the retained messages resent on the new subscription count as
// snapshot even on a topic seen before.
TEST_F(RecorderServiceTest, ReconnectionWritesMarkersAndMarksResentRetainedAsSnapshot) {
    struct Row {
        MqttProtocolVersion version;
        bool snapshotOn;
        int deliveredAfterReconnect;  // retained messages the broker resends
        bool recorded;                // the resent one is in the file, as snapshot
    };
    const QList<Row> rows{
        {MqttProtocolVersion::v5, true, 1, true},
        {MqttProtocolVersion::v311, true, 1, true},
        {MqttProtocolVersion::v311, false, 1, false},  // sent anyway, dropped as snapshot
        {MqttProtocolVersion::v5, false, 0, false},    // not sent at all
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("row %1").arg(round).toStdString());
        _events = {};
        _clientId = QStringLiteral("recsvc-re-%1-%2").arg(_counter).arg(round);
        // A topic for each row, below the one filter that all rows subscribe to.
        const QString t = topic(QStringLiteral("r%1").arg(round++));
        TestClock clock;
        auto service = makeService(&clock);
        RecorderConfig config = configFor({topic("#")});
        config.recordRetainedSnapshot = row.snapshotOn;
        startAndSubscribe(*service, config, row.version);
        // Moves past the two seconds in which retained messages count as snapshot, so "live" is
        // recorded as ordinary traffic.
        clock.advance(3'000'000);
        publish(t, "live", true);
        ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
        int changes = 0;
        // Connected only after the start, so the changes of connecting do not count.
        QObject::connect(service.get(), &RecorderService::changedEvent, [&] { ++changes; });

        ASSERT_TRUE(_broker->restart()) << _broker->error().toStdString();
        ASSERT_TRUE(waitUntil([&] { return service->state() == RecorderState::reconnecting; }));
        EXPECT_GE(service->reconnectAttempt(), 1);
        // Replaces the retained message while the service is away. It can then reach the service
        // only as a resend on the new subscription, not as live traffic.
        publish(t, "again", true);  // before the side connection is back
        ASSERT_TRUE(waitUntil([&] { return service->state() == RecorderState::recording; }, 15000));
        EXPECT_GE(changes, 3) << "lost, the reconnect attempt, back";
        // The client id stays the same across the reconnection, so the second SUBACK is the one
        // for the new subscription.
        ASSERT_TRUE(_broker->waitForSubacks(_clientId, 2));
        if (row.deliveredAfterReconnect > 0) {
            ASSERT_TRUE(waitUntil([&] { return service->received() == 1 + row.deliveredAfterReconnect; }));
        }
        publish(topic("after"), "live after");
        // One message before the outage, the resent ones and this one. In the third row the resent
        // message is counted here although it is dropped from the file.
        ASSERT_TRUE(waitUntil([&] { return service->received() == 2 + row.deliveredAfterReconnect; }));
        const auto info = runTask(service->stop());
        ASSERT_TRUE(info);
        const Contents c = read(*info);
        QStringList kinds;
        for (const auto& m : c.markers()) kinds.append(m.kind);
        EXPECT_EQ(kinds, (QStringList{"connectionLost", "reconnected"}));
        const auto messages = c.messages();
        ASSERT_EQ(messages.size(), row.recorded ? 3 : 2);
        EXPECT_FALSE(messages[0].snapshot);
        if (row.recorded) {
            EXPECT_EQ(messages[1].payload, QByteArray("again"));
            EXPECT_TRUE(messages[1].retain);
            // The topic was already seen live before the outage, and still the resent message is
            // marked. The live message after it is not.
            EXPECT_TRUE(messages[1].snapshot);
        }
        EXPECT_EQ(messages.last().payload, QByteArray("live after"));
        EXPECT_FALSE(messages.last().snapshot);
        publish(t, "", true);
    }
}

TEST_F(RecorderServiceTest, LostConnectionWithoutReconnectStopsTheRecording) {
    auto service = makeService(nullptr, false);
    startAndSubscribe(*service, configFor({topic("#")}), MqttProtocolVersion::v5);
    publish(topic("a"), "x");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
    // The broker comes back, yet the recording ends because reconnecting was switched off.
    ASSERT_TRUE(_broker->restart()) << _broker->error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::connectionLost);
    ASSERT_TRUE(_events.finished[0].info);
    // The file is complete: it has the message from before the loss and a marker for the loss
    // itself.
    const Contents c = read(*_events.finished[0].info);
    EXPECT_EQ(c.messages().size(), 1);
    ASSERT_EQ(c.markers().size(), 1);
    EXPECT_EQ(c.markers()[0].kind, QStringLiteral("connectionLost"));
}

TEST_F(RecorderServiceTest, FailedAppendOnAFullDiskLeavesAnUnfinishedFileRecoveredLater) { failedAppend(false); }

TEST_F(RecorderServiceTest, FailedAppendWithRoomForTheFooterFinishesTheFileAtOnce) { failedAppend(true); }

void RecorderServiceTest::failedAppend(bool room) {
    {
        QTemporaryDir dir;
        auto fail = std::make_shared<bool>(false);
        // The store is handed over to the library, but the shared flag stays with the test, which
        // switches the failure on and off.
        auto owned = std::make_unique<FailingStore>(dir.path(), fail);
        // After the failed append the service opens the file again to finish it. With room this
        // succeeds, and without it the reopened file fails like the first one.
        owned->reopenedWork = room;
        _library = std::make_unique<RecordingLibrary>(std::move(owned));
        TestClock clock;
        auto service = makeService(&clock);
        startAndSubscribe(*service, configFor({topic("#")}), MqttProtocolVersion::v5);
        publish(topic("a"), "first");
        ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
        const QStringList created = QDir(dir.path()).entryList(QDir::Files);
        ASSERT_EQ(created.size(), 1);
        const QString path = dir.filePath(created[0]);
        // Size with only the beginning of the recording written. Growth beyond it shows that the
        // first message has reached the disk, which must be so before the failure is switched on.
        const qint64 headerOnly = QFileInfo(path).size();
        clock.advance(1'000'000);  // the tick flushes
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > headerOnly; }));
        *fail = true;
        publish(topic("a"), "second");
        ASSERT_TRUE(waitUntil([&] { return service->received() == 2; }));
        // A message is first kept in memory, so the failure shows only when the next tick writes
        // it.
        clock.advance(1'000'000);
        ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
        EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::writeError);
        ASSERT_FALSE(_events.errors.isEmpty());
        EXPECT_TRUE(_events.errors[0].contains(QStringLiteral("No space left on device"))) << _events.errors.join(" | ").toStdString();
        // The error is reported first and the finish last, so a listener knows the reason when the
        // recording ends.
        EXPECT_EQ(_events.order.last(), QStringLiteral("finished"));
        EXPECT_EQ(service->state(), RecorderState::idle);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        ASSERT_EQ(left.size(), 1) << "the file stays";
        EXPECT_FALSE(_library->isBeingWritten(left[0]));
        if (room) {
            // Finished at once from its last whole record.
            ASSERT_TRUE(_events.finished[0].info);
            EXPECT_FALSE(_events.finished[0].unfinishedFile);
            EXPECT_TRUE(_events.finished[0].info->footer.recovered);
            // Only "first" is in the file. "second" was still in memory when the write failed and
            // is lost.
            EXPECT_EQ(_events.finished[0].info->footer.summary.messages, 1);
        } else {
            EXPECT_FALSE(_events.finished[0].info);
            // Without a footer there is no recording to report, so the event carries the file's
            // name, by which it can be recovered later.
            EXPECT_EQ(_events.finished[0].unfinishedFile, left[0]);
            *fail = false;
            const std::optional<RecordingInfo> recovered = runTask(_library->read(left[0], true));
            ASSERT_TRUE(recovered);
            EXPECT_TRUE(recovered->footer.recovered);
            EXPECT_EQ(read(*recovered).messages().size(), 1) << "what reached the disk before the failure";
        }
        service.reset();
    }
}

TEST_F(RecorderServiceTest, BookmarksColoursAndStatusAfterTheStop) {
    TestClock clock;
    auto service = makeService(&clock);
    // Must leave no trace: at the end the service has one bookmark, not two.
    service->addBookmark(QStringLiteral("ignored while idle"));
    RecorderConfig config = configFor({topic("a/#"), topic("b")});
    // The second filter has a colour of its own, which must be kept, while the first gets one from
    // the service.
    config.filters[1].color = TopicColor(0xff112233);
    startAndSubscribe(*service, config, MqttProtocolVersion::v5, 2);
    ASSERT_EQ(service->filters().size(), 2);
    EXPECT_EQ(service->colorOf(topic("b")), TopicColor(0xff112233));
    EXPECT_EQ(service->colorOf(topic("a/x")), service->filters()[0].color);
    clock.advance(2'000'000);
    service->addBookmark(QStringLiteral("two"));
    EXPECT_EQ(service->elapsed(), std::chrono::microseconds(2'000'000));
    // Asked twice because the answer is remembered, and the remembered "no colour" must read the
    // same as the first.
    EXPECT_EQ(service->colorOf(QStringLiteral("elsewhere")), std::nullopt);
    EXPECT_EQ(service->colorOf(QStringLiteral("elsewhere")), std::nullopt) << "none is cached too";
    clock.advance(1'000'000);
    const auto info = runTask(service->stop());
    ASSERT_TRUE(info);
    clock.advance(5'000'000);
    // The clock has moved 5 s since the stop, but the elapsed time stays at the 3 s of the
    // recording.
    EXPECT_EQ(service->elapsed(), std::chrono::microseconds(3'000'000)) << "the last recording's time stays";
    EXPECT_EQ(read(*info).footer->bookmarks, (QList<Bookmark>{{2'000'000, QStringLiteral("two")}}));
    EXPECT_EQ(service->bookmarks().size(), 1);
    EXPECT_EQ(service->reconnectAttempt(), 0);
}

// In window mode the service guards the project's close and stops on it.
TEST_F(RecorderServiceTest, ProjectCloseIsGuardedAndStopsTheRecording) {
    // Created first, so that the project manager works on the sandbox's settings.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    auto project = std::make_shared<Project>(settings(), QStringLiteral("Plant"));
    // The project subscribes with a shared subscription while the recorder's filter is the plain
    // topic. Its colour must be found although the filters differ by the "$share/g1/" prefix.
    TopicSubscription shared(QStringLiteral("$share/g1/") + topic("c"), MqttQos::atLeastOnce,
                             TopicSubscription::Options{TopicColor(0xff445566)});
    project->topicSubscriptions.push_back(shared);
    ASSERT_TRUE(runTask(manager.openProject(project)));

    RecorderService::Options options;
    options.projectManager = &manager;
    RecorderService service(*_library, []() -> QCoro::Task<QString> { co_return QStringLiteral("1"); }, options);
    // The guard is registered by the constructor, before anything is recorded.
    ASSERT_EQ(manager.closeGuards().size(), 1u);
    QList<RecordingFinishedEventArgs> finished;
    QObject::connect(&service, &RecorderService::finishedEvent, [&](const RecordingFinishedEventArgs& a) { finished.append(a); });
    // The first answer is no, so closing the project is refused and the recording goes on. Later
    // the test changes this variable and the same callback gives the new answer.
    std::optional<bool> answer = false;
    int asked = 0;
    service.closeConfirmation = [&]() -> QCoro::Task<std::optional<bool>> {
        ++asked;
        co_return answer;
    };
    EXPECT_TRUE(runTask(service._canCloseProject())) << "idle: yes without asking";
    EXPECT_EQ(asked, 0);

    // No settings are passed, so they come from the open project, as do the project name and the
    // start of the client id in the header.
    runTask(service.start(configFor({topic("c")})));
    // Only the beginning of the client id is known here: the recorder adds "-rec-" and more to the
    // project's own id, so both connections can exist side by side.
    ASSERT_TRUE(_broker->waitForSubacks(_clientId + QStringLiteral("-rec-"), 1));
    ASSERT_EQ(service.filters().size(), 1);
    EXPECT_EQ(service.filters()[0].color, TopicColor(0xff445566)) << "the shared subscription's colour";

    EXPECT_FALSE(runTask(manager.closeProject(true)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(service.state(), RecorderState::recording);

    publish(topic("c"), "x");
    ASSERT_TRUE(waitUntil([&] { return service.received() == 1; }));
    answer = std::nullopt;  // no answer counts as yes
    EXPECT_TRUE(runTask(manager.closeProject(true)));
    // The project can be closed before the recording has been written to its end, so the finish is
    // awaited separately.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0].reason, RecordingStopReason::projectClosed);
    ASSERT_TRUE(finished[0].info);
    const Contents c = read(*finished[0].info);
    EXPECT_EQ(c.header.projectName, QStringLiteral("Plant"));
    EXPECT_TRUE(c.header.clientId.startsWith(_clientId + QStringLiteral("-rec-")));
    EXPECT_EQ(c.messages().size(), 1);

    try {
        runTask(service.start(configFor({topic("c")})));
        FAIL() << "started without project";
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Recording needs an open project"));
    }
    service.dispose();
    // dispose() takes the guard back, or the manager would go on asking a service that is gone.
    EXPECT_TRUE(manager.closeGuards().empty());
}

TEST_F(RecorderServiceTest, FlightRecorderWithMaxSavesZeroNeverSaves) {
    TestClock clock;
    auto service = makeService(&clock);
    RecorderConfig config = configFor({topic("#")});
    config.mode = RecorderMode::flightRecorder;
    FlightRecorderOptions flight;
    // Zero means no save at all, not an unlimited number. Traffic is still buffered and counted.
    flight.maxSaves = 0;
    config.flight = flight;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    EXPECT_FALSE(service->canSaveFlight());
    publish(topic("a"), "x");
    ASSERT_TRUE(waitUntil([&] { return service->received() == 1; }));
    EXPECT_EQ(service->storedMessages(), 1);
    clock.advance(500'000);
    // The span runs from the oldest buffered message to now, and grows without new traffic.
    EXPECT_EQ(service->flightSpan(), std::chrono::microseconds(500'000));
    // A request is ignored rather than refused with an error, and nothing becomes pending.
    service->requestFlightSave();
    EXPECT_FALSE(service->flightSavePending());
    EXPECT_FALSE(runTask(service->stop()).has_value());
    EXPECT_TRUE(_events.saved.isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderServiceTest, PreRollAboveTheMessageLimitIsWrittenWholeThenStops) {
    auto service = makeService();
    RecorderConfig config = configFor({topic("#")});
    config.startWhen = MessageCondition(topic("go"));
    config.preRollSeconds = 600;
    // The pre-roll holds three messages and the trigger is the fourth, twice the limit of two. All
    // four are written before the limit is applied, so a pre-roll is never cut in the middle.
    config.maxMessages = 2;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    for (const QByteArray payload : {"1", "2", "3"}) publish(topic("a"), payload);
    publish(topic("go"), "4");
    ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::maxMessages);
    ASSERT_TRUE(_events.finished[0].info);
    const Contents c = read(*_events.finished[0].info);
    EXPECT_EQ(c.messages().size(), 4);
    ASSERT_EQ(c.markers().size(), 1);
    EXPECT_EQ(c.markers()[0].kind, QStringLiteral("triggerFired"));
}

TEST_F(RecorderServiceTest, FailedConnectFailsTheStartAndLeavesNothing) {
    auto service = makeService();
    QStringList states;
    QObject::connect(service.get(), &RecorderService::changedEvent,
                     [&] { states.append(kRecorderStateNames.name(service->state())); });
    MqttSettings nowhere = settings();
    // A free port, where nothing listens, makes the connection fail.
    nowhere.port = test_support::freeLoopbackPort();
    EXPECT_ANY_THROW(runTask(service->start(configFor({topic("#")}), std::nullopt, nowhere)));
    // The service goes straight back to idle. The caller learns of the failure from the exception,
    // so neither an error nor a finished event is raised.
    EXPECT_EQ(states, (QStringList{"connecting", "idle"}));
    EXPECT_TRUE(_events.order.isEmpty()) << "no finished event for a failed start";
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderServiceTest, StatisticsEventsAreCoalescedAndTicked) {
    TestClock clock;
    auto service = makeService(&clock);
    int stats = 0;
    QObject::connect(service.get(), &RecorderService::statsEvent, [&] { ++stats; });
    startAndSubscribe(*service, configFor({topic("#")}), MqttProtocolVersion::v5);
    for (const QByteArray payload : {"1", "2", "3"}) publish(topic("a"), payload);
    ASSERT_TRUE(waitUntil([&] { return service->received() == 3; }));
    // Messages do not raise the event directly. The first one starts a delay of 500 ms, in which
    // the others are gathered.
    EXPECT_EQ(stats, 0);
    clock.advance(499'999);
    EXPECT_EQ(stats, 0);
    // Completes the 500 000 µs, and one event covers all three messages. With the next half second
    // the clock reaches 1 s, where the regular tick raises its own.
    clock.advance(1);
    EXPECT_EQ(stats, 1) << "one event for three messages";
    clock.advance(500'000);
    EXPECT_EQ(stats, 2) << "the one-second tick";
    clock.advance(1'000'000);
    EXPECT_EQ(stats, 3);

    QStringList states;
    QObject::connect(service.get(), &RecorderService::changedEvent,
                     [&] { states.append(kRecorderStateNames.name(service->state())); });
    runTask(service->stop());
    EXPECT_EQ(states, (QStringList{"stopping", "idle"}));
    // Five ticks would fall into this time if the timer were still running.
    clock.advance(5'000'000);
    EXPECT_EQ(stats, 3) << "nothing after the stop";
}

TEST(RecorderEnumsTest, TextFormsNameTheEnumerationAndTheValue) {
    // The text is the name of the enumeration, a dot and the name of the value.
    EXPECT_EQ(toString(RecorderState::waiting), QStringLiteral("RecorderState.waiting"));
    EXPECT_EQ(toString(RecordingStopReason::maxBytes), QStringLiteral("RecordingStopReason.maxBytes"));
    EXPECT_EQ(toString(RecordingStopReason::connectionLost), QStringLiteral("RecordingStopReason.connectionLost"));
}

TEST_F(RecorderServiceTest, TriggerWhoseFileCannotBeCreatedStopsWithWriteErrorAndNoFile) {
    // Set from the beginning, so the file comes into being but its very first write fails.
    auto fail = std::make_shared<bool>(true);
    _library = std::make_unique<RecordingLibrary>(std::make_unique<FailingStore>(_dir.path(), fail));
    auto service = makeService();
    RecorderConfig config = configFor({topic("#")});
    config.startWhen = MessageCondition(topic("go"));
    config.preRollSeconds = 10;
    startAndSubscribe(*service, config, MqttProtocolVersion::v5);
    publish(topic("a"), "x");
    publish(topic("go"), "y");
    ASSERT_TRUE(waitUntil([&] { return _events.finished.size() == 1; }));
    EXPECT_EQ(_events.finished[0].reason, RecordingStopReason::writeError);
    EXPECT_FALSE(_events.finished[0].info);
    ASSERT_EQ(_events.errors.size(), 1);
    // Here the file is created only when the trigger fires, long after start() has returned. The
    // failure can therefore only be reported by events: the error first, then the finish.
    EXPECT_TRUE(_events.errors[0].contains(QStringLiteral("No space left on device")));
    EXPECT_EQ(_events.order, (QStringList{"error", "finished"}));
    // Unlike a failure in the middle of a recording, nothing worth recovering has been written, so
    // the file does not stay.
    EXPECT_TRUE(files().isEmpty()) << "the file that could not be started is deleted";
    EXPECT_EQ(service->state(), RecorderState::idle);
}

TEST_F(RecorderServiceTest, ImmediateStartWhoseFileCannotBeCreatedFailsAndLeavesNothing) {
    auto fail = std::make_shared<bool>(true);
    _library = std::make_unique<RecordingLibrary>(std::make_unique<FailingStore>(_dir.path(), fail));
    auto service = makeService();
    try {
        // An immediate recording creates its file during start(), so the store's own exception
        // reaches the caller and no event is raised.
        runTask(service->start(configFor({topic("#")}), std::nullopt, settings()));
        FAIL() << "started without a file";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("No space left on device"));
    }
    EXPECT_EQ(service->state(), RecorderState::idle);
    EXPECT_TRUE(_events.order.isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderServiceTest, SaveMessagesThatCannotBeWrittenLeavesNoFile) {
    auto fail = std::make_shared<bool>(true);
    _library = std::make_unique<RecordingLibrary>(std::make_unique<FailingStore>(_dir.path(), fail));
    auto service = makeService();
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = QStringLiteral("a");
    m->payload = "1";
    // The error goes to the caller, and the file that was already created is removed again.
    EXPECT_THROW(runTask(service->saveMessages(QStringLiteral("Buffer"), {m}, {}, std::nullopt, settings())), FileSystemError);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(_events.order.isEmpty());
}

TEST_F(RecorderServiceTest, StopWhileTheFileIsBeingCreatedDiscardsIt) {
    auto store = std::make_unique<FailingStore>(_dir.path(), std::make_shared<bool>(false));
    // The library takes over the store, so this pointer is how the test still reaches the
    // callback. It is valid as long as _library is not replaced.
    FailingStore* raw = store.get();
    _library = std::make_unique<RecordingLibrary>(std::move(store));
    auto service = makeService();
    std::optional<QCoro::Task<std::optional<RecordingInfo>>> stopping;
    bool fileExisted = false;
    // Runs in the middle of start(), when the file exists but the recording has not begun. The
    // stop is begun here and its task kept, to be waited for once start() has returned.
    raw->onCreate = [&] {
        fileExisted = files().size() == 1;
        stopping.emplace(service->stop());
    };
    // The cancelled start completes without an exception, as it does when stopped while
    // connecting.
    runTask(service->start(configFor({topic("#")}), std::nullopt, settings()));
    ASSERT_TRUE(stopping.has_value());
    EXPECT_TRUE(fileExisted);
    EXPECT_FALSE(runTask(std::move(*stopping)).has_value());
    EXPECT_EQ(service->state(), RecorderState::idle);
    ASSERT_EQ(_events.finished.size(), 1);
    EXPECT_FALSE(_events.finished[0].info);
    // A start given up by the user is no failure: there is one finished event without a recording,
    // and no error.
    EXPECT_TRUE(_events.errors.isEmpty());
    EXPECT_TRUE(files().isEmpty()) << "the file of the cancelled start is deleted";
}

}  // namespace recorder_service_test
