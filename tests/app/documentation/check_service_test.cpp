/*
 * Runs CheckService against a real mosquitto broker and compares live traffic with a small
 * documentation built in the test. A test builds nodes and start options with the helpers, runs
 * start to its end, publishes through the mosquitto_pub client and then waits for message counts,
 * findings or states, because delivery is asynchronous. Events records what the service signals
 * meanwhile. The fixture's broker is shared, so tests use their own client ids and topics, and the
 * reconnection test starts a separate broker.
 */
#include "app/documentation/check_service.h"

#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/errors.h"

#include "mosquitto_broker.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace check_service_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

QString q(const char* text) { return QString::fromUtf8(text); }

// The spec is set before edit runs, so the callback can change it without a check. Without edit
// the node still counts as a documented topic, with default rules.
DocNodePtr topicNode(const char* path, const std::function<void(TopicSpec&)>& edit = {}) {
    auto node = std::make_shared<DocNode>(q(path));
    node->topic = TopicSpec();
    if (edit) edit(*node->topic);
    return node;
}

std::shared_ptr<TopicDocumentation> documentation(std::vector<DocNodePtr> nodes) {
    auto doc = std::make_shared<TopicDocumentation>();
    doc->nodes = std::move(nodes);
    doc->sortNodes();
    return doc;
}

// Counts a service's events.
struct Events {
    // The handlers keep this object's address, so it must stay where it was built. The state is
    // read inside the handler, so the list holds what the service reported at the moment of each
    // change.
    explicit Events(CheckService& service) {
        QObject::connect(&service, &CheckService::stateChangedEvent, [this, &service] { states << service.state(); });
        QObject::connect(&service, &CheckService::tickEvent, [this] { ++ticks; });
        QObject::connect(&service, &CheckService::stoppedEvent, [this] { ++stopped; });
        QObject::connect(&service, &CheckService::errorEvent, [this](const CheckErrorEventArgs& e) { errors << e.message; });
    }
    QList<CheckState> states;
    int ticks = 0;
    int stopped = 0;
    QStringList errors;
};

// Passing a manager is what switches projects on. Without one, documentation and broker settings
// have to come with the start options.
CheckService::Options serviceOptions(bool reconnect = true, ProjectManager* manager = nullptr, const Clock* clock = nullptr) {
    CheckService::Options o;
    o.reconnect = reconnect;
    o.withProjects = manager != nullptr;
    o.projectManager = manager;
    o.clock = clock;
    return o;
}

// Leaving filters unset derives them from the documented topics, so chk/live/{name} is subscribed
// as chk/live/+. A given list is used as it stands, even where an entry is invalid.
CheckService::StartOptions startOptions(std::shared_ptr<const TopicDocumentation> doc, std::optional<MqttSettings> settings,
                                        std::optional<QStringList> filters = std::nullopt,
                                        std::optional<std::chrono::milliseconds> duration = std::nullopt) {
    CheckService::StartOptions o;
    o.documentation = std::move(doc);
    o.settings = std::move(settings);
    o.filters = std::move(filters);
    o.duration = duration;
    return o;
}

class CheckBroker : public test_support::SharedBroker<CheckBroker> {
public:
    static MosquittoBroker::Options brokerOptions() {
        MosquittoBroker::Options options;
        // The refusal test depends on this entry; a topic below secret/ cannot be used to test
        // ordinary delivery.
        options.deniedSubscriptions = {q("secret/#")};
        return options;
    }

protected:
    // Give each running check its own client id: a broker drops an existing connection when a
    // second one arrives under the same id, and waitForSubacks finds the client by it.
    MqttSettings settings(const char* clientId, MqttProtocolVersion version = MqttProtocolVersion::v311) const {
        MqttSettings s(MosquittoBroker::host(), q(clientId), _broker->tcpPort());
        s.protocolVersion = version;
        return s;
    }

