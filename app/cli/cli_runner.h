#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

// The version from the "--app-version=" argument up to the first "+", or
// "development build" without one.
QString cliAppVersion(const QStringList& arguments);

// Runs one command-line invocation and gives its exit code. `arguments` are
// those after "--cli": the version argument first, then the user's words.
QCoro::Task<int> runCli(QStringList arguments);
