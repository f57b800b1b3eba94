/*
 * Checks how the viewer's view model turns incoming messages into notifications, selections,
 * cached decodings, filters, chart values and tree expansion. A live message enters through the
 * adapter's signal, is stored in the viewer's buffer and then reaches the view model, whose
 * listener raises the fixture's counter; a message stored straight in the buffer skips that path
 * and causes no refresh. A test calls make() before it uses vm and resets the counter where
 * earlier steps have already raised it. The timing tests rest on a half-second refresh throttle
 * and a one-second statistics tick.
 */
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include "buffer_source.h"
#include "message_fixtures.h"
#include "app/common/utils/diagnostics.h"
#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/service/service_error.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "vlm_kit/src/service/errors.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace message_viewer_viewmodel_test {

using test_messages::message;
using test_support::runTask;
using Mode = MessageViewerViewmodel::TopicViewMode;

// Arrival times on one fixed day, so that tests can put messages in a definite order or give two
// of them the same time.
DateTime at(int second, int millisecond = 0) { return DateTime::local(2024, 5, 1, 12, 0, second, millisecond); }

// A profile that owns "proto/<type>/<node>" topics and reads their JSON
// objects' numbers as chart values; it refuses the payload "boom".
class CountingProfile : public test_messages::ProtoTopicsProfile {
public:
    explicit CountingProfile(QString id) : ProtoTopicsProfile(std::move(id)) {}
    std::shared_ptr<const Interpretation> interpret(const ProtocolTopic&, const ProtocolData& data,
                                                    const InterpretationContext&) const override {
        // Counted before anything can throw or return early, so a refused payload counts as a call
        // too. The caching tests depend on that.
        ++calls;
        auto result = std::make_shared<Interpretation>();
        // A payload that is not JSON, such as "boom", arrives as bytes. Bytes and JSON that is no
        // object give an empty interpretation, not null, so a test can tell "nothing to chart"
        // from "not interpreted".
        if (const auto* bytes = std::get_if<QByteArray>(&data)) {
            if (*bytes == "boom") throw FormatException(QStringLiteral("bad payload"));
            return result;
        }
        const auto& json = std::get<ordered_json>(data);
        if (!json.is_object()) return result;
        // The ordered JSON keeps the keys as written: {"temp":20,"rpm":3} gives temp first, then
        // rpm. The default chart series expected below is the first of them.
        for (const auto& [key, value] : json.items())
            if (value.is_number()) result->chartValues.emplace_back(QString::fromStdString(key), value.get<double>());
        return result;
    }
    // Mutable because interpret() is const.
    mutable int calls = 0;
};

// A source that is not live, such as a loaded recording.
using RecordingSource = test_support::BufferSource;

// A view model on a real live viewer, adapter and project manager.
class ViewmodelTest : public ::testing::Test {
protected:
    ViewmodelTest() : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) {}
    ~ViewmodelTest() override {
        // The view model is shut down while its source, adapter and project manager still exist.
        // The check covers a test that never called make().
        if (vm) vm->dispose();
        runTask(adapter.disconnect());
    }

    // Without a source the view model sits on the live viewer. A second call replaces the earlier
    // view model but does not reset the counter, so a test that calls this in a loop has to set it
    // back to 0 itself.
    MessageViewerViewmodel& make(MessageSource* source = nullptr) {
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = source ? source : &viewer;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        dependencies.registry = ProtocolRegistry({profile});
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        vm->addListener([this] { ++notified; });
        return *vm;
    }
    // The subscriptions are put in before the project opens, so no change event is raised for them
    // one by one. The returned reference is good only as long as the manager keeps this project.
    Project& open(std::vector<TopicSubscription> subscriptions = {}) {
        auto p = std::make_shared<Project>(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("vm"), 1883),
                                           QStringLiteral("Plant"));
        p->topicSubscriptions = std::move(subscriptions);
        EXPECT_TRUE(runTask(manager.openProject(p)));
        return *p;
    }
    void deliver(const ReceivedMqttMessagePtr& m) { Q_EMIT adapter.messageReceivedEvent(m); }
    // Lets the throttle's window since construction pass.
    void quietSecond() { QTest::qWait(600); }

    // Declared first, so it is in place before the adapter and the project manager are built and
    // goes away after them.
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
    // Shared with the view model's registry, so a test can read the call count of the very profile
    // that is being asked. Its id is the first part of the series key "sparkplug/NDATA" expected
    // below.
    std::shared_ptr<CountingProfile> profile = std::make_shared<CountingProfile>(QStringLiteral("sparkplug"));
    // Declared after the objects it points to, so it is destroyed before them.
    std::unique_ptr<MessageViewerViewmodel> vm;
    int notified = 0;
};

