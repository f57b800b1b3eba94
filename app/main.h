#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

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
// returns once the main window is shown (it creates its screens right after
// its first frame).
QCoro::Task<> appMain(QStringList arguments, EntryHooks hooks = {});

// Registers the foundation library's database for "local.db" and opens it.
QCoro::Task<> openLocalDatabase();

// Registers the long-lived services in their fixed order.
void setupServiceLocator();

// The save question of the project manager: true to save the changed
// project, false not to, none when the user cancelled.
QCoro::Task<std::optional<bool>> onClosingNotSaved();
// Asked when a project closes while a recording runs: true when the user
// allows the recording named `recordingName` to be stopped.
QCoro::Task<bool> onClosingWhileRecording(QString recordingName);

// The recordings folder read at start ("Ombrix/Recordings" in the documents
// folder unless the local store names one).
QString recordingsFolderOfThisRun();

// Releases window mode's objects once the event loop has ended.
void appShutdown();

// The application's version as the package reports it, or the empty text
// when that cannot be read.
QCoro::Task<QString> _appVersion();
