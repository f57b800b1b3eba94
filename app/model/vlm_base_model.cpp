/*
 * Creates record ids and carries the five base fields of stored records between JSON and memory.
 * Derived classes call readBaseFields and writeBaseFields from their own conversions; dates are
 * held in local time and written in UTC.
 */
#include "app/model/vlm_base_model.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

#include <uuid/uuid.h>

QString VlmBaseModel::newId() {
    uuid_t uuid;
    uuid_generate_time(uuid);
    // 36 characters of text and the terminating zero that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return QString::fromLatin1(text, 36);
}

QString VlmBaseModel::dateToJson(const DateTime& date) { return date.toUtc().toIso8601String(); }

std::optional<DateTime> VlmBaseModel::dateFromJson(const ordered_json& object, const char* key) {
    const std::optional<QString> text = json_read::optionalString(object, key);
    if (!text || text->isEmpty()) return std::nullopt;
    // A ten-character text is a calendar date, which the parser reads as
    // local midnight; every other form is taken as an instant.
    try {
        return DateTime::parse(*text).toLocal();
    } catch (const FormatException& e) {
        // Puts the key in front of the message, so that the error tells which date field was
        // unreadable.
        throw FormatException(QStringLiteral("\"%1\": ").arg(QLatin1String(key)) + e.message());
    }
}

void VlmBaseModel::writeBaseFields(ordered_json& json, bool withId) const {
    // The fresh id goes only into the JSON; `id` stays none, so writing the same record twice
    // gives two different ids.
    if (withId) json["id"] = id ? *id : newId();
    if (createdOn) json["createdOn"] = dateToJson(*createdOn);
    if (lastModifiedOn) json["lastModifiedOn"] = dateToJson(*lastModifiedOn);
    if (createdBy) json["createdBy"] = *createdBy;
    if (lastModifiedBy) json["lastModifiedBy"] = *lastModifiedBy;
}

// Replaces all five fields: a key that is absent clears the value held before.
void VlmBaseModel::readBaseFields(const ordered_json& json) {
    id = json_read::optionalString(json, "id");
    createdOn = dateFromJson(json, "createdOn");
    lastModifiedOn = dateFromJson(json, "lastModifiedOn");
    createdBy = json_read::optionalString(json, "createdBy");
    lastModifiedBy = json_read::optionalString(json, "lastModifiedBy");
}
