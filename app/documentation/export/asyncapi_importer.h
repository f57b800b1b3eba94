#pragma once

// Reads an AsyncAPI 2.x or 3.x document, YAML or JSON, into a new topic
// documentation with a list of warnings. The program's own "x-ombrix-" keys
// bring back what the AsyncAPI export wrote; other documents are read as far
// as their standard keys carry. It never touches the project: the merge plan
// decides what is taken. Only references inside the document ("#/…") are
// followed; nothing is read from files or the network.

#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>

// The result of an import (an AsyncAPI file or the VDA 5050 preset).
class ImportedDocumentation {
public:
    TopicDocumentation documentation;  // its nodes sorted
    // The file's "asyncapi" version as written, or the preset's name.
    QString version;
    QStringList warnings;  // in the order met
};

class AsyncApiImporter {
public:
    // The largest text read, in bytes.
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

    // Throws FormatException with the messages of the import's format errors.
    static ImportedDocumentation read(std::string_view text);
    // Throws the FormatException that `read` gives a text of `bytes` bytes
    // when that is more than kMaxBytes: a file can be refused unread.
    static void checkSize(qint64 bytes);

    class Reading;  // the state of one call: the document and the warnings

    // The conversions of the plain value.
    // The object itself, or an empty object.
    static const ordered_json& _map(const ordered_json& value);
    // The text value: texts as they are, numbers and booleans in their text
    // form ("2.0", "1.1", "7", "true"); none for null, lists and maps.
    static std::optional<QString> _string(const ordered_json& value);
    // The elements of a list that are not null, as texts; empty for a value
    // that is no list.
    static QStringList _strings(const ordered_json& value);
    // The value under `key` of a map, or null.
    static const ordered_json& _get(const ordered_json& map, std::string_view key);
    // The revision of an info version "1.<n>"; 0 for any other text.
    static qint64 _revision(const QString& version);
};
