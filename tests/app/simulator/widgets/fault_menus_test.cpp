// The fault menus of edge nodes and robots: what they offer and check for a
// node or robot in a given state (read when opened), that a choice injects
// only while the target is still there and takes the fault, and the menus
// on screen: two columns of 260, greyed lines inert, a dismissal injecting
// nothing.

#include "app/mqtt/mqtt_adapter.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "app/simulator/widgets/robot_fault_menu_state.h"
#include "app/simulator/widgets/sparkplug_fault_menu_state.h"

#include "english_table.h"
#include "fleet_fixture.h"
#include "qml_window.h"
#include "run_task.h"
#include "shared_broker.h"
#include "text_contrast.h"

#include <QDir>
#include <QQmlProperty>
#include <gtest/gtest.h>
#include <map>

namespace fault_menus_test {

using fleet_fixture::FleetRun;
using test_support::MosquittoBroker;
using test_support::QmlWindow;
using test_support::runTask;
using test_support::waitUntil;

// fault → (checked, enabled), over both columns.
using Shown = std::map<QString, std::pair<bool, bool>>;

// Flattens the columns into one map keyed by fault name, so a state can be compared without regard
// to where a line stands. A fault listed in two places would take up one entry, the later line
// overwriting the earlier, so the counts taken from this map are counts of distinct faults.
Shown shownOf(const std::vector<FaultMenuColumn>& columns) {
    Shown shown;
    for (const FaultMenuColumn& column : columns)
        for (const FaultMenuGroup& group : column)
            for (const FaultMenuLine& line : group.lines) shown[line.fault] = {line.checked, line.enabled};
    return shown;
}

// Yields the names in the map's sorted order, not in menu order. Comparisons with a whole list
// therefore need the names sorted, while the order on the menu is checked through layoutOf.
QStringList enabledOf(const std::vector<FaultMenuColumn>& columns) {
    QStringList out;
    for (const auto& [fault, flags] : shownOf(columns))
        if (flags.second) out << fault;
    return out;
}

QStringList checkedOf(const std::vector<FaultMenuColumn>& columns) {
    QStringList out;
    for (const auto& [fault, flags] : shownOf(columns))
        if (flags.first) out << fault;
    return out;
}

// The faults of each group of each column, in order: "caption: a b c".
QStringList layoutOf(const std::vector<FaultMenuColumn>& columns) {
    // Each entry starts with the column index and the caption key, so a group that moves to the
    // other column or changes its caption fails the comparison just as a moved fault does.
    QStringList out;
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (const FaultMenuGroup& group : columns[c]) {
            QStringList faults;
            for (const FaultMenuLine& line : group.lines) faults << line.fault;
            out << QStringLiteral("%1 %2: %3").arg(c).arg(group.captionKey, faults.join(u' '));
        }
    return out;
}

// ---- edge nodes, against a broker ----

SparkplugSource nodeSource() {
    // One group with two devices that share a single integer metric. The placeholders in the ids
    // leave the numbering to the node, and without a primary host the node can go online on its
    // own; the test about waiting sets a host for itself.
    SparkplugSource source;
    source.groupId = QStringLiteral("G");
    source.edgeNodeId = QStringLiteral("Menu{n}");
    source.primaryHostId.reset();
    source.scanMs = 1000;
    auto counter = std::make_shared<CounterGenerator>();
    SparkplugMetricSpec metric;
    metric.name = QStringLiteral("Speed");
    metric.type = SpbDataType::int32;
    metric.generator = counter;
    SparkplugDeviceSpec device;
    device.id = QStringLiteral("Pump{d}");
    device.count = 2;
    device.metrics = {metric};
    source.devices = {device};
    return source;
}

// Fixture for the edge node menus. It holds the clock the nodes run on, the list of injected
// faults and the node to be found in place of the original, so a test can change the world between
// opening a menu and choosing from it.
class SparkplugFaultMenuTest : public test_support::SharedBroker<SparkplugFaultMenuTest> {
protected:
    std::unique_ptr<SimulatedEdgeNode> nodeOf(const SparkplugSource& source) {
        // The counter is static, so it runs on across the tests of this fixture and each node gets
        // its own client id. An MQTT broker drops the older of two connections with the same id,
        // which would throw a node out of its session in the middle of a test.
        static int count = 0;
        const QString id = QStringLiteral("menu-node-%1").arg(++count);
        return std::make_unique<SimulatedEdgeNode>(
            source, [] { return std::make_unique<MqttAdapter>(); }, QStringLiteral("Dev"), 1, std::make_shared<RandomSource>(7),
            MqttSettings(MosquittoBroker::host(), id, _broker->tcpPort()), DateTime::fromMicrosecondsSinceEpoch(clock.nowMicros(), true),
            &clock);
    }
    // Connecting goes through a real broker and takes real time, so states are waited for and not
    // read once. The result is returned for the caller to assert, because the checks that follow
    // mean nothing in another state.
    static bool waitState(SimulatedEdgeNode& node, EdgeNodeState state) {
        return waitUntil([&] { return node.state() == state; });
    }
    // A menu on the node that records what it injects.
    std::unique_ptr<SparkplugFaultMenuState> menuOn(SimulatedEdgeNode* node) {
        // The first function is the finder, which reads target when it is called and not when the
        // menu is built; this is how a test swaps the node under an open menu. The parameter node
        // is captured by value, since a reference to it would dangle once this method returns.
        return std::make_unique<SparkplugFaultMenuState>([&, node] { return target ? target : node; },
                                                          [this](SimulatedEdgeNode* n, SparkplugFault f) {
                                                              // Records the pair and then injects for real, so a
                                                              // test can check both that the menu passed on the
                                                              // choice and that the node's state followed. Faults
                                                              // injected straight into the node do not appear in
                                                              // this list.
                                                              injected.emplace_back(n, f);
                                                              n->inject(f);
                                                          });
    }