TEST_F(ViewmodelTest, ABurstOfMessagesNotifiesAtOnceAndOnceMoreHalfASecondLater) {
    make();
    QElapsedTimer clock;
    std::vector<qint64> notifiedAt;  // ms after the first message
    vm->addListener([&] { notifiedAt.push_back(clock.elapsed()); });
    quietSecond();
    clock.start();
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = 0; i < 100; ++i) deliver(message(QStringLiteral("burst/%1").arg(i)));
        QTest::qWait(10);
    }
    // If the burst outlasted the half-second window, a further notification would be due and the
    // count of two would prove nothing. Ten waits of 10 ms leave ample room below 400 ms.
    ASSERT_LT(clock.elapsed(), 400);  // the burst itself
    // Long enough for a third notification to show up if the throttle raised one. The default
    // grouped mode runs no statistics timer, so no tick can add to the count.
    QTest::qWait(1500);
    ASSERT_EQ(notifiedAt.size(), 2u);
    EXPECT_LT(notifiedAt[0], 50);  // at the first message
    // The first message opens the window and the other 999 share the one refresh at its end, about
    // 500 ms later. The 5 ms below that allow for a timer that fires slightly early.
    EXPECT_GE(notifiedAt[1], 495);
    EXPECT_LT(notifiedAt[1], 750);
    EXPECT_EQ(viewer.messageBuffer().length(), 1000);
}

TEST_F(ViewmodelTest, AViewerNotShownNeitherRefreshesNorTicksAndCatchesUpAtOnceWhenShownAgain) {
    open();
    make();
    EXPECT_TRUE(vm->shown());
    vm->setTopicViewMode(Mode::Tree);
    deliver(message(QStringLiteral("a")));
    EXPECT_TRUE(vm->statsTimerRunning());
    quietSecond();
    notified = 0;

    vm->setShown(false);
    EXPECT_FALSE(vm->statsTimerRunning());
    for (int i = 0; i < 100; ++i) deliver(message(QStringLiteral("b/%1").arg(i % 7)));
    QTest::qWait(1200);  // past the throttle and a statistics tick
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(vm->bufferSaver().messageCount(), 101);

    vm->setShown(true);
    // One notification stands for all 100 messages that arrived out of sight. It also opens a new
    // throttle window, which is why the next message does not notify at once.
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(vm->statsTimerRunning());

    // A refresh still waiting when the viewer goes out of sight is dropped;
    // being shown again is the refresh.
    deliver(message(QStringLiteral("c")));
    EXPECT_EQ(notified, 1);  // within the throttle's half second
    vm->setShown(false);
    QTest::qWait(700);
    EXPECT_EQ(notified, 1);
    vm->setShown(true);
    EXPECT_EQ(notified, 2);
    // Not shown, the selection still follows its topic (and notifies).
    vm->setShown(false);
    vm->setAutoSelect(true);
    vm->setSelectedMessage(viewer.messageBuffer().getLastMessage());
    // Taken after the selection and the auto-select switch were set, so that only the notification
    // caused by the delivery is counted.
    const int before = notified;
    // The new message is 1 ms later than the selected one, since the selection moves only to a
    // later arrival time.
    const auto newer = message(QStringLiteral("c"), "2", test_messages::noon().addMicroseconds(1000));
    deliver(newer);
    EXPECT_EQ(vm->selectedMessage(), newer);
    EXPECT_EQ(notified, before + 1);
}