    // A failed assertion here leaves only this helper, not the calling test, which then goes on
    // and usually fails in its next wait.
    void publish(const QStringList& arguments) {
        std::unique_ptr<QProcess> pub(_broker->startClient(q("mosquitto_pub"), arguments));
        ASSERT_TRUE(pub->waitForFinished(10000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    }

    // Keeps the order of the checker's findings, so comparing with a list also checks that order.
    static QStringList rules(const ConformanceChecker& checker) {
        QStringList out;
        for (const auto& f : checker.findings()) out << f.ruleId() + QLatin1Char(' ') + f.topic + QLatin1Char(' ') + f.detail;
        return out;
    }
};

TEST_F(CheckBroker, RefusesToStartWithoutWhatItNeeds) {
    CheckService service(serviceOptions());
    try {
        runTask(service.start(CheckService::StartOptions()));
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), q("A check needs a documentation and a broker"));
    }
    auto doc = documentation({});
    // Unset filters are derived from an empty documentation, an empty list is taken literally;
    // both end with nothing to subscribe to and the same error.
    for (const auto& filters : {std::optional<QStringList>(), std::optional<QStringList>(QStringList())}) {
        try {
            runTask(service.start(startOptions(doc, settings("chk-none"), filters)));
            FAIL();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), q("There is nothing to check: no documented topic and no discovery filter"));
        }
    }
    EXPECT_EQ(service.state(), CheckState::idle);
    EXPECT_TRUE(service.filters().isEmpty());
    EXPECT_FALSE(service.checker());

    // A refused connection: back to idle without a checker, the error passed on.
    MqttSettings nowhere(MosquittoBroker::host(), q("chk-nowhere"), test_support::freeLoopbackPort());
    Events events(service);
    EXPECT_ANY_THROW(runTask(service.start(startOptions(documentation({topicNode("a")}), nowhere))));
    EXPECT_EQ(service.state(), CheckState::idle);
    EXPECT_FALSE(service.checker());
    EXPECT_EQ(events.states, (QList<CheckState>{CheckState::connecting, CheckState::idle}));
    // A failed start is reported by the exception; the stopped event is not raised for a run that
    // failed to connect.
    EXPECT_EQ(events.stopped, 0);
}

TEST_F(CheckBroker, ChecksLiveTrafficAndRetainedSnapshots) {
    // Published before the check: a retained snapshot on 3.1.1 is judged by the retain rule.
    publish({q("-t"), q("chk/live/kept"), q("-m"), q("1"), q("-r")});
    auto doc = documentation({
        topicNode("chk/live/{name}", [](TopicSpec& s) {
            s.payload.format = PayloadFormat::number;
            s.retain = RetainMode::never;
        }),
    });
    CheckService service(serviceOptions());
    Events events(service);
    runTask(service.start(startOptions(doc, settings("chk-live"))));
    EXPECT_EQ(service.state(), CheckState::running);
    EXPECT_EQ(service.filters(), (QStringList{q("chk/live/+")}));
    // The next message is not retained, so it would be lost if it were published before the broker
    // had accepted the subscription.
    ASSERT_TRUE(_broker->waitForSubacks(q("chk-live")));
    publish({q("-t"), q("chk/live/a"), q("-m"), q("abc")});
    const int ticksBefore = events.ticks;
    // Waiting for a further tick as well shows that the ticks go on while messages are being
    // checked.
    ASSERT_TRUE(waitUntil([&] { return service.checker()->findingCount() >= 2 && events.ticks > ticksBefore; }, 5000))
        << rules(*service.checker()).join(QLatin1Char('\n')).toStdString();
    // Each message breaks one rule: abc is no number but is not retained, while the kept payload 1
    // is a number but arrives retained.
    EXPECT_EQ(rules(*service.checker()),
              (QStringList{q("formatMismatch chk/live/a Payload is string, documented number"),
                           q("retainDiffers chk/live/kept Published retained, documented never retained")}));
    EXPECT_EQ(service.checker()->messages(), 2);

    // The same retained message received later is no snapshot: not judged on 3.1.1.
    test_support::pause(2100);
    // This drops the findings but not the message count, which goes on from 2 to 3 below.
    service.clearFindings();
    publish({q("-t"), q("chk/live/kept"), q("-m"), q("2"), q("-r")});
    ASSERT_TRUE(waitUntil([&] { return service.checker()->messages() == 3; }, 5000));
    // On 3.1.1 a broker clears the retain flag when it forwards a new message to an existing
    // subscription, so the receiver cannot tell that it was published retained. The payload 2 fits
    // the documented number.
    EXPECT_EQ(service.checker()->findingCount(), 0);

    service.stop();
    EXPECT_EQ(service.state(), CheckState::idle);
    EXPECT_EQ(events.stopped, 1);
    EXPECT_TRUE(service.checker());  // kept after the stop
    service.clear();
    EXPECT_FALSE(service.checker());
    // An empty retained message deletes the one stored on the shared broker, which would otherwise
    // reach later subscribers as a snapshot.
    publish({q("-t"), q("chk/live/kept"), q("-r"), q("-n")});
}

