/*
 * Drives the connection view model against a running Mosquitto broker, and the project view model
 * against a ProjectManager with no broker involved. The connection tests build an MqttAdapter, put
 * a view model on top, hook its callbacks, run a connect or a disconnect through the event loop
 * and then compare the strings the callbacks left behind. Fixture tests use the shared broker,
 * whose packet limit gives a way to be thrown out on demand; the test that stops a broker starts
 * its own. The adapter is declared before the view model that is given its address, so it is
 * destroyed after it.
 */
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/project_viewmodel.h"

#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <gtest/gtest.h>
#include <memory>

namespace shell_viewmodels_test {

using test_support::runTask;
using test_support::waitUntil;

// A broker that takes packets up to 4000 bytes and ends an MQTT 5 session
// that sends a larger one with DISCONNECT "Packet too large"; one user.
class ConnectionBroker : public test_support::SharedBroker<ConnectionBroker> {
protected:
    // brokerOptions() is protected, so the base template needs this friendship to call it on the
    // derived class.
    friend class test_support::SharedBroker<ConnectionBroker>;
    static test_support::MosquittoBroker::Options brokerOptions() {
        test_support::MosquittoBroker::Options options;
        options.username = QStringLiteral("user");
        options.password = QStringLiteral("secret");
        options.extraConfig = "max_packet_size 4000\n";
        return options;
    }

    // Starts from credentials the broker accepts, so a test that wants a failure changes one field
    // of the copy and knows what caused it.
    MqttSettings settings(const QString& clientId, MqttProtocolVersion version = MqttProtocolVersion::v5) const {
        MqttSettings s(test_support::MosquittoBroker::host(), clientId, _broker->tcpPort(), QStringLiteral("user"),
                       QStringLiteral("secret"));
        s.protocolVersion = version;
        return s;
    }

    // What reached the connect button's callbacks, in order.
    QStringList heard;
    int notifications = 0;
    // The lambdas capture the fixture, so the view model must not outlive it; the tests keep
    // theirs as a local of the test body, which is gone before the fixture. Lines add up in
    // `heard` until a test clears it.
    void listen(MqttConnectionViewmodel& vm) {
        vm.onConnectionError = [this](const QString& a, const QString& m) {
            heard << QStringLiteral("error: ") + a + QStringLiteral(" / ") + m;
        };
        vm.onConnectionLost = [this](const QString& a, const QString& r) {
            heard << QStringLiteral("lost: ") + a + QStringLiteral(" / ") + r;
        };
        vm.onSubscribeFailed = [this](const QString& t, const std::optional<QString>& r) {
            heard << QStringLiteral("subscribe failed: ") + t + QStringLiteral(" / ") + r.value_or(QStringLiteral("none"));
        };
        vm.addListener([this] { ++notifications; });
    }
};

TEST_F(ConnectionBroker, ConnectsAndDisconnectsWithTheStatesTheButtonShows) {
    MqttAdapter adapter;
    MqttConnectionViewmodel vm(&adapter);
    listen(vm);
    QList<bool> connectingSeen;
    // Samples the flag at the moment of each notification, which shows a brief connecting phase
    // that a look after the connect would miss.
    vm.addListener([&] { connectingSeen << vm.isConnecting(); });

    runTask(vm.connect(settings(QStringLiteral("shell-vm-1"))));
    EXPECT_TRUE(vm.isConnected());
    EXPECT_FALSE(vm.isConnecting());
    ASSERT_TRUE(vm.brokerInfo().has_value());
    EXPECT_EQ(vm.brokerInfo()->protocolVersion, MqttProtocolVersion::v5);
    // connecting on; connected, which ends connecting
    EXPECT_EQ(connectingSeen, (QList<bool>{true, false}));

    vm.disconnect();
    // The state is awaited, not read at once, since the end of the session may be reported only
    // when the event loop runs.
    ASSERT_TRUE(waitUntil([&] { return !vm.isConnected(); }));
    EXPECT_FALSE(vm.brokerInfo().has_value());
    // A disconnect the user asked for is neither a loss nor an error, so no callback may have
    // spoken.
    EXPECT_TRUE(heard.isEmpty()) << heard.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConnectionBroker, ARefusedConnectReachesTheErrorCallbackWithTheBrokersReason) {
    MqttAdapter adapter;
    MqttConnectionViewmodel vm(&adapter);
    listen(vm);
    MqttSettings wrong = settings(QStringLiteral("shell-vm-2"));
    // User, host and port stay right, so the broker itself answers and its MQTT 5 reason code 0x87
    // can be checked in the text.
    wrong.password = QStringLiteral("wrong");
    runTask(vm.connect(wrong));
    EXPECT_FALSE(vm.isConnected());
    EXPECT_FALSE(vm.isConnecting());
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], QStringLiteral("error: 127.0.0.1:%1 / Not authorized (0x87)").arg(wrong.port));

    // The address is said once: the transport's "Cannot connect to …," is not repeated.
    heard.clear();
    MqttSettings nobody = settings(QStringLiteral("shell-vm-3"), MqttProtocolVersion::v311);
    // With no listener on this port the failure comes from the socket, before any MQTT packet, and
    // so carries no reason code.
    nobody.port = test_support::freeLoopbackPort();
    runTask(vm.connect(nobody));
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], QStringLiteral("error: 127.0.0.1:%1 / Connection refused").arg(nobody.port));
}

