/*
 * Drives a message viewer's view model with made-up robot messages and checks the fleet it
 * derives: when it is offered, how it sorts, what a selection does, and how a table model mirrors
 * it. Messages arrive in two ways: make() fills the buffer before the view model is built, while
 * deliver() stores one message and then emits the source's signal. The tests read the outcome
 * through fleetView(). The table tests also hand that view to FleetTableModel::update() after a
 * change, before they look at rows and signals. The last test checks number formatting alone and
 * needs no fixture.
 */
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include "buffer_source.h"
#include "message_fixtures.h"
#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/widgets/fleet_table_model.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <memory>

namespace fleet_viewmodel_test {

using test_messages::message;
using test_support::runTask;
using Mode = MessageViewerViewmodel::TopicViewMode;
using Column = FleetLiveView::FleetColumn;

// Messages in these tests differ in time by whole seconds within one minute, so a larger argument
// means a newer message.
DateTime at(int second) { return DateTime::local(2024, 5, 1, 12, 0, second, 0); }

// The body is a list of JSON members without outer braces or a leading comma; the comma is added
// here, and an empty body leaves just the header. The serial is filled in before the body is
// appended, so a percent sign in the body is not taken for a placeholder.
QByteArray vda(const char* serial, const QString& body = {}) {
    QString text = QStringLiteral(R"({"headerId":1,"timestamp":"2024-05-01T12:00:00.000Z","version":"3.0.0",)"
                                  R"("manufacturer":"acme","serialNumber":"%1")")
                       .arg(QLatin1String(serial));
    if (!body.isEmpty()) text += QLatin1Char(',') + body;
    return (text + QLatin1Char('}')).toUtf8();
}

// With an empty type the result ends in a slash, as in "uagv/v3/acme/r1/". Tests chop that last
// character to get the key under which the fleet holds the robot.
QString topic(const char* serial, const char* type) {
    return QStringLiteral("uagv/v3/acme/%1/%2").arg(QLatin1String(serial), QLatin1String(type));
}

// Gives the robot a charge and a position on a map, so tests can steer the charge sort and the
// choice of map. The timestamp inside the JSON is the same for all messages; only the receive time
// passed to message() varies.
ReceivedMqttMessagePtr state(const char* serial, int second, double charge, const char* map = "A") {
    return message(topic(serial, "state"),
                   vda(serial, QStringLiteral(R"("powerSupply":{"stateOfCharge":%1,"charging":false},)"
                                              R"("mobileRobotPosition":{"x":1,"y":2,"theta":0,"mapId":"%2","localized":true})")
                                   .arg(charge)
                                   .arg(QLatin1String(map))),
                   at(second));
}

ReceivedMqttMessagePtr connection(const char* serial, int second) {
    return message(topic(serial, "connection"), vda(serial, QStringLiteral(R"("connectionState":"ONLINE")")), at(second));
}

class FleetViewmodelTest : public ::testing::Test {
protected:
    // The callback uses adapter, which is declared before manager and therefore is constructed
    // before it and destroyed after it.
    FleetViewmodelTest() : manager([this] { return adapter.disconnect(); }) {}
    // The view model is disposed first, while the adapter and the other members still exist, and
    // only then is the adapter disconnected. A test that never built a view model leaves vm null.
    ~FleetViewmodelTest() override {
        if (vm) vm->dispose();
        runTask(adapter.disconnect());
    }

