#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"

#include <QString>
#include <optional>

// The base of stored records: an id and who created and changed the record
// when. Nothing in the program sets these fields except the JSON reader; they
// are carried from the stored form to the stored form.
class VlmBaseModel {
public:
    std::optional<QString> id;
    std::optional<DateTime> createdOn;
    std::optional<DateTime> lastModifiedOn;
    std::optional<QString> createdBy;
    std::optional<QString> lastModifiedBy;

    // A new version-1 (time-based) UUID in its 36-character text form.
    static QString newId();

    // Written in UTC with milliseconds (microseconds only when not zero) and
    // a trailing "Z".
    static QString dateToJson(const DateTime& date);
    // None for an absent, null or empty value; ten characters read as a
    // calendar date at local midnight; anything else as ISO-8601, converted to
    // local time. Throws TypeError for a value that is not a text and
    // FormatException for a text that is not a date.
    static std::optional<DateTime> dateFromJson(const ordered_json& object, const char* key);

    bool operator==(const VlmBaseModel&) const = default;

protected:
    // Writes the five fields, the id as given (a fresh one when `id` has none
    // and `withId` is true), leaving out the ones that are none.
    void writeBaseFields(ordered_json& json, bool withId) const;
    void readBaseFields(const ordered_json& json);
};
