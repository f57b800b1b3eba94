// One refresh of the Sparkplug view with one edge node of 10,000 metrics:
// what the view does at each notification of the view model (at most every
// 500 ms, and once a second for the ages): the tree, the chosen entry and
// its metrics filtered and sorted, handed to the list's model. Measured on
// the presenter alone for each sort column, after 2,000 updates between
// refreshes. The figure to keep under 20 ms is "ms_per_refresh".

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/sparkplug_viewer_presenter.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "bench_check.h"
#include "buffer_source.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kMetrics = 10'000;
constexpr int kUpdatesPerRound = 2'000;

QString metricName(int i) { return QStringLiteral("Area-%1/Machine-%2/Value-%3").arg(i % 10).arg(i % 100).arg(i); }

ReceivedMqttMessagePtr messageOf(const QString& topic, const SpbPayload& payload) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    m->payload = SparkplugWriter::write(payload);
    m->receivedOn = DateTime::now();
    return m;
}

struct Rig {
    MqttAdapter adapter;
    ProjectManager manager{[this] { return adapter.disconnect(); }};
    test_support::BufferSource source{true};
    std::unique_ptr<MessageViewerViewmodel> vm;
    qint64 seq = 0;
    int next = 0;

    Rig() {
        SpbPayload birth;
        birth.seq = seq++;
        for (int i = 0; i < kMetrics; ++i) {
            SpbMetric m;
            m.name = metricName(i);
            m.alias = i;
            m.datatype = 10;
            m.value = double(i);
            birth.metrics.push_back(std::move(m));
        }
        source.buffer.storeMessage(messageOf(QStringLiteral("spBv1.0/Plant/NBIRTH/Press"), birth));
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &source;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        vm->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Sparkplug);
    }
    ~Rig() { vm->dispose(); }

    // Data messages of 100 metrics each by alias, as the source raises them.
    void traffic() {
        for (int done = 0; done < kUpdatesPerRound; done += 100) {
            SpbPayload data;
            data.seq = seq++ % 256;
            for (int i = 0; i < 100; ++i) {
                SpbMetric m;
                m.alias = next;
                m.datatype = 10;
                m.value = double(next) + 0.5 * double(seq);
                data.metrics.push_back(std::move(m));
                next = (next + 37) % kMetrics;
            }
            const auto message = messageOf(QStringLiteral("spBv1.0/Plant/NDATA/Press"), data);
            source.buffer.storeMessage(message);
            Q_EMIT source.messageReceivedEvent(message);
        }
    }
};

void BM_SparkplugViewRefresh(benchmark::State& state) {
    Rig rig;
    rig.vm->sortMetrics(MessageViewerViewmodel::SparkplugMetricColumn(state.range(0)), state.range(1) != 0);
    SparkplugViewerPresenter presenter;
    presenter.setViewModel(rig.vm.get());
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.traffic();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        presenter.refresh();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_refresh"] = total * 1000.0 / double(state.iterations());
    if (presenter.metrics()->rowCount() != kMetrics)
        failBench(state, "the table shows " + std::to_string(presenter.metrics()->rowCount()) + " of " +
                             std::to_string(kMetrics) + " metrics");
}

}  // namespace

// (sort column, ascending): name, value, updated, changes.
BENCHMARK(BM_SparkplugViewRefresh)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({3, 1})
    ->Args({4, 0});
