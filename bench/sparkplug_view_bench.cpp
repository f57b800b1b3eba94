// One refresh of the Sparkplug view with one edge node of 10,000 metrics:
// what the view does at each notification of the view model (at most every
// 500 ms, and once a second for the ages): the tree, the chosen entry and
// its metrics filtered and sorted, handed to the list's model. Measured on
// the presenter alone for each sort column, after 2,000 updates between
// refreshes. The figure to keep under 20 ms is "ms_per_refresh".
//
// With a birth at the viewer's budget (20,000 metrics): what the loop pays
// when it arrives (decoded and taken into the state, "ms_per_birth"; and one
// of about 62 MiB of strings in 1,000 metrics), when the user comes back to the
// Sparkplug view after 2,000 updates in another view ("ms_per_return": the
// view mode set and a new presenter's first refresh), and per keystroke in the metric
// filter, typing a name and deleting it again ("ms_per_keystroke", the mean,
// and "max_keystroke_ms"), sorted by name and by value. Each to stay well
// under 50 ms.

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "bench_check.h"
#include "buffer_source.h"

#include "app/ombrix_ui.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kMetrics = 10'000;
constexpr int kBudgetMetrics = 20'000;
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
    int metrics;
    qint64 seq = 0;
    int next = 0;

    explicit Rig(int metricCount = kMetrics) : metrics(metricCount) {
        SpbPayload birth;
        birth.seq = seq++;
        for (int i = 0; i < metrics; ++i) {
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
                next = (next + 37) % metrics;
            }
            const auto message = messageOf(QStringLiteral("spBv1.0/Plant/NDATA/Press"), data);
            source.buffer.storeMessage(message);
            Q_EMIT source.messageReceivedEvent(message);
        }
    }
};

void BM_SparkplugViewRefresh(benchmark::State& state) {
    Rig rig;
    rig.vm->sparkplugView().sortMetrics(SparkplugLiveView::SparkplugMetricColumn(state.range(0)), state.range(1) != 0);
    SparkplugViewerPresenter presenter;
    presenter.setSparkplugView(&rig.vm->sparkplugView());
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

// The Sparkplug view shown (offscreen) while 20,000 NDATA messages a second
// of 10 metrics each arrive for 3 s, in batches of 200 every 10 ms, as the
// adapter hands them over: the longest gap between the ticks of a 10 ms
// timer ("max_gap_ms", to stay under 50) and the messages taken. No broker:
// the messages are encoded beforehand, so the figure is the viewer's and the
// view's share of the loop.
void BM_SparkplugViewUnderLoad(benchmark::State& state) {
    Rig rig;
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
                      "ApplicationWindow { width: 1400; height: 900; visible: true\n"
                      " property var vm: null\n"
                      " SparkplugViewer { anchors.fill: parent; sparkplugView: vm } }\n",
                      QUrl(QStringLiteral("qrc:/bench/sparkplug.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        failBench(state, component.errorString().toStdString());
        return;
    }
    window->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(&rig.vm->sparkplugView())));
    QCoreApplication::processEvents();

    // 300 batches of 200 messages, encoded beforehand.
    constexpr int kBatches = 300;
    constexpr int kPerBatch = 200;
    std::vector<QByteArray> payloads;
    payloads.reserve(kBatches * kPerBatch);
    for (int i = 0; i < kBatches * kPerBatch; ++i) {
        SpbPayload data;
        data.seq = (i + 1) % 256;
        for (int k = 0; k < 10; ++k) {
            SpbMetric m;
            m.alias = (i * 10 + k) % kMetrics;
            m.datatype = 10;
            m.value = double(i + k);
            data.metrics.push_back(std::move(m));
        }
        payloads.push_back(SparkplugWriter::write(data));
    }
    double maxGap = 0;
    int over50 = 0;
    qint64 taken = 0;
    for (auto _ : state) {
        QEventLoop loop;
        int batch = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
            maxGap = std::max(maxGap, gap);
            if (gap > 50) ++over50;
            if (gap > 40 && qEnvironmentVariableIsSet("SPB_BENCH_TRACE")) std::fprintf(stderr, "gap %.1f ms at batch %d\n", gap, batch);
            sinceTick.restart();
        });
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(10);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            for (int i = 0; i < kPerBatch; ++i) {
                auto m = std::make_shared<ReceivedMqttMessage>();
                m->topic = QStringLiteral("spBv1.0/Plant/NDATA/Press");
                m->payload = payloads[std::size_t(batch * kPerBatch + i)];
                m->receivedOn = DateTime::now();
                rig.source.buffer.storeMessage(m);
                Q_EMIT rig.source.messageReceivedEvent(m);
                ++taken;
            }
            if (++batch == kBatches) loop.quit();
        });
        sinceTick.start();
        ticker.start();
        feeder.start();
        loop.exec();
    }
    state.counters["max_gap_ms"] = maxGap;
    state.counters["gaps_over_50ms"] = over50;
    state.counters["messages"] = double(taken);
    const auto entry = rig.vm->sparkplugView().sparkplug().entry(QStringLiteral("Plant/Press"));
    if (!entry || entry->messageCount < taken) failBench(state, "the state did not take every message");
}


