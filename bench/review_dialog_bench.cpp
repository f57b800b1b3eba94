// The discovery review over a result of 100,000 new topics, shown offscreen
// at 1280 x 800: opening it (the view model over the result, the dialog's
// component and its first frame; target under 500 ms), and one scroll step
// through the list to a far row and its frame, which must build only the
// rows on screen (the program fails when a view holds more than 30 rows or
// shows another row than asked).

#include "app/documentation/widgets/review_viewmodel.h"
#include "app/ombrix_ui.h"
#include "bench_check.h"
#include "review_fixtures.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const QByteArray kWindow =
    "import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
    "ApplicationWindow { width: 1280; height: 800; visible: true\n"
    " property alias body: body\n"
    " ReviewDialog { id: body; x: 160; y: 40; width: 960 } }\n";

int shownRows(QQuickItem* item) {
    int n = 0;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("reviewRow") && child->isVisible()) ++n;
        n += shownRows(child);
    }
    return n;
}

QQuickItem* findList(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("reviewList")) return child;
        if (QQuickItem* found = findList(child)) return found;
    }
    return nullptr;
}

struct Shown {
    QQmlEngine engine;
    std::unique_ptr<ReviewViewmodel> vm;
    std::unique_ptr<QObject> window;
    QQuickItem* list = nullptr;

    // Opens the review; false when the screen failed to build.
    bool open(DiscoveryResult& result) {
        ombrixUiInitialise(engine);
        vm = std::make_unique<ReviewViewmodel>(result);
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/bench/review.qml")));
        window.reset(component.create());
        auto* w = qobject_cast<QQuickWindow*>(window.get());
        if (!w) return false;
        auto* body = qvariant_cast<QQuickItem*>(window->property("body"));
        body->setProperty("review", QVariant::fromValue<QObject*>(vm.get()));
        w->grabWindow();  // the first frame, rendered
        list = findList(body);
        return list != nullptr;
    }
};

void BM_OpenHundredThousand(benchmark::State& state) {
    DiscoveryResult result = review_fixtures::manyNew(100000);
    qint64 opened = 0;
    double worstMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Shown shown;
        if (!shown.open(result)) return failBench(state, "the review did not build");
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worstMs = std::max(worstMs, ms);
        if (shown.list->property("count").toInt() != 100000) return failBench(state, "the list does not hold 100,000 rows");
        const int rows = shownRows(shown.list);
        if (rows == 0 || rows > 30) return failBench(state, "the list built " + std::to_string(rows) + " rows");
        state.counters["rows"] = rows;
        ++opened;
    }
    state.counters["opened"] = double(opened);
    state.counters["worst_ms"] = worstMs;
    if (worstMs >= 500) failBench(state, "opening took 500 ms or more");
}
BENCHMARK(BM_OpenHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollStep(benchmark::State& state) {
    DiscoveryResult result = review_fixtures::manyNew(100000);
    Shown shown;
    if (!shown.open(result)) return failBench(state, "the review did not build");
    auto* w = qobject_cast<QQuickWindow*>(shown.window.get());
    qint64 steps = 0;
    int most = 0;
    for (auto _ : state) {
        const int row = int((steps * 7919) % 99990);
        QMetaObject::invokeMethod(shown.list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));  // ListView.Beginning
        w->grabWindow();
        int top = -1;
        QMetaObject::invokeMethod(shown.list, "indexAt", Q_RETURN_ARG(int, top), Q_ARG(qreal, 10),
                                  Q_ARG(qreal, shown.list->property("contentY").toReal() + 10));
        if (top != row) return failBench(state, "the list shows row " + std::to_string(top) + " for " + std::to_string(row));
        most = std::max(most, shownRows(shown.list));
        ++steps;
    }
    if (most > 30) failBench(state, "a scroll step built " + std::to_string(most) + " rows");
    state.counters["steps"] = double(steps);
    state.counters["most_rows"] = most;
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
