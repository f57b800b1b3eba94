/*
 * Builds the command line's arguments: `ombrix --cli record` with version 1.2 becomes `--cli
 * --app-version=1.2 record`, and a start without `--cli` gives an empty list.
 */
#include "runner_arguments.h"

bool isHeadlessCli(const QStringList& processArguments) {
    return processArguments.size() >= 2 && processArguments.at(1) == QStringLiteral("--cli");
}

QStringList entryPointArguments(const QStringList& processArguments, const QString& version) {
    if (!isHeadlessCli(processArguments)) return {};
    QStringList args{QStringLiteral("--cli"), QStringLiteral("--app-version=") + version};
    args += processArguments.mid(2);
    return args;
}
