#include "first_frame_report.h"

#include <QQuickWindow>
#include <atomic>
#include <memory>
#include <unistd.h>

void reportFirstFrameWhenAsked(QWindow* window) {
    if (!qEnvironmentVariableIsSet("OMBRIX_REPORT_FIRST_FRAME")) return;
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick) return;
    auto reported = std::make_shared<std::atomic_bool>(false);
    // The threaded render loop swaps on its render thread and signals there:
    // the line goes out from that thread with one write, unbuffered.
    QObject::connect(
        quick, &QQuickWindow::frameSwapped, quick,
        [reported] {
            if (reported->exchange(true)) return;
            static constexpr char kLine[] = "first frame\n";
            [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
        },
        Qt::DirectConnection);
}