    // No signal is emitted for these messages: the view model has to find them in the buffer by
    // itself. The dependencies are plain pointers to fixture members, so the fixture keeps
    // ownership.
    MessageViewerViewmodel& make(std::vector<ReceivedMqttMessagePtr> buffered = {}) {
        source.buffer.storeAll(buffered);
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &source;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        return *vm;
    }
    // Stores before it signals, so that a handler which reads the buffer already finds the new
    // message there.
    void deliver(const ReceivedMqttMessagePtr& m) {
        source.buffer.storeMessage(m);
        Q_EMIT source.messageReceivedEvent(m);
    }
    QStringList serials() {
        QStringList out;
        for (const auto* v : vm->fleetView().sortedVehicles()) out << v->serialNumber;
        return out;
    }

    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    test_support::BufferSource source{true};
    // Declared last so that it is destroyed first, ahead of the source, adapter and manager it was
    // given pointers to.
    std::unique_ptr<MessageViewerViewmodel> vm;
};

TEST_F(FleetViewmodelTest, TheFirstRobotAfterSparkplugTrafficOffersTheFleet) {
    make({message(QStringLiteral("spBv1.0/G/NDATA/N"), "x", at(1))});
    EXPECT_TRUE(vm->canShowSparkplug());
    EXPECT_FALSE(vm->canShowFleet());
    // An order alone shows no robot.
    deliver(message(topic("r1", "order"), vda("r1", QStringLiteral(R"("orderId":"o","orderUpdateId":0,"nodes":[],"edges":[])")), at(2)));
    EXPECT_FALSE(vm->canShowFleet());
    deliver(state("r1", 3, 50));
    EXPECT_TRUE(vm->canShowFleet());
    EXPECT_FALSE(vm->fleetView().hasFleetState());  // nothing built before the view asks
}

// The buffer holds a message on a topic that belongs to no robot, and the count of two shows that
// it adds no vehicle.
TEST_F(FleetViewmodelTest, TheFleetLivesWhileItsViewShows) {
    make({state("r1", 1, 50), message(QStringLiteral("plain"), "x", at(2)), state("r2", 3, 60, "B")});
    vm->setTopicViewMode(Mode::Fleet);
    ASSERT_EQ(vm->fleetView().fleet().vehicles().size(), 2u);
    EXPECT_EQ(vm->fleetView().fleet().vehicles()[0]->serialNumber, QStringLiteral("r1"));
    // Fed while it lives.
    deliver(state("r3", 4, 70));
    EXPECT_EQ(vm->fleetView().fleet().vehicles().size(), 3u);

    vm->setTopicViewMode(Mode::Tree);
    EXPECT_FALSE(vm->fleetView().hasFleetState());
    // r4 arrives while no fleet exists, so the four vehicles expected below can only come from
    // reading the buffer again.
    deliver(state("r4", 5, 70));
    EXPECT_FALSE(vm->fleetView().hasFleetState());
    vm->setTopicViewMode(Mode::Fleet);
    EXPECT_EQ(vm->fleetView().fleet().vehicles().size(), 4u);  // rebuilt from the buffer

    // The buffer keeps its messages here, so the event alone must drop the fleet, even though the
    // fleet view is still the current mode.
    Q_EMIT source.messagesClearedEvent();
    EXPECT_FALSE(vm->fleetView().hasFleetState());
}

TEST_F(FleetViewmodelTest, SortingPutsRobotsWithoutAStateWhereTheKeySays) {
    // Built by hand instead of through make(), because make() always uses the fixture's live
    // source.
    test_support::BufferSource recording;  // not live: ages at the newest message
    recording.buffer.storeAll({connection("c-none", 1), state("b-old", 2, 50), state("a-new", 10, 80),
                               connection("b-old", 11), state("d-tie", 10, 80)});
    MessageViewerViewmodel::Dependencies dependencies;
    dependencies.source = &recording;
    dependencies.adapter = &adapter;
    dependencies.projectManager = &manager;
    vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));

    struct Case {
        Column column;
        bool ascending;
        QStringList expected;
    };
    // The states date from second 10 for a-new and d-tie and from second 2 for b-old; c-none has
    // none. Age follows the state, not the last message: b-old's connection at second 11 does not
    // make it the youngest. A missing state counts as the lowest charge but the highest age. Ties
    // go by name, and descending order reverses them too, so d-tie then precedes a-new. Ascending
    // connection order puts robots without a connection message first.
    const Case cases[] = {
        {Column::robot, true, {"a-new", "b-old", "c-none", "d-tie"}},
        {Column::robot, false, {"d-tie", "c-none", "b-old", "a-new"}},
        {Column::charge, true, {"c-none", "b-old", "a-new", "d-tie"}},
        {Column::charge, false, {"d-tie", "a-new", "b-old", "c-none"}},
        {Column::age, true, {"a-new", "d-tie", "b-old", "c-none"}},
        {Column::age, false, {"c-none", "b-old", "d-tie", "a-new"}},
        {Column::connection, true, {"a-new", "d-tie", "b-old", "c-none"}},
    };
    for (const Case& c : cases) {
        vm->fleetView().sortFleet(c.column, c.ascending);
        EXPECT_EQ(serials(), c.expected) << int(c.column) << c.ascending;
    }
    // Pins the exact value, 2 to the power 40, so changing the constant fails here even if the
    // sort order stays the same.
    EXPECT_EQ(FleetLiveView::kNoStateAge, 1099511627776);
}