    // The nodes keep a pointer to this clock, so it has to outlive them. As a member of the
    // fixture it does, because the nodes are locals of the test bodies.
    TestClock clock;
    // When set, the node the menu finds at the time of the choice.
    SimulatedEdgeNode* target = nullptr;
    std::vector<std::pair<SimulatedEdgeNode*, SparkplugFault>> injected;
};

TEST_F(SparkplugFaultMenuTest, AnOnlineNodeOffersEverythingAndChecksNothing) {
    auto node = nodeOf(nodeSource());
    node->start();
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    const auto columns = SparkplugFaultMenuState::columnsOf(*node);
    EXPECT_EQ(layoutOf(columns),
              (QStringList{"0 sparkplugsim.faultgroup.session: dropConnection restart devicesOffline",
                           "1 sparkplugsim.faultgroup.protocol: skipSeq unknownMetric wrongDatatype dataAfterDeath unbornDevice "
                           "wrongBdSeqInDeath noTimestamp notSparkplug"}));
    // Three session faults and eight protocol faults make 11. Since the map merges equal names,
    // the number also shows that no fault is listed twice.
    EXPECT_EQ(enabledOf(columns).size(), 11);
    EXPECT_TRUE(checkedOf(columns).isEmpty());
    // Labels and tooltips: the rule a fault should trip, or none.
    for (const FaultMenuColumn& column : columns)
        for (const FaultMenuLine& line : column[0].lines) {
            // The keys are built from the fault's own name, and the expected rule is looked up
            // from that same name, so a new fault is covered here without another line. Reading
            // only column[0] is enough because the layout above has one group in each column.
            EXPECT_EQ(line.labelKey, "sparkplugsim.fault." + line.fault);
            const auto rule = SparkplugFaults::ruleId(*kSparkplugFaultNames.fromName(line.fault));
            EXPECT_EQ(line.tooltipKey, rule ? "sparkplugsim.fault.rule.tooltip" : "sparkplugsim.fault.norule.tooltip");
            EXPECT_EQ(line.tooltipArgs, rule ? QStringList{*rule} : QStringList{});
        }
    // The loop compares the lines with the rule table itself; this spells out one pair, skipSeq
    // with sparkplug.seqGap, so that a wrong table entry cannot agree with itself.
    const FaultMenuLine* skip = FaultMenuLines::find(columns, QStringLiteral("skipSeq"));
    ASSERT_TRUE(skip);
    EXPECT_EQ(skip->tooltipArgs, QStringList{"sparkplug.seqGap"});
    // The English table has to be loaded before tr is called. The check is that the rule's id ends
    // up in the finished sentence, which means that the text has a place for the argument.
    test_support::loadEnglish();
    EXPECT_TRUE(VlmTranslator::instance().tr(skip->tooltipKey, skip->tooltipArgs).contains("sparkplug.seqGap"));
    runTask(node->stop());
}

TEST_F(SparkplugFaultMenuTest, SwitchedFaultsAreCheckedAndDataAfterDeathHoldsTheSessionFaults) {
    auto node = nodeOf(nodeSource());
    node->start();
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    // This fault is a switch: the first injection turns it on and the second, below, turns it off.
    // While it is on, its line has to stay enabled as well as checked, or the menu could not turn
    // it off again.
    node->inject(SparkplugFault::devicesOffline);
    auto columns = SparkplugFaultMenuState::columnsOf(*node);
    EXPECT_EQ(checkedOf(columns), QStringList{"devicesOffline"});
    EXPECT_TRUE(enabledOf(columns).contains("devicesOffline"));
    node->inject(SparkplugFault::devicesOffline);

    // devicesOffline was switched off just before, so the list of checked faults has to hold this
    // one alone.
    node->inject(SparkplugFault::dataAfterDeath);
    columns = SparkplugFaultMenuState::columnsOf(*node);
    EXPECT_EQ(checkedOf(columns), QStringList{"dataAfterDeath"});
    const QStringList enabled = enabledOf(columns);
    EXPECT_TRUE(enabled.contains("dataAfterDeath"));
    for (const char* held : {"dropConnection", "restart", "wrongBdSeqInDeath"}) EXPECT_FALSE(enabled.contains(held)) << held;
    // Of the 11 faults, the three named above are held back while dataAfterDeath is on, which
    // leaves 8. The count catches a fourth fault being greyed without a reason.
    EXPECT_EQ(enabled.size(), 8);
    node->inject(SparkplugFault::dataAfterDeath);
    runTask(node->stop());
}

TEST_F(SparkplugFaultMenuTest, ANodeThatWaitsOrReconnectsOffersOnlyTheSwitchesThatAreOn) {
    SparkplugSource source = nodeSource();
    // With a primary host set, the node does not go online by itself. It stops in waitingForHost
    // until the host's STATE message says that it is online.
    source.primaryHostId = QStringLiteral("MenuHost");
    auto node = nodeOf(source);
    node->start();
    // No switch has been turned on yet, so in this state every line is greyed. The same state is
    // looked at again at the end with one switch on, and the difference is that one line.
    ASSERT_TRUE(waitState(*node, EdgeNodeState::waitingForHost));
    auto columns = SparkplugFaultMenuState::columnsOf(*node);
    EXPECT_TRUE(enabledOf(columns).isEmpty());
    EXPECT_TRUE(checkedOf(columns).isEmpty());

    // The host comes; timestamps are switched off; the host goes again.
    MqttAdapter host;
    runTask(host.connect(MqttSettings(MosquittoBroker::host(), QStringLiteral("menu-host"), _broker->tcpPort())));
    const QString state = QStringLiteral("spBv1.0/STATE/MenuHost");
    host.publish(state, QByteArray("{\"online\":true,\"timestamp\":100}"), MqttPayloadType::binary, false, MqttQos::atLeastOnce);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    // Injected while the node is online, the state in which it takes this fault. The switch then
    // has to survive the loss of the host, since the menu must still be able to turn it off.
    node->inject(SparkplugFault::noTimestamp);
    // The timestamp rises from 100 to 200 because in Sparkplug an older STATE message does not
    // replace a newer one; with a smaller number the node could rightly ignore that the host has
    // gone.
    host.publish(state, QByteArray("{\"online\":false,\"timestamp\":200}"), MqttPayloadType::binary, false, MqttQos::atLeastOnce);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::reconnecting));
    columns = SparkplugFaultMenuState::columnsOf(*node);
    EXPECT_EQ(enabledOf(columns), QStringList{"noTimestamp"});
    EXPECT_EQ(checkedOf(columns), QStringList{"noTimestamp"});
    // The node stays in reconnecting until the test clock moves on, so the checks above have a
    // steady state to read. The step of 1'000'000 microseconds is one second and lets the node go
    // back to waiting for its host.
    clock.advance(1'000'000);
    ASSERT_TRUE(waitState(*node, EdgeNodeState::waitingForHost));
    columns = SparkplugFaultMenuState::columnsOf(*node);
    EXPECT_EQ(enabledOf(columns), QStringList{"noTimestamp"});
    runTask(host.disconnect());
    runTask(node->stop());
}

