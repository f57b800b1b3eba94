#pragma once

// Compares one decoded JSON payload with the documented schema of its topic
// and lists what does not fit, each issue at its schema path ("$.loads[].w").

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_description.h"

#include <QString>
#include <vector>

enum class SchemaIssueKind { type, required, notAllowed, range };
inline constexpr EnumNames<SchemaIssueKind, 4> kSchemaIssueKindNames({{
    {SchemaIssueKind::type, "type"},
    {SchemaIssueKind::required, "required"},
    {SchemaIssueKind::notAllowed, "notAllowed"},
    {SchemaIssueKind::range, "range"},
}});
// "SchemaIssueKind.range"
QString printedSchemaIssueKind(SchemaIssueKind kind);

class SchemaIssue {
public:
    SchemaIssueKind kind = SchemaIssueKind::type;
    QString path;     // "$" for the whole payload
    QString message;  // worded to follow the path: "is missing"

    bool operator==(const SchemaIssue&) const = default;
};

class SchemaValidator {
public:
    // Once this many issues stand, no further node is examined; a node that
    // is examined adds all of its own issues.
    static constexpr int kIssueLimit = 20;
    // Objects and arrays print this many levels deep in messages; deeper
    // values print as "…".
    static constexpr int kPrintDepth = 32;
    // A printed value is cut after about this many UTF-16 code units, with "…".
    static constexpr qsizetype kPrintLength = 4096;

    // The issues of `value` against the schema, in the order found. Never throws.
    static std::vector<SchemaIssue> validate(const SchemaNode& root, const ordered_json& value);

    // The text form of a value: whole reals below 10^15 as integers ("3"),
    // other numbers in their shortest form ("0.5", "1e-7",
    // "1000000000000000.0"), strings without quotes, objects and arrays as
    // "{k: v, …}" and "[a, b]".
    static QString textOf(const ordered_json& value);
    // A bound as text, by the same rules as a real number.
    static QString numberText(double value);

private:
    static void check(const SchemaNode& node, const ordered_json& value, const QString& path,
                      std::vector<SchemaIssue>& issues);
};