TEST_F(ViewmodelTest, SteadyTrafficRefreshesTheStatisticsWithoutTicksInBetweenAndTicksAgainOnceItStops) {
    open();
    make();
    vm->setTopicViewMode(Mode::Tree);
    ASSERT_TRUE(vm->statsTimerRunning());
    QElapsedTimer clock;
    std::vector<qint64> notifiedAt;
    vm->addListener([&] { notifiedAt.push_back(clock.elapsed()); });
    quietSecond();
    clock.start();
    // A message every 100 ms for 2.6 s: the screens hear of it every half
    // second, and no tick falls between two refreshes (one more frame each).
    while (clock.elapsed() < 2600) {
        deliver(message(QStringLiteral("steady")));
        QTest::qWait(100);
    }
    const qint64 lastMessage = clock.elapsed();
    // Refreshes at about 0, 500, 1000, 1500, 2000 and 2500 ms would make six. Asking for four
    // leaves room for a slow machine and still proves that the traffic was not held back until its
    // end.
    ASSERT_GE(notifiedAt.size(), 4u);
    for (std::size_t i = 1; i < notifiedAt.size(); ++i)
        EXPECT_GE(notifiedAt[i] - notifiedAt[i - 1], 495) << "notification " << i;
    // Once the traffic stops the ages still move on, a second after the
    // last refresh.
    const std::size_t duringTraffic = notifiedAt.size();
    // Room for a last throttled refresh, up to half a second after the final message, and for the
    // tick a second after that refresh.
    QTest::qWait(2000);
    ASSERT_GE(notifiedAt.size(), duringTraffic + 1);
    ASSERT_GE(notifiedAt.size(), 2u);
    EXPECT_GE(notifiedAt.back(), lastMessage);
    EXPECT_GE(notifiedAt.back() - notifiedAt[notifiedAt.size() - 2], 900);  // the tick
}

TEST_F(ViewmodelTest, ScrollingHoldsTheListUntilHalfASecondAfterTheLastScroll) {
    make();
    QElapsedTimer sinceScroll;
    std::vector<qint64> notifiedAt;  // ms after the latest scroll
    vm->addListener([&] { notifiedAt.push_back(sinceScroll.elapsed()); });
    quietSecond();
    for (int i = 0; i < 5; ++i) {
        // The scrolls are 200 ms apart, so the last comes 800 ms after the first. A hold that was
        // not renewed by each scroll would end at 500 ms, inside the loop, and add a second
        // notification.
        vm->delayViewUpdate();
        sinceScroll.start();
        deliver(message(QStringLiteral("s")));
        QTest::qWait(200);
    }
    QTest::qWait(1000);
    ASSERT_EQ(notifiedAt.size(), 1u);
    EXPECT_GE(notifiedAt[0], 495);
    EXPECT_LT(notifiedAt[0], 750);
}

TEST_F(ViewmodelTest, AutoSelectFollowsTheSelectedTopicAtOnce) {
    struct Case {
        const char* name;
        bool autoSelect;
        QString topic;
        DateTime time;
        bool follows;
    };
    // The selection moves only if all three conditions hold: the switch is on, the topic is the
    // same and the arrival time is strictly later. Each of the other rows breaks just one of them.
    const std::vector<Case> cases = {
        {"same topic", true, "a", at(2), true},
        {"other topic", true, "b", at(2), false},
        {"same arrival time", true, "a", at(1), false},
        {"switched off", false, "a", at(2), false},
    };
    make();
    for (const auto& c : cases) {
        auto selected = message(QStringLiteral("a"), "1", at(1));
        deliver(selected);
        vm->setSelectedMessage(selected);
        vm->setAutoSelect(c.autoSelect);
        vm->delayViewUpdate();  // keeps the throttle out of the count
        // Delivering and selecting the first message may already have notified; only what the next
        // delivery does is of interest.
        notified = 0;
        auto next = message(c.topic, "2", c.time);
        deliver(next);
        EXPECT_EQ(vm->selectedMessage(), c.follows ? next : selected) << c.name;
        EXPECT_EQ(notified, c.follows ? 1 : 0) << c.name;
    }
}