TEST_F(SparkplugFaultMenuTest, AChoiceInjectsOnlyIntoTheSameNodeWhileItTakesTheFault) {
    auto node = nodeOf(nodeSource());
    node->start();
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    auto menu = menuOn(node.get());
    // A name that is no fault is refused with false. The list is checked for exactly one entry
    // after the next choice, so an injection made here would show up there.
    EXPECT_FALSE(menu->choose(QStringLiteral("noSuchFault")));
    EXPECT_TRUE(menu->choose(QStringLiteral("devicesOffline")));
    ASSERT_EQ(injected.size(), 1u);
    // The pair is compared as a whole: the right fault handed to another node would fail here too.
    // The next check asks the node itself, to show that the injection took effect.
    EXPECT_EQ(injected[0], std::make_pair(node.get(), SparkplugFault::devicesOffline));
    EXPECT_TRUE(node->isFaultActive(SparkplugFault::devicesOffline));

    // Another node now stands where the menu was opened: nothing.
    auto other = nodeOf(nodeSource());
    // From here on the finder returns the other node, while the menu was opened on the first one.
    // The choice is refused because the menu compares the node it finds with the one it was opened
    // for, and target is then cleared so that the later menus find the first node again.
    target = other.get();
    EXPECT_FALSE(menu->choose(QStringLiteral("skipSeq")));
    target = nullptr;

    // A line greyed when the menu opened stays inert, even once the node would take it.
    node->inject(SparkplugFault::dataAfterDeath);
    // Opened while dataAfterDeath is on, so restart is greyed in this menu. The fault is switched
    // off again right after, and the choice is still refused: a line must be enabled both when the
    // menu opened and when it is chosen.
    auto held = menuOn(node.get());
    node->inject(SparkplugFault::dataAfterDeath);
    EXPECT_FALSE(held->choose(QStringLiteral("restart")));
    // A line offered when the menu opened but no longer taken: nothing.
    auto stale = menuOn(node.get());
    // Stopping the node after the menu has opened gives the opposite case: the line was offered,
    // but the node no longer takes the fault. Both conditions are needed, and each of these two
    // menus breaks one of them.
    runTask(node->stop());
    EXPECT_FALSE(stale->choose(QStringLiteral("skipSeq")));
    // Still the one entry from devicesOffline. The two injections of dataAfterDeath went straight
    // to the node and are not recorded, so a second entry could only come from one of the refused
    // choices.
    EXPECT_EQ(injected.size(), 1u);

    // A menu without a node offers nothing.
    SparkplugFaultMenuState none([] { return nullptr; }, [](SimulatedEdgeNode*, SparkplugFault) { FAIL(); });
    EXPECT_FALSE(none.hasNode());
    // Counts the lines as it goes, because the loops would pass without checking anything if the
    // menu had no lines at all. The columns arrive as nested variants: a list of columns, each a
    // list of groups, each a map with its lines.
    int lines = 0;
    for (const QVariant& column : none.columns())
        for (const QVariant& group : column.toList())
            for (const QVariant& l : group.toMap().value("lines").toList()) {
                ++lines;
                EXPECT_FALSE(l.toMap().value("enabled").toBool());
            }
    EXPECT_EQ(lines, 11);
    EXPECT_FALSE(none.choose(QStringLiteral("skipSeq")));
}

