/*
 * Opens and searches a database file that holds one JSON object per line. Opening checks or writes
 * the header and returns an object that keeps only the path. Each find therefore reads the file
 * again from the start, which is slower on large files but sees lines appended since the opening.
 */
#include "vlm_kit/src/controller/vlm_local_database.h"

#include "vlm_kit/src/service/errors.h"

#include <QFile>
#include <QJsonDocument>

namespace {

// Compact JSON has no line end of its own; without the one added here, the first record appended
// would run into the header line.
QByteArray headerLine() {
    QJsonObject header;
    header.insert(QStringLiteral("dbFormat"), VlmLocalDatabase::kFormat);
    header.insert(QStringLiteral("version"), VlmLocalDatabase::kVersion);
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

VlmLocalDatabase VlmLocalDatabase::open(const QString& path) {
    QFile file(path);
    // A file left empty (the header was never written) counts as missing.
    if (!file.exists() || file.size() == 0) {
        // The steps run in order and stop at the first failure. The flush is checked too, because
        // write may only fill a buffer and a full disk can show up later.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(headerLine()) < 0 || !file.flush()) {
            throw VlmError(QStringLiteral("Cannot create the database %1: %2").arg(path, file.errorString()));
        }
        return VlmLocalDatabase(path);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw VlmError(QStringLiteral("Cannot open the database %1: %2").arg(path, file.errorString()));
    }
    // Text that is not JSON gives an empty object here, so the fields read as an empty string and
    // 0 and fail the comparison below without a separate parse check.
    const QJsonObject header = QJsonDocument::fromJson(file.readLine().trimmed()).object();
    if (header.value(QStringLiteral("dbFormat")).toString() != kFormat ||
        header.value(QStringLiteral("version")).toInt() != kVersion) {
        throw FormatException(QStringLiteral("%1 is not a database of version %2").arg(path).arg(kVersion));
    }
    return VlmLocalDatabase(path);
}

std::optional<QJsonObject> VlmLocalDatabase::find(const QString& store, const QString& key) const {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw VlmError(QStringLiteral("Cannot read the database %1: %2").arg(_path, file.errorString()));
    }
    file.readLine();  // the header
    std::optional<QJsonObject> found;
    while (!file.atEnd()) {
        const QJsonDocument line = QJsonDocument::fromJson(file.readLine().trimmed());
        if (!line.isObject()) continue;
        const QJsonObject record = line.object();
        if (record.value(QStringLiteral("store")).toString() != store || record.value(QStringLiteral("key")).toString() != key) {
            continue;
        }
        const QJsonValue value = record.value(QStringLiteral("value"));
        // The scan goes on after a match so that a later line replaces an earlier one. A matching
        // record whose value is not an object, such as null, does not erase the value found
        // before.
        if (value.isObject()) found = value.toObject();
    }
    return found;
}
