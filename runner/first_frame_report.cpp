#include "first_frame_report.h"

#include <QQuickWindow>
#include <atomic>
#include <memory>
#include <unistd.h>

namespace {

// One line to standard output with one unbuffered write: the threaded render
// loop swaps on its render thread and signals there.
template <std::size_t N>
void writeLine(const char (&line)[N]) {
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, N - 1);
}

struct FrameMarks {
    std::atomic_bool firstReported{false};
    // The page was there when a frame was synchronised: the next swap shows it.
    std::atomic_bool pageSynced{false};
    std::atomic_bool screensReported{false};
};

}  // namespace

void reportFirstFrameWhenAsked(QWindow* window) {
    if (!qEnvironmentVariableIsSet("OMBRIX_REPORT_FIRST_FRAME")) return;
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick) return;
    auto marks = std::make_shared<FrameMarks>();
    const bool hasPage = quick->metaObject()->indexOfProperty("page") >= 0;
    if (hasPage) {
        // The scene is synchronised while the main thread waits, so the
        // page's property can be read here.
        QObject::connect(
            quick, &QQuickWindow::afterSynchronizing, quick,
            [quick, marks] {
                if (!marks->pageSynced && quick->property("page").value<QObject*>())
                    marks->pageSynced = true;
            },
            Qt::DirectConnection);
    }
    QObject::connect(
        quick, &QQuickWindow::frameSwapped, quick,
        [marks] {
            if (!marks->firstReported.exchange(true)) writeLine("first frame\n");
            if (marks->pageSynced && !marks->screensReported.exchange(true)) writeLine("screens ready\n");
        },
        Qt::DirectConnection);
}
