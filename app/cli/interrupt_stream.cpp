#include "app/cli/interrupt_stream.h"

#include "app/common/utils/diagnostics.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The self-pipe: the signal handler writes one byte per signal, the read end
// wakes the event loop through a socket notifier.
int gPipe[2] = {-1, -1};
// SIGTERM (what `timeout`, service managers and container runtimes send to
// stop a program) counts as an interrupt like SIGINT.
const int kSignals[] = {SIGINT, SIGTERM};
struct sigaction gPrevious[2];
QSocketNotifier* gNotifier = nullptr;
QList<InterruptStream*>& streams() {
    static QList<InterruptStream*> list;
    return list;
}

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void drainAndDispatch() {
    char bytes[64];
    int count = 0;
    for (;;) {
        const ssize_t n = ::read(gPipe[0], bytes, sizeof bytes);
        if (n <= 0) break;
        count += int(n);
    }
    for (int i = 0; i < count; ++i) {
        // A listener may go away while an earlier one handles the event.
        const QList<InterruptStream*> now = streams();
        for (InterruptStream* s : now) {
            if (streams().contains(s)) Q_EMIT s->interrupted();
        }
    }
}

bool install() {
    if (gPipe[0] < 0) {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            writeDiagnostic(QStringLiteral("Interrupt signals cannot be watched: no pipe"));
            gPipe[0] = gPipe[1] = -1;
            return false;
        }
    }
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read);
    QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [] { drainAndDispatch(); });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
    return true;
}

void uninstall() {
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    delete gNotifier;
    gNotifier = nullptr;
    // Signals that arrived after the last listener left are not kept.
    char bytes[64];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

InterruptStream::InterruptStream(QObject* parent) : QObject(parent) {
    if (streams().isEmpty() && !install()) return;
    streams().append(this);
}

InterruptStream::~InterruptStream() {
    if (!streams().removeOne(this)) return;
    if (streams().isEmpty()) uninstall();
}

int InterruptStream::listeners() { return int(streams().size()); }