TEST_F(ViewmodelTest, BranchCommandsCoverSharedSubscriptionsButNotSiblingPrefixes) {
    const std::vector<QString> all = {"a/#", "a/b", "$share/g/a/c", "ab/#", "b/#", "$share/g", "$share/h/ab/x"};
    struct Case {
        QString path;
        std::vector<QString> left;
    };
    // A filter belongs to a branch if its text, without "$share/<group>/", is the path or
    // continues it after a slash. For "a" that takes "a/#", "a/b" and "$share/g/a/c" but leaves
    // "ab/#". For "a/c" only "$share/g/a/c" goes: "a/#" stays although it matches the topic a/c.
    // "$share/g" has no filter after the group and is never taken.
    const std::vector<Case> cases = {
        {"a", {"ab/#", "b/#", "$share/g", "$share/h/ab/x"}},
        {"a/c", {"a/#", "a/b", "ab/#", "b/#", "$share/g", "$share/h/ab/x"}},
        {"ab", {"a/#", "a/b", "$share/g/a/c", "b/#", "$share/g"}},
        {"c", all},
    };
    make();
    Project& project = open();
    for (const auto& c : cases) {
        // Each case removes filters from the project, so the whole list is put back before the
        // next one.
        project.topicSubscriptions.clear();
        for (const auto& filter : all) project.topicSubscriptions.emplace_back(filter, MqttQos::atMostOnce);
        vm->subscriptions().unsubscribeFromBranch(c.path);
        std::vector<QString> left;
        for (const auto& s : project.topicSubscriptions) left.push_back(s.topic);
        EXPECT_EQ(left, c.left) << c.path.toStdString();
    }

    // Accepted although "a/#" already covers the branch, because only an equal filter text counts
    // as a duplicate. The second call below builds the same "a/b/#" and is refused.
    vm->subscriptions().subscribeToBranch(QStringLiteral("a/b"));
    EXPECT_EQ(project.topicSubscriptions.back().topic, QStringLiteral("a/b/#"));
    EXPECT_EQ(project.topicSubscriptions.back().qos, MqttQos::atLeastOnce);
    EXPECT_TRUE(vm->subscriptions().isSubscribed(QStringLiteral("a/b/#")));
    try {
        vm->subscriptions().subscribeToBranch(QStringLiteral("a/b"));
        ADD_FAILURE() << "no error";
    } catch (const VlmServiceException& e) {
        EXPECT_EQ(e.code(), ServiceError::DuplicateTopic);
    }
}

TEST_F(ViewmodelTest, LiveCommandsAreRefusedOnARecording) {
    RecordingSource recording;
    make(&recording);
    EXPECT_THROW(vm->clearMessages(), StateError);
    EXPECT_THROW(vm->subscriptions().subscribeToBranch(QStringLiteral("a")), StateError);
    EXPECT_FALSE(vm->subscriptions().canChangeSubscriptions());
}

TEST_F(ViewmodelTest, CachedResultsEndWithTheirMessages) {
    make();
    auto& buffer = viewer.messageBuffer();
    // The tree holds the newest message of each topic and the message that
    // made each level: those stay alive with the tree, whatever the caches.
    buffer.storeMessage(message(QStringLiteral("proto/NDATA/n0")));
    auto first = message(QStringLiteral("proto/NDATA/n1"), R"({"t":1})");
    std::weak_ptr<const ReceivedMqttMessage> watched = first;
    buffer.storeMessage(first);
    // This becomes the topic's newest message, so the tree lets go of the first one. Without it
    // the tree would keep the first message alive and it could not expire below.
    buffer.storeMessage(message(QStringLiteral("proto/NDATA/n1"), R"({"t":0})"));
    ASSERT_TRUE(vm->decoding().decode(first));
    vm->decoding().setDecoder(QStringLiteral("proto/NDATA/n1"), PayloadDecoder::text);
    ASSERT_TRUE(vm->decoding().decode(first));
    ASSERT_TRUE(vm->decoding().interpret(first));
    // Decoding with two decoders and interpreting once leave three results. Interpreting a message
    // that was not decoded before leaves two, as the second half of this test shows.
    EXPECT_EQ(vm->cachedResultCount(), 3);
    first.reset();
    EXPECT_FALSE(watched.expired());  // the buffer still holds it

    // The buffer drops it for newer messages; no cache keeps it.
    for (qsizetype i = 0; i < MQTTMessageBuffer::messageLimit; ++i) buffer.storeMessage(message(QStringLiteral("fill")));
    EXPECT_TRUE(watched.expired());
    // Storing directly raised no refresh, so the results of the dropped message are still to be
    // swept. After this wait the next delivery refreshes at once and the count can be checked
    // without a further wait.
    quietSecond();
    deliver(message(QStringLiteral("fill")));  // a refresh sweeps the caches
    EXPECT_EQ(vm->cachedResultCount(), 0);

    // Emptying the buffer ends the results of every message it held.
    auto second = message(QStringLiteral("proto/NDATA/n1"), R"({"t":2})");
    watched = second;
    deliver(second);
    EXPECT_EQ(vm->cachedResultCount(), 0);
    vm->decoding().interpret(second);
    EXPECT_EQ(vm->cachedResultCount(), 2);
    second.reset();
    // The buffer is the last owner of the message by now, and both checks follow without a wait:
    // clearing must end the message and its results in the same call.
    vm->clearMessages();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(vm->cachedResultCount(), 0);
}