// ---- robots, on fake time ----

Vda5050Source fleetSource(VdaVersion version = VdaVersion::v3) {
    Vda5050Source s;
    s.version = version;
    return s;
}

// A running fleet of two robots together with the menus opened on it. The functions given to the
// menus capture this object's address, so it has to stay in place and outlive them; the tests
// declare it before their menus.
struct RobotMenus {
    FleetRun run;
    std::vector<std::pair<SimulatedRobot*, RobotFault>> injected;
    bool gone = false;

    // The fleet is started at once, since the finder below returns no target for a fleet that is
    // not running and each menu opened on it would be empty.
    explicit RobotMenus(VdaVersion version = VdaVersion::v3) : run(fleetSource(version), 2) { run.fleet.start(); }

    std::unique_ptr<RobotFaultMenuState> menuOn(std::size_t i) {
        return std::make_unique<RobotFaultMenuState>(
            [this, i]() -> RobotFaultMenuState::Target {
                // An empty target stands for a robot that can no longer be found. The flag
                // imitates a robot that has gone while the fleet runs on; the other condition
                // covers a fleet that has been stopped.
                if (gone || !run.fleet.isRunning()) return {};
                return {&run.fleet, &run.robot(i)};
            },
            [this](SimulatedRobot* robot, RobotFault fault) {
                injected.emplace_back(robot, fault);
                run.fleet.inject(*robot, fault);
            });
    }
    // Reads the state anew at each call, unlike a menu, which keeps the lines it was opened with.
    // The tests use it to compare the state before and after an injection.
    std::vector<FaultMenuColumn> columns(std::size_t i) { return RobotFaultMenuState::columnsOf(run.fleet, run.robot(i)); }
};

