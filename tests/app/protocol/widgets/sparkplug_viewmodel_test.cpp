// The topic viewer's Sparkplug B state: built from the buffer on first use,
// fed while the Sparkplug view shows, kept when it is left and caught up on
// return; the metric table's filter and sort; the rebirth requests against
// mosquitto.

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/protocol/widgets/rebirth_request.h"
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "message_fixtures.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace sparkplug_viewmodel_test {

using test_messages::message;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;
using Mode = MessageViewerViewmodel::TopicViewMode;
using Column = SparkplugLiveView::SparkplugMetricColumn;

// Times differ by the second alone, so a larger argument always means a later message.
DateTime at(int second) { return DateTime::local(2024, 5, 1, 12, 0, second); }

// The name is always set, even when empty, so a metric known by alias alone has to be built by
// hand. The default datatype 10 is for doubles.
SpbMetric metric(const QString& name, SpbValue value, qint64 datatype = 10) {
    SpbMetric m;
    m.name = name;
    m.datatype = datatype;
    m.value = std::move(value);
    return m;
}

// A given bdSeq goes in as the first metric with datatype 8, as births carry it. Data messages
// leave it out, so a metric list read back from them holds exactly what the caller passed.
QByteArray payloadOf(std::vector<SpbMetric> metrics, qint64 seq, std::optional<qint64> bdSeq = std::nullopt) {
    SpbPayload payload;
    payload.seq = seq;
    payload.timestamp = 1714564800000;
    if (bdSeq) payload.metrics.push_back(metric(QStringLiteral("bdSeq"), *bdSeq, 8));
    for (auto& m : metrics) payload.metrics.push_back(std::move(m));
    return SparkplugWriter::write(payload);
}

// A birth starts the sequence at 0 and brings bdSeq along, so an entry born this way has one
// metric more than the caller named. That is why bdSeq turns up in the lists of names expected
// below.
QByteArray birth(const std::vector<SpbMetric>& metrics = {metric(QStringLiteral("Temperature"), 21.5)}) {
    return payloadOf(metrics, 0, 0);
}

// Keeps the order it is given, because the tests compare order as well as content.
QStringList namesOf(const std::vector<std::shared_ptr<const SparkplugLiveView::SparkplugMetric>>& metrics) {
    QStringList names;
    for (const auto& m : metrics) names << m->name;
    return names;
}

// Lists nodes only. A device such as G/N1/D is not among them and has to be asked for with
// entry().
QStringList keysOf(const SparkplugLiveView::SparkplugViewState& state) {
    QStringList keys;
    for (const auto& node : state.nodes()) keys << node->key();
    return keys;
}

// A view model with the standard profiles over a live viewer, its adapter
// and a project manager.
class SparkplugViewmodel : public ::testing::Test {
protected:
    // The manager gets a callback to disconnect the adapter, and the viewer refers to both. The
    // adapter must therefore be declared before the manager and the manager before the viewer,
    // since members are constructed in that order.
    SparkplugViewmodel() : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) {}
    // The view model is disposed of first, while its source and adapter still exist. Then the
    // disconnect is run to its end, so that no connection is left open when the adapter is
    // destroyed.
    ~SparkplugViewmodel() override {
        if (vm) vm->dispose();
        runTask(adapter.disconnect());
    }

    // When a test calls this decides which path it takes: messages delivered earlier are found in
    // the buffer, later ones arrive while the view model is listening. The listener counts
    // notifications for tests that check whether something was announced.
    MessageViewerViewmodel& make() {
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &viewer;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        vm->addListener([this] { ++notified; });
        return *vm;
    }
    // Emits the adapter's own signal, so a message takes the route of a received one without a
    // broker or a connection.
    void deliver(const QString& topic, const QByteArray& payload, DateTime when = at(0)) {
        Q_EMIT adapter.messageReceivedEvent(message(topic, payload, when));
    }

    // Declared first, so that it is in place before the other members are constructed and goes
    // after they are destroyed.
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
    std::unique_ptr<MessageViewerViewmodel> vm;
    int notified = 0;
};

// All three messages are in the buffer before the view model exists, so the state can come from
// nowhere else. Reading them oldest first matters: the birth has to be there before the data that
// changes its metric.
TEST_F(SparkplugViewmodel, ASparkplugOnlyBufferShowsSparkplugButNoFleetAndBuildsTheStateOldestFirst) {
    deliver("spBv1.0/G/NBIRTH/N1", birth({metric("Temperature", 20.0)}), at(1));
    deliver("spBv1.0/G/NDATA/N1", payloadOf({metric("Temperature", 22.0)}, 1), at(2));
    deliver("spBv1.0/G/DBIRTH/N1/D", payloadOf({metric("Speed", 3.0)}, 2), at(3));
    make();
    EXPECT_TRUE(vm->canShowSparkplug());
    EXPECT_FALSE(vm->canShowFleet());
    EXPECT_FALSE(vm->sparkplugView().hasSparkplugState());  // not before the view asks

    // The first call to sparkplug() builds the state, so the check that none exists has to stand
    // before it.
    const auto& state = vm->sparkplugView().sparkplug();
    ASSERT_EQ(keysOf(state), QStringList{"G/N1"});
    const auto node = state.entry("G/N1");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->status, SparkplugStatus::online);
    EXPECT_EQ((*node->metrics.find("Temperature"))->formattedValue(), SparkplugProfile::formatData(22.0));
    // The birth sets the value without counting, and the 22.0 that follows is the first change.
    // Read in the other order, the entry would end on 20.0.
    EXPECT_EQ((*node->metrics.find("Temperature"))->changes, 1);
    EXPECT_TRUE(state.entry("G/N1/D"));
}

