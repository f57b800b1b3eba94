#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A small document database in one file: one JSON object per line. The first
// line is the header {"dbFormat":"vlm-document-db","version":1}; each later
// line is a record {"store":…,"key":…,"value":{…}}, the last line of a store
// and key winning. Lines that cannot be parsed are passed over.
class VlmLocalDatabase {
public:
    static inline const QString kFormat = QStringLiteral("vlm-document-db");
    static constexpr int kVersion = 1;

    // Opens the file, creating it with its header line when it is missing.
    // Throws VlmError when it cannot be created or read, FormatException
    // when its first line is not the header of this format.
    static VlmLocalDatabase open(const QString& path);

    const QString& path() const { return _path; }

    // The value of the record `key` in `store`, or none.
    std::optional<QJsonObject> find(const QString& store, const QString& key) const;

private:
    explicit VlmLocalDatabase(QString path) : _path(std::move(path)) {}
    QString _path;
};