TEST(RobotFaultMenu, TheColumnsFollowTheVersion) {
    RobotMenus v3;
    EXPECT_EQ(layoutOf(v3.columns(0)),
              (QStringList{"0 vda5050sim.faultgroup.robot: warning urgent critical fatal emergencyStop fieldViolation pause lowBattery "
                           "cancelOrder clearErrors",
                           "1 vda5050sim.faultgroup.connection: connectionBroken offline hibernate reconnect",
                           "1 vda5050sim.faultgroup.protocol: skipHeaderIds clockSkew wrongSerialNumber brokenOrder lowerOrderUpdate "
                           "responseWithoutRequest unansweredRequest"}));
    // The older version has 16 faults where the newer has 21. Gone are urgent, critical, hibernate
    // and the two about requests and responses; the order of the rest and the three groups stay
    // the same.
    RobotMenus v2(VdaVersion::v2);
    EXPECT_EQ(layoutOf(v2.columns(0)),
              (QStringList{"0 vda5050sim.faultgroup.robot: warning fatal emergencyStop fieldViolation pause lowBattery cancelOrder "
                           "clearErrors",
                           "1 vda5050sim.faultgroup.connection: connectionBroken offline reconnect",
                           "1 vda5050sim.faultgroup.protocol: skipHeaderIds clockSkew wrongSerialNumber brokenOrder lowerOrderUpdate"}));
    for (const FaultMenuColumn& column : v3.columns(0))
        for (const FaultMenuGroup& group : column)
            for (const FaultMenuLine& line : group.lines) {
                EXPECT_EQ(line.labelKey, "vda5050sim.fault." + line.fault);
                EXPECT_TRUE(line.tooltipKey.isEmpty());
            }
}