// Leaving the view keeps the state without feeding it; coming back reads
// only what was stored meanwhile: the same node and metric objects, nothing
// decoded or counted twice.
TEST_F(SparkplugViewmodel, TheStateIsFedInTheSparkplugModeKeptWhenLeftAndCaughtUpOnReturn) {
    make();
    deliver("spBv1.0/G/NBIRTH/N1", birth(), at(1));
    vm->setTopicViewMode(Mode::Sparkplug);
    EXPECT_EQ(keysOf(vm->sparkplugView().sparkplug()), QStringList{"G/N1"});
    deliver("spBv1.0/G/NBIRTH/N2", birth(), at(2));
    EXPECT_EQ(keysOf(vm->sparkplugView().sparkplug()), (QStringList{"G/N1", "G/N2"}));  // fed, not rebuilt
    // The node and, below, its metric are held as shared pointers across the switch of modes.
    // Comparing pointers later tells an updated object from one that was built anew with equal
    // content.
    const auto n1 = vm->sparkplugView().sparkplug().entry("G/N1");
    ASSERT_TRUE(n1);
    const auto temperature = *n1->metrics.find("Temperature");

    vm->setTopicViewMode(Mode::Tree);
    EXPECT_TRUE(vm->sparkplugView().hasSparkplugState());  // kept
    deliver("spBv1.0/G/NBIRTH/N3", birth(), at(3));
    deliver("spBv1.0/G/NDATA/N1", payloadOf({metric("Temperature", 25.0)}, 1), at(4));
    EXPECT_EQ(temperature->changes, 0);  // nothing is fed while the view is left
    EXPECT_EQ(n1->messageCount, 1);
    EXPECT_TRUE(vm->canShowSparkplug());

    vm->setTopicViewMode(Mode::Sparkplug);
    const auto& state = vm->sparkplugView().sparkplug();
    EXPECT_EQ(keysOf(state), (QStringList{"G/N1", "G/N2", "G/N3"}));
    // Reading the birth a second time would put a new node in its place, so the same pointer means
    // that reading resumed after it.
    EXPECT_EQ(state.entry("G/N1"), n1);  // the birth was not read again
    EXPECT_EQ(*n1->metrics.find("Temperature"), temperature);
    // The 25.0 that came while the view was away counts once, just as if it had been fed.
    EXPECT_EQ(temperature->changes, 1);
    EXPECT_EQ(temperature->formattedValue(), SparkplugProfile::formatData(25.0));
    EXPECT_EQ(n1->messageCount, 2);
    // The same message is counted once: catching up does not add the fed ones again.
    EXPECT_EQ(state.entry("G/N2")->messageCount, 1);
    deliver("spBv1.0/G/NDATA/N1", payloadOf({metric("Temperature", 26.0)}, 2), at(5));
    EXPECT_EQ(n1->messageCount, 3);  // fed again
    EXPECT_EQ(temperature->changes, 2);

    viewer.clearMessages();
    // Asked before the next line, because calling sparkplug() builds a state again, this time an
    // empty one.
    EXPECT_FALSE(vm->sparkplugView().hasSparkplugState());
    EXPECT_TRUE(vm->sparkplugView().sparkplug().isEmpty());
    EXPECT_FALSE(vm->canShowSparkplug());
}

// What the view shows on return is what it showed when it was left, and
// messages that left the buffer unread while it was away are not read.
TEST_F(SparkplugViewmodel, ReturningToTheViewShowsTheSameRowsAndSkipsMessagesThatLeftTheBufferUnread) {
    make();
    deliver("spBv1.0/G/NBIRTH/N1", birth({metric("Motor/Speed", 3.0), metric("Motor/Torque", 7.0)}), at(1));
    deliver("spBv1.0/G/DBIRTH/N1/D", payloadOf({metric("Level", 1.0)}, 1), at(2));
    vm->setTopicViewMode(Mode::Sparkplug);
    // The leading blank is trimmed and the case ignored, so the filter keeps the two Motor metrics
    // and drops bdSeq. Sorted by value descending, Torque with 7 stands above Speed with 3.
    vm->sparkplugView().setMetricFilter(" motor");
    vm->sparkplugView().sortMetrics(Column::value, false);
    SparkplugViewerPresenter presenter;
    presenter.setSparkplugView(&vm->sparkplugView());
    // Reads the rows through the presenter's model by role, as QML does, and joins leaf and value
    // into one text, so that order, names and values are compared at once.
    const auto rowsOf = [&] {
        QStringList rows;
        for (int i = 0; i < presenter.metrics()->rowCount(); ++i) {
            const QModelIndex index = presenter.metrics()->index(i);
            rows << presenter.metrics()->data(index, SparkplugMetricsModel::LeafRole).toString() + "=" +
                        presenter.metrics()->data(index, SparkplugMetricsModel::ValueRole).toString();
        }
        return rows;
    };
    const QVariantList tree = presenter.treeRows();
    const QStringList rows = rowsOf();
    ASSERT_EQ(rows, (QStringList{"Torque=" + SparkplugProfile::formatData(7.0), "Speed=" + SparkplugProfile::formatData(3.0)}));

    vm->setTopicViewMode(Mode::Tree);
    vm->setTopicViewMode(Mode::Sparkplug);
    // Brings the presenter up to date at once, so that the comparison below does not depend on
    // when a notification is handled.
    presenter.refresh();
    EXPECT_EQ(presenter.treeRows(), tree);
    EXPECT_EQ(rowsOf(), rows);
    EXPECT_EQ(presenter.entryKey(), "G/N1");

    // Away while a data message comes and then leaves the buffer unread: the
    // kept state shows the node as it was.
    vm->setTopicViewMode(Mode::Tree);
    deliver("spBv1.0/G/NDATA/N1", payloadOf({metric("Motor/Speed", 4.0)}, 2), at(3));
    // As many plain messages as the buffer can hold push the data message out before the Sparkplug
    // view returns. They go straight into the buffer and not through the adapter.
    for (qsizetype i = 0; i < MQTTMessageBuffer::messageLimit; ++i)
        viewer.messageBuffer().storeMessage(message("plant/line", "1", at(4)));
    // Makes sure that the message is really gone. If it were still stored, returning would rightly
    // read it and the comparison below would test something else.
    ASSERT_EQ(viewer.messageBuffer().getTopicMessageCount(u"spBv1.0/G/NDATA/N1"), 0);
    vm->setTopicViewMode(Mode::Sparkplug);
    presenter.refresh();
    EXPECT_EQ(presenter.treeRows(), tree);
    // Speed still reads 3.0: the 4.0 was neither read nor guessed at, and the rest of the kept
    // state was not thrown away for its sake.
    EXPECT_EQ(rowsOf(), rows);

    // Away while a refill replaces the buffer: the state is built anew.
    vm->setTopicViewMode(Mode::Tree);
    MQTTMessageBuffer refill;
    refill.storeMessage(message("spBv1.0/H/NBIRTH/M", birth(), at(3)));
    viewer.messageBuffer().takeContents(refill);
    vm->setTopicViewMode(Mode::Sparkplug);
    // G/N1 must not survive here. The kept state belonged to the contents that were replaced, so
    // catching up on top of it would mix two sets of messages.
    EXPECT_EQ(keysOf(vm->sparkplugView().sparkplug()), QStringList{"H/M"});
}

