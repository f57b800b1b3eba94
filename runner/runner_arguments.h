#pragma once

#include <QStringList>

// True when the process was started as `ombrix --cli …`: its first argument
// after the program path is exactly "--cli".
bool isHeadlessCli(const QStringList& processArguments);

// The arguments the runner hands to the application's entry point: in
// command-line mode "--cli", "--app-version=<version>" and every process
// argument after "--cli"; in window mode none.
QStringList entryPointArguments(const QStringList& processArguments, const QString& version);
