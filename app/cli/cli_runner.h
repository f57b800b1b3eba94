#pragma once

#include "app/cli/cli_context.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>

// The version from a first argument "--app-version=<version>", up to the
// first "+"; "development build" without one.
QString cliAppVersion(const QStringList& arguments);

using CliContextFactory = std::function<std::unique_ptr<CliContext>(QString version)>;

// Runs one command-line invocation and gives its exit code. `arguments` are
// those after "--cli": an optional "--app-version=…" first, then the user's
// words. Diagnostic lines of the whole run reach standard error only once
// the flag "verbose" was read. Tests hand in their own context.
QCoro::Task<int> runCli(QStringList arguments, CliContextFactory makeContext = &CliContext::standard);

// What the entry point does in command-line mode: awaits runCli with the
// arguments after "--cli", flushes standard output and then standard error
// and ends the event loop with the exit code.
QCoro::Task<> runCliAndExit(QStringList arguments);