// Each topic is classified when it first comes into the buffer: messages on
// topics seen already are not looked at again, and a topic back after a
// clear counts as new.
TEST_F(SparkplugViewmodel, TheSparkplugFlagTurnsWithTheFirstBirthAfterPlainTrafficAndAgainAfterAClear) {
    make();
    // 300 messages on three topics, since i % 3 gives plant/0 to plant/2. None of them may raise
    // the flag, however many arrive.
    for (int i = 0; i < 300; ++i) deliver(QStringLiteral("plant/%1").arg(i % 3), "1", at(1));
    EXPECT_FALSE(vm->canShowSparkplug());
    deliver("plant/0", "2", at(2));
    EXPECT_FALSE(vm->canShowSparkplug());
    deliver("spBv1.0/G/NBIRTH/N1", birth(), at(3));
    EXPECT_TRUE(vm->canShowSparkplug());

    viewer.clearMessages();
    EXPECT_FALSE(vm->canShowSparkplug());
    deliver("plant/0", "3", at(4));
    // The same birth topic as before the clear. Had the view model remembered it as seen already,
    // the flag would stay down.
    deliver("spBv1.0/G/NBIRTH/N1", birth(), at(5));
    EXPECT_TRUE(vm->canShowSparkplug());
}

// The state reads every message once; keeping each decoded payload would
// hold a decoded copy of the whole buffer (and free it all at once on the
// next sweep). A payload that someone else decoded is read from the cache.
TEST_F(SparkplugViewmodel, TheStateKeepsNoDecodedPayloadOfTheMessagesItReads) {
    deliver("spBv1.0/G/NBIRTH/N1", birth({metric("Temperature", 20.0)}), at(1));
    deliver("spBv1.0/G/NDATA/N1", payloadOf({metric("Temperature", 21.0)}, 1), at(2));
    make();
    vm->setTopicViewMode(Mode::Sparkplug);
    EXPECT_EQ(vm->sparkplugView().sparkplug().entry("G/N1")->messageCount, 2);  // built from the buffer
    // Values run from 22 to 41 and sequence numbers from 2 to 21, continuing the message stored
    // above. Each value differs from the one before, so each message is a change.
    for (int i = 0; i < 20; ++i)
        deliver("spBv1.0/G/NDATA/N1", payloadOf({metric("Temperature", 22.0 + i)}, 2 + i), at(3 + i));
    const auto node = vm->sparkplugView().sparkplug().entry("G/N1");
    // The 2 messages from the buffer and the 20 fed ones make 22. The birth is no change, so the
    // metric below counts 1 + 20 = 21.
    EXPECT_EQ(node->messageCount, 22);  // fed
    EXPECT_EQ((*node->metrics.find(QStringLiteral("Temperature")))->changes, 21);
    EXPECT_EQ(vm->cachedResultCount(), 0);

    // Decoded for the view, a message stays cached and the state reads it
    // from there.
    auto shown = message(QStringLiteral("spBv1.0/G/NDATA/N1"), payloadOf({metric("Temperature", 50.0)}, 22), at(30));
    // Decoded before the message is delivered, so that the result is already cached when the state
    // comes to read it.
    const auto decoded = vm->decoding().decode(shown);
    EXPECT_EQ(vm->cachedResultCount(), 1);
    Q_EMIT adapter.messageReceivedEvent(shown);
    EXPECT_EQ(vm->sparkplugView().sparkplug().entry("G/N1")->messageCount, 23);
    // Asking again returns the earlier result, and the cache still holds one entry: feeding the
    // state neither replaced it nor added its own.
    EXPECT_EQ(vm->decoding().decode(shown), decoded);
    EXPECT_EQ(vm->cachedResultCount(), 1);
}

// Three sources are tried in order: an entry chosen by key, the entry of the selected message, and
// the first node. With an empty state the answer is null.
TEST_F(SparkplugViewmodel, TheChosenEntryFallsBackToTheSelectedMessagesEntryThenTheFirstNode) {
    make();
    EXPECT_EQ(vm->sparkplugView().selectedSparkplugEntry(), nullptr);
    deliver("spBv1.0/G/NBIRTH/N2", birth(), at(1));
    deliver("spBv1.0/G/NBIRTH/N1", birth(), at(2));
    deliver("spBv1.0/G/DBIRTH/N2/D", payloadOf({metric("Speed", 3.0)}, 1), at(3));
    // N1 arrived second but sorts first by key, so the fallback does not depend on the order of
    // arrival.
    EXPECT_EQ(vm->sparkplugView().selectedSparkplugEntry()->key(), "G/N1");
    // Selecting a device's message leads to the device itself, not to the node above it.
    vm->setSelectedMessage(viewer.messageBuffer().getLastMessageForTopic(QStringLiteral("spBv1.0/G/DBIRTH/N2/D")));
    EXPECT_EQ(vm->sparkplugView().selectedSparkplugEntry()->key(), "G/N2/D");
    vm->sparkplugView().selectSparkplugEntryByKey("G/N2");
    EXPECT_EQ(vm->sparkplugView().selectedSparkplugEntry()->key(), "G/N2");
    // A key that is not in the state is no error. The chain goes on to the selected message's
    // entry, which is why the device comes back here and not the first node.
    vm->sparkplugView().selectSparkplugEntryByKey("G/gone");  // a key the state lacks
    EXPECT_EQ(vm->sparkplugView().selectedSparkplugEntry()->key(), "G/N2/D");
}

