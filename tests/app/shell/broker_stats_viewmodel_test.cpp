/*
 * Drives a BrokerStatsViewmodel through connecting, waiting, receiving, noData and failed, and
 * checks what its listeners hear and what its rows show. Tests of connecting and closing open a
 * project against a real mosquitto and call start(), so their messages and timeouts arrive through
 * the Qt event loop. Tests of notices, filtering and formatting skip start() and hand messages
 * straight to the monitor's _onMessage, which needs no broker. Label texts come from the
 * process-wide translator, so loadEnglish() has to run before a test compares them.
 */
#include "app/project/project_manager.h"
#include "app/shell/broker_stats_viewmodel.h"

#include "qt_print.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace broker_stats_viewmodel_test {

using namespace std::chrono_literals;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

void loadEnglish() {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
}

// Only topic and payload are filled in; the other fields keep their defaults, so a test using this
// must not depend on them.
ReceivedMqttMessagePtr message(const QString& topic, const QByteArray& payload) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    m->payload = payload;
    return m;
}

const SysSummaryItem& item(const QString& label) {
    for (const SysSummaryItem& i : SysMonitor::summaryItems())
        if (i.label == label) return i;
    // An unknown label throws, so a mistyped one fails the test instead of quietly checking
    // another item.
    throw std::runtime_error("no such item");
}

// Lets the event loop run for a while (for checks that nothing more happens).
void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Records the states that listeners hear, one entry per notice.
struct Heard {
    // The listener keeps the address of this object and is never removed, so a Heard must not be
    // copied or moved, and no notice may come after it is gone.
    explicit Heard(BrokerStatsViewmodel& vm) {
        vm.addListener([this, &vm] { states << vm.stateName(); });
    }
    QStringList states;
    // Merges only neighbouring repeats: waiting, receiving, receiving becomes waiting, receiving,
    // while a return to an earlier state stays visible as a further entry.
    QStringList distinct() const {
        QStringList out;
        for (const QString& s : states)
            if (out.isEmpty() || out.last() != s) out << s;
        return out;
    }
};

// An open project in a sandboxed store, pointing at `port` on loopback.
struct OpenProject {
    explicit OpenProject(int port, const QString& clientId = QStringLiteral("stats")) {
        auto project = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), clientId, port), QStringLiteral("Plant"));
        project->mqttSettings.protocolVersion = MqttProtocolVersion::v5;
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(runTask(manager.openProject(project)));
    }
    // Declared before the manager, so the sandbox is in place when the manager is built and is
    // removed only after the manager is destroyed.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
};

// mosquitto publishing its system topics every second.
class StatsBroker : public test_support::SharedBroker<StatsBroker> {
protected:
    // Lets the base class template reach brokerOptions(), which is protected here.
    friend class test_support::SharedBroker<StatsBroker>;
    static MosquittoBroker::Options brokerOptions() {
        MosquittoBroker::Options options;
        options.extraConfig = "sys_interval 1\n";
        return options;
    }
    void SetUp() override {
        SharedBroker::SetUp();
        loadEnglish();
    }
};

// mosquitto that publishes no system topics at all.
MosquittoBroker::Options silentBrokerOptions() {
    MosquittoBroker::Options options;
    options.extraConfig = "sys_interval 0\n";
    return options;
}

