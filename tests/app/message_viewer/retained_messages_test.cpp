// The retained-messages scan and clear: the scanner's side connection and
// the dialog's view model, against mosquitto (checked with mosquitto_pub and
// mosquitto_sub) and against a port where no broker listens.

#include "app/message_viewer/retained_connection_lost_exception.h"
#include "app/message_viewer/retained_scanner.h"
#include "app/message_viewer/widgets/retained_messages_viewmodel.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"

#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace retained_messages_test {

using namespace std::chrono_literals;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// An open project in a sandboxed store, pointing at `port` on loopback.
struct OpenProject {
    // Opening the project through the manager makes it the current one, which is where the tests
    // and the view model get the broker settings from. The protocol version is set before that. A
    // constructor cannot use ASSERT_TRUE, because that macro returns, hence EXPECT_TRUE.
    explicit OpenProject(int port, MqttProtocolVersion version = MqttProtocolVersion::v5) {
        auto project = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), QStringLiteral("plant"), port), QStringLiteral("Plant"));
        project->mqttSettings.protocolVersion = version;
        EXPECT_TRUE(runTask(manager.openProject(project)));
    }
    // Declared before the manager, so the sandbox is in place when ProjectManager is constructed
    // and is removed after the manager is destroyed.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
};

// Records the states that listeners hear, each change once.
struct Heard {
    // Listeners are also called for changes that leave the state as it was, so a name equal to the
    // last one is skipped: scanning, scanning, done is kept as scanning, done. After
    // states.clear() the next call is recorded whatever its state, which lets a test look at a
    // second scan alone. The listener holds references to both objects, so notifications must come
    // while both exist.
    explicit Heard(RetainedMessagesViewmodel& vm) {
        vm.addListener([this, &vm] {
            if (states.isEmpty() || states.last() != vm.stateName()) states << vm.stateName();
        });
    }
    QStringList states;
};

// mosquitto publishing its system topics (retained) every second.
class RetainedBroker : public test_support::SharedBroker<RetainedBroker> {
protected:
    // brokerOptions() is protected, and the base class template needs this friendship to call it.
    friend class test_support::SharedBroker<RetainedBroker>;
    static MosquittoBroker::Options brokerOptions() {
        MosquittoBroker::Options options;
        options.extraConfig = "sys_interval 1\n";
        return options;
    }
    // The base class goes first, then the fallback language is put into the shared translator. The
    // tests compare status texts word for word, so without this table they would not match.
    void SetUp() override {
        SharedBroker::SetUp();
        VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    }

    static int port() { return _broker->tcpPort(); }
    // execute() blocks until mosquitto_pub has ended, and its exit code must be 0. An empty
    // payload with -r removes the retained message of the topic, which is how a test tidies up a
    // broker it shares with others.
    static void publishRetained(const QString& topic, const QString& payload) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                    {QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"), QString::number(port()),
                                     QStringLiteral("-r"), QStringLiteral("-t"), topic, QStringLiteral("-m"), payload}),
                  0);
    }
    // What mosquitto_sub receives under `filter` within 2 s, one line each.
    static QString subscribe(const QString& filter) {
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"),
                                                    QString::number(port()), QStringLiteral("-t"), filter, QStringLiteral("-W"),
                                                    QStringLiteral("2"), QStringLiteral("-v")});
        // mosquitto_sub ends by itself after the two seconds of -W. The ten seconds are just an
        // upper limit for starting, connecting and ending.
        sub.waitForFinished(10'000);
        return QString::fromUtf8(sub.readAllStandardOutput());
    }
    // Keeps the order of the messages, so comparing the result with a list also checks how the
    // scan sorted them.
    static QStringList topicsOf(const QList<ReceivedMqttMessagePtr>& messages) {
        QStringList topics;
        for (const auto& m : messages) topics << m->topic;
        return topics;
    }
};