TEST(RobotFaultMenu, ConnectionFaultsSwapWhenTheRobotGoesOffline) {
    RobotMenus m;
    QStringList enabled = enabledOf(m.columns(0));
    for (const char* on : {"connectionBroken", "offline", "hibernate"}) EXPECT_TRUE(enabled.contains(on)) << on;
    EXPECT_FALSE(enabled.contains("reconnect"));
    // Goes to the fleet directly and not through a menu, so this test is about the state of the
    // lines alone. The three faults that end a connection and the one that restores it are never
    // enabled together here.
    m.run.fleet.inject(m.run.robot(0), RobotFault::offline);
    enabled = enabledOf(m.columns(0));
    for (const char* off : {"connectionBroken", "offline", "hibernate"}) EXPECT_FALSE(enabled.contains(off)) << off;
    EXPECT_TRUE(enabled.contains("reconnect"));
    // The other robot is untouched.
    EXPECT_FALSE(enabledOf(m.columns(1)).contains("reconnect"));
}

TEST(RobotFaultMenu, EmergencyStopIsCheckedAndAnIdleRobotCannotCancel) {
    RobotMenus m;
    // A precondition for the next check: cancelOrder is greyed because the robot has no order to
    // cancel, so a robot that had started out with one would give another result.
    ASSERT_TRUE(m.run.robot(0).isIdle());
    QStringList enabled = enabledOf(m.columns(0));
    EXPECT_FALSE(enabled.contains("cancelOrder"));
    EXPECT_FALSE(enabled.contains("clearErrors"));
    EXPECT_TRUE(checkedOf(m.columns(0)).isEmpty());
    // One injection changes two lines: emergencyStop becomes checked, and clearErrors, greyed
    // until now, is offered because there is something to clear. emergencyStop itself stays
    // enabled while checked.
    m.run.fleet.inject(m.run.robot(0), RobotFault::emergencyStop);
    EXPECT_EQ(checkedOf(m.columns(0)), QStringList{"emergencyStop"});
    enabled = enabledOf(m.columns(0));
    EXPECT_TRUE(enabled.contains("clearErrors"));
    EXPECT_TRUE(enabled.contains("emergencyStop"));
}

TEST(RobotFaultMenu, AChoiceInjectsOnlyWhileTheFleetRunsAndTakesTheFault) {
    RobotMenus m;
    auto menu = m.menuOn(0);
    EXPECT_TRUE(menu->hasRobot());
    EXPECT_FALSE(menu->choose(QStringLiteral("reconnect")));    // greyed when opened
    EXPECT_FALSE(menu->choose(QStringLiteral("cancelOrder")));  // idle
    EXPECT_TRUE(menu->choose(QStringLiteral("offline")));
    ASSERT_EQ(m.injected.size(), 1u);
    EXPECT_EQ(m.injected[0], std::make_pair(&m.run.robot(0), RobotFault::offline));
    // The menu does not follow: offline is still offered by it, but the robot no longer takes it.
    EXPECT_FALSE(menu->choose(QStringLiteral("offline")));
    // A new menu on the second robot, which still takes faults although the first is offline. This
    // is the second and last recorded injection of the test; the count at the end relies on it.
    EXPECT_TRUE(m.menuOn(1)->choose(QStringLiteral("urgent")));
    ASSERT_EQ(m.injected.size(), 2u);
    // The robot is gone by the time of the choice: nothing.
    auto before = m.menuOn(1);
    // Set after the menu has opened, so its line was offered and only the finder at the time of
    // the choice can refuse it. It is reset afterwards so that the next refusal comes from the
    // stopped fleet alone.
    m.gone = true;
    EXPECT_FALSE(before->choose(QStringLiteral("warning")));
    m.gone = false;
    // A stopped fleet takes nothing; a menu opened then offers nothing.
    auto open = m.menuOn(1);
    m.run.fleet.stop(false);
    EXPECT_FALSE(open->choose(QStringLiteral("warning")));
    auto late = m.menuOn(1);
    EXPECT_FALSE(late->hasRobot());
    EXPECT_TRUE(FaultMenuLines::toVariant({}).isEmpty());
    // The same two entries as before the robot went and the fleet stopped. The refused choices
    // must not only return false but also leave the injecting function uncalled.
    EXPECT_EQ(m.injected.size(), 2u);
}

// ---- on screen ----