TEST_F(StatsBroker, ReceivesTheStatisticsAndTheVersionThatMosquittoSubSees) {
    OpenProject open(_broker->tcpPort());
    BrokerStatsViewmodel vm(&open.manager);
    // Shorter than the waiting below: statistics that came in time are not "no data".
    vm.setNoDataTimeout(200ms);
    Heard heard(vm);
    EXPECT_EQ(vm.state(), BrokerStatsState::connecting);
    runTask(vm.start());
    // System topics arrive one message at a time, so the summary is polled until it has five rows
    // and the version leads it; rows that fill in earlier may start with another item.
    ASSERT_TRUE(waitUntil([&] {
        const auto summary = vm.summary();
        return summary.size() >= 5 && summary.first().first.label == QStringLiteral("version");
    }));
    // Longer than the 200 ms timeout set above, so a no-data timer left running after the first
    // message would add a third state here.
    spin(500ms);
    // Compared without repeats, since the number of notices while receiving depends on when the
    // broker publishes.
    EXPECT_EQ(heard.distinct(), (QStringList{"waiting", "receiving"}));

    // An independent client supplies the expected version: -C 1 ends it after one message and -W 5
    // after five seconds without one, well inside the ten seconds waited below.
    std::unique_ptr<QProcess> sub(_broker->startClient(QStringLiteral("mosquitto_sub"), {"-t", "$SYS/broker/version", "-C", "1", "-W", "5"}));
    ASSERT_TRUE(sub->waitForFinished(10000));
    const QString version = QString::fromUtf8(sub->readAllStandardOutput().trimmed());
    ASSERT_FALSE(version.isEmpty());
    const QVariantMap first = vm.summaryRows().first().toMap();
    EXPECT_EQ(first.value("label").toString(), QStringLiteral("Version"));
    EXPECT_EQ(first.value("value").toString(), version);

    // The summary keeps the items' order; the topic list holds every topic.
    QStringList order;
    for (const SysSummaryItem& i : SysMonitor::summaryItems()) order << i.label;
    // Starting at -1 lets index 0 pass. The strict comparison also rejects a repeated item, and a
    // label missing from the order, whose index is -1.
    qsizetype last = -1;
    for (const auto& [i, value] : vm.summary()) {
        EXPECT_GT(order.indexOf(i.label), last) << i.label.toStdString();
        last = order.indexOf(i.label);
    }
    EXPECT_EQ(vm.topicCount(), vm.topics().size());
    EXPECT_EQ(vm.topicRows().size(), vm.topics().size());

    vm.dispose();
    EXPECT_EQ(vm.monitor().sideConnection(), nullptr);
}

TEST(BrokerStatsViewmodelTest, AFailedConnectIsTheFinalState) {
    const quint16 closedPort = quint16(test_support::freeLoopbackPort());
    struct Case {
        const char* name;
        bool withProject;
    };
    for (const Case& c : {Case{"no open project", false}, Case{"nobody listens", true}}) {
        SCOPED_TRACE(c.name);
        test_support::SettingsSandbox sandbox;
        ProjectManager manager;
        if (c.withProject) {
            auto project = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), QStringLiteral("stats"), closedPort),
                                                     QStringLiteral("Plant"));
            ASSERT_TRUE(runTask(manager.openProject(project)));
        }
        BrokerStatsViewmodel vm(&manager);
        Heard heard(vm);
        // start() completes normally even when connecting fails; the failure is read from the
        // state and the error message, not from an exception.
        EXPECT_NO_THROW(runTask(vm.start()));
        EXPECT_EQ(vm.state(), BrokerStatsState::failed);
        ASSERT_TRUE(vm.errorMessage().has_value());
        EXPECT_FALSE(vm.errorMessage()->isEmpty());
        EXPECT_EQ(vm.errorMessageText(), *vm.errorMessage());
        // The full list is compared, not the distinct one: a failed connect gives exactly one
        // notice and never passes through waiting.
        EXPECT_EQ(heard.states, QStringList{"failed"});
        EXPECT_EQ(vm.monitor().sideConnection(), nullptr);
    }
}

TEST(BrokerStatsViewmodelTest, ABrokerWithoutSystemTopicsShowsNoDataUntilOneComes) {
    MosquittoBroker broker(silentBrokerOptions());
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    OpenProject open(broker.tcpPort());
    BrokerStatsViewmodel vm(&open.manager);
    vm.setNoDataTimeout(500ms);
    Heard heard(vm);
    runTask(vm.start());
    EXPECT_EQ(vm.state(), BrokerStatsState::waiting);
    ASSERT_TRUE(waitUntil([&] { return vm.state() == BrokerStatsState::noData; }));
    EXPECT_EQ(heard.states, (QStringList{"waiting", "noData"}));
    EXPECT_TRUE(vm.summary().isEmpty());

    // A late first message still counts.
    vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/uptime"), "5 seconds"));
    // noData is not final. The state has already changed when _onMessage returns, with no turn of
    // the event loop in between.
    EXPECT_EQ(vm.state(), BrokerStatsState::receiving);
    EXPECT_EQ(heard.states.last(), QStringLiteral("receiving"));
}