TEST_F(ViewmodelTest, MinMaxAndMeanOfTheSelectedTopicsNumbers) {
    make();
    for (const char* payload : {"1", "abc", "3.5"}) deliver(message(QStringLiteral("t"), payload));
    deliver(message(QStringLiteral("other"), "100"));
    deliver(message(QStringLiteral("words"), "abc"));
    EXPECT_EQ(vm->selectedTopic().getMaxValue(), std::nullopt);  // no selection

    vm->setSelectedMessage(viewer.messageBuffer().getLastMessageForTopic(QStringLiteral("t")));
    EXPECT_EQ(vm->selectedTopic().getMaxValue(), 3.5);
    EXPECT_EQ(vm->selectedTopic().getMinValue(), 1.0);
    // (1 + 3.5) / 2 = 2.25. The text "abc" is left out and not counted as 0, and the 100 belongs
    // to another topic.
    EXPECT_EQ(vm->selectedTopic().getAvgValue(), 2.25);
    const auto chart = vm->selectedTopic().getChartValues();  // no series: the numeric payloads
    ASSERT_EQ(chart.size(), 2u);
    EXPECT_EQ(chart[0].second, 3.5);
    EXPECT_EQ(vm->selectedTopic().getValues(), (QStringList{"3.5", "abc", "1"}));

    vm->setSelectedMessage(viewer.messageBuffer().getLastMessageForTopic(QStringLiteral("words")));
    // No number at all gives no value, which the screens can tell apart from 0.
    EXPECT_EQ(vm->selectedTopic().getMaxValue(), std::nullopt);
    EXPECT_EQ(vm->selectedTopic().getMinValue(), std::nullopt);
    EXPECT_EQ(vm->selectedTopic().getAvgValue(), std::nullopt);
}