TEST_F(SparkplugViewmodel, TheFilterIsTrimmedAndCaseBlindAndTheSortHasATieBreakByName) {
    make();
    deliver("spBv1.0/G/NBIRTH/N",
            birth({metric("Temperature", 30.0), metric("Engine/temp", 90.0), metric("Pressure", 1.5),
                   metric("Flag", true, 11)}),
            at(1));
    // After these two messages Pressure has changed twice and Temperature once, while bdSeq,
    // Engine/temp and Flag stay at 0. That supplies the ties for the sort by changes.
    deliver("spBv1.0/G/NDATA/N", payloadOf({metric("Pressure", 1.6)}, 1), at(2));
    deliver("spBv1.0/G/NDATA/N", payloadOf({metric("Pressure", 1.7), metric("Temperature", 31.0)}, 2), at(3));
    const auto entry = vm->sparkplugView().selectedSparkplugEntry();
    ASSERT_TRUE(entry);

    vm->sparkplugView().setMetricFilter(" TEMP ");
    EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*entry)), (QStringList{"Engine/temp", "Temperature"}));
    vm->sparkplugView().setMetricFilter("");

    struct Case {
        Column column;
        bool ascending;
        QStringList names;
    };
    // By name the case is ignored, so bdSeq comes before Engine/temp. The tie break is
    // case-sensitive and puts capitals first: Engine/temp, Flag, bdSeq.
    const QStringList byName{"bdSeq", "Engine/temp", "Flag", "Pressure", "Temperature"};
    // Descending is the full reverse of ascending, tie break included, so the ties of 0 turn round
    // too. The column updated sorts by age, hence ascending puts the newest first.
    const Case cases[] = {
        {Column::name, true, byName},
        {Column::name, false, {"Temperature", "Pressure", "Flag", "Engine/temp", "bdSeq"}},
        // Changes 2, 1, then the ties of 0 by name (case-sensitive).
        {Column::changes, false, {"Pressure", "Temperature", "bdSeq", "Flag", "Engine/temp"}},
        {Column::changes, true, {"Engine/temp", "Flag", "bdSeq", "Temperature", "Pressure"}},
        // Age: the two updated at second 3 first, then the rest by name.
        {Column::updated, true, {"Pressure", "Temperature", "Engine/temp", "Flag", "bdSeq"}},
        // Labels Boolean, Double, UInt64.
        {Column::type, true, {"Flag", "Engine/temp", "Pressure", "Temperature", "bdSeq"}},
    };
    for (const Case& c : cases) {
        // Names the column and direction in a failure message, which would otherwise point at the
        // same line for each case.
        SCOPED_TRACE(QString("%1 %2").arg(int(c.column)).arg(c.ascending).toStdString());
        vm->sparkplugView().sortMetrics(c.column, c.ascending);
        EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*entry)), c.names);
    }
}

// The entry is taken once and kept while data arrives, so a list remembered from an earlier call
// would show up as a missing name or an old value.
TEST_F(SparkplugViewmodel, TheNameOrderFollowsNewMetricsABirthAndTheFilterAndShowsTheLatestValues) {
    make();
    deliver("spBv1.0/G/NBIRTH/N", birth({metric("b", 1.0), metric("d", 2.0)}), at(1));
    const auto entry = vm->sparkplugView().selectedSparkplugEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*entry)), (QStringList{"b", "bdSeq", "d"}));
    // A value changes in place; a metric the birth did not name joins.
    deliver("spBv1.0/G/NDATA/N", payloadOf({metric("b", 5.0)}, 1), at(2));
    auto listed = vm->sparkplugView().metricsOf(*entry);
    ASSERT_EQ(namesOf(listed), (QStringList{"b", "bdSeq", "d"}));
    // The names are the same as before the message, so the order alone could not tell whether the
    // list shows the new value.
    EXPECT_EQ(listed.front()->value, SpbValue(5.0));
    deliver("spBv1.0/G/NDATA/N", payloadOf({metric("c", 3.0)}, 2), at(3));
    EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*entry)), (QStringList{"b", "bdSeq", "c", "d"}));
    vm->sparkplugView().setMetricFilter("D");
    // A capital D finds both bdSeq and d, as the filter looks anywhere in the name and ignores
    // case.
    EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*entry)), (QStringList{"bdSeq", "d"}));
    vm->sparkplugView().setMetricFilter("");
    vm->sparkplugView().sortMetrics(Column::name, false);
    EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*entry)), (QStringList{"d", "c", "bdSeq", "b"}));
    vm->sparkplugView().sortMetrics(Column::name, true);
    // A rebirth replaces them all.
    deliver("spBv1.0/G/NBIRTH/N", payloadOf({metric("a", 1.0)}, 0, 1), at(4));
    // The entry is asked for again after the birth instead of reading the earlier pointer. Of b, c
    // and d nothing may remain; bdSeq is there because the new birth carries one.
    const auto reborn = vm->sparkplugView().selectedSparkplugEntry();
    ASSERT_TRUE(reborn);
    EXPECT_EQ(namesOf(vm->sparkplugView().metricsOf(*reborn)), (QStringList{"a", "bdSeq"}));
}