TEST(BrokerStatsViewmodelTest, ClosingStopsEverythingAndCloses) {
    MosquittoBroker broker(silentBrokerOptions());
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    OpenProject open(broker.tcpPort());

    // Closed while waiting: no no-data state later.
    {
        BrokerStatsViewmodel vm(&open.manager);
        vm.setNoDataTimeout(200ms);
        runTask(vm.start());
        ASSERT_NE(vm.monitor().sideConnection(), nullptr);
        // Added after start(), so the waiting notice has already gone by and any entry in the list
        // must come from closing or later.
        Heard heard(vm);
        vm.dispose();
        EXPECT_EQ(vm.monitor().sideConnection(), nullptr);
        // Three times the no-data timeout, enough for a timer that survived dispose() to fire.
        spin(600ms);
        EXPECT_EQ(vm.state(), BrokerStatsState::waiting);
        EXPECT_TRUE(heard.states.isEmpty());
    }
    // Closed while a notice is pending: it never comes.
    {
        BrokerStatsViewmodel vm(&open.manager);
        int notices = 0;
        vm.addListener([&] { ++notices; });
        vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/uptime"), "1"));
        // The first message is notified at once; this second one falls within the interval, so its
        // notice is still pending when dispose() is called.
        vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/uptime"), "2"));
        EXPECT_EQ(notices, 1);
        vm.dispose();
        spin(600ms);
        EXPECT_EQ(notices, 1);
    }
    // Closed while connecting: the outcome is ignored.
    {
        BrokerStatsViewmodel vm(&open.manager);
        Heard heard(vm);
        bool finished = false;
        // The view model and the flag are passed as parameters, not captured: the lambda object
        // dies at the end of this statement, while the coroutine frame keeps its parameters. A
        // QCoro task starts at once and runs on although the returned Task is dropped.
        [](BrokerStatsViewmodel& vm, bool& finished) -> QCoro::Task<> {
            co_await vm.start();
            finished = true;
        }(vm, finished);
        // Proves that start() is suspended in the middle of connecting, which is the moment this
        // case is about.
        ASSERT_FALSE(finished);
        vm.dispose();
        // The coroutine still refers to the view model and the flag, so it has to finish before
        // this block ends.
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_EQ(vm.state(), BrokerStatsState::connecting);
        EXPECT_FALSE(vm.errorMessage().has_value());
        EXPECT_TRUE(heard.states.isEmpty());
        EXPECT_EQ(vm.monitor().sideConnection(), nullptr);
    }
}

TEST(BrokerStatsViewmodelTest, AStreamOfChangesIsShownInAtMostOneNoticePerInterval) {
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    BrokerStatsViewmodel vm(&manager);
    int notices = 0;
    vm.addListener([&] { ++notices; });

    // The first message is shown at once.
    vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/uptime"), "1"));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(vm.state(), BrokerStatsState::receiving);

    // A burst adds one notice, later, that shows the last change.
    for (int i = 0; i < 200; ++i)
        vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/load/n%1").arg(i), QByteArray::number(i)));
    // The loop never returns to the event loop, so the delayed notice cannot have fired yet.
    EXPECT_EQ(notices, 1);
    int topicsShown = 0;
    vm.addListener([&] { topicsShown = vm.topicCount(); });
    ASSERT_TRUE(waitUntil([&] { return notices == 2; }));
    // 200 load topics plus the uptime topic from before: the one delayed notice covers the whole
    // burst.
    EXPECT_EQ(topicsShown, 201);
    spin(700ms);
    EXPECT_EQ(notices, 2);

    // The next change after a notice starts a new interval.
    vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/uptime"), "2"));
    // Only the very first message is shown at once. A later change waits out an interval even
    // after a quiet spell, here the 700 ms above.
    EXPECT_EQ(notices, 2);
    ASSERT_TRUE(waitUntil([&] { return notices == 3; }));
}

