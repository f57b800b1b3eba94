#include "cli/cli_runner.h"

#include <QTextStream>
#include <cstdio>

QString cliAppVersion(const QStringList& arguments) {
    static const QString prefix = QStringLiteral("--app-version=");
    for (const QString& a : arguments) {
        if (a.startsWith(prefix)) {
            const QString version = a.mid(prefix.size());
            const qsizetype plus = version.indexOf(QLatin1Char('+'));
            return plus < 0 ? version : version.left(plus);
        }
    }
    return QStringLiteral("development build");
}

QCoro::Task<int> runCli(QStringList arguments) {
    const QString version = cliAppVersion(arguments);
    QStringList words;
    for (const QString& a : arguments) {
        if (!a.startsWith(QStringLiteral("--app-version="))) words << a;
    }
    if (words == QStringList{QStringLiteral("--version")}) {
        QTextStream(stdout) << "Ombrix " << version << '\n';
        co_return 0;
    }
    QTextStream(stderr) << "Usage: ombrix --cli [--version]\n";
    co_return 2;
}