// Runs a scan that the test does not wait for; `done` is set at its end.
QCoro::Task<> scanInBackground(RetainedMessagesViewmodel* vm, bool* done) {
    // A QCoro task starts at once, runs to its first suspension and carries on even when the
    // returned Task is dropped, so callers ignore the result. The coroutine holds plain pointers:
    // the view model and the flag must live until done is true.
    co_await vm->scan();
    *done = true;
}
QCoro::Task<> scanInBackground(RetainedScanner* scanner, QString filter, QList<ReceivedMqttMessagePtr>* found, int* counted,
                               bool* done) {
    // As a named local the callback lives in the coroutine's frame, so it is still there whenever
    // the scan reports a count after a suspension. The filter is taken by value for the same
    // reason.
    const RetainedScanner::CountCallback onCount = [counted](int count) { *counted = count; };
    QCoro::Task<QList<ReceivedMqttMessagePtr>> scanning = scanner->scan(std::move(filter), onCount);
    *found = co_await scanning;
    *done = true;
}

TEST_F(RetainedBroker, ScanListsTheRetainedMessagesUnderTheFilterAndClearEmptiesThem) {
    // b is published before a, so the expected order plant/a, plant/b cannot come from the order
    // of publishing.
    publishRetained(QStringLiteral("plant/b"), QStringLiteral("2"));
    publishRetained(QStringLiteral("plant/a"), QStringLiteral("1"));
    // "plantx/c" begins with the same letters but is a different first level, so plant/# does not
    // match it. The last line of the test checks that the clear left it on the broker.
    publishRetained(QStringLiteral("plantx/c"), QStringLiteral("outside"));
    OpenProject project(port(), MqttProtocolVersion::v311);
    for (const MqttProtocolVersion version : {MqttProtocolVersion::v311, MqttProtocolVersion::v5}) {
        SCOPED_TRACE(kMqttProtocolVersionNames.name(version).toStdString());
        // A new view model is made for each version and connects with the settings of the current
        // project, so changing them here is enough to switch the protocol.
        project.manager.currentProject()->mqttSettings.protocolVersion = version;
        RetainedMessagesViewmodel vm(QStringLiteral("plant/#"), &project.manager);
        Heard heard(vm);
        runTask(vm.scan());
        ASSERT_EQ(vm.state(), RetainedScanState::done) << vm.statusText().toStdString();
        EXPECT_EQ(heard.states, (QStringList{"connecting", "scanning", "done"}));
        ASSERT_EQ(topicsOf(vm.messages()), (QStringList{"plant/a", "plant/b"}));
        EXPECT_EQ(vm.messages().at(1)->payload, "2");
        EXPECT_EQ(vm.foundCount(), 2);
        EXPECT_TRUE(vm.allSelected());
        EXPECT_EQ(vm.selectedCount(), 2);
        EXPECT_EQ(vm.statusText(), QStringLiteral("2 retained messages under plant/#"));
        // The side connection stays up for the next scan.
        EXPECT_TRUE(vm.scanner().isOpen());

        if (version == MqttProtocolVersion::v311) {
            // The first round leaves the messages for the second.
            vm.dispose();
            continue;
        }
        // The list and the counts change before the call returns, so they can be checked without
        // waiting. The broker follows later.
        vm.clearSelected();
        EXPECT_TRUE(vm.messages().isEmpty());
        EXPECT_EQ(vm.clearedCount(), 2);
        EXPECT_EQ(vm.selectedCount(), 0);
        EXPECT_TRUE(vm.clearError().isEmpty());
        // The text has two parts: what the list holds now, and how many messages were cleared
        // since the last scan.
        EXPECT_EQ(vm.statusText(), QStringLiteral("No retained messages under plant/# 2 cleared"));
        // The empty messages go out from the event loop.
        EXPECT_TRUE(waitUntil([] { return subscribe(QStringLiteral("plant/#")).isEmpty(); }, 20'000));

        // Scanning again reuses the connection and resets the count.
        heard.states.clear();
        runTask(vm.scan());
        EXPECT_EQ(heard.states, (QStringList{"scanning", "done"}));
        EXPECT_EQ(vm.clearedCount(), 0);
        EXPECT_TRUE(vm.messages().isEmpty());
    }
    EXPECT_EQ(subscribe(QStringLiteral("plantx/#")), QStringLiteral("plantx/c outside\n"));
}

TEST_F(RetainedBroker, OnlyRetainedMessagesUnderTheFilterAreKeptLastOnePerTopic) {
    OpenProject project(port());
    RetainedScanner scanner;
    // The scanner is used without a view model here, so the test has to open the connection itself
    // before it can scan.
    runTask(scanner.open(project.manager.currentProject()->mqttSettings));
    ASSERT_TRUE(scanner.isOpen());
    MqttAdapter* side = scanner.connection()->adapter();
    // Long enough for the live messages below to arrive during the scan.
    scanner.setTimings(5s, 5s, 20s);
    publishRetained(QStringLiteral("kept/one"), QStringLiteral("first"));
    QList<ReceivedMqttMessagePtr> found;
    int counted = 0;
    bool done = false;
    scanInBackground(&scanner, QStringLiteral("kept/+"), &found, &counted, &done);
    // A count of 1 shows that the subscription is running and that "first" has arrived. What is
    // published from here on is live for this subscription; published earlier, it could still have
    // come in as a retained message.
    ASSERT_TRUE(waitUntil([&] { return counted == 1; }));
    // Live messages reach a running subscription without the retain flag,
    // also a retained one: neither is listed.
    side->publish(QStringLiteral("kept/live"), QStringLiteral("not retained"), MqttPayloadType::string, false, MqttQos::atMostOnce);
    publishRetained(QStringLiteral("kept/one"), QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return done; }, 20'000));
    ASSERT_EQ(topicsOf(found), QStringList{"kept/one"});
    // The broker already holds "second" at this point, but the scan keeps the retained message
    // that it got on subscribing. The live "second" neither replaces it nor raises the count.
    EXPECT_EQ(found.first()->payload, "first");
    EXPECT_EQ(counted, 1);
    scanner.clear({QStringLiteral("kept/one")});
    scanner.close();
    EXPECT_FALSE(scanner.isOpen());
}

TEST_F(RetainedBroker, SystemTopicsAreNotListedUnderALeadingWildcard) {
    OpenProject project(port());
    struct Case {
        QString filter;
        bool systemTopicsListed;
    };
    // In MQTT a wildcard at the start of a filter does not match topics that begin with "$". So
    // "+/broker/#" misses $SYS/broker/..., although its levels would fit, while a filter that
    // spells out $SYS gets them. The third case also proves that the broker has such topics,
    // without which the first two would pass for no reason.
    for (const Case& c : {Case{"#", false}, Case{"+/broker/#", false}, Case{"$SYS/broker/#", true}}) {
        SCOPED_TRACE(c.filter.toStdString());
        RetainedMessagesViewmodel vm(c.filter, &project.manager);
        runTask(vm.scan());
        ASSERT_EQ(vm.state(), RetainedScanState::done);
        bool anySystemTopic = false;
        for (const auto& m : vm.messages()) anySystemTopic = anySystemTopic || m->topic.startsWith(QLatin1Char('$'));
        EXPECT_EQ(anySystemTopic, c.systemTopicsListed);
    }
}

TEST_F(RetainedBroker, AClearThatStopsHalfWayNamesWhatWentOut) {
    OpenProject project(port());
    publishRetained(QStringLiteral("half/a"), QStringLiteral("1"));
    RetainedScanner scanner;
    runTask(scanner.open(project.manager.currentProject()->mqttSettings));
    // A topic with a wildcard cannot be published to.
    try {
        // The topics are handled in the order given: half/a goes out, half/+ throws, and half/c is
        // not tried. The exception therefore names half/a as cleared and half/+ as failed, and
        // half/c appears in neither.
        scanner.clear({QStringLiteral("half/a"), QStringLiteral("half/+"), QStringLiteral("half/c")});
        FAIL() << "no error";
    } catch (const RetainedClearException& e) {
        EXPECT_EQ(e.cleared, QStringList{"half/a"});
        EXPECT_EQ(e.failedTopic, QStringLiteral("half/+"));
        EXPECT_FALSE(e.message().isEmpty());
    }
    // The exception does not take back what went out before it: half/a really is emptied on the
    // broker.
    EXPECT_TRUE(waitUntil([] { return subscribe(QStringLiteral("half/#")).isEmpty(); }, 20'000));

    // The dialog: once its connection is gone nothing is cleared, the list
    // and the selection stay and the error is shown.
    publishRetained(QStringLiteral("half/b"), QStringLiteral("2"));
    RetainedMessagesViewmodel vm(QStringLiteral("half/#"), &project.manager);
    runTask(vm.scan());
    ASSERT_EQ(vm.messages().size(), 1);
    // The view model has a scanner of its own, separate from the one above. Closing it behind the
    // view model's back stands for a lost connection after a finished scan.
    vm.scanner().close();
    vm.clearSelected();
    EXPECT_EQ(vm.messages().size(), 1);
    EXPECT_EQ(vm.selectedCount(), 1);
    EXPECT_EQ(vm.clearedCount(), 0);
    EXPECT_TRUE(vm.statusIsError());
    // half/b is the first selected topic, so the clear stops there with nothing counted. The
    // message joins that topic with the reason.
    EXPECT_EQ(vm.clearError(), QStringLiteral("Clearing stopped at half/b: The connection to the broker was lost"));
    EXPECT_EQ(subscribe(QStringLiteral("half/#")), QStringLiteral("half/b 2\n"));
    // An empty payload removes half/b again, so that it does not stay behind on the shared broker.
    publishRetained(QStringLiteral("half/b"), QString());
}

TEST(RetainedScan, ABrokerThatIsDownFailsTheConnectionStepAndLeavesTheListAlone) {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    // Nothing listens on this port, so the connect fails and the scan does not get as far as
    // "scanning".
    OpenProject project(test_support::freeLoopbackPort());
    RetainedMessagesViewmodel vm(QStringLiteral("#"), &project.manager);
    Heard heard(vm);
    EXPECT_EQ(vm.state(), RetainedScanState::idle);
    EXPECT_EQ(vm.statusText(), QString());
    runTask(vm.scan());
    EXPECT_EQ(heard.states, (QStringList{"connecting", "failed"}));
    ASSERT_TRUE(vm.errorText().has_value());
    // A connect that fails is told apart from a connection that breaks later: here there is an
    // error text, but connectionLost() stays false.
    EXPECT_FALSE(vm.connectionLost());
    EXPECT_EQ(vm.statusText(), QStringLiteral("The scan failed: ") + *vm.errorText());
    // Each new scan tries to connect again.
    heard.states.clear();
    runTask(vm.scan());
    EXPECT_EQ(heard.states, (QStringList{"connecting", "failed"}));
    // A scanner without connection refuses to scan.
    RetainedScanner scanner;
    // The exception is raised inside the coroutine and comes out of runTask, so EXPECT_THROW has
    // to wrap the whole call and not just scan().
    EXPECT_THROW(runTask(scanner.scan(QStringLiteral("#"))), RetainedConnectionLostException);
}

TEST(RetainedScan, ABrokerThatGoesDownDuringAScanEndsItAsLost) {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    // This test stops its broker, so it starts one of its own instead of using the shared one.
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    OpenProject project(broker.tcpPort());
    RetainedMessagesViewmodel vm(QStringLiteral("#"), &project.manager);
    Heard heard(vm);
    // No quiet end before the broker goes.
    vm.scanner().setTimings(60s, 60s, 60s);
    bool done = false;
    scanInBackground(&vm, &done);
    // Stopping the broker before this state would test a failed connect, not a connection lost
    // during the scan.
    ASSERT_TRUE(waitUntil([&] { return vm.state() == RetainedScanState::scanning; }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(heard.states, (QStringList{"connecting", "scanning", "failed"}));
    EXPECT_TRUE(vm.connectionLost());
    EXPECT_EQ(vm.statusText(), QStringLiteral("The connection to the broker was lost."));
    // The next scan connects again, and fails while the broker is away.
    heard.states.clear();
    runTask(vm.scan());
    EXPECT_EQ(heard.states, (QStringList{"connecting", "failed"}));
    // The new attempt fails while connecting, so the "lost" mark of the previous scan is gone.
    EXPECT_FALSE(vm.connectionLost());
}

TEST(RetainedScan, ClosingWhileConnectingEndsQuietly) {
    // A port that takes the connection but never answers keeps the connect
    // running until the dialog closes.
    QTcpServer silent;
    // Without a port number listen() picks a free one. The system completes TCP connections for
    // it, but no MQTT reply is ever sent.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    OpenProject project(silent.serverPort());
    auto vm = std::make_unique<RetainedMessagesViewmodel>(QStringLiteral("#"), &project.manager);
    bool done = false;
    scanInBackground(vm.get(), &done);
    // This holds without any waiting, because the coroutine runs up to its first suspension inside
    // the call above.
    ASSERT_EQ(vm->state(), RetainedScanState::connecting);
    // With the TCP connection made, dispose() below hits the scan while it is waiting for the
    // broker's answer.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    vm->dispose();
    // The coroutine uses the raw view model pointer and the local flag, so it has to end before
    // either goes out of scope.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // After dispose() the ended scan changes nothing more: the state stays where it was and no
    // error is set.
    EXPECT_EQ(vm->state(), RetainedScanState::connecting);
    EXPECT_FALSE(vm->errorText().has_value());
    EXPECT_EQ(vm->scanner().connection(), nullptr);
}

TEST(RetainedScan, InvalidFiltersStartNoScan) {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
    // Nothing listens here either, so a filter that got through would end in "failed". The idle
    // state checked below shows that no connect was tried.
    OpenProject project(test_support::freeLoopbackPort());
    struct Case {
        QString filter;
        QString errorKey;
    };
    // The cases in order: just blanks, a shared subscription, "#" before the last level, "+"
    // sharing a level with other text, and a null character inside a level. The last three give
    // the same error key.
    for (const Case& c : {Case{"   ", "vlm.common.fieldrequired"}, Case{"$share/g/#", "retaineddialog.filter.shared.error"},
                          Case{"a/#/b", "recorddialog.filter.wildcard.error"}, Case{"a+", "recorddialog.filter.wildcard.error"},
                          Case{QStringLiteral("a/") + QChar(0) + QStringLiteral("b"), "recorddialog.filter.wildcard.error"}}) {
        SCOPED_TRACE(c.errorKey.toStdString());
        RetainedMessagesViewmodel vm(c.filter, &project.manager);
        EXPECT_EQ(vm.filterErrorText(), QString());  // untouched
        runTask(vm.scan());
        EXPECT_EQ(vm.state(), RetainedScanState::idle);
        EXPECT_EQ(vm.filterErrorKey(), c.errorKey);
        // The key alone does not show that a text exists for it, so the shown text is compared
        // with the translator's answer too.
        EXPECT_EQ(vm.filterErrorText(), VlmTranslator::instance().t(c.errorKey));
    }
}

TEST(RetainedScan, PreviewShowsTextOnOneLineOrTheFirstBytesInHex) {
    struct Case {
        QByteArray payload;
        QString shown;
    };
    // These 27 bytes are not valid UTF-8, since 0xff cannot occur in it, so the preview falls back
    // to hex and shows the first 24.
    const QByteArray binary = QByteArray::fromHex("fffe00010203040506070809101112131415161718192021222324");
    // Each run of white space becomes one blank, at the ends too, so the first case keeps a blank
    // on either side. Text is cut at 120 characters with no mark for the missing 80, and an empty
    // payload gives an empty preview.
    for (const Case& c : {Case{"  a \n\t b  ", " a b "}, Case{QByteArray(200, 'x'), QString(120, QLatin1Char('x'))},
                          Case{binary, "ff fe 00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21"},
                          Case{"", ""}}) {
        EXPECT_EQ(RetainedMessagesViewmodel::preview(c.payload), c.shown) << c.payload.toStdString();
    }
}

}  // namespace retained_messages_test