TEST(BrokerStatsViewmodelTest, TheFilterIgnoresCaseAndBlanksAndNeverChangesTheCount) {
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    BrokerStatsViewmodel vm(&manager);
    for (const char* topic : {"$SYS/broker/clients/connected", "$SYS/broker/Load/bytes/sent/1min", "$SYS/broker/version",
                              "$SYS/brokers/Node-1/uptime"})
        vm.monitor()._onMessage(message(QString::fromLatin1(topic), "x"));

    struct Case {
        QString filter;
        QStringList topics;
    };
    // Sorted by character code, unlike the order they were fed in: the capital L of Load comes
    // before the small c of clients, and the slash after broker before the s of brokers.
    const QStringList all{"$SYS/broker/Load/bytes/sent/1min", "$SYS/broker/clients/connected", "$SYS/broker/version",
                          "$SYS/brokers/Node-1/uptime"};
    // Blanks are cut from the ends and the rest is matched anywhere in the topic, so "  load/ "
    // finds Load/bytes. The slash matters in "$sys/broker/", which leaves out the brokers topic.
    const Case cases[] = {
        {"", all},
        {"   \t", all},
        {"CLIENTS", {"$SYS/broker/clients/connected"}},
        {"  load/ ", {"$SYS/broker/Load/bytes/sent/1min"}},
        {"node-1", {"$SYS/brokers/Node-1/uptime"}},
        {"brokers/", {"$SYS/brokers/Node-1/uptime"}},
        {"$sys/broker/", {"$SYS/broker/Load/bytes/sent/1min", "$SYS/broker/clients/connected", "$SYS/broker/version"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        int notices = 0;
        const auto listener = vm.addListener([&] { ++notices; });
        vm.setTopicFilter(c.filter);
        // Removed right after the call, so the one notice counted must have come from within
        // setTopicFilter() itself, not after an interval.
        vm.removeListener(listener);
        EXPECT_EQ(notices, 1);
        // The filter is given back as typed, blanks included; trimming affects the matching only.
        EXPECT_EQ(vm.topicFilter(), c.filter);
        QStringList topics;
        for (const auto& [topic, value] : vm.topics()) topics << topic;
        EXPECT_EQ(topics, c.topics);
        EXPECT_EQ(vm.topicCount(), 4);
    }
}

TEST(BrokerStatsViewmodelTest, PerMinuteValuesAreGroupedWithAtMostOneDecimal) {
    loadEnglish();
    struct Case {
        const char* label;
        QString value;
        QString shown;
    };
    // Message and byte rates are rounded to one decimal and a zero decimal is dropped: 0.96 rounds
    // to 1.0 and shows as 1. Text that is not a number, even an empty one, keeps its form and
    // still gets the suffix. Heap and uptime are not rates and pass through unchanged.
    const Case cases[] = {
        {"messagesreceived", "12345.67", "12,345.7 / min"},
        {"messagessent", " 42 ", "42 / min"},
        {"bytesreceived", "1000000.04", "1,000,000 / min"},
        {"bytessent", "0.96", "1 / min"},
        {"bytessent", "-1234.5", "-1,234.5 / min"},
        {"messagesreceived", "n/a", "n/a / min"},
        {"messagesreceived", "", " / min"},
        {"heap", "12345.67", "12345.67"},
        {"uptime", "1234 seconds", "1234 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.value.toStdString());
        EXPECT_EQ(BrokerStatsViewmodel::summaryValueText(item(QString::fromLatin1(c.label)), c.value), c.shown);
    }

    // The summary shows them so, with their translated labels, in order.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    BrokerStatsViewmodel vm(&manager);
    vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/load/messages/received/1min"), "12345.67"));
    vm.monitor()._onMessage(message(QStringLiteral("$SYS/broker/clients/active"), "3"));
    // The messages topic was fed first but its row comes second, so the rows follow the order of
    // the summary items and not that of arrival.
    EXPECT_EQ(vm.summaryRows(), (QVariantList{QVariantMap{{"label", "Clients connected"}, {"value", "3"}},
                                              QVariantMap{{"label", "Messages received"}, {"value", "12,345.7 / min"}}}));
}

}  // namespace broker_stats_viewmodel_test
