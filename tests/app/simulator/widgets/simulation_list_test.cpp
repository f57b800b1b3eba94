// The simulation list's rows over the real simulator: devices that never
// ran, captions of running and failing devices, instance numbers, recorded
// devices whose recording is gone, folded devices, the edge node's last
// sequence number, and that a statistics tick only changes rows in place.

#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/widgets/simulation_list_model.h"
#include "app/simulator/widgets/simulation_rows.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "english_table.h"
#include "mosquitto_broker.h"
#include "shared_broker.h"
#include "simulator_world.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace simulation_list_test {

using test_support::MosquittoBroker;
using test_support::counterTopic;
using test_support::generatedDevice;
using test_support::servicesOf;
using test_support::SimulatorWorld;
using test_support::waitUntil;

// Looks the expected text up in the same translator the rows use, so the expectations follow the
// language table and not a copy of its wording. The table has to be loaded before the rows are
// built and compared.
QString tr(const char* key, const QStringList& args = {}) {
    return VlmTranslator::instance().tr(QString::fromLatin1(key), args);
}

// A field that the row doesn't have gives an invalid QVariant, which reads as an empty string here
// and as false in flag. A test that must tell a missing field from an empty one therefore asks
// row.data.contains itself.
QString text(const SimulationListRow& row, const char* field) { return row.data.value(QString::fromLatin1(field)).toString(); }
bool flag(const SimulationListRow& row, const char* field) { return row.data.value(QString::fromLatin1(field)).toBool(); }

// The class hands itself to the base template as its argument. Tests that need a live broker use
// it with TEST_F and get their connection from settings(), while the plain TEST cases above and
// below run without one.
class SimulationListBroker : public test_support::SimulatorBroker<SimulationListBroker> {};

TEST(SimulationList, AFleetThatNeverRanShowsItsInstancesWithDashes) {
    test_support::loadEnglish();
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    SimulatedDevice fleet = vm.newVda5050Device();
    fleet.instanceCount = 3;
    fleet.firstInstance = 5;
    // The device that addDevice returns replaces the local one, so the rows are built from what
    // the view model handed back.
    fleet = vm.addDevice(fleet);
    const auto rows = SimulationRows::ofDevice(vm, fleet);
    // One header and one row for each of the three instances: 1 + 3 = 4.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(text(rows[0], "kind"), QStringLiteral("header"));
    for (int i = 1; i <= 3; ++i) {
        const SimulationListRow& row = rows[std::size_t(i)];
        EXPECT_EQ(text(row, "kind"), QStringLiteral("robot"));
        // Instances count up from firstInstance = 5, so row 1 is 4 + 1 = 5 and row 3 is 4 + 3 = 7,
        // with titles from SIM-5 to SIM-7.
        EXPECT_EQ(row.data.value(QStringLiteral("instance")).toLongLong(), 4 + i);
        EXPECT_EQ(text(row, "title"), QStringLiteral("SIM-%1").arg(4 + i));
        EXPECT_TRUE(text(row, "hint").contains(QStringLiteral("SIM-%1").arg(4 + i))) << text(row, "hint").toStdString();
        // The placeholder is an en dash, not a hyphen. Only the sent column differs: before a run
        // it already has a value to show, which is 0.
        for (const char* column : {"col3", "col4", "col5", "detail"}) EXPECT_EQ(text(row, column), QStringLiteral("–")) << column;
        EXPECT_EQ(text(row, "sent"), QStringLiteral("0"));
        EXPECT_FALSE(flag(row, "faultEnabled"));
        EXPECT_EQ(text(row, "iconTooltip"), tr("simulator.state.stopped"));
    }
}

TEST(SimulationList, AnEdgeNodeShowsTheNumberOfItsLastMessage) {
    struct Case {
        int seq;
        int bdSeq;
        qint64 sent;
        const char* shown;
    };
    // seq is the number of the next message, so the last one is one lower and wraps below zero: 17
    // shows 16, and 0 after 256 messages shows 255. A bdSeq of -1 gives a dash even when messages
    // were sent, and so does a sent count of 0, where the wrap alone would wrongly give 255.
    const Case cases[] = {{0, 0, 256, "seq 255"}, {1, 0, 1, "seq 0"}, {17, 3, 40, "seq 16"},
                          {0, -1, 0, "–"},        {5, -1, 9, "–"},   {0, 2, 0, "–"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SimulationRows::lastSeqText(c.seq, c.bdSeq, c.sent), QString::fromUtf8(c.shown)) << c.seq << " " << c.sent;
    }
}

TEST(SimulationList, AGeneratedDeviceWithoutTopicsCanNeitherStartNorStop) {
    test_support::loadEnglish();
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    const SimulatedDevice d = vm.addDevice(generatedDevice("Empty", 1));
    const auto rows = SimulationRows::ofDevice(vm, d);
    // Without topics the list still has a second row under the header, of kind "empty", which
    // carries the hint.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(flag(rows[0], "startEnabled"));
    EXPECT_FALSE(flag(rows[0], "stopEnabled"));
    EXPECT_EQ(text(rows[0], "caption"), tr("simulator.device.stopped", {QStringLiteral("0")}));
    EXPECT_EQ(text(rows[1], "kind"), QStringLiteral("empty"));
    EXPECT_EQ(text(rows[1], "detail"), tr("simulator.notopics.label"));
}

