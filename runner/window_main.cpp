// The window half of the Ombrix program, a library of its own that the
// program loads only when it opens the main window, so that the command line
// starts without the window libraries.

#include "app/main.h"
#include "first_frame_report.h"
#include "main_window_frame.h"
#include "message_count_report.h"
#include "runner_arguments.h"

#include <QApplication>
#include <QTimer>

namespace {

void identify() {
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION));
}

// The entry point, then the benchmark's message count when asked for.
QCoro::Task<> startWindow(EntryHooks hooks) {
    co_await appMain({}, std::move(hooks));
    reportMessageCountWhenAsked();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ombrixWindowMain(int argc, char** argv) {
    QApplication app(argc, argv);
    identify();
    EntryHooks hooks;
    hooks.mainWindowCreated = [](QWindow* window) {
        MainWindowFrame::restoreAndTrack(window);
        reportFirstFrameWhenAsked(window);
    };
    // The entry point starts inside the running loop.
    QTimer::singleShot(0, &app, [hooks] { startWindow(hooks); });
    const int code = app.exec();
    appShutdown();
    return code;
}