TEST_F(CheckBroker, RefusedAndInvalidFiltersAreErrorsAndTheCheckGoesOn) {
    auto doc = documentation({topicNode("chk/ok"), topicNode("secret/x")});
    CheckService service(serviceOptions());
    Events events(service);
    runTask(service.start(startOptions(doc, settings("chk-acl"), QStringList{q("a#b"), q(""), q("chk/ok"), q("secret/#")})));
    EXPECT_EQ(service.filters(), (QStringList{q("a#b"), q(""), q("chk/ok"), q("secret/#")}));
    // Three of the four filters fail: two are malformed, and secret/# is well formed but refused
    // by the broker, so its error comes last, after the broker's answer.
    ASSERT_TRUE(waitUntil([&] { return events.errors.size() == 3; }, 5000)) << events.errors.join(u'|').toStdString();
    EXPECT_TRUE(events.errors[0].startsWith(q("a#b: ")));
    // Messages start with the filter and a colon, so the empty filter leaves the colon in front.
    EXPECT_TRUE(events.errors[1].startsWith(q(": ")));
    EXPECT_TRUE(events.errors[2].startsWith(q("secret/#:"))) << events.errors[2].toStdString();
    // The connection stays: a message on the valid filter is checked.
    publish({q("-t"), q("chk/ok"), q("-m"), q("x")});
    ASSERT_TRUE(waitUntil([&] { return service.checker()->messages() == 1; }, 5000));
    EXPECT_EQ(service.state(), CheckState::running);
    EXPECT_EQ(service.reconnectAttempt(), 0);
    EXPECT_EQ(events.states, (QList<CheckState>{CheckState::connecting, CheckState::running}));
    service.stop();
}

TEST_F(CheckBroker, MalformedSparkplugAndHostilePatternsKeepTheTicksComing) {
    auto node = topicNode("chk/p/{id}");
    DocParameter id(q("id"));
    // Nested repetition makes a backtracking matcher try a huge number of ways to split a run of
    // letters once the end does not fit.
    id.pattern = q("(a+)+$");
    node->parameters.push_back(id);
    auto doc = documentation({node, topicNode("spBv1.0/{group}/NDATA/{node}")});
    CheckService service(serviceOptions());
    Events events(service);
    runTask(service.start(startOptions(doc, settings("chk-spb"))));
    ASSERT_TRUE(_broker->waitForSubacks(q("chk-spb"), 2));
    publish({q("-t"), q("spBv1.0/g/NDATA/n"), q("-m"), q("not a protobuf")});
    // The closing exclamation mark makes the match fail after 20,000 letters, the worst case for
    // this pattern.
    publish({q("-t"), q("chk/p/") + QString(20000, u'a') + q("!"), q("-m"), q("1")});
    ASSERT_TRUE(waitUntil([&] { return service.checker()->messages() == 2; }, 5000));
    const int ticks = events.ticks;
    // Two more ticks after both messages show that the slow pattern and the unreadable payload
    // have not blocked the event loop.
    ASSERT_TRUE(waitUntil([&] { return events.ticks >= ticks + 2; }, 5000));
    QStringList ids;
    for (const auto& f : service.checker()->findings()) ids << f.ruleId();
    EXPECT_TRUE(ids.contains(q("sparkplug.payload"))) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ids.contains(q("parameterMismatch")));
    service.stop();
}

TEST_F(CheckBroker, ReconnectsWithTicksGoingOn) {
    // A broker of its own: this one is restarted.
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    auto doc = documentation({topicNode("chk/r")});
    CheckService service(serviceOptions());
    Events events(service);
    MqttSettings s(MosquittoBroker::host(), q("chk-restart"), broker.tcpPort());
    runTask(service.start(startOptions(doc, s)));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return service.state() == CheckState::reconnecting; }, 5000));
    const int ticks = events.ticks;
    // The broker is still down here, so this tick can only come from a service that is waiting to
    // reconnect.
    ASSERT_TRUE(waitUntil([&] { return events.ticks >= ticks + 1; }, 3000));
    EXPECT_EQ(service.state(), CheckState::reconnecting);
    ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return service.state() == CheckState::running; }, 15000));
    EXPECT_GE(service.reconnectAttempt(), 1);
    ASSERT_TRUE(broker.waitForSubacks(q("chk-restart")));  // subscribed again on the restarted broker
    service.stop();
    EXPECT_EQ(events.stopped, 1);
    // A loss that was repaired is not remembered as one: the run ended by stop, not by the
    // connection.
    EXPECT_FALSE(service.connectionLost());

    // Without reconnection a loss stops the check.
    CheckService once(serviceOptions(false));
    Events onceEvents(once);
    runTask(once.start(startOptions(doc, s)));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return once.state() == CheckState::idle; }, 5000));
    EXPECT_TRUE(once.connectionLost());
    EXPECT_EQ(onceEvents.stopped, 1);
}

