/*
 * Converts a recording's footer to JSON and back, with bookmarks, seek entries and the summary
 * each handled by their own type. Writing puts out all the keys, even for empty lists. Reading
 * insists only on the name and the duration at the top level and gives other missing keys a
 * default. A list of the wrong kind throws and is not taken as missing.
 */
#include "app/recorder/format/recording_footer.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

namespace {

const ordered_json* optionalArray(const ordered_json& json, const char* key) {
    const ordered_json* value = json_read::find(json, key);
    // Null is passed on as it is, and the callers then leave their list empty.
    if (value && !value->is_array()) throw TypeError(QStringLiteral("\"%1\" must be an array").arg(QLatin1String(key)));
    return value;
}

}  // namespace

ordered_json SeekEntry::toJson() const {
    return ordered_json{{"offsetMicros", offsetMicros}, {"position", position}, {"index", index}};
}

SeekEntry SeekEntry::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A seek entry");
    // The braces fill the entry by position. All three values are integers, so a changed order
    // would still compile but mix them up.
    return {json_read::requireInteger(json, "offsetMicros"), json_read::requireInteger(json, "position"),
            json_read::requireInteger(json, "index")};
}

ordered_json Bookmark::toJson() const { return ordered_json{{"offsetMicros", offsetMicros}, {"label", label}}; }

Bookmark Bookmark::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A bookmark");
    return {json_read::requireInteger(json, "offsetMicros"), json_read::requireString(json, "label")};
}

ordered_json RecordingFooter::toJson() const {
    ordered_json json = ordered_json::object();
    json["name"] = name;
    json["notes"] = notes;
    json["durationMicros"] = durationMicros;
    json["recovered"] = recovered;
    // Starting from an array makes an empty list come out as [] where an untouched JSON value
    // would be null.
    ordered_json marks = ordered_json::array();
    for (const Bookmark& b : bookmarks) marks.push_back(b.toJson());
    json["bookmarks"] = std::move(marks);
    json["projectName"] = projectName;
    ordered_json names = ordered_json::array();
    for (const QString& t : topics) names.push_back(t);
    json["topics"] = std::move(names);
    json["summary"] = summary.toJson();
    ordered_json seeks = ordered_json::array();
    for (const SeekEntry& s : seekIndex) seeks.push_back(s.toJson());
    json["seekIndex"] = std::move(seeks);
    return json;
}

RecordingFooter RecordingFooter::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A recording footer");
    RecordingFooter f;
    f.name = json_read::requireString(json, "name");
    // Missing notes become an empty text, while the project name below keeps the optional result
    // and with it the difference between missing and empty.
    f.notes = json_read::optionalString(json, "notes").value_or(QString());
    f.durationMicros = json_read::requireInteger(json, "durationMicros");
    f.recovered = json_read::boolOr(json, "recovered", false);
    if (const ordered_json* marks = optionalArray(json, "bookmarks")) {
        for (const ordered_json& b : *marks) f.bookmarks.append(Bookmark::fromJson(b));
    }
    f.projectName = json_read::optionalString(json, "projectName");
    if (const ordered_json* names = optionalArray(json, "topics")) {
        for (const ordered_json& t : *names) {
            // One element that is no text fails the whole footer, so the caller never gets a
            // shortened topic list.
            if (!t.is_string()) throw TypeError(QStringLiteral("\"topics\" must hold texts"));
            f.topics.append(t.get<QString>());
        }
    }
    // Without this key the summary keeps its default value.
    if (const ordered_json* summary = json_read::find(json, "summary")) f.summary = RecordingSummary::fromJson(*summary);
    if (const ordered_json* seeks = optionalArray(json, "seekIndex")) {
        // Entries keep the order in which they were written; nothing is sorted here.
        for (const ordered_json& s : *seeks) f.seekIndex.append(SeekEntry::fromJson(s));
    }
    return f;
}
