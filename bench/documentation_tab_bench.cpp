// One keystroke in the documentation tab with a documentation of 10,000
// nodes, every level expanded, the page shown offscreen: a character typed
// into (or deleted from) the selected topic's description through the node
// editor model, until the tree's row model shows the topic's undocumented
// mark flip. That is the editor's apply, the documentation's change event,
// the tree's rebuild and the row model's update by the fewest changes (the
// shown list's delegates follow through their bindings). Fails when a
// keystroke does not reach the row, or when the model is reset or loses or
// gains rows. The figure to keep under 20 ms is "ms_per_keystroke".
//
// A search typed into the command bar over the same documentation: from the
// moment the bar's pending search fires (300 ms after the last keystroke)
// until the tree's rows for it are in the row model and a frame of the page
// showing them is rendered. The searches alternate between a narrow one
// ("line12": 111 topics), a wide one ("area": 1,000 namespaces), a single
// topic and none (all 10,000 levels again). Fails when the rows shown differ
// from the view model's rows for the search. The figure to keep under 50 ms
// is "ms_per_search".

#include "app/documentation/widgets/doc_node_editor_model.h"
#include "app/documentation/widgets/documentation_command_state.h"
#include "app/documentation/widgets/doc_tree_row_model.h"
#include "bench_check.h"
#include "doc_bench_world.h"
#include "run_task.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <string>

namespace {

constexpr int kNodes = DocBenchWorld::kNodes;

struct Rig : DocBenchWorld {
    QString selected;

    Rig() {
        if (root) {
            root->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
            QCoreApplication::processEvents();
        }
        // A topic in the middle of the list, its description emptied once.
        selected = QStringLiteral("plant/{site}/line5001/status");
        viewmodel->select(selected);
        // The overview that the topic editor replaced goes away on the next
        // turn of the loop, as it does in the program.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const DocTreeRowItem* row() const {
        for (const DocTreeRowItem& r : viewmodel->treeRows()->rows()) {
            if (r.key == selected) return &r;
        }
        return nullptr;
    }
};

void BM_Keystroke(benchmark::State& state) {
    Rig rig;
    if (!rig.root) return failBench(state, "the page did not load");
    DocNodeEditorModel* editor = rig.viewmodel->nodeEditor();
    if (!editor || rig.viewmodel->treeRows()->rowCount() < kNodes) return failBench(state, "the tree is not shown");
    auto* description = static_cast<FormControl*>(editor->form()->control(QStringLiteral("description")));
    description->updateFromUser(QString());
    int reshaped = 0;
    DocTreeRowModel* model = rig.viewmodel->treeRows();
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++reshaped; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++reshaped; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++reshaped; });
    const int rows = rig.viewmodel->treeRows()->rowCount();
    bool typed = false;
    qint64 keystrokes = 0;
    double totalMs = 0;
    for (auto _ : state) {
        typed = !typed;
        QElapsedTimer t;
        t.start();
        // A character typed into the empty description, or deleted again.
        description->updateFromUser(typed ? QStringLiteral("x") : QString());
        const DocTreeRowItem* row = rig.row();
        totalMs += double(t.nsecsElapsed()) / 1e6;
        if (!row || row->undocumented == typed) return failBench(state, "the keystroke did not reach the tree");
        if (rig.viewmodel->nodeEditor() != editor) return failBench(state, "the editor was replaced");
        ++keystrokes;
    }
    if (reshaped || model->rowCount() != rows) {
        return failBench(state, "the row model was not updated in place");
    }
    state.counters["rows"] = rows;
    state.counters["keystrokes"] = double(keystrokes);
    state.counters["ms_per_keystroke"] = keystrokes ? totalMs / double(keystrokes) : 0;
    if (keystrokes && totalMs / double(keystrokes) >= 20) {
        failBench(state, "a keystroke took " + std::to_string(totalMs / double(keystrokes)) + " ms, 20 ms or more");
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Search(benchmark::State& state) {
    Rig rig;
    auto* window = qobject_cast<QQuickWindow*>(rig.root.get());
    if (!window) return failBench(state, "the page did not load");
    rig.viewmodel->select(std::nullopt);
    DocumentationCommandState* commands = rig.state->commands();
    DocTreeRowModel* model = rig.viewmodel->treeRows();
    const QString searches[] = {QStringLiteral("line12"), QStringLiteral("area"), QStringLiteral("line4321/"), QString()};
    QElapsedTimer clock;
    qint64 firedAt = -1;
    QObject::connect(commands, &DocumentationCommandState::searchPendingChanged, [&] {
        if (!commands->searchPending()) firedAt = clock.nsecsElapsed();
    });
    clock.start();
    int round = 0;
    qint64 searchesRun = 0;
    double totalMs = 0;
    int wrongRows = 0;
    for (auto _ : state) {
        const QString text = searches[round++ % 4];
        firedAt = -1;
        QEventLoop wait;
        QMetaObject::Connection done = QObject::connect(commands, &DocumentationCommandState::searchApplied, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        commands->searchTextChanged(text);
        wait.exec();
        QObject::disconnect(done);
        if (firedAt < 0) return failBench(state, "the search did not fire");
        // The frame that shows the new rows.
        const QImage frame = window->grabWindow();
        const double ms = double(clock.nsecsElapsed() - firedAt) / 1e6;
        benchmark::DoNotOptimize(frame.constBits());
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++searchesRun;
        if (model->rowCount() != int(rig.viewmodel->rows().size()) || frame.isNull()) ++wrongRows;
        if (!text.isEmpty() && model->rowCount() >= kNodes) ++wrongRows;
    }
    if (wrongRows) return failBench(state, std::to_string(wrongRows) + " searches showed other rows than the view model's");
    state.counters["searches"] = double(searchesRun);
    state.counters["ms_per_search"] = searchesRun ? totalMs / double(searchesRun) : 0;
    if (searchesRun && totalMs / double(searchesRun) >= 50) {
        failBench(state, "a search took " + std::to_string(totalMs / double(searchesRun)) + " ms, 50 ms or more");
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(24);

}  // namespace