// A birth of `count` metrics: numbers named as above, or strings of
// `bytes` each.
QByteArray birthOf(int count, int bytes) {
    SpbPayload birth;
    birth.seq = 0;
    const QString text(bytes, QLatin1Char('x'));
    for (int i = 0; i < count; ++i) {
        SpbMetric m;
        m.name = metricName(i);
        m.alias = i;
        if (bytes > 0) {
            m.datatype = 12;
            m.value = text;
        } else {
            m.datatype = 10;
            m.value = double(i);
        }
        birth.metrics.push_back(std::move(m));
    }
    return SparkplugWriter::write(birth);
}

// (metrics, bytes of each string metric; 0 for numbers).
void BM_SparkplugBirthArrives(benchmark::State& state) {
    const QByteArray bytes = birthOf(int(state.range(0)), int(state.range(1)));
    ProtocolRegistry registry = ProtocolRegistry::standard();
    const auto topic = registry.match(QStringLiteral("spBv1.0/Plant/NBIRTH/Press"));
    double total = 0;
    double decoding = 0;
    std::size_t metrics = 0;
    for (auto _ : state) {
        // Fresh bytes with no decoded copy kept, as a message arrives.
        QByteArray copy(bytes.constData(), bytes.size());
        auto message = std::make_shared<ReceivedMqttMessage>();
        message->topic = QStringLiteral("spBv1.0/Plant/NBIRTH/Press");
        message->payload = copy;
        message->receivedOn = DateTime::now();
        {
            // The decoding alone, of another copy.
            QByteArray other(bytes.constData(), bytes.size());
            const auto from = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(SparkplugProfile::payloadOf(ProtocolData(other)));
            decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        }
        SparkplugState<ReceivedMqttMessagePtr> sparkplug;
        const auto start = std::chrono::steady_clock::now();
        sparkplug.add(*topic, ProtocolData(copy), message->receivedOn, message);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto entry = sparkplug.entry(QStringLiteral("Plant/Press"));
        metrics = entry ? std::size_t(entry->metrics.size()) : 0;
    }
    state.counters["ms_per_birth"] = total * 1000.0 / double(state.iterations());
    state.counters["ms_decoding"] = decoding * 1000.0 / double(state.iterations());
    state.counters["payload_mib"] = double(bytes.size()) / double(1 << 20);
    if (metrics != std::size_t(state.range(0)))
        failBench(state, "the birth gave " + std::to_string(metrics) + " metrics");
}

void BM_SparkplugViewReturn(benchmark::State& state) {
    Rig rig(kBudgetMetrics);
    // The view's screen goes with the view and comes back new, as the
    // topic viewer's loader builds it.
    auto presenter = std::make_unique<SparkplugViewerPresenter>();
    presenter->setSparkplugView(&rig.vm->sparkplugView());
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        presenter.reset();
        rig.vm->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Tree);
        rig.traffic();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        rig.vm->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Sparkplug);
        presenter = std::make_unique<SparkplugViewerPresenter>();
        presenter->setSparkplugView(&rig.vm->sparkplugView());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_return"] = total * 1000.0 / double(state.iterations());
    if (presenter->metrics()->rowCount() != kBudgetMetrics)
        failBench(state, "the table shows " + std::to_string(presenter->metrics()->rowCount()) + " metrics");
}

// (sort column): name, value.
void BM_SparkplugFilterKeystroke(benchmark::State& state) {
    Rig rig(kBudgetMetrics);
    rig.vm->sparkplugView().sortMetrics(SparkplugLiveView::SparkplugMetricColumn(state.range(0)), true);
    SparkplugViewerPresenter presenter;
    presenter.setSparkplugView(&rig.vm->sparkplugView());
    // Typed one key at a time, then deleted one key at a time.
    const QString typed = QStringLiteral("machine-4/value-1234");
    std::vector<QString> texts;
    for (qsizetype n = 1; n <= typed.size(); ++n) texts.push_back(typed.left(n));
    for (qsizetype n = typed.size() - 1; n >= 0; --n) texts.push_back(typed.left(n));
    double total = 0;
    double longest = 0;
    qint64 keys = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.traffic();
        state.ResumeTiming();
        for (const QString& text : texts) {
            const auto start = std::chrono::steady_clock::now();
            presenter.setFilter(text);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += took;
            longest = std::max(longest, took);
            ++keys;
        }
    }
    state.counters["ms_per_keystroke"] = total * 1000.0 / double(keys);
    state.counters["max_keystroke_ms"] = longest * 1000.0;
    if (presenter.metrics()->rowCount() != kBudgetMetrics)
        failBench(state, "the cleared filter shows " + std::to_string(presenter.metrics()->rowCount()) + " metrics");
}

}  // namespace

BENCHMARK(BM_SparkplugViewUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
// (sort column, ascending): name, value, updated, changes.
BENCHMARK(BM_SparkplugViewRefresh)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({3, 1})
    ->Args({4, 0});
// At the budget: 20,000 numbers; 1,000 strings of 32,000 characters (about
// 62 MiB decoded).
BENCHMARK(BM_SparkplugBirthArrives)->Unit(benchmark::kMillisecond)->Iterations(10)->Args({20'000, 0})->Args({1'000, 32'000});
BENCHMARK(BM_SparkplugViewReturn)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SparkplugFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