QQuickItem* line(QmlWindow& w, const char* fault) { return w.find(QStringLiteral("fault_") + QString::fromLatin1(fault)); }

// Writes a picture only in builds that define the directory, which has to be a string literal
// because it is joined with the slash at compile time. In other builds nothing is written and the
// test's result is the same.
void screenshot(QmlWindow& w, const char* name) {
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    w.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
#else
    Q_UNUSED(w);
    Q_UNUSED(name);
#endif
}

// Every shown text of the menu reads at 4.5:1 on its white panel (greyed lines aside).
void expectReadable(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        // A hidden item is left out with all its children, since the function does not descend
        // into it.
        if (!child->isVisible()) continue;
        // An item counts as text if it has a font property and a text that is not empty, which
        // also takes in controls that are not plain text items. The enabled state is inherited
        // from the parent, so the label inside a greyed line is skipped too.
        if (child->metaObject()->indexOfProperty("font") >= 0 && !child->property("text").toString().isEmpty() &&
            child->isEnabled()) {
            EXPECT_GE(test_support::textContrast(child, "color", QColor(Qt::white)), 4.5) << child->property("text").toString().toStdString();
        }
        expectReadable(child);
    }
}

// Looked up as a plain QObject because a Qt Quick Controls popup is not an item itself; only the
// content it shows is.
QObject* menuOf(QmlWindow& w) { return w.find<QObject>(QStringLiteral("menu")); }

// Opens the window's menu on the state and waits until it has opened (after its transition).
bool openMenu(QmlWindow& w, QObject* state) {
    // The state is set before the menu opens, so the menu has its lines when it lays itself out
    // and picks the line to focus. The caller keeps the state alive for as long as the menu is
    // open.
    w.root->setProperty("stateForMenu", QVariant::fromValue(state));
    QMetaObject::invokeMethod(w.root.get(), "openMenu");
    return waitUntil([&] { return menuOf(w)->property("opened").toBool(); }, 5000);
}
// Waits for visible and not for opened to turn false: a popup stops being opened when its closing
// starts, but stays visible until the closing transition has ended.
bool waitClosed(QmlWindow& w) {
    return waitUntil([&] { return !menuOf(w)->property("visible").toBool(); }, 5000);
}

// Builds the QML for a window with one menu of the given type. The helpers rely on the names in
// it: the object name menu, the function openMenu and stateForMenu. The handler copies the
// signal's fault into injectedFault, so a test can see what the menu reported as well as what was
// injected.
QByteArray menuWindow(const char* type) {
    return QByteArray("property QtObject stateForMenu: null\n property string injectedFault: ''\n") + type +
           " { id: menu; objectName: 'menu'; x: 40; y: 40; menuState: stateForMenu;"
           " onInjected: (fault) => injectedFault = fault }\n"
           "function openMenu() { menu.open() }\n";
}