TEST_F(CheckBroker, StopWhileConnectingAndDurationWithATestClock) {
    TestClock clock;
    auto doc = documentation({topicNode("chk/d", [](TopicSpec& s) { s.interval.staleAfterMs = 5000; })});
    CheckService service(serviceOptions(true, nullptr, &clock));
    Events events(service);

    bool done = false;
    // Everything is passed as a parameter because parameters are kept in the coroutine's frame,
    // while captures would live in the lambda object.
    auto starting = [](CheckService* s, CheckService::StartOptions o, bool* d) -> QCoro::Task<> {
        co_await s->start(std::move(o));
        *d = true;
    };
    // The task is not awaited: it runs up to its first suspension and returns, which leaves the
    // service connecting so that stop can come in between.
    starting(&service, startOptions(doc, settings("chk-early")), &done);
    EXPECT_EQ(service.state(), CheckState::connecting);
    service.stop();
    EXPECT_EQ(events.stopped, 1);
    EXPECT_EQ(service.state(), CheckState::idle);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));  // completes quietly
    EXPECT_EQ(service.state(), CheckState::idle);

    runTask(service.start(startOptions(doc, settings("chk-duration"), std::nullopt, std::chrono::seconds(10))));
    EXPECT_EQ(service.state(), CheckState::running);
    // The clock counts microseconds, so this is 9.9 s: nine whole seconds give nine ticks, the 5 s
    // stale limit has passed, and the 10 s duration has not.
    clock.advance(9'900'000);
    EXPECT_EQ(service.state(), CheckState::running);
    EXPECT_EQ(events.ticks, 9);
    // The stale clock runs with the ticks: silent since the start.
    ASSERT_EQ(service.checker()->findingCount(), 1);
    EXPECT_EQ(service.checker()->findings()[0].detail, q("No message since the check started, stale after 5 s"));
    clock.advance(200'000);
    EXPECT_EQ(service.state(), CheckState::idle);
    EXPECT_EQ(events.stopped, 2);
    // The clock stands at 10.1 s after the second advance, but the elapsed time ends at the
    // requested duration.
    EXPECT_EQ(service.elapsed(), std::chrono::microseconds(10'000'000));
    const int ticksAtStop = events.ticks;
    clock.advance(5'000'000);
    EXPECT_EQ(events.ticks, ticksAtStop);  // no tick after the stop
}

TEST_F(CheckBroker, ClosingTheProjectCancelsWithoutAStoppedEvent) {
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    auto project = std::make_shared<Project>(settings("chk-project"), q("P"));
    project->documentation.nodes.push_back(topicNode("chk/proj"));
    ASSERT_TRUE(runTask(manager.openProject(project)));
    CheckService service(serviceOptions(true, &manager));
    Events events(service);
    // Empty options were refused above without a project; here the open project supplies both the
    // documentation and the broker.
    runTask(service.start(CheckService::StartOptions()));
    EXPECT_EQ(service.state(), CheckState::running);
    // The check connects under the project's client id with -chk- and more appended, so it does
    // not push out a connection that uses the plain id.
    ASSERT_TRUE(_broker->waitForSubacks(q("chk-project-chk-")));
    EXPECT_TRUE(_broker->log().contains("chk-project-chk-"));
    ASSERT_TRUE(runTask(manager.closeProject(true)));
    EXPECT_EQ(service.state(), CheckState::idle);
    // Closing the project discards the checker, whereas stop keeps it for reading and raises the
    // stopped event.
    EXPECT_FALSE(service.checker());
    EXPECT_EQ(events.stopped, 0);
}

}  // namespace check_service_test
