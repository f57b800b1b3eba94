#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>

class QWindow;

// What the runner wants to know of window mode.
struct EntryHooks {
    // Called with the main window before it is first shown.
    std::function<void(QWindow*)> mainWindowCreated;
};

// True when the entry point runs the command line: the first argument is
// exactly "--cli". Anything else, the empty list included, is window mode.
bool isCommandLineMode(const QStringList& arguments);

// The entry point of the application library. `arguments` is empty in window
// mode; in command-line mode "--cli", "--app-version=<version>" and the
// user's arguments. Command-line mode ends the event loop with the command's
// exit code after flushing standard output and standard error; window mode
// returns once the screens are up.
QCoro::Task<> appMain(QStringList arguments, EntryHooks hooks = {});

// Registers the foundation library's database for "local.db" and opens it.
QCoro::Task<> openLocalDatabase();

// Registers the long-lived services in their fixed order.
void setupServiceLocator();

// Releases window mode's objects once the event loop has ended.
void appShutdown();

// The application's version as the package reports it, or the empty text
// when that cannot be read.
QCoro::Task<QString> _appVersion();