TEST_F(ViewmodelTest, FilterTextsModesAndErrors) {
    make();
    for (const char* topic : {"sensors/a/temp", "sensors/a/b/temp", "TEMP/1", "other"}) deliver(message(topic, "x"));
    struct Case {
        QString text;
        std::optional<MessageFilterMode> mode;
        std::optional<bool> regex;
        std::optional<QString> error;
        qsizetype shown;  // all messages while there is no filter
    };
    // An empty option keeps the setting of the row before, so the order of the rows matters.
    // "temp" ignores case and also finds TEMP/1, which makes 3. The first "(" is a regular
    // expression on topics, the second one on payloads because the flag stays on, and the third is
    // plain text that no payload contains.
    const std::vector<Case> cases = {
        {"   ", MessageFilterMode::topic, false, std::nullopt, 4},
        {"temp", std::nullopt, std::nullopt, std::nullopt, 3},
        {"sensors/+/temp", std::nullopt, std::nullopt, std::nullopt, 1},
        {"sensors/#/x", std::nullopt, std::nullopt, "+ and # must fill a whole level, # only the last one", 4},
        {"(", std::nullopt, true, "\"(\" is no valid regular expression", 4},
        {"(", MessageFilterMode::payload, std::nullopt, "\"(\" is no valid regular expression", 4},  // flag kept
        {"(", std::nullopt, false, std::nullopt, 0},
        {"^sensors/A", MessageFilterMode::topic, true, std::nullopt, 2},
        {"X", MessageFilterMode::payload, false, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        notified = 0;
        vm->filterState().setFilter(c.text, c.mode, c.regex);
        // A setting notifies exactly once, also when the text is blank or wrong, so that the error
        // text gets shown or goes away.
        EXPECT_EQ(notified, 1) << c.text.toStdString();
        EXPECT_EQ(vm->filterState().filterError(), c.error) << c.text.toStdString();
        // A wrong filter becomes no filter. The buffer then returns all 4 messages instead of
        // none.
        EXPECT_EQ(vm->filter() == nullptr, c.error.has_value() || c.text.trimmed().isEmpty()) << c.text.toStdString();
        EXPECT_EQ(qsizetype(viewer.messageBuffer().getMessages(vm->filter()).size()), c.shown) << c.text.toStdString();
    }
    EXPECT_EQ(vm->filterState().filterMode(), MessageFilterMode::payload);
    EXPECT_FALSE(vm->filterState().filterRegex());
}

TEST_F(ViewmodelTest, ViewModeAndGroupingNotifyAndDecideTheStatisticsTimer) {
    struct Case {
        Mode mode;
        bool showStats;
        bool live;
        bool timer;
    };
    // The timer needs a live source and a view that shows ages. The tree also needs its statistics
    // switched on, while the Sparkplug view runs the timer with them off.
    const std::vector<Case> cases = {
        {Mode::Grouped, true, true, false},     {Mode::Tree, true, true, true},      {Mode::Tree, false, true, false},
        {Mode::Sequential, true, true, false},  {Mode::Fleet, true, true, true},     {Mode::Sparkplug, false, true, true},
        {Mode::Tree, true, false, false},       {Mode::Fleet, true, false, false},
    };
    RecordingSource recording;
    for (const auto& c : cases) {
        make(c.live ? nullptr : &recording);
        EXPECT_EQ(vm->topicViewMode(), Mode::Grouped);
        EXPECT_FALSE(vm->statsTimerRunning());
        vm->setShowTopicStats(c.showStats);
        vm->setTopicViewMode(c.mode);
        // One notification for each of the two setters. The first row sets the grouped mode that
        // is already in place, so setting an equal mode notifies as well.
        EXPECT_EQ(notified, 2);
        EXPECT_EQ(vm->topicViewMode(), c.mode);
        EXPECT_EQ(vm->statsTimerRunning(), c.timer) << int(c.mode) << c.showStats << c.live;
        vm->dispose();
        EXPECT_FALSE(vm->statsTimerRunning());
        notified = 0;
    }

    make();
    EXPECT_EQ(vm->groupTimePeriod(), MessageGroupTimePeriod::tenSeconds);
    vm->setGroupTimePeriod(MessageGroupTimePeriod::minute);
    EXPECT_EQ(vm->groupTimePeriod(), MessageGroupTimePeriod::minute);
    EXPECT_EQ(notified, 1);

    // The statistics tick notifies only while the buffer holds messages.
    vm->setTopicViewMode(Mode::Tree);
    notified = 0;
    QTest::qWait(1150);
    EXPECT_EQ(notified, 0);
    // Stored past the viewer, so no refresh follows and only the tick can raise the counter.
    viewer.messageBuffer().storeMessage(message(QStringLiteral("a")));
    QTest::qWait(1100);
    EXPECT_GE(notified, 1);
}

TEST_F(ViewmodelTest, ARecordingLeavesTheSparkplugViewWhenItsMessagesAreFilteredOut) {
    RecordingSource recording;
    recording.buffer.storeAll({message(QStringLiteral("proto/NDATA/n1"), "{}")});
    make(&recording);
    EXPECT_TRUE(vm->canShowSparkplug());
    EXPECT_FALSE(vm->canShowFleet());
    vm->setTopicViewMode(Mode::Sparkplug);
    Q_EMIT recording.topicSubscriptionsChangedEvent();
    EXPECT_EQ(vm->topicViewMode(), Mode::Sparkplug);

    // None of the profile's topics is left after this, so the Sparkplug view has nothing to show
    // and the view model falls back to the sequential one. The event makes it look again.
    recording.buffer.storeAll({message(QStringLiteral("plain"))});
    Q_EMIT recording.topicSubscriptionsChangedEvent();
    EXPECT_EQ(vm->topicViewMode(), Mode::Sequential);
    // Ages in a recording count from its messages' time, not from the present.
    EXPECT_EQ(vm->statsReference(), test_messages::noon());
}

TEST_F(ViewmodelTest, InterpretationsAreCachedPerMessageAndFollowTheDecoderAndRawChoice) {
    QStringList lines;
    diagnostics::setEnabled(true);
    // The sink is shared by the whole process and refers to a local list, so it has to be taken
    // out again before this test ends.
    diagnostics::setSink([&](const QString& line) { lines.append(line); });
    make();
    auto node1 = message(QStringLiteral("proto/NDATA/n1"), R"({"temp":20,"rpm":3})", at(1));
    auto node2 = message(QStringLiteral("proto/NDATA/n2"), R"({"temp":21,"rpm":4})", at(2));
    auto bad = message(QStringLiteral("proto/NDATA/n3"), "boom", at(3));
    auto plain = message(QStringLiteral("plain"), "5", at(4));
    for (const auto& m : {node1, node2, bad, plain}) deliver(m);

    EXPECT_EQ(vm->selectedTopic().seriesKeyOf(node1), QStringLiteral("sparkplug/NDATA"));
    EXPECT_EQ(vm->selectedTopic().seriesKeyOf(plain), QStringLiteral("plain"));
    EXPECT_EQ(vm->decoding().interpret(plain), nullptr);

    // A throwing profile is asked once per message and leaves one line.
    EXPECT_EQ(vm->decoding().interpret(bad), nullptr);
    EXPECT_EQ(vm->decoding().interpret(bad), nullptr);
    // The failure is cached like a result. Working out series keys and asking about a topic the
    // profile does not own cost no call either.
    EXPECT_EQ(profile->calls, 1);
    EXPECT_EQ(lines, QStringList{"Interpreting proto/NDATA/n3 failed: bad payload"});
    diagnostics::setSink({});

    vm->setSelectedMessage(node1);
    EXPECT_EQ(vm->selectedTopic().chartSeries(), (QStringList{"temp", "rpm"}));
    EXPECT_EQ(vm->selectedTopic().selectedChartSeries(), QStringLiteral("temp"));
    vm->selectedTopic().setSelectedChartSeries(QStringLiteral("rpm"));
    // Both nodes share the series key "sparkplug/NDATA", so the choice of rpm carries over. The
    // values do not: the chart holds only the 4 of n2, not the 3 of n1.
    vm->setSelectedMessage(node2);  // another node, same kind of message
    EXPECT_EQ(vm->selectedTopic().selectedChartSeries(), QStringLiteral("rpm"));
    EXPECT_EQ(vm->selectedTopic().getChartValues(), (std::vector<std::pair<DateTime, double>>{{at(2), 4.0}}));
    const int callsBefore = profile->calls;
    vm->decoding().interpret(node2);
    EXPECT_EQ(profile->calls, callsBefore);

    vm->decoding().setRaw(QStringLiteral("proto/NDATA/n2"), true);
    EXPECT_EQ(vm->decoding().interpret(node2), nullptr);
    EXPECT_TRUE(vm->selectedTopic().chartSeries().isEmpty());
    // The raw choice hides the interpretation but does not discard it; it costs no further call,
    // as the count at the end shows.
    EXPECT_NE(vm->decoding().interpretAnyway(node2), nullptr);
    vm->decoding().setRaw(QStringLiteral("proto/NDATA/n2"), false);

    // Base64 turns the JSON into other bytes: every cached interpretation is
    // dropped.
    vm->decoding().setDecoder(QStringLiteral("proto/NDATA/n2"), PayloadDecoder::base64);
    EXPECT_EQ(vm->decoding().decoderOf(QStringLiteral("proto/NDATA/n2")), PayloadDecoder::base64);
    EXPECT_TRUE(vm->selectedTopic().chartSeries().isEmpty());
    EXPECT_NE(vm->decoding().interpret(node1), nullptr);
    // One call for n2 with its new bytes and one for n1, whose cached interpretation went too
    // although its own decoder did not change.
    EXPECT_EQ(profile->calls, callsBefore + 2);
}

TEST_F(ViewmodelTest, ClearingAndClosingDropSelectionAndMark) {
    open();
    make();
    auto m = message(QStringLiteral("a"));
    deliver(m);
    vm->setSelectedMessage(m);
    vm->markForCompare();
    EXPECT_EQ(vm->compareMessage(), m);
    EXPECT_EQ(vm->bufferSaver().defaultRecordingName(), QStringLiteral("Plant"));
    EXPECT_TRUE(vm->bufferSaver().canSaveAsRecording());
    vm->clearMessages();
    EXPECT_EQ(vm->selectedMessage(), nullptr);
    EXPECT_EQ(vm->compareMessage(), nullptr);

    deliver(m);
    vm->setSelectedMessage(m);
    vm->markForCompare();
    runTask(manager.closeProject(true));
    EXPECT_EQ(vm->selectedMessage(), nullptr);
    EXPECT_EQ(vm->compareMessage(), nullptr);
    // With the project gone there is no name to take, so the fixed one is used instead of "Plant".
    EXPECT_EQ(vm->bufferSaver().defaultRecordingName(), QStringLiteral("Topic viewer"));
}

TEST_F(ViewmodelTest, TreeExpansionOfBranchesAndOfTheWholeTree) {
    make();
    for (const char* topic : {"a/b/c", "a/d", "x/y"}) deliver(message(topic));
    const QStringList branch = {"a", "a/b", "a/b/c", "a/d"};
    // The deliveries have notified already; from here on only the commands are counted.
    notified = 0;
    vm->treeExpansion().collapseBranch(QStringLiteral("a"));
    EXPECT_EQ(notified, 1);
    for (const auto& path : branch) EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(path)) << path.toStdString();
    EXPECT_TRUE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("x")));
    vm->treeExpansion().expandBranch(QStringLiteral("a/b"));
    EXPECT_TRUE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a/b/c")));
    // Expanding a branch opens the node and what lies below it but not its parents, so "a" stays
    // collapsed.
    EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a")));
    vm->treeExpansion().expandBranch(QStringLiteral("nowhere"));
    // One for the collapse and one for the expansion. A path without a node changes nothing and
    // does not notify.
    EXPECT_EQ(notified, 2);

    vm->treeExpansion().collapseAll();
    for (const auto& path : branch + QStringList{"x", "x/y"}) EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(path)) << path.toStdString();
    vm->treeExpansion().expandAll();
    for (const auto& path : branch + QStringList{"x", "x/y"}) EXPECT_TRUE(vm->treeExpansion().isTreeNodeExpanded(path)) << path.toStdString();
    EXPECT_EQ(TopicTreeExpansion::treeKeyOf(QStringLiteral("a/b")), QStringLiteral("topic:a/b"));
}

