// The entry of the benchmarks that show screens: a GUI application,
// offscreen with the software renderer unless the environment says
// otherwise, in the program's Material style. It fails when a benchmark
// found its measured side short of the work.

#include "bench_check.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <benchmark/benchmark.h>

bool& benchFailed() {
    static bool failed = false;
    return failed;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return benchFailed() ? 1 : 0;
}