TEST(RobotFaultMenuScreen, TwoColumnsGreyedLinesInertAndADismissalInjectsNothing) {
    test_support::loadEnglish();
    RobotMenus m;
    // Both faults go straight to the fleet, so they show up as check marks while the list of
    // recorded injections stays empty for the check after Escape.
    m.run.fleet.inject(m.run.robot(0), RobotFault::pause);
    m.run.fleet.inject(m.run.robot(0), RobotFault::emergencyStop);
    QmlWindow w(menuWindow("RobotFaultMenu"), 1280, 800);
    auto state = m.menuOn(0);
    ASSERT_TRUE(openMenu(w, state.get()));
    QQuickItem* panel = w.find(QStringLiteral("robotFaultPanel"));
    ASSERT_TRUE(panel);
    // Two columns of 260 make 520, and the panel is 1 wider than that.
    EXPECT_EQ(panel->width(), 521);
    for (const char* column : {"faultColumn0", "faultColumn1"}) {
        QQuickItem* c = w.find(QString::fromLatin1(column));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->width(), 260);
    }
    ASSERT_TRUE(line(w, "emergencyStop") && line(w, "cancelOrder") && line(w, "warning"));
    EXPECT_EQ(line(w, "warning")->height(), 36);
    EXPECT_TRUE(line(w, "emergencyStop")->property("checkedMark").toBool());
    EXPECT_TRUE(line(w, "pause")->property("checkedMark").toBool());
    EXPECT_FALSE(line(w, "warning")->property("checkedMark").toBool());
    EXPECT_FALSE(line(w, "cancelOrder")->isEnabled());
    EXPECT_TRUE(line(w, "warning")->hasActiveFocus());  // the first line that can be chosen
    expectReadable(panel);
    screenshot(w, "robot_fault_menu.png");

    // A greyed line does nothing; Escape closes the menu and nothing is injected.
    w.click(line(w, "cancelOrder"));
    // Gives a wrongly closing menu time to vanish before its visibility is read; checked at once,
    // the menu would still be visible in its closing transition.
    w.settle(300);
    EXPECT_TRUE(menuOf(w)->property("visible").toBool());
    QTest::keyClick(w.window, Qt::Key_Escape);
    EXPECT_TRUE(waitClosed(w));
    EXPECT_TRUE(m.injected.empty());

    // Opened again: a click on an offered line closes the menu with it.
    auto again = m.menuOn(0);
    ASSERT_TRUE(openMenu(w, again.get()));
    w.click(line(w, "fieldViolation"));
    EXPECT_TRUE(waitClosed(w));
    ASSERT_EQ(m.injected.size(), 1u);
    EXPECT_EQ(m.injected[0].second, RobotFault::fieldViolation);
    // The menu's own signal carries the fault's name, while the list above holds the fault as a
    // value. Both come from the same click, and both have to agree.
    EXPECT_EQ(w.root->property("injectedFault").toString(), "fieldViolation");
}

TEST_F(SparkplugFaultMenuTest, OnScreenWithTooltipsChecksAndTheKeyboard) {
    test_support::loadEnglish();
    auto node = nodeOf(nodeSource());
    node->start();
    ASSERT_TRUE(waitState(*node, EdgeNodeState::online));
    // Switched on before the menu opens, because the check mark is read at that moment. It goes
    // straight to the node, so the one recorded injection at the end is the choice made with the
    // keyboard.
    node->inject(SparkplugFault::noTimestamp);
    QmlWindow w(menuWindow("SparkplugFaultMenu"), 1280, 800);
    auto state = menuOn(node.get());
    ASSERT_TRUE(openMenu(w, state.get()));
    QQuickItem* panel = w.find(QStringLiteral("sparkplugFaultPanel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 521);
    ASSERT_TRUE(line(w, "skipSeq") && line(w, "noTimestamp") && line(w, "dropConnection"));
    EXPECT_TRUE(line(w, "noTimestamp")->property("checkedMark").toBool());
    EXPECT_EQ(line(w, "skipSeq")->property("tooltipText").toString(),
              VlmTranslator::instance().tr(QStringLiteral("sparkplugsim.fault.rule.tooltip"), {QStringLiteral("sparkplug.seqGap")}));
    EXPECT_EQ(line(w, "dropConnection")->property("tooltipText").toString(),
              VlmTranslator::instance().tr(QStringLiteral("sparkplugsim.fault.norule.tooltip")));
    expectReadable(panel);
    screenshot(w, "sparkplug_fault_menu.png");

    // Down twice from the first line, then Enter: devicesOffline.
    EXPECT_TRUE(line(w, "dropConnection")->hasActiveFocus());
    // The focus starts on dropConnection; the first Down goes to restart and the second to
    // devicesOffline, the order of the session group. A change of that order, or a greyed line
    // among the three, would make Enter choose something else.
    QTest::keyClick(w.window, Qt::Key_Down);
    QTest::keyClick(w.window, Qt::Key_Down);
    QTest::keyClick(w.window, Qt::Key_Return);
    EXPECT_TRUE(waitClosed(w));
    ASSERT_EQ(injected.size(), 1u);
    EXPECT_EQ(injected[0].second, SparkplugFault::devicesOffline);
    runTask(node->stop());
}

}  // namespace fault_menus_test
