/*
 * Polls the message viewer's buffer from a repeating timer and prints a line when either count
 * differs from the last one printed. The timer belongs to the application object, so that object
 * must exist before the call.
 */
#include "message_count_report.h"

#include "app/message_viewer/message_viewer.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void writeCount(qint64 held, qint64 dropped) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "messages %lld held %lld dropped %lld\n", (long long)(held + dropped),
                                (long long)held, (long long)dropped);
    // One unbuffered write per line, so that a reader sees whole lines at once.
    if (n > 0) {
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, std::size_t(n));
    }
}

}  // namespace

void reportMessageCountWhenAsked() {
    if (!qEnvironmentVariableIsSet("OMBRIX_REPORT_MESSAGE_COUNT")) return;
    auto* viewer = ServiceRegistry::instance().find<MessageViewer>();
    if (!viewer) return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    struct Last {
        // A count is not negative, so the first look differs from -1 and writes a line even for an
        // empty buffer.
        qint64 held = -1, dropped = -1;
    };
    // The connection keeps its own copy of `look`; the shared state lets the direct call below and
    // the timer's calls compare against the same last counts.
    auto last = std::make_shared<Last>();
    const auto look = [viewer, last] {
        const MQTTMessageBuffer& buffer = viewer->messageBuffer();
        const qint64 held = buffer.length();
        const qint64 dropped = buffer.droppedCount();
        if (held == last->held && dropped == last->dropped) return;
        last->held = held;
        last->dropped = dropped;
        writeCount(held, dropped);
    };
    QObject::connect(timer, &QTimer::timeout, timer, look);
    look();
    timer->start();
}