// The table's order comes from an index of the names made once per birth
// and narrowed from keystroke to keystroke: for every column and direction,
// and filters that narrow, widen and change, it is the order worked out
// from scratch.
TEST_F(SparkplugViewmodel, TheIndexedOrderIsTheOrderWorkedOutFromScratchAsTheFilterNarrowsWidensAndChanges) {
    make();
    std::vector<SpbMetric> metrics;
    // Stems that differ only in case lead to the same filter hits but to different places in a
    // case-sensitive comparison.
    const QStringList stems{"Motor", "motor", "Pump", "pUMP", "Valve"};
    // The running number at the end keeps the names unique: i = 0 gives Motor/0x0 and i = 8 gives
    // pUMP/1x8. Unique names mean that the tie break by name always decides.
    for (int i = 0; i < 60; ++i) {
        const QString name = stems[i % stems.size()] + QStringLiteral("/") + QString::number(i % 7) + QStringLiteral("x") +
                             QString::number(i);
        // Doubles, int64 and booleans: three labels, values that tie.
        if (i % 3 == 0) metrics.push_back(metric(name, double(i % 4)));
        else if (i % 3 == 1) metrics.push_back(metric(name, qint64(i % 5), 4));
        else metrics.push_back(metric(name, i % 2 == 0, 11));
    }
    deliver("spBv1.0/G/NBIRTH/N", birth(metrics), at(1));
    // Round k starts at metric k and steps by 6 + k: round 0 touches 0, 6, 12 and so on, round 1
    // touches 1, 8, 15. Metrics end up with different numbers of changes and times of update,
    // while those changed in one round share value and time.
    for (int k = 0; k < 6; ++k) {
        std::vector<SpbMetric> changed;
        for (int i = k; i < 60; i += 6 + k) changed.push_back(metric(metrics[std::size_t(i)].name.value(), double(100 + k)));
        deliver("spBv1.0/G/NDATA/N", payloadOf(std::move(changed), 1 + k), at(2 + k));
    }
    auto& view = vm->sparkplugView();
    const auto entry = view.selectedSparkplugEntry();
    ASSERT_TRUE(entry);

    // Works the order out the slow way, with no index and nothing kept from the call before, as
    // the measure for metricsOf(). It has to trim and lower the filter as the view does, or the
    // two would disagree on input such as " X12 ".
    const auto scratch = [&](Column column, bool ascending, const QString& typed) {
        const QString filter = typed.trimmed().toLower();
        // Ages are measured from the view's own reference time. A different clock here could round
        // an age to another millisecond and change the ties.
        const qint64 reference = view.statsReference().microsecondsSinceEpoch();
        std::vector<std::shared_ptr<const SparkplugLiveView::SparkplugMetric>> kept;
        for (const auto& [name, m] : entry->metrics)
            if (m->name.toLower().contains(filter)) kept.push_back(m);
        // A text and a number together cover all columns: the half that a column does not use is
        // the same for each metric and never decides.
        const auto key = [&](const SparkplugLiveView::SparkplugMetric& m) -> std::pair<QString, qint64> {
            switch (column) {
            case Column::name: return {m.name.toLower(), 0};
            case Column::value: return {m.formattedValue(), 0};
            case Column::type: return {m.type ? SpbDataTypes::label(*m.type) : QString(), 0};
            // Age in whole milliseconds, so two updates within the same millisecond tie and fall
            // to the name.
            case Column::updated: return {QString(), (reference - m.updated.microsecondsSinceEpoch()) / 1000};
            case Column::changes: return {QString(), m.changes};
            }
            return {};
        };
        std::sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
            const auto ka = key(*a);
            const auto kb = key(*b);
            int c = QString::compare(ka.first, kb.first, Qt::CaseSensitive);
            if (c == 0) c = ka.second < kb.second ? -1 : ka.second > kb.second ? 1 : 0;
            if (c == 0) c = QString::compare(a->name, b->name, Qt::CaseSensitive);
            // Both branches compare strictly, as std::sort requires. Descending asks for c above 0
            // instead of negating the ascending result, which would call equal elements less than
            // each other.
            return ascending ? c < 0 : c > 0;
        });
        return namesOf(kept);
    };
    // The order of this list is part of the test. It narrows step by step from nothing to
    // "motor/3", widens back through "mo", jumps to unrelated texts, narrows "x1" to " X12 ",
    // which leaves just Pump/5x12, then finds nothing and ends empty.
    const QStringList filters{"", "m", "mo", "MOTOR/", "motor/3", "mo", "", "ump", "x1", " X12 ", "nothing", ""};
    const Column columns[] = {Column::name, Column::value, Column::type, Column::updated, Column::changes};
    for (const Column column : columns) {
        for (const bool ascending : {true, false}) {
            view.sortMetrics(column, ascending);
            for (const QString& filter : filters) {
                SCOPED_TRACE(QString("%1 %2 '%3'").arg(int(column)).arg(ascending).arg(filter).toStdString());
                view.setMetricFilter(filter);
                EXPECT_EQ(namesOf(view.metricsOf(*entry)), scratch(column, ascending, filter));
            }
        }
    }
    // A metric that joins is found by the filter that was typed before it came.
    view.sortMetrics(Column::name, true);
    view.setMetricFilter("motor/3");
    // Three names match: those of metrics 10, 31 and 45, whose stem is Motor in either case and
    // whose number is 3 modulo 7. With the new metric there are four.
    const QStringList before = namesOf(view.metricsOf(*entry));
    // Sequence 7 follows the 6 of the last round above. The filter stays set while the metric
    // arrives.
    deliver("spBv1.0/G/NDATA/N", payloadOf({metric("Motor/3new", 1.0)}, 7), at(9));
    view.setMetricFilter("motor/3n");
    // Narrowing by one more letter must not search only the names found before, since the new
    // metric was not among them.
    EXPECT_EQ(namesOf(view.metricsOf(*entry)), QStringList{"Motor/3new"});
    view.setMetricFilter("motor/3");
    EXPECT_EQ(namesOf(view.metricsOf(*entry)).size(), before.size() + 1);
}