TEST_F(ViewmodelTest, SelectionCountsAndThePreviousMessage) {
    make();
    auto older = message(QStringLiteral("t"), "1", at(1));
    auto newer = message(QStringLiteral("t"), "2", at(2));
    for (const auto& m : {older, message(QStringLiteral("u")), newer}) deliver(m);
    EXPECT_EQ(vm->selectedTopic().previousOfSelected(), nullptr);
    EXPECT_EQ(vm->selectedTopic().getSelectedMessageCount(), 0);
    vm->setSelectedMessage(newer);
    // The message on topic "u" arrived in between and is skipped: the previous message is the one
    // before it on the same topic.
    EXPECT_EQ(vm->selectedTopic().previousOfSelected(), older);
    EXPECT_EQ(vm->selectedTopic().getSelectedMessageCount(), 2);
    EXPECT_EQ(vm->selectedTopic().getSelectedReceivedCount(), 2);
}

TEST_F(ViewmodelTest, ASparkplugPayloadIsDecodedOncePerMessageAndGoesWithIt) {
    make();
    SpbPayload payload;
    payload.seq = 1;
    SpbMetric metric;
    metric.name = QStringLiteral("a");
    metric.datatype = 10;
    metric.value = 1.5;
    payload.metrics = {metric};
    auto sent = std::make_shared<ReceivedMqttMessage>();
    sent->topic = QStringLiteral("spBv1.0/G/NDATA/N");
    sent->payload = SparkplugWriter::write(payload);
    ReceivedMqttMessagePtr first = sent;
    ReceivedMqttMessagePtr twin = std::make_shared<ReceivedMqttMessage>(*sent);  // equal bytes, another message
    viewer.messageBuffer().storeMessage(first);
    viewer.messageBuffer().storeMessage(twin);

    auto decoded = SparkplugProfile::payloadOf(vm->decoding().protocolData(first));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(SparkplugProfile::payloadOf(vm->decoding().protocolData(first)), decoded);  // asked again: not decoded again
    // Results belong to the message object and not to its bytes, so an equal copy is decoded for
    // itself.
    EXPECT_NE(SparkplugProfile::payloadOf(vm->decoding().protocolData(twin)), decoded);
    std::weak_ptr<SpbPayload> watched = decoded;
    decoded.reset();
    // sent and first own the same message. Both have to let go, or it would outlive the clear
    // below and keep its decoded payload.
    sent.reset();
    first.reset();
    twin.reset();
    EXPECT_FALSE(watched.expired());  // the buffer still holds the message
    vm->clearMessages();
    EXPECT_TRUE(watched.expired());
}

}  // namespace message_viewer_viewmodel_test