TEST(SimulationList, ARecordedDeviceWhoseRecordingIsGoneShowsItsStoredName) {
    test_support::loadEnglish();
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    SimulatedDevice d;
    d.name = QStringLiteral("Replay");
    d.kind = DeviceKind::recorded;
    RecordedSource source;
    // No recording with this id exists in the world, so the caption has to fall back on the
    // recordingName kept in the device. The fileName differs from that name, which shows which of
    // the two is used.
    source.recordingId = QStringLiteral("gone");
    source.fileName = QStringLiteral("gone.rec");
    source.recordingName = QStringLiteral("Night shift");
    d.recorded = source;
    d = vm.addDevice(d);
    const auto rows = SimulationRows::ofDevice(vm, d);
    const QString caption = text(rows[0], "caption");
    // Only the beginning and the end of the caption are compared; what stands between them is left
    // open.
    EXPECT_TRUE(caption.startsWith(tr("simulator.recorded.caption", {QStringLiteral("Night shift")}))) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(QStringLiteral(" · ") + tr("simulator.recorded.missing"))) << caption.toStdString();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[1], "detail"), tr("simulator.recorded.notopics.label"));
}

TEST(SimulationList, WithoutAProjectThereAreNoRowsAndAFoldedDeviceShowsOnlyItsHeader) {
    test_support::loadEnglish();
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    // The list model is made before the device is added, so the counts below also show that it
    // follows the view model's changes without being rebuilt by hand.
    SimulationListModel model(vm);
    const SimulatedDevice d = vm.addDevice(generatedDevice("Pump", 2, {counterTopic("pump/{n}/a", 1000), counterTopic("pump/{n}/b", 1000)}));
    // Rows are per topic and not per instance for a generated device: one header and two topics
    // make 3, although it has two instances.
    EXPECT_EQ(model.rowCount(), 3);
    vm.toggleExpanded(d);
    EXPECT_EQ(model.rowCount(), 1);
    vm.toggleExpanded(d);
    EXPECT_EQ(model.rowCount(), 3);
    test_support::runTask(w.projects.closeProject(true));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(SimulationListBroker, CaptionsCountRunningTopicsAndErrorsAndAStatsTickChangesRowsInPlace) {
    SimulatorWorld w(settings("simlist-caption"));
    SimulatorViewmodel vm(servicesOf(w));
    SimulationListModel model(vm);
    // The third topic contains the wildcard #, which MQTT allows in subscriptions but not in the
    // topic of a published message. Starting it therefore fails, while its three neighbours stay
    // valid.
    const SimulatedDevice d = vm.addDevice(generatedDevice(
        "Line", 2,
        {counterTopic("simlist/{n}/a", 100), counterTopic("simlist/{n}/b", 100), counterTopic("simlist/{n}/bad/#", 100),
         counterTopic("simlist/{n}/d", 100)}));
    const SimulatedDevice single = vm.addDevice(generatedDevice("Single", 1, {counterTopic("simlist/single", 100)}));
    vm.startTopic(d, d.topics[0]);
    vm.startTopic(d, d.topics[1]);
    vm.startTopic(d, d.topics[2]);
    vm.startDevice(single);
    ASSERT_EQ(vm.stateOf(d.topics[2]), TopicRunState::error);

    auto rows = SimulationRows::ofDevice(vm, d);
    // Two of the four topics run, a and b. The failed one counts as an error and not as running,
    // and d was never started.
    EXPECT_EQ(text(rows[0], "caption"), tr("simulator.running.label", {QStringLiteral("2"), QStringLiteral("4")}) +
                                            QStringLiteral(" · ") + tr("simulator.device.errors", {QStringLiteral("1")}));
    // Both buttons are on at once: there are topics left to start and topics to stop.
    EXPECT_TRUE(flag(rows[0], "startEnabled"));
    EXPECT_TRUE(flag(rows[0], "stopEnabled"));
    // Row 0 is the header, so topics[2], the failed one, is found in row 3.
    EXPECT_TRUE(flag(rows[3], "detailError"));
    EXPECT_FALSE(text(rows[3], "detail").isEmpty());

    // A statistics tick: the same rows, changed in place.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int count = model.rowCount();
    // By now both devices have sent several payloads, so the rows have details to show further
    // down.
    ASSERT_TRUE(waitUntil([&] { return vm.statsOf(d.topics[0]).sent >= 4 && vm.statsOf(single.topics[0]).sent >= 2; }));
    // This spy is made after the wait, so it needs a tick that comes from here on. The spies on
    // the model were set before the wait and cover the ticks during it as well.
    QSignalSpy ticks(&w.simulator->runner(), &SimulatorRunner::statsChangedEvent);
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(model.rowCount(), count);

    // Several instances name the instance of the last payload; one never does.
    rows = SimulationRows::ofDevice(vm, d);
    EXPECT_TRUE(text(rows[1], "detailSuffix").startsWith(QLatin1Char('#'))) << text(rows[1], "detailSuffix").toStdString();
    // Checked with contains, because text() would give an empty string both for a missing suffix
    // and for an empty one.
    const auto singleRows = SimulationRows::ofDevice(vm, single);
    EXPECT_FALSE(text(singleRows[1], "detail").isEmpty());
    EXPECT_FALSE(singleRows[1].data.contains(QStringLiteral("detailSuffix")));

    // Folded while it runs: only the header.
    vm.toggleExpanded(d);
    EXPECT_EQ(SimulationRows::ofDevice(vm, d).size(), 1u);
    vm.stopAll();
}

}  // namespace simulation_list_test