TEST_F(SparkplugViewmodel, SelectingAMetricSelectsItsMessageAndChartsNumbersButAMetricWithoutMessageChangesNothing) {
    make();
    deliver("spBv1.0/G/NBIRTH/N", birth({metric("Temperature", 30.0)}), at(1));
    deliver("spBv1.0/G/NDATA/N", payloadOf({metric("Temperature", 31.0)}, 1), at(2));
    const auto entry = vm->sparkplugView().selectedSparkplugEntry();
    // Built by hand and not part of the state, so there is no message behind it that could be
    // selected.
    auto lonely = std::make_shared<SparkplugLiveView::SparkplugMetric>();
    lonely->name = "lonely";
    const int before = notified;
    // The count of notifications has to stay as it was: a choice that cannot be carried out is
    // dropped without telling the listeners.
    vm->sparkplugView().selectMetric(lonely);
    EXPECT_EQ(notified, before);
    EXPECT_FALSE(vm->sparkplugView().selectedMetric());
    EXPECT_FALSE(vm->hasSelectedMessage());

    // By name bdSeq comes first, so Temperature is the last of the two.
    const auto temperature = vm->sparkplugView().metricsOf(*entry).back();
    ASSERT_EQ(temperature->name, "Temperature");
    vm->sparkplugView().selectMetric(temperature);
    EXPECT_EQ(vm->sparkplugView().selectedMetric(), temperature);
    // The message is the one that set the current value, the data message and not the birth.
    EXPECT_EQ(vm->selectedMessage()->topic, "spBv1.0/G/NDATA/N");
    // The value is a number, so the metric's name also becomes the chart series of the selected
    // topic.
    EXPECT_EQ(vm->selectedTopic().selectedChartSeries(), std::optional<QString>("Temperature"));
}

TEST_F(SparkplugViewmodel, TheEdgeNodesOfABranchComeFromTheTopicsWithMessages) {
    make();
    deliver("spBv1.0/G/NBIRTH/N2", birth(), at(1));
    deliver("spBv1.0/G/DDATA/N1/D", payloadOf({metric("Speed", 3.0)}, 1), at(2));
    deliver("spBv1.0/G2/NBIRTH/X", birth(), at(3));
    // N1 is known only from a device's topic and still counts as a node. The result is sorted, as
    // N1 came second. X is not in it: the branch ends at a whole topic level, so G does not take
    // in G2.
    EXPECT_EQ(vm->sparkplugView().edgeNodesIn("spBv1.0/G"), (std::vector<SparkplugEdgeNode>{{"G", "N1"}, {"G", "N2"}}));
    // One level higher, both nodes of G and the one of G2 belong to the branch.
    EXPECT_EQ(vm->sparkplugView().edgeNodesIn("spBv1.0").size(), 3u);
    EXPECT_TRUE(vm->sparkplugView().edgeNodesIn("spBv1.0/none").empty());
}

// Without a connection nothing is sent, no request time is recorded and no listener is told.
// Having no error in the outcome means that nothing was attempted, not that something succeeded.
TEST_F(SparkplugViewmodel, WhileDisconnectedARebirthRequestDoesNothingAtAll) {
    make();
    const int before = notified;
    const auto outcome = vm->sparkplugView().requestRebirth({SparkplugEdgeNode("G", "N")});
    EXPECT_TRUE(outcome.sent.empty());
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(vm->canRequestRebirth());
    EXPECT_FALSE(vm->sparkplugView().rebirthRequestedAt(SparkplugEdgeNode("G", "N")));
    EXPECT_EQ(notified, before);
}

// Adds a running mosquitto to the fixture above, so the tests keep make() and deliver() and can
// also send over a real connection.
class SparkplugRebirthBroker : public test_support::SharedBroker<SparkplugRebirthBroker, SparkplugViewmodel> {
protected:
    static int port() { return _broker->tcpPort(); }
    // The project is opened before the adapter connects with its settings. The function returns
    // void because ASSERT macros need that; a failed one leaves this function alone and the
    // calling test goes on.
    void connectWith(std::vector<TopicSubscription> subscriptions) {
        auto project = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), QStringLiteral("spb-vm"), port()),
                                                 QStringLiteral("Plant"));
        project->topicSubscriptions = std::move(subscriptions);
        ASSERT_TRUE(runTask(manager.openProject(project)));
        runTask(adapter.connect(project->mqttSettings));
        ASSERT_TRUE(adapter.isConnected());
    }
    // Puts the broker's host and port in front of the arguments, so the command line tools reach
    // the same broker as the adapter.
    static QStringList args(QStringList rest) {
        return QStringList{"-h", MosquittoBroker::host(), "-p", QString::number(port())} + rest;
    }
};