TEST_F(FleetViewmodelTest, SelectingARobotSelectsItsMessageAndMap) {
    const auto s1 = state("r1", 1, 50, "A");
    const auto c2 = connection("r2", 2);
    const auto s3 = state("r3", 3, 50, "B");
    const auto s4 = state("r4", 4, 50, "B");
    make({s1, c2, s3, s4});
    // Map B holds r3 and r4, map A only r1, and r2 has sent no position.
    EXPECT_EQ(vm->fleetView().fleetMap(), QStringLiteral("B"));  // most robots first
    const auto& fleet = vm->fleetView().fleet();
    vm->fleetView().selectRobot(*fleet.vehicle(topic("r1", "").chopped(1)));
    EXPECT_EQ(vm->selectedMessage(), s1);
    EXPECT_EQ(vm->fleetView().selectedRobot(), topic("r1", "").chopped(1));
    EXPECT_EQ(vm->fleetView().fleetMap(), QStringLiteral("A"));  // the selected robot's map
    // r2 has no state, so its connection message is selected instead.
    vm->fleetView().selectRobot(*fleet.vehicle(topic("r2", "").chopped(1)));
    EXPECT_EQ(vm->selectedMessage(), c2);
    vm->fleetView().setFleetMap(QStringLiteral("A"));
    EXPECT_EQ(vm->fleetView().fleetMap(), QStringLiteral("A"));
    // No robot is on this map, so the choice falls back to the map with the most robots, B, rather
    // than staying on A.
    vm->fleetView().setFleetMap(QStringLiteral("gone"));
    EXPECT_EQ(vm->fleetView().fleetMap(), QStringLiteral("B"));
}