// The window may close while the connection opens: the refusal that comes
// after must find nothing of the view model to touch.
TEST_F(ConnectionBroker, AViewModelGoneWhileConnectingIsLeftAloneByTheRefusal) {
    MqttAdapter adapter;
    auto vm = std::make_unique<MqttConnectionViewmodel>(&adapter);
    listen(*vm);
    MqttSettings nobody = settings(QStringLiteral("shell-vm-gone"), MqttProtocolVersion::v311);
    nobody.port = test_support::freeLoopbackPort();
    // A QCoro task starts running when it is called, so the attempt is already under way here and
    // is suspended in its wait for the socket.
    QCoro::Task<> connecting = vm->connect(nobody);
    // Destroys the view model between the start of the attempt and its outcome. The task lives on
    // in `connecting` and is run to its end below, which is where a stale pointer would be used.
    vm.reset();
    runTask(std::move(connecting));
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_FALSE(adapter.isConnected());
}

TEST_F(ConnectionBroker, BlankHostOrClientIdAttemptsNothing) {
    MqttAdapter adapter;
    MqttConnectionViewmodel vm(&adapter);
    listen(vm);
    // Two rounds: a blank client id with a good host, then a good client id with a blank host. The
    // loop variable is a copy, as the elements of the braced list are const.
    for (auto blank : {settings(QStringLiteral("  ")), settings(QStringLiteral("id"))}) {
        if (blank.clientId == QStringLiteral("id")) blank.hostname = QStringLiteral(" \t");
        runTask(vm.connect(blank));
        EXPECT_FALSE(vm.isConnected());
        EXPECT_FALSE(vm.isConnecting());
    }
    // Blank input is not reported as an error either; the connect simply ends.
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(ConnectionBroker, AConnectOvertakenByADisconnectEndsSilently) {
    MqttAdapter adapter;
    MqttConnectionViewmodel vm(&adapter);
    listen(vm);
    bool finished = false;
    // The coroutine takes its data as parameters, not captures: the lambda object is a temporary
    // that dies at the end of the statement, while parameters are kept in the coroutine's frame.
    // The two references name locals of the test, which waits for `finished` before they go.
    [](MqttConnectionViewmodel& vm, MqttSettings s, bool& finished) -> QCoro::Task<> {
        co_await vm.connect(std::move(s));
        finished = true;
    }(vm, settings(QStringLiteral("shell-vm-4")), finished);
    // Holds without running the event loop, because the call above has already run as far as its
    // first suspension.
    EXPECT_TRUE(vm.isConnecting());
    // Comes before the broker's answer could be processed, so the pending connect must finish
    // without a success, an error or a loss.
    vm.disconnect();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(vm.isConnecting());
    EXPECT_FALSE(vm.isConnected());
    EXPECT_TRUE(heard.isEmpty()) << heard.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConnectionBroker, TheBrokersDisconnectReasonReachesTheLossCallback) {
    for (const auto version : {MqttProtocolVersion::v5, MqttProtocolVersion::v311}) {
        MqttAdapter adapter;
        MqttConnectionViewmodel vm(&adapter);
        // The list belongs to the fixture and would still hold the first round's line when 3.1.1
        // is tried.
        heard.clear();
        listen(vm);
        runTask(vm.connect(settings(QStringLiteral("shell-vm-5"), version)));
        ASSERT_TRUE(vm.isConnected());
        // Beyond the broker's packet size: MQTT 5 hears DISCONNECT 0x95, 3.1.1 a closed socket.
        adapter.subscribeToTopic(MqttSubscription{QString(5000, QLatin1Char('x')), MqttQos::atMostOnce});
        // The SUBSCRIBE carries a topic of 5000 characters, which alone is over the limit of 4000
        // bytes, so the broker ends the session.
        ASSERT_TRUE(waitUntil([&] { return !vm.isConnected(); }));
        const QString address = QStringLiteral("127.0.0.1:%1 / ").arg(_broker->tcpPort());
        ASSERT_EQ(heard.size(), 1) << heard.join(QLatin1Char('\n')).toStdString();
        // Only MQTT 5 lets a broker send DISCONNECT with a reason. For 3.1.1 the text after the
        // address is left open, and just the callback and the address are checked.
        if (version == MqttProtocolVersion::v5)
            EXPECT_EQ(heard[0], QStringLiteral("lost: ") + address + QStringLiteral("Packet too large (0x95)"));
        else
            EXPECT_TRUE(heard[0].startsWith(QStringLiteral("lost: ") + address)) << heard[0].toStdString();
    }
}

// A broker of its own, stopped under the connection: the loss is told once
// per loss in both protocol versions, and the user's later Disconnect adds
// nothing.
TEST(ConnectionLoss, AStoppedBrokerIsToldOncePerLossInBothVersions) {
    // Stopping the fixture's broker would take it away from the other tests that share it.
    test_support::MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    for (const auto version : {MqttProtocolVersion::v5, MqttProtocolVersion::v311}) {
        MqttAdapter adapter;
        MqttConnectionViewmodel vm(&adapter);
        QStringList heard;
        vm.onConnectionError = [&](const QString& a, const QString& m) { heard << QStringLiteral("error: ") + a + QStringLiteral(" / ") + m; };
        vm.onConnectionLost = [&](const QString& a, const QString& r) { heard << QStringLiteral("lost: ") + a + QStringLiteral(" / ") + r; };
        MqttSettings s(test_support::MosquittoBroker::host(), QStringLiteral("shell-loss"), broker.tcpPort());
        s.protocolVersion = version;
        runTask(vm.connect(s));
        ASSERT_TRUE(vm.isConnected());

        broker.stop();
        ASSERT_TRUE(waitUntil([&] { return !vm.isConnected(); }));
        // A condition that is never true turns waitUntil into a pause of 200 ms with the event
        // loop running, long enough for a second report of the same loss to show up.
        waitUntil([] { return false; }, 200);
        ASSERT_EQ(heard.size(), 1) << heard.join(QLatin1Char('\n')).toStdString();
        const QString prefix = QStringLiteral("lost: 127.0.0.1:%1 / ").arg(broker.tcpPort());
        EXPECT_TRUE(heard[0].startsWith(prefix)) << heard[0].toStdString();
        // The prefix alone would pass the check above, so the length proves that some reason
        // follows it.
        EXPECT_GT(heard[0].size(), prefix.size()) << "a reason";

        // Pressing Disconnect after the loss is no second loss.
        vm.disconnect();
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(heard.size(), 1) << heard.join(QLatin1Char('\n')).toStdString();
        // The next protocol version needs a live broker again; its port is read afresh when the
        // settings are built.
        ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    }
}

TEST_F(ConnectionBroker, DisposedViewModelHearsNoMoreEvents) {
    MqttAdapter adapter;
    MqttConnectionViewmodel vm(&adapter);
    listen(vm);
    vm.dispose();
    // Goes through the adapter directly, past the disposed view model, so events do occur and only
    // a listener left registered could count them.
    runTask(adapter.connect(settings(QStringLiteral("shell-vm-6"))));
    EXPECT_EQ(notifications, 0);
    runTask(adapter.disconnect());
}

TEST(ProjectViewmodelTest, FollowsTheManagerAndNotifiesAsDocumented) {
    // Declared first, so it is still in place while the manager and the view model are destroyed.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    ProjectViewmodel vm(&manager);
    int notified = 0;
    vm.addListener([&] { ++notified; });
    EXPECT_FALSE(vm.isProjectOpen());
    EXPECT_EQ(vm.projectName(), QString());

    auto project = std::make_shared<Project>(MqttSettings(QStringLiteral("broker.local"), QStringLiteral("c"), 1884),
                                             QStringLiteral("Plant"));
    ASSERT_TRUE(runTask(vm.openProject(project)));
    // the manager's closed and opened events, then the call's own
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(vm.currentProject(), project);
    EXPECT_EQ(vm.projectName(), QStringLiteral("Plant"));
    EXPECT_EQ(vm.brokerAddress(), QStringLiteral("broker.local:1884"));
    EXPECT_TRUE(runTask(vm.otherProjectNames()).isEmpty());

    // A cancelled save question keeps the project and notifies nobody.
    manager.onClosingNotSaved = []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; };
    // Makes the project differ from its saved state, so that closing has to ask; without a change
    // the callback would not come into play.
    project->recentTopics << QStringLiteral("a");
    notified = 0;
    EXPECT_FALSE(runTask(vm.closeProject()));
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(vm.isProjectOpen());

    // An answer of false lets the closing go ahead, whereas the empty answer above stopped it.
    manager.onClosingNotSaved = []() -> QCoro::Task<std::optional<bool>> { co_return false; };
    EXPECT_TRUE(runTask(vm.closeProject()));
    EXPECT_EQ(notified, 2);  // closed event, then the call's own
    EXPECT_FALSE(vm.isProjectOpen());
    // The open project does not count among the others, which is why the set was empty before;
    // once closed, its name turns up.
    EXPECT_EQ(runTask(vm.otherProjectNames()), QSet<QString>{QStringLiteral("Plant")});

    vm.dispose();
    ASSERT_TRUE(runTask(manager.openProject(project)));
    // The manager has opened the project again, yet the count stays at the 2 from the close, so
    // dispose() also cut the link to the manager's events.
    EXPECT_EQ(notified, 2);
}

}  // namespace shell_viewmodels_test
