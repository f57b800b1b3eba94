/*
 * Throws for an empty name, "." or "..", or one holding "/" or NUL, which the message shows as a
 * visible \0.
 */
#include "app/recorder/storage/recording_store.h"

#include "vlm_kit/src/service/errors.h"

void RecordingStore::requirePlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(u'\0'))) {
        throw ArgumentError(QStringLiteral("\"%1\" is not a file name").arg(QString(name).replace(QChar(u'\0'), QStringLiteral("\\0"))));
    }
}
