// Typing into the description of a topic in the documentation tab with a
// documentation of 10,000 nodes, the page shown offscreen with the topic
// editor open: one key event sent to the focused description field, until
// the window has rendered the next frame. That is the field's edit, the node
// editor model's apply, the documentation's change event, the tree's and the
// editor's updates, and the frame that shows the new character. Fails when a
// keystroke does not reach the node or the field, when no frame follows, or
// when the editor was made anew. The figure to keep under 20 ms is
// "ms_per_keystroke".

#include "app/documentation/widgets/doc_node_editor_model.h"
#include "app/documentation/widgets/doc_tree_row_model.h"
#include "bench_check.h"
#include "doc_bench_world.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kNodes = DocBenchWorld::kNodes;

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible()) return child;
        if (QQuickItem* found = findVisible(child, name)) return found;
    }
    return nullptr;
}

struct Rig : DocBenchWorld {
    QQuickWindow* window = nullptr;
    QString selected = QStringLiteral("plant/{site}/line5001/status");
    int frames = 0;

    Rig() {
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) return;
        QObject::connect(window, &QQuickWindow::frameSwapped, [this] { ++frames; });
        window->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
        window->requestActivate();
        viewmodel->select(selected);
        settle(300);
    }

    void settle(int ms) { test_support::waitUntil([] { return false; }, ms); }
    // Waits for the frame after the one counted so far.
    bool nextFrame(int seen) {
        return test_support::waitUntil([&] { return frames > seen; }, 2000);
    }
    QQuickItem* description() {
        QQuickItem* editor = findVisible(window->contentItem(), QStringLiteral("topicDocEditor"));
        QQuickItem* field = editor ? findVisible(editor, QStringLiteral("docDescriptionField")) : nullptr;
        return field ? findVisible(field, QStringLiteral("docFieldInput")) : nullptr;
    }
    void key(int code, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    }
};

void BM_DescriptionKeystroke(benchmark::State& state) {
    Rig rig;
    if (!rig.window) return failBench(state, "the page did not load");
    DocNodeEditorModel* editor = rig.viewmodel->nodeEditor();
    QQuickItem* field = rig.description();
    if (!editor || !field) return failBench(state, "the topic editor is not shown");
    if (rig.viewmodel->treeRows()->rowCount() < kNodes) return failBench(state, "the tree is not shown");
    field->forceActiveFocus();
    field->setProperty("cursorPosition", field->property("length"));
    rig.settle(100);
    if (!field->hasActiveFocus()) return failBench(state, "the description has no focus");
    const DocNodePtr node = rig.documentation.documentation()->nodeAt(rig.selected);
    const QString start = node->description;
    qint64 keystrokes = 0;
    double totalMs = 0;
    double eventMs = 0;
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        const int seen = rig.frames;
        QElapsedTimer t;
        t.start();
        // A character typed at the end of the description, or deleted again.
        if (typed) rig.key(Qt::Key_X, QStringLiteral("x"));
        else rig.key(Qt::Key_Backspace, QString());
        eventMs += double(t.nsecsElapsed()) / 1e6;
        if (!rig.nextFrame(seen)) return failBench(state, "no frame followed the keystroke");
        totalMs += double(t.nsecsElapsed()) / 1e6;
        const QString expected = typed ? (start + QStringLiteral("x")).trimmed() : start.trimmed();
        if (node->description != expected) return failBench(state, "the keystroke did not reach the node");
        if (field->property("text").toString() != (typed ? start + QStringLiteral("x") : start)) {
            return failBench(state, "the field lost the keystroke");
        }
        if (rig.viewmodel->nodeEditor() != editor || !field->hasActiveFocus()) return failBench(state, "the editor was made anew");
        ++keystrokes;
    }
    state.counters["nodes"] = kNodes;
    state.counters["keystrokes"] = double(keystrokes);
    state.counters["ms_per_keystroke"] = keystrokes ? totalMs / double(keystrokes) : 0;
    // Of that, the key event's handling up to the frame's start.
    state.counters["ms_in_event"] = keystrokes ? eventMs / double(keystrokes) : 0;
    if (keystrokes && totalMs / double(keystrokes) >= 20) {
        failBench(state, "a keystroke took " + std::to_string(totalMs / double(keystrokes)) + " ms, 20 ms or more");
    }
}
BENCHMARK(BM_DescriptionKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