TEST_F(SparkplugRebirthBroker, TwoRebirthsGoOutAsNcmdAtQos0AndOneBirthAnswersOnlyItsOwn) {
    make();
    connectWith({TopicSubscription("spBv1.0/#", MqttQos::atMostOnce)});
    ASSERT_TRUE(waitUntil([&] { return vm->canRequestRebirth(); }));
    // topic, QoS, retain flag; then the payload in hex.
    QProcess sub;
    // The subscriber ends by itself after two messages (-C 2) or ten seconds (-W 10), so a command
    // that never arrives cannot hang the test. The wait for its exit below allows fifteen seconds
    // and thus outlasts both.
    sub.start("mosquitto_sub", args({"-t", "spBv1.0/+/NCMD/#", "-q", "1", "-C", "2", "-W", "10", "-F", "%t %q %r %x"}));
    ASSERT_TRUE(sub.waitForStarted());
    QTest::qWait(500);  // until it subscribed
    // Had it already ended, for instance on a refused connection, the commands would be sent with
    // nobody listening and the failure would show up much later.
    ASSERT_EQ(sub.state(), QProcess::Running);

    const SparkplugEdgeNode n1("G", "N1"), n2("G", "N2");
    // Taken before the request, so that the recorded time can be checked against it without
    // knowing the exact moment.
    const DateTime before = DateTime::now();
    const auto outcome = vm->sparkplugView().requestRebirth({n1, n2});
    EXPECT_EQ(outcome.sent, (std::vector<SparkplugEdgeNode>{n1, n2}));
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(vm->sparkplugView().rebirthRequestedAt(n1));
    EXPECT_FALSE(vm->sparkplugView().rebirthRequestedAt(n1)->isBefore(before));
    ASSERT_TRUE(vm->sparkplugView().rebirthRequestedAt(n2));

    // The loop runs meanwhile, so that the adapter writes the commands out.
    ASSERT_TRUE(waitUntil([&] { return sub.state() == QProcess::NotRunning; }, 15'000));
    const QStringList lines = QString::fromUtf8(sub.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << sub.readAllStandardError().toStdString();
    const QStringList topics{"spBv1.0/G/NCMD/N1", "spBv1.0/G/NCMD/N2"};
    for (int i = 0; i < 2; ++i) {
        const QStringList fields = lines[i].split(' ');
        ASSERT_EQ(fields.size(), 4);
        // The commands arrive in the order in which the nodes were passed.
        EXPECT_EQ(fields[0], topics[i]);
        EXPECT_EQ(fields[1], "0");  // QoS 0, even for a QoS 1 subscriber
        EXPECT_EQ(fields[2], "0");  // not retained
        // The bytes seen on the wire are read back through the profile's decoder, so the check is
        // on the metric and not on one particular encoding.
        const auto payload = SparkplugProfile::payloadOf(QByteArray::fromHex(fields[3].toLatin1()));
        ASSERT_TRUE(payload);
        ASSERT_EQ(payload->metrics.size(), 1u);
        EXPECT_EQ(payload->metrics[0].name, QStringLiteral("Node Control/Rebirth"));
        EXPECT_EQ(payload->metrics[0].value, SpbValue(true));
    }
    // The command is a recent topic of the project.
    EXPECT_TRUE(manager.currentProject()->recentTopics.contains("spBv1.0/G/NCMD/N2"));

    // N1's birth, from an independent publisher, clears N1's request only.
    QTemporaryDir dir;
    // The payload is binary and could not be passed as an argument without damage, so it goes to
    // the publisher by way of a file.
    const QString file = dir.filePath("nbirth.bin");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(birth());
    // Closing writes out what is still buffered. The publisher is another process and would
    // otherwise read an incomplete file.
    out.close();
    ASSERT_EQ(QProcess::execute("mosquitto_pub", args({"-t", "spBv1.0/G/NBIRTH/N1", "-f", file})), 0);
    // The birth travels through the broker and comes in with the event loop, so its effect has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return !vm->sparkplugView().rebirthRequestedAt(n1); }));
    EXPECT_TRUE(vm->sparkplugView().rebirthRequestedAt(n2));
}

// Loads the English texts for the request's question and snack bar.
void loadTexts() {
    // The translator is shared by the whole process. The table is loaded synchronously, so the
    // English sentences are in place when the function returns.
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                       VlmTranslator::fallbackLocale());
}

// Answers the question as a user would and notes that it was asked. No value means that the
// question was dismissed; true sends and stops further questions. The text is taken by value
// because a coroutine may outlive its caller's argument, and the two pointers must stay valid
// until it has run.
QCoro::Task<std::optional<bool>> answer(std::optional<bool> reply, int* asked, QString* question, QString text) {
    ++*asked;
    *question = std::move(text);
    co_return reply;
}

// Group A holds the first and third node but is named once, which gives "A, B". A single node has
// a sentence of its own that names both node and group.
TEST(RebirthRequestTexts, TheQuestionNamesTheNodeOrTheCountAndTheGroupsInOrderOfFirstAppearance) {
    loadTexts();
    const std::vector<SparkplugEdgeNode> three{{"A", "n1"}, {"B", "n2"}, {"A", "n3"}};
    EXPECT_EQ(RebirthRequest::groupsText(three), "A, B");
    EXPECT_EQ(RebirthRequest::questionOf(three), "Ask 3 edge nodes of A, B to publish their births again?");
    EXPECT_EQ(RebirthRequest::questionOf({{"G", "N"}}), "Ask edge node N of group G to publish its births again?");
}

TEST_F(SparkplugRebirthBroker, ARefusedRequestSendsNothingAndDontAskSendsTheNextOneAtOnce) {
    loadTexts();
    make();
    connectWith({});
    const SparkplugEdgeNode node("G", "N");
    int asked = 0;
    QString question;
    QStringList snacks;
    // Errors get a prefix, so one list shows both what was announced and in which form.
    const RebirthRequest::Notify notify = [&](const QString& text, bool error) {
        snacks << (error ? "error: " : "") + text;
    };
    // Makes a question function with a fixed answer. The answer is captured by value, since it is
    // a parameter that is gone once this lambda returns.
    const auto reply = [&](std::optional<bool> r) {
        return [&asked, &question, r](QString text) { return answer(r, &asked, &question, std::move(text)); };
    };

    // A dismissed question leaves everything as it was: no request, no snack bar, and the next
    // request asks again.
    runTask(RebirthRequest::confirmAndSend(&vm->sparkplugView(), {node}, reply(std::nullopt), notify));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, "Ask edge node N of group G to publish its births again?");
    EXPECT_FALSE(vm->sparkplugView().rebirthRequestedAt(node));
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_TRUE(vm->sparkplugView().confirmRebirth());

    // The answer true does two things: it sends this request and switches the question off for
    // those to come.
    runTask(RebirthRequest::confirmAndSend(&vm->sparkplugView(), {node}, reply(true), notify));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(vm->sparkplugView().confirmRebirth());
    EXPECT_TRUE(vm->sparkplugView().rebirthRequestedAt(node));
    EXPECT_EQ(snacks, QStringList{"Rebirth request sent to N"});

    runTask(RebirthRequest::confirmAndSend(&vm->sparkplugView(), {node, SparkplugEdgeNode("H", "M")}, reply(false), notify));
    // The count stays at 2, so the question function was passed along but not called.
    EXPECT_EQ(asked, 2);  // not asked again
    EXPECT_EQ(snacks.last(), "Rebirth requests sent to 2 edge nodes");

    // After the connection is gone, nothing is shown or sent.
    runTask(adapter.disconnect());
    // Confirmation is off by now, so it is the missing connection alone that stops this request.
    runTask(RebirthRequest::confirmAndSend(&vm->sparkplugView(), {SparkplugEdgeNode("Z", "Z")}, reply(false), notify));
    EXPECT_EQ(snacks.size(), 2);
    EXPECT_FALSE(vm->sparkplugView().rebirthRequestedAt(SparkplugEdgeNode("Z", "Z")));
}

TEST_F(SparkplugRebirthBroker, ACommandTheConnectionRefusesIsNeitherRecordedNorCountedAndItsErrorIsShown) {
    loadTexts();
    make();
    connectWith({});
    const SparkplugEdgeNode good("G", "N1"), refused("G", "bad+id");  // a wildcard no topic may hold
    QStringList snacks;
    const RebirthRequest::Notify notify = [&](const QString& text, bool error) {
        snacks << (error ? "error: " : "") + text;
    };
    // With the question switched off, an empty question function can be passed below, because it
    // is not called.
    vm->sparkplugView().setConfirmRebirth(false);
    // The refused node stands first, so the test also shows that its failure does not keep the
    // next node from being asked.
    runTask(RebirthRequest::confirmAndSend(&vm->sparkplugView(), {refused, good}, {}, notify));
    EXPECT_FALSE(vm->sparkplugView().rebirthRequestedAt(refused));
    EXPECT_TRUE(vm->sparkplugView().rebirthRequestedAt(good));
    // One snack bar for the error and one for what was sent, in that order.
    ASSERT_EQ(snacks.size(), 2);
    EXPECT_TRUE(snacks[0].startsWith("error: Rebirth request not sent: ")) << snacks[0].toStdString();
    EXPECT_TRUE(snacks[0].contains("bad+id")) << snacks[0].toStdString();
    EXPECT_EQ(snacks[1], "Rebirth request sent to N1");  // one node, not two
}

TEST_F(SparkplugRebirthBroker, TheNoBirthNoticeShowsTheRequestTimeUntilTheBirthArrives) {
    make();
    connectWith({});
    vm->setTopicViewMode(Mode::Sparkplug);
    // The payload is built by hand because metric() always sets a name. With alias 5 and no birth,
    // the node has data that cannot be named, which is what brings up the notice.
    deliver("spBv1.0/G/NDATA/N", [] {
        SpbPayload p;
        p.seq = 0;
        SpbMetric m;
        m.alias = 5;
        m.datatype = 10;
        m.value = 1.0;
        p.metrics = {m};
        return SparkplugWriter::write(p);
    }(), at(1));
    SparkplugViewerPresenter presenter;
    presenter.setSparkplugView(&vm->sparkplugView());
    EXPECT_TRUE(presenter.showNoBirth());
    // An empty text stands for no request, both before one is made and after the birth has
    // answered it.
    EXPECT_EQ(presenter.rebirthRequestedTime(), QString());

    ASSERT_EQ(vm->sparkplugView().requestRebirth({SparkplugEdgeNode("G", "N")}).sent.size(), 1u);
    // The presenter is refreshed by hand, so the check does not depend on when the request's
    // notification reaches it.
    presenter.refresh();
    EXPECT_EQ(presenter.rebirthRequestedTime(), SparkplugViewerPresenter::hms(*vm->sparkplugView().rebirthRequestedAt(SparkplugEdgeNode("G", "N"))));

    // The birth removes the notice and clears the recorded request as well.
    deliver("spBv1.0/G/NBIRTH/N", birth({metric("Temperature", 20.0)}), at(2));
    presenter.refresh();
    EXPECT_FALSE(presenter.showNoBirth());
    EXPECT_EQ(presenter.rebirthRequestedTime(), QString());
}

// Each panel listens to the object that owns what it shows: the Sparkplug
// table is not rebuilt, nor the fleet map repainted, when a setting of the
// viewer that they do not show changes, and a choice of one live view
// reaches no other panel.
TEST_F(SparkplugViewmodel, APanelRefreshesOnlyWhenWhatItShowsChanges) {
    deliver("spBv1.0/G/NBIRTH/N", birth({metric("Temperature", 20.0)}), at(1));
    make();
    vm->setTopicViewMode(Mode::Sparkplug);
    SparkplugViewerPresenter table;
    table.setSparkplugView(&vm->sparkplugView());
    int tableRefreshes = 0;
    // Counts what QML would react to: the presenter announces new content once for each rebuild of
    // the table.
    QObject::connect(&table, &SparkplugViewerPresenter::contentChanged, [&] { ++tableRefreshes; });
    int fleetNotices = 0;
    vm->fleetView().addListener([&] { ++fleetNotices; });
    const ReceivedMqttMessagePtr birthMessage = vm->messageBuffer().getLastMessage();
    ASSERT_TRUE(birthMessage);

    // A row holds an action and the number of notices it may cause in the viewer's view model, the
    // Sparkplug table and the fleet view. The metric filter and the fleet's map stay with their
    // own panel; the selected message concerns all three.
    const struct {
        const char* change;
        std::function<void()> act;
        int viewer;  // notifications of the viewer's view model
        int table;
        int fleet;
    } cases[] = {
        {"the message filter text", [&] { vm->filterState().setFilter(QStringLiteral("Temp")); }, 1, 0, 0},
        {"a topic's decoder", [&] { vm->decoding().setDecoder(birthMessage->topic, PayloadDecoder::hex); }, 1, 0, 0},
        {"a topic shown raw", [&] { vm->decoding().setRaw(birthMessage->topic, true); }, 1, 0, 0},
        {"the tree's expansion", [&] { vm->treeExpansion().collapseAll(); }, 1, 0, 0},
        {"the metric filter", [&] { vm->sparkplugView().setMetricFilter(QStringLiteral("T")); }, 0, 1, 0},
        {"the fleet's map", [&] { vm->fleetView().setFleetMap(QStringLiteral("A")); }, 0, 0, 1},
        {"the selected message", [&] { vm->setSelectedMessage(birthMessage); }, 1, 1, 1},
    };
    for (const auto& c : cases) {
        // Set back before each action, since the view model and its settings carry over from one
        // case to the next and earlier notices must not be counted.
        notified = tableRefreshes = fleetNotices = 0;
        // The counters are read right after the action, with no event loop in between, so the
        // notices have to arrive during the call itself.
        c.act();
        EXPECT_EQ(notified, c.viewer) << c.change;
        EXPECT_EQ(tableRefreshes, c.table) << c.change;
        EXPECT_EQ(fleetNotices, c.fleet) << c.change;
    }
}

}  // namespace sparkplug_viewmodel_test