// The robot table follows the fleet row by row: each step's report of the
// model (rows inserted, removed, changed, a new order) and the rows the
// screen is told of; the model is never reset, and Qt's model tester checks
// every signal against the rows.
TEST_F(FleetViewmodelTest, TheRobotTableFollowsTheFleetRowByRow) {
    make({state("r1", 1, 50), state("r2", 2, 60), state("r3", 3, 40)});
    vm->setTopicViewMode(Mode::Fleet);
    FleetTableModel table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    table.update(&vm->fleetView());
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.lastUpdate().inserted, 3);

    // The spies start after the first update, so the three initial insertions are not counted in
    // them.
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
    QSignalSpy sorted(&table, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    // Expands each reported range, both ends included, so one report of rows 1 to 2 and two
    // single-row reports both give {1, 2}. Signals that do not name RowRole are skipped; that
    // would include one with an empty role list, which Qt reads as all roles.
    const auto rowsChanged = [&] {
        // The rows whose values (not only their ages) the screen is told of.
        QList<int> out;
        for (const QList<QVariant>& args : changed) {
            if (!args[2].value<QList<int>>().contains(FleetTableModel::RowRole)) continue;
            for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r) out << r;
        }
        return out;
    };
    // Cuts each key to its last topic level, "uagv/v3/acme/r1" to "r1".
    const auto keys = [&] {
        QStringList out;
        for (int r = 0; r < table.rowCount(); ++r) out << table.keyAt(r).section(QLatin1Char('/'), -1);
        return out;
    };
    const auto robot = [](const char* serial) { return topic(serial, "").chopped(1); };

    // The steps build on each other and must run in this order. Row numbers in rowsChanged are
    // positions after the step, and a newly inserted row counts as inserted, not as changed.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList order;  // the rows' serial numbers after it
        int inserted;
        QList<int> rowsChanged;
        bool reordered;
    };
    // By the charge sort the charges are r0 30, r3 40, r1 50 and r2 70. Raising r3 to 90 then
    // moves it from row 1 to row 3, which is the row reported as changed. Changing the selection
    // reports two rows, the one that lost it and the one that gained it.
    const Step steps[] = {
        {"a known robot's state", [&] { deliver(state("r2", 4, 70)); }, {"r1", "r2", "r3"}, 0, {1}, false},
        {"a new robot", [&] { deliver(state("r0", 5, 30)); }, {"r0", "r1", "r2", "r3"}, 1, {}, false},
        {"another sort", [&] { vm->fleetView().sortFleet(Column::charge, true); }, {"r0", "r3", "r1", "r2"}, 0, {}, true},
        {"a state that moves its robot in the order", [&] { deliver(state("r3", 6, 90)); },
         {"r0", "r1", "r2", "r3"}, 0, {3}, true},
        {"a selection", [&] { vm->fleetView().selectRobot(*vm->fleetView().fleet().vehicle(robot("r1"))); }, {"r0", "r1", "r2", "r3"}, 0, {1}, false},
        {"another selection", [&] { vm->fleetView().selectRobot(*vm->fleetView().fleet().vehicle(robot("r2"))); }, {"r0", "r1", "r2", "r3"}, 0,
         {1, 2}, false},
        {"a connection of a known robot", [&] { deliver(connection("r0", 7)); }, {"r0", "r1", "r2", "r3"}, 0, {0}, false},
        {"nothing new", [] {}, {"r0", "r1", "r2", "r3"}, 0, {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The spies for resets and removals are not cleared, so their counts cover all steps so
        // far.
        inserted.clear();
        sorted.clear();
        changed.clear();
        step.act();
        table.update(&vm->fleetView());
        EXPECT_EQ(keys(), step.order);
        EXPECT_EQ(table.lastUpdate().inserted, step.inserted);
        // One signal is enough because no step inserts more than one row.
        EXPECT_EQ(inserted.count(), step.inserted ? 1 : 0);
        EXPECT_EQ(table.lastUpdate().removed, 0);
        EXPECT_EQ(table.lastUpdate().reordered, step.reordered);
        EXPECT_EQ(sorted.count(), step.reordered ? 1 : 0);
        EXPECT_EQ(rowsChanged(), step.rowsChanged);
        EXPECT_EQ(resets.count(), 0);
    }
    // The rows show the fleet as it is now.
    EXPECT_EQ(table.rowAt(3).value(QStringLiteral("charge")).toString(), QStringLiteral("90 %"));
    EXPECT_TRUE(table.rowAt(2).value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(table.rowAt(1).value(QStringLiteral("selected")).toBool());

    // A cleared buffer drops the fleet: its rows go, still without a reset.
    source.buffer.clear();
    Q_EMIT source.messagesClearedEvent();
    table.update(&vm->fleetView());
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.lastUpdate().removed, 4);
    // All four rows go in a single signal, and none was removed in the earlier steps.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 0);
}

// Changes scattered over many rows come in few reports: past the bound, one
// from the first changed row to the last.
TEST_F(FleetViewmodelTest, ScatteredChangesComeInFewReports) {
    std::vector<ReceivedMqttMessagePtr> first;
    // Serials run from r100 to r139. With three digits throughout, name order equals number order,
    // so robot 100 + r sits in row r.
    for (int r = 0; r < 40; ++r) first.push_back(state(QByteArray::number(100 + r).prepend('r').constData(), 1, 50));
    make(first);
    vm->setTopicViewMode(Mode::Fleet);
    FleetTableModel table;
    table.update(&vm->fleetView());
    ASSERT_EQ(table.rowCount(), 40);
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    // Keeps the ranges as they were reported, unlike a list of single rows, because the number of
    // reports is what matters here.
    const auto rowReports = [&] {
        QList<QPair<int, int>> out;
        for (const QList<QVariant>& args : changed)
            if (args[2].value<QList<int>>().contains(FleetTableModel::RowRole))
                out.append({args[0].toModelIndex().row(), args[1].toModelIndex().row()});
        return out;
    };
    struct Case {
        int every;  // every n-th robot from the second takes a state
        int changed;
        QList<QPair<int, int>> reports;
    };
    // Every tenth robot gives rows 1, 11, 21 and 31, each with its own report. Every second one
    // gives rows 1, 3 and so on to 39, merged into one range that also spans the unchanged even
    // rows, while the changed count stays 20. The bound thus lies somewhere from 4 to 19 runs; the
    // test does not fix it further.
    const Case cases[] = {
        {10, 4, {{1, 1}, {11, 11}, {21, 21}, {31, 31}}},
        {2, 20, {{1, 39}}},  // 20 runs: one report
    };
    // Starts after the initial states at second 1 and grows per case, so each state is newer than
    // the last. In the second case rows 1, 11, 21 and 31 get the same charge of 60 again, yet
    // still count as changed.
    int second = 2;
    for (const Case& c : cases) {
        changed.clear();
        for (int r = 1; r < 40; r += c.every) deliver(state(QByteArray::number(100 + r).prepend('r').constData(), second, 60));
        ++second;
        table.update(&vm->fleetView());
        EXPECT_EQ(rowReports(), c.reports) << c.every;
        EXPECT_EQ(table.lastUpdate().changed, c.changed) << c.every;
    }
}

// Numbers in the table's cells keep to eight characters: rounded while that
// fits, else in scientific form; never a sign on zero.
TEST(FleetTableModel, NumbersKeepToTheirWidth) {
    // Halves round away from zero: 2.5 gives 3 and -12.5 gives -13. The minus sign uses up a
    // character, so -1234567 still fits in eight while -12345678 would need nine and turns
    // scientific, with fewer digits to make room. Tiny values such as 5e-324 round to 0 instead of
    // turning scientific.
    const std::pair<double, const char*> cases[] = {
        {86.6, "87"},
        {0, "0"},
        {-0.4, "0"},
        {-0.0, "0"},
        {100, "100"},
        {-12.5, "-13"},
        {0.5, "1"},
        {2.5, "3"},
        {10000000, "10000000"},
        {100000000, "1e+08"},
        {-1234567, "-1234567"},
        {-12345678, "-1.2e+07"},
        {123456789012, "1.23e+11"},
        {1e308, "1e+308"},
        {-1e308, "-1e+308"},
        {1.7976931348623157e308, "1.8e+308"},
        {5e-324, "0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FleetTableModel::numberText(value), QString::fromLatin1(text)) << value;
        // The limit is nine rather than eight because "-Infinity" is written out in full.
        EXPECT_LE(FleetTableModel::numberText(value).size(), 9) << value;
    }
    EXPECT_EQ(FleetTableModel::numberText(3.14159, 2), QStringLiteral("3.14"));
    // The second argument asks for decimals. Here 123456.79 would take nine characters, so the
    // scientific form is used.
    EXPECT_EQ(FleetTableModel::numberText(123456.789, 2), QStringLiteral("1.23e+05"));
}

}  // namespace fleet_viewmodel_test
