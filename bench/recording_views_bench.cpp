// The recording's views over a synthetic recording of 1,000,000 messages on
// 200 topics (half of them one topic of numbers), beside `cat` of the file
// to /dev/null as the floor of reading it:
//
//   recording_views_bench [folder]
//
// - a zoom step of the timeline: the view model's zoom and a repaint of all
//   200 lanes 1,600 px wide (target under 30 ms);
// - the messages tab loading a range of exactly 100,000 messages (target
//   under 1.5 s, no event-loop gap over 50 ms);
// - the charts' series of the 500,000 numeric messages (target under 1 s).
//
// Exits 1 when a measured side did less than the whole job (a short count).

#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recording_charts_viewmodel.h"
#include "app/recorder/widgets/recording_messages_viewmodel.h"
#include "app/recorder/widgets/timeline_lanes.h"
#include "app/recorder/widgets/timeline_viewmodel.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using test_support::runTask;

namespace {

bool failed = false;
constexpr qint64 kMessages = 1'000'000;
constexpr int kTopics = 200;

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Every other message is a number on "a/numbers"; the rest go round 199
// sensor topics with small JSON payloads; a message every 100 µs.
QCoro::Task<RecordingInfo> writeRecording(RecordingLibrary& library) {
    const DateTime start = DateTime::utc(2024, 6, 1, 12, 0, 0);
    QCoro::Task<std::unique_ptr<RecordingFile>> creating = library.create(QStringLiteral("views"), start);
    std::unique_ptr<RecordingFile> file = co_await std::move(creating);
    const QString fileName = file->name();
    RecordingHeader header(QStringLiteral("bench"), QStringLiteral("localhost:1883"), QStringLiteral("bench"),
                           {RecorderFilter{QStringLiteral("#"), false, MqttQos::atLeastOnce, TopicColor(0xFF3F51B5)}},
                           QStringLiteral("00000000-0000-4000-8000-000000000002"), MqttProtocolVersion::v5, start);
    QCoro::Task<std::unique_ptr<RecordingWriter>> starting = RecordingWriter::start(std::move(file), header);
    std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
    std::vector<QString> topics;
    for (int t = 1; t < kTopics; ++t) topics.push_back(QStringLiteral("plant/line%1/sensor").arg(t));
    RecordedMessage m;
    m.qos = MqttQos::atLeastOnce;
    for (qint64 i = 0; i < kMessages; ++i) {
        m.offsetMicros = i * 100;
        if (i % 2 == 0) {
            m.topic = QStringLiteral("a/numbers");
            m.payload = QByteArray::number(20.0 + double(i % 1000) / 100.0);
        } else {
            m.topic = topics[std::size_t((i / 2) % topics.size())];
            m.payload = QByteArrayLiteral("{\"v\":") + QByteArray::number(i % 977) + QByteArrayLiteral("}");
        }
        m.payloadLength = m.payload.size();
        writer->addMessage(m);
        if (writer->needsFlush()) {
            QCoro::Task<> flushing = writer->flush();
            co_await std::move(flushing);
        }
    }
    QCoro::Task<RecordingFooter> finishing = writer->finish(kMessages * 100, QStringLiteral("views"));
    co_await std::move(finishing);
    library.finishedWriting(fileName);
    QCoro::Task<std::optional<RecordingInfo>> reading = library.read(fileName);
    const std::optional<RecordingInfo> info = co_await std::move(reading);
    co_return *info;
}

double catMs(const QString& path) {
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > /dev/null"), path}) != 0) {
        std::fprintf(stderr, "cat failed for %s\n", qPrintable(path));
        failed = true;
    }
    return ms(t);
}

