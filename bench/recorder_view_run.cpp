// The recorder tab's view model and the application bar's indicator
// following a recording under load, for bench/recorder_view_load.py:
// records <filter> from a broker through RecorderViewmodel.startRecording
// (an open project on that broker, preferences in a temporary folder) until
// <count> messages were received, then stops and prints, one per line:
//   received <n> messages / stored <n>
//   vm_notifications <n> / vm_max_per_second <n>
//   indicator_notifications <n> / indicator_max_per_second <n>
//   events <n> / event_max_ms <ms> / event_mean_ms <ms>
// Everything is counted from the moment the recording runs until the stop.
// An event is one report of the recorder service (changed or statistics):
// its cost is the time from the service raising it to the end of the view
// model's and the indicator's handling. A notice is one notification of the
// view model or the indicator: its cost is that of its listeners, which
// read what the recorder screens show.
//   notice_max_ms <ms> / notice_mean_ms <ms>
//   recorder_view_run <host> <port> <client id> <filter> <count> [timeout s]
// Prints "ready" once the recording runs.
#include "app/recorder/widgets/rec_indicator_state.h"
#include "english_table.h"
#include "recorder_bench_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>

namespace {

// Notifications counted per second since the start.
struct Rate {
    QHash<qint64, int> perSecond;
    int total = 0;
    void add(qint64 ms) {
        ++perSecond[ms / 1000];
        ++total;
    }
    int maxPerSecond() const {
        int most = 0;
        for (int n : perSecond) most = std::max(most, n);
        return most;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: recorder_view_run <host> <port> <client id> <filter> <count> [timeout s]\n");
        return 2;
    }
    const RecorderRunArgs args = RecorderRunArgs::of(argv);
    const int timeoutSeconds = argc > 6 ? std::atoi(argv[6]) : 120;

    RecorderRunServices world;
    test_support::loadEnglish();  // the indicator's texts, as the window has them
    RecorderService& recorder = world.recorder;

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer event;
    qint64 events = 0;
    double eventMaxMs = 0;
    double eventTotalMs = 0;
    // Connected before the view model and the indicator: runs first.
    auto begin = [&] { event.start(); };
    QObject::connect(&recorder, &RecorderService::changedEvent, &app, begin);
    QObject::connect(&recorder, &RecorderService::statsEvent, &app, begin);

    RecorderViewmodel vm(world.services());
    Rate vmRate;
    qint64 shownMessages = 0;
    // A notification's cost: from its first listener to the end of its last.
    QElapsedTimer notice;
    double noticeMaxMs = 0;
    double noticeTotalMs = 0;
    auto noticeEnd = [&] {
        const double ms = notice.nsecsElapsed() / 1e6;
        noticeMaxMs = std::max(noticeMaxMs, ms);
        noticeTotalMs += ms;
    };
    vm.addListener([&] { notice.start(); });
    vm.addListener([&] {
        vmRate.add(clock.elapsed());
        // What the recorder screens read on a notification.
        shownMessages = vm.liveMessages();
        Q_UNUSED(vm.liveBytes());
        Q_UNUSED(vm.liveName());
        Q_UNUSED(vm.isRecording());
        Q_UNUSED(vm.canSaveFlight());
        Q_UNUSED(vm.liveFilters());
        Q_UNUSED(vm.selected());
        noticeEnd();
    });
    RecIndicatorState indicator(&recorder);
    Rate indicatorRate;
    QString shownText;
    QObject::connect(&indicator, &RecIndicatorState::changed, &app, [&] {
        notice.start();
        indicatorRate.add(clock.elapsed());
        shownText = indicator.styledText();
        noticeEnd();
    });

    // Connected last: runs after every other handler.
    auto end = [&] {
        if (!event.isValid()) return;
        const double ms = event.nsecsElapsed() / 1e6;
        ++events;
        eventTotalMs += ms;
        eventMaxMs = std::max(eventMaxMs, ms);
        event.invalidate();
    };
    QObject::connect(&recorder, &RecorderService::changedEvent, &app, end);
    QObject::connect(&recorder, &RecorderService::statsEvent, &app, end);

    int exitCode = 0;
    RecorderRunEnd runEnd(recorder, args.count, timeoutSeconds, [&](bool timedOut) -> QCoro::Task<> {
        // The figures of the recording, not of its end.
        const Rate vmSeen = vmRate;
        const Rate indicatorSeen = indicatorRate;
        const qint64 eventsSeen = events;
        const double eventMaxSeen = eventMaxMs, eventTotalSeen = eventTotalMs;
        const double noticeMaxSeen = noticeMaxMs, noticeTotalSeen = noticeTotalMs;
        qint64 stored = recorder.storedMessages();
        const std::optional<RecordingInfo> info = co_await vm.stopRecording();
        if (info) stored = info->footer.summary.messages;
        std::printf("received %lld messages\nstored %lld\nvm_notifications %d\nvm_max_per_second %d\n"
                    "indicator_notifications %d\nindicator_max_per_second %d\nevents %lld\nevent_max_ms %.3f\n"
                    "event_mean_ms %.3f\nnotice_max_ms %.3f\nnotice_mean_ms %.3f\n",
                    static_cast<long long>(recorder.received()), static_cast<long long>(stored), vmSeen.total,
                    vmSeen.maxPerSecond(), indicatorSeen.total, indicatorSeen.maxPerSecond(),
                    static_cast<long long>(eventsSeen), eventMaxSeen, eventsSeen ? eventTotalSeen / eventsSeen : 0.0,
                    noticeMaxSeen,
                    vmSeen.total + indicatorSeen.total ? noticeTotalSeen / (vmSeen.total + indicatorSeen.total) : 0.0);
        std::fflush(stdout);
        exitCode = timedOut ? 1 : 0;
        app.exit(exitCode);
    });

    auto run = [&]() -> QCoro::Task<> {
        if (!co_await world.startRecording(args, vm)) {
            app.exit(1);
            co_return;
        }
        // The figures count what happens while the recording runs.
        vmRate = Rate();
        indicatorRate = Rate();
        events = 0;
        eventMaxMs = eventTotalMs = noticeMaxMs = noticeTotalMs = 0;
        runEnd.ready();
    };
    run();
    return app.exec();
}
