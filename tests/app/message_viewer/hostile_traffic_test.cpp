// The main window against mosquitto under traffic built to hurt it: Sparkplug
// births that inflate to millions of metrics, a birth of a million metrics,
// topics of 64 KB, and a buffer full of 4 KB messages that is then cleared.
// The traffic comes from a plain publisher on a thread of its own; a
// heartbeat on the window's event loop measures the longest stop, which each
// test prints and bounds generously (the machine is shared), and each test
// bounds the resident memory the window holds.

#include "main_window_fixture.h"
#include "loop_stall_watch.h"
#include "raw_mqtt_publisher.h"
#include "resident_memory.h"
#include "sparkplug_bomb.h"

#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/transport/heap_huge_pages.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/topic_tree_model.h"
#include "app/protocol/widgets/sparkplug_live_view.h"
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace hostile_traffic_test {

using test_support::currentResidentKiB;
using test_support::LoopStallWatch;
using test_support::RawMqttPublisher;
using test_support::runTask;
using test_support::waitUntil;

using Mode = MessageViewerViewmodel::TopicViewMode;

constexpr long kMiB = 1024;          // in KiB
constexpr long kGiB = 1024 * kMiB;   // in KiB
// The longest stop a test accepts: the aim is 200 ms, on a quiet machine;
// tests share theirs with other builds.
constexpr qint64 kStopBoundMs = 600;

class HostileTraffic : public MainWindow {
protected:
    MessageViewerViewmodel* viewModel() const { return controller->viewModel(); }

    // A project subscribed to everything, connected and hearing.
    void connectToEverything() {
        auto project = brokerProject(QStringLiteral("Hostile"));
        project->topicSubscriptions.emplace_back(QStringLiteral("#"), MqttQos::atMostOnce);
        open(project);
        runTask(adapter->connect(project->mqttSettings));
        ASSERT_TRUE(adapter->isConnected());
        RawMqttPublisher probe;
        ASSERT_TRUE(probe.connect(quint16(_broker->tcpPort()), "hostile-probe"));
        ASSERT_TRUE(waitUntil([&] {
            probe.publish("probe", "1");
            return viewer().messageBuffer().length() > 0;
        }));
    }

    // Publishes on a thread of its own while the window's loop runs; true
    // when every message went out.
    bool publishInBackground(const std::function<bool(RawMqttPublisher&)>& send, int timeoutMs = 120000) {
        std::atomic<bool> done{false};
        std::atomic<bool> ok{false};
        const quint16 port = quint16(_broker->tcpPort());
        std::thread sender([&] {
            RawMqttPublisher publisher;
            ok = publisher.connect(port, "hostile-sender") && send(publisher);
            publisher.close();
            done = true;
        });
        waitUntil([&] { return done.load(); }, timeoutMs);
        sender.join();
        return ok;
    }

    qsizetype buffered(const QString& prefix) const {
        const auto& buffer = viewer().messageBuffer();
        qsizetype n = 0;
        for (qsizetype i = 0; i < buffer.length(); ++i) n += buffer.at(i)->topic.startsWith(prefix);
        return n;
    }

    static void report(const char* what, qint64 longestMs, long residentKiB) {
        std::printf("[ figures  ] %s: longest stop %lld ms, resident %ld MiB\n", what, static_cast<long long>(longestMs),
                    residentKiB / kMiB);
    }
};

// Five 3 KB births that inflate to 1.5 million empty metrics each, then an
// uncompressed birth of a million named metrics, while the Sparkplug view
// shows: each is listed as too large with its size, the view lists the nodes,
// and a trip to the tree and back, a sort and a filter cost nothing like a
// decode of them.
TEST_F(HostileTraffic, SparkplugBirthsOverTheBudgetAreListedAsTooLargeWithoutStoppingTheWindow) {
    connectToEverything();
    const long before = currentResidentKiB();
    const QByteArray bomb = test_support::compressedEmptyMetrics(1'500'000);
    ASSERT_LT(bomb.size(), 4096);
    const QByteArray million = test_support::namedDoubleMetrics(1'000'000);
    // A small readable birth first, so that the Sparkplug view can show.
    ASSERT_TRUE(publishInBackground([](RawMqttPublisher& p) {
        return p.publish("spBv1.0/Plant/NBIRTH/Small", test_support::namedDoubleMetrics(3));
    }));
    ASSERT_TRUE(waitUntil([&] { return viewModel()->canShowSparkplug(); }));
    viewModel()->setTopicViewMode(Mode::Sparkplug);
    auto& live = viewModel()->sparkplugView();
    ASSERT_TRUE(waitUntil([&] { return live.hasSparkplugState() && live.sparkplug().entry(QStringLiteral("Plant/Small")); }));

    LoopStallWatch watch;
    watch.start();
    ASSERT_TRUE(publishInBackground([&](RawMqttPublisher& p) {
        for (int i = 0; i < 5; ++i)
            if (!p.publish("spBv1.0/Plant/NBIRTH/Bomb" + QByteArray::number(i), bomb)) return false;
        return p.publish("spBv1.0/Plant/NBIRTH/Million", million);
    }));
    ASSERT_TRUE(waitUntil([&] { return buffered(QStringLiteral("spBv1.0/Plant/NBIRTH/")) == 7; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return live.sparkplug().entry(QStringLiteral("Plant/Million")) != nullptr; }));
    const auto& state = live.sparkplug();
    for (const char* key : {"Plant/Bomb0", "Plant/Bomb4", "Plant/Million"}) {
        const auto entry = state.entry(QString::fromLatin1(key));
        ASSERT_TRUE(entry) << key;
        ASSERT_TRUE(entry->tooLargeBirth) << key;
        EXPECT_TRUE(entry->metrics.isEmpty()) << key;
        EXPECT_EQ(entry->status, SparkplugStatus::online) << key;
    }
    EXPECT_EQ(*state.entry(QStringLiteral("Plant/Bomb0"))->tooLargeBirth,
              QStringLiteral("1500000 metrics, %1 bytes").arg(bomb.size()));
    EXPECT_EQ(*state.entry(QStringLiteral("Plant/Million"))->tooLargeBirth,
              QStringLiteral("1000000 metrics, %1 bytes").arg(million.size()));
    EXPECT_EQ(state.entry(QStringLiteral("Plant/Small"))->metrics.size(), 3);

    // The view says so for the entry shown.
    live.selectSparkplugEntryByKey(QStringLiteral("Plant/Million"));
    auto* label = window->findChild<QQuickItem*>(QStringLiteral("tooLargeBirthLabel"));
    ASSERT_TRUE(waitUntil([&] {
        label = window->findChild<QQuickItem*>(QStringLiteral("tooLargeBirthLabel"));
        return label && label->isVisible();
    }));
    EXPECT_EQ(label->property("text").toString(),
              QStringLiteral("Birth too large to show: 1000000 metrics, %1 bytes").arg(million.size()));
    // Taking the picture holds the loop itself: not counted.
    qint64 longest = watch.longestMs();
    watch.stop();
    shoot(QStringLiteral("sparkplug-too-large-birth"));
    watch.start();

    // Away to the tree and back, a sort and a filter.
    viewModel()->setTopicViewMode(Mode::Tree);
    settle(300);
    viewModel()->setTopicViewMode(Mode::Sparkplug);
    ASSERT_TRUE(waitUntil([&] { return live.hasSparkplugState() && live.sparkplug().entry(QStringLiteral("Plant/Million")); }));
    live.sortMetrics(SparkplugLiveView::SparkplugMetricColumn::value, false);
    live.setMetricFilter(QStringLiteral("m9"));
    settle(300);

    // Every birth is still listed where messages are.
    viewModel()->setTopicViewMode(Mode::Sequential);
    settle(300);
    watch.stop();
    longest = std::max(longest, watch.longestMs());
    const long resident = currentResidentKiB();
    report("five Sparkplug bombs and a million-metric birth", longest, resident);
    EXPECT_TRUE(adapter->isConnected());
    EXPECT_LT(longest, kStopBoundMs);
    EXPECT_LT(resident, kGiB);
    EXPECT_LT(resident - before, 512 * kMiB);
}

// 400 topics of 64 KB (197 levels each, near the broker's 200) into the
// tree: its rows hold their level's name, not the topic up to it, so the
// window's memory grows with the topic text it received.
TEST_F(HostileTraffic, FourHundredTopicsOf64KBKeepTheTreeSmallAndTheWindowAnswering) {
    connectToEverything();
    viewModel()->setTopicViewMode(Mode::Tree);
    settle(200);
    const long before = currentResidentKiB();
    constexpr int kTopics = 400;
    auto topicOf = [](int n) {
        QByteArray topic = "long/" + QByteArray::number(n);
        const QByteArray level = "/" + QByteArray(332, 'a' + char(n % 26));
        while (topic.size() + level.size() <= 65'000) topic += level;
        return topic;
    };
    ASSERT_GT(topicOf(0).size(), 64'900);
    LoopStallWatch watch;
    watch.start();
    ASSERT_TRUE(publishInBackground([&](RawMqttPublisher& p) {
        for (int n = 0; n < kTopics; ++n)
            if (!p.publish(topicOf(n), "x")) return false;
        return true;
    }));
    ASSERT_TRUE(waitUntil([&] { return buffered(QStringLiteral("long/")) == kTopics; }, 60000));
    // The tree's rows give their topic on demand, far down.
    TopicTreeModel* tree = nullptr;
    const QString topic = QString::fromLatin1(topicOf(kTopics - 1));
    const QString deep = topic.section(QLatin1Char('/'), 0, 150);
    QModelIndex index;
    ASSERT_TRUE(waitUntil([&] {
        tree = window->findChild<TopicTreeModel*>(QStringLiteral("topicTreeModel"));
        index = tree ? tree->indexOfPath(deep) : QModelIndex();
        return index.isValid();
    }, 30000));
    EXPECT_EQ(index.data(TopicTreeModel::TopicPathRole).toString(), deep);
    EXPECT_EQ(index.data(TopicTreeModel::TopicNameRole).toString(), deep.section(QLatin1Char('/'), -1));
    watch.stop();
    const long resident = currentResidentKiB();
    report("400 topics of 64 KB", watch.longestMs(), resident);
    EXPECT_TRUE(adapter->isConnected());
    EXPECT_LT(watch.longestMs(), kStopBoundMs);
    EXPECT_LT(resident, kGiB);
    // 26 MB of topic text, held by the buffer's nodes and the messages.
    EXPECT_LT(resident - before, 300 * kMiB);
}

// A buffer full of 4 KB messages, cleared: the window gives the memory back.
TEST_F(HostileTraffic, ClearingAFullBufferOf4KBMessagesGivesTheMemoryBack) {
    connectToEverything();
    viewModel()->setTopicViewMode(Mode::Tree);
    settle(500);
    // What earlier tests of this program freed is not counted as held.
    HeapHugePages::giveBack();
    const long before = currentResidentKiB();
    const QByteArray payload(4096, 'p');
    const auto& buffer = viewer().messageBuffer();
    // Sent until the buffer drops its oldest: the broker drops what a slow
    // subscriber can not take, so the count sent says little.
    std::atomic<bool> full{false};
    std::atomic<bool> failed{false};
    const quint16 port = quint16(_broker->tcpPort());
    std::thread sender([&] {
        RawMqttPublisher publisher;
        if (!publisher.connect(port, "hostile-sender")) {
            failed = true;
            return;
        }
        for (int i = 0; !full && i < 1'000'000; ++i) {
            if (!publisher.publish("load/" + QByteArray::number(i % 1000), payload)) {
                failed = true;
                return;
            }
            if (i % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const bool dropped = waitUntil([&] { return failed || buffer.droppedCount() > 0; }, 120000);
    full = true;
    sender.join();
    ASSERT_FALSE(failed);
    ASSERT_TRUE(dropped);
    ASSERT_GT(buffer.totalBytes(), 190 << 20) << "the buffer was not full";
    settle(500);
    const long whenFull = currentResidentKiB();
    viewModel()->clearMessages();
    // The views let go of what they showed at their next refresh; the viewer
    // hands that back a moment later.
    settle(int(MessageViewer::kGiveBackDelay.count()) + 1000);
    const long after = currentResidentKiB();
    std::printf("[ figures  ] 4 KB messages: resident %ld MiB before, %ld MiB full, %ld MiB after the clear\n",
                before / kMiB, whenFull / kMiB, after / kMiB);
    EXPECT_LT(after - before, 30 * kMiB);
    EXPECT_TRUE(adapter->isConnected());
}

}  // namespace hostile_traffic_test