// The longest time the loop could not serve a zero-interval timer while `run` ran.
template <typename F>
double longestGapMs(F run) {
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, ms(sinceTick));
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    run();
    ticker.stop();
    return std::max(longest, ms(sinceTick));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder));
    RecordingAnalysisService analysis(library);

    QElapsedTimer writing;
    writing.start();
    const RecordingInfo info = runTask(writeRecording(library), 600'000);
    const QString path = folder + QLatin1Char('/') + info.file;
    std::printf("recording: %lld messages on %d topics, %.1f MiB, written in %.1f s\n", info.footer.summary.messages,
                int(info.footer.topics.size()), double(QFileInfo(path).size()) / 1048576.0, ms(writing) / 1000);
    if (info.footer.summary.messages != kMessages || info.footer.topics.size() != kTopics) failed = true;
    catMs(path);  // the warm run reads from the cache
    const double cat = catMs(path);
    std::printf("cat of the file to /dev/null (warm cache): %.1f ms\n", cat);

    // --- Timeline: zoom steps with a repaint of every lane ---
    {
        TimelineViewmodel vm{TimelineViewmodel::Dependencies{&analysis, &library, nullptr, {}}};
        QElapsedTimer t;
        t.start();
        runTask(vm.show(info, std::nullopt, std::nullopt), 600'000);
        std::printf("timeline: analysis of the recording %.0f ms (exact offsets: %s)\n", ms(t),
                    vm.analysis() && vm.analysis()->hasExactOffsets() ? "yes" : "no");
        if (!vm.analysis()) failed = true;
        TimelineLanes lanes;
        lanes.setViewmodel(&vm);
        const double width = 1600;
        const double height = kTopics * TimelineLanes::kLaneHeight;
        QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> steps;
        // The image's memory is touched once before: a screen repaints into
        // a buffer it keeps, and here the first touch of 37 MB (page faults)
        // would count as the first step's.
        {
            t.restart();
            image.fill(Qt::white);
            std::printf("timeline: first fill of the %d x %d image %.1f ms (not counted)\n", int(width), int(height), ms(t));
        }
        for (int i = 0; i < 24; ++i) {
            // In four times, out four times, around a place that moves.
            const double factor = (i / 4) % 2 == 0 ? 0.5 : 2;
            t.restart();
            vm.zoom(factor, vm.viewStartMicros() + (vm.viewEndMicros() - vm.viewStartMicros()) / 3);
            image.fill(Qt::white);
            QPainter painter(&image);
            lanes.paintArea(&painter, width, height);
            painter.end();
            steps.push_back(ms(t));
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) std::printf("  step %d: %.1f ms\n", i, steps.back());
        }
        std::sort(steps.begin(), steps.end());
        std::printf("timeline: a zoom step repainting %d lanes of 1,600 px: median %.1f ms, slowest %.1f ms "
                    "(target < 30 ms: %s)\n",
                    kTopics, steps[steps.size() / 2], steps.back(), steps.back() < 30 ? "met" : "NOT met");
        vm.dispose();
    }

    // --- Messages tab: 100,000 messages of a range ---
    {
        // What opening the file costs on its own (the footer with its seek index is read whole).
        QElapsedTimer t;
        t.start();
        auto reader = runTask(library.open(info));
        const double opened = ms(t);
        runTask(reader->close());
        std::printf("messages tab: opening a reader alone %.1f ms\n", opened);
    }
    {
        RecordingMessagesViewmodel vm{&library};
        QElapsedTimer t;
        double took = 0;
        const double gap = longestGapMs([&] {
            t.start();
            // 100,000 messages 100 µs apart, both ends included.
            runTask(vm.show(info, 0, 9'999'900), 600'000);
            took = ms(t);
        });
        std::printf("messages tab: %lld messages loaded in %.0f ms (target < 1,500 ms: %s), longest event-loop gap "
                    "%.1f ms (target <= 50 ms: %s)\n",
                    vm.loadedCount(), took, took < 1500 ? "met" : "NOT met", gap, gap <= 50 ? "met" : "NOT met");
        if (vm.loadedCount() != 100'000 || vm.failed()) failed = true;
        vm.dispose();
    }

    // --- Charts: the series of 500,000 numbers ---
    {
        RecordingChartsViewmodel vm{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
        QElapsedTimer t;
        t.start();
        runTask(vm.show(info, std::nullopt, std::nullopt), 600'000);
        const double took = ms(t);
        const qint64 count = vm.series() ? vm.series()->count : 0;
        std::printf("charts: series of %lld numbers of %s in %.0f ms (target < 1,000 ms: %s), %lld points drawn\n", count,
                    qPrintable(vm.topicText()), took, took < 1000 ? "met" : "NOT met",
                    vm.series() ? qint64(vm.series()->points.size()) : 0);
        if (count != kMessages / 2) failed = true;
        vm.dispose();
    }
    return failed ? 1 : 0;
}
