/*
 * Converts the preferences document between its JSON form and LocalStoreData. Reading is tolerant:
 * a top-level value of the wrong kind becomes none and is flagged as dropped, while a project that
 * cannot be read is carried along as raw JSON and written back. Writing exists twice, as a tree in
 * toJson and as direct text in toJsonText, and both pass readable projects through
 * leavePasswordsOut. The two writers must keep the same keys in the same order, so a new field
 * needs a change in both and in fromJson.
 */
#include "app/project/local_store_data.h"

#include "app/project/project_secrets.h"
#include "app/common/utils/json_object_builder.h"
#include "app/common/utils/json_text_sink.h"

namespace {

// Reading and writing share these names. Changing a spelling, even an odd one, makes the value in
// existing documents read as none without any problem being noted.
const char* const kProjects = "projects";
const char* const kBrowserWarning = "browserPerformanceWarningDoNotShow";
const char* const kNewsletter = "newsletterSignpDoNotShow";
const char* const kCoaching = "coachingCompleted";
const char* const kRecordingsFolder = "recordingsFolder";
const char* const kLastRecorderConfig = "lastRecorderConfig";
const char* const kPlaybackOptions = "playbackOptions";

// The value under `key` when it is present, not null and of the kind that
// `test` accepts; otherwise none, with a problem noted for a wrong kind.
const ordered_json* valueOfKind(const ordered_json& json, const char* key, bool (ordered_json::*test)() const noexcept,
                                const char* expected, QStringList& problems, bool& droppedValues) {
    // The result points into `json` and lives no longer than it. For example, "recordingsFolder":
    // 5 gives none, sets `droppedValues` and notes that it "must be a text, not number"; a null
    // gives none silently, as nothing is lost by writing null back.
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return nullptr;
    if (!((*it).*test)()) {
        problems << QStringLiteral("\"%1\" must be %2, not %3; it is left out")
                        .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(it->type_name()));
        droppedValues = true;
        return nullptr;
    }
    return &*it;
}

bool holdsMember(const ordered_json& settings, const QString& key) {
    // An empty text counts as held, unlike in clearPassword of the local store, so the flag goes
    // up for "" too; only null and a missing member do not.
    if (!settings.is_object()) return false;
    auto it = settings.find(key.toStdString());
    return it != settings.end() && !it->is_null();
}

// The passwords that the secret store holds stay out of the document.
void leavePasswordsOut(ordered_json& project, const LocalStoreData::ProjectEntry& entry) {
    // Expects the settings to be an object, since erasing by key throws on other kinds. Erasing a
    // key that is not there does nothing.
    auto& settings = project["mqttSettings"];
    if (!entry.plainPassword) settings.erase(ProjectSecrets::kPassword.toStdString());
    if (!entry.plainClientKeyPassword) settings.erase(ProjectSecrets::kClientKeyPassword.toStdString());
}

}  // namespace

LocalStoreData LocalStoreData::empty() {
    LocalStoreData d;
    // An empty map, not none: it is written as {} where none would be written as null. The folder,
    // recorder configuration and playback options stay none.
    d.projects.emplace();
    d.browserPerformanceWarningDoNotShow = false;
    d.newsletterSignpDoNotShow = false;
    d.coachingCompleted = false;
    return d;
}

ordered_json LocalStoreData::toJson() const {
    ordered_json j = ordered_json::object();
    if (projects) {
        JsonObjectBuilder all(std::size_t(projects->size()));
        for (const auto& [name, entry] : *projects) {
            if (!entry.project) {
                // A rejected entry skips leavePasswordsOut: its raw JSON is written exactly as
                // held, including a password that no store has taken.
                all.set(name.toStdString(), entry.stored);
                continue;
            }
            ordered_json p = entry.project->toJson();
            leavePasswordsOut(p, entry);
            all.set(name.toStdString(), std::move(p));
        }
        j[kProjects] = all.take();
    } else {
        j[kProjects] = nullptr;
    }
    j[kBrowserWarning] = browserPerformanceWarningDoNotShow;
    j[kNewsletter] = newsletterSignpDoNotShow;
    j[kCoaching] = coachingCompleted;
    j[kRecordingsFolder] = recordingsFolder;
    j[kLastRecorderConfig] = lastRecorderConfig ? *lastRecorderConfig : ordered_json(nullptr);
    if (playbackOptions) {
        JsonObjectBuilder all(std::size_t(playbackOptions->size()));
        for (const auto& [id, options] : *playbackOptions) all.set(id.toStdString(), options);
        j[kPlaybackOptions] = all.take();
    } else {
        j[kPlaybackOptions] = nullptr;
    }
    return j;
}

std::string LocalStoreData::toJsonText() const {
    JsonTextSink out;
    out.beginObject();
    out.key(kProjects);
    if (projects) {
        // As the object builder of toJson: a name met twice once written as
        // UTF-8 keeps its first place and its last project.
        std::vector<std::string> names;
        // Pointers into `projects`, which this const method does not change, so no entry is
        // copied.
        std::vector<const ProjectEntry*> entries;
        for (const auto& [name, entry] : *projects) {
            names.push_back(name.toStdString());
            entries.push_back(&entry);
        }
        out.beginObject();
        // Each pair gives the index of a name's first and last occurrence. For the written names
        // x, y, x it yields (0, 2) and (1, 1): x comes first with the third entry, then y with the
        // second.
        for (const auto& [first, last] : uniqueKeys(names)) {
            out.key(std::string_view(names[first]));
            const ProjectEntry& entry = *entries[last];
            if (!entry.project) {
                out.tree(entry.stored);
                continue;
            }
            // `p` lacks the documentation but is already stripped of passwords; writeJson gets it
            // together with the record that supplies the rest. Stripping has to happen before that
            // call, as the text cannot be corrected afterwards.
            ordered_json p = entry.project->toJsonWithoutDocumentation();
            leavePasswordsOut(p, entry);
            entry.project->writeJson(out, p);
        }
        out.endObject();
    } else {
        out.null();
    }
    out.key(kBrowserWarning);
    out.tree(ordered_json(browserPerformanceWarningDoNotShow));
    out.key(kNewsletter);
    out.tree(ordered_json(newsletterSignpDoNotShow));
    out.key(kCoaching);
    out.tree(ordered_json(coachingCompleted));
    out.key(kRecordingsFolder);
    out.tree(ordered_json(recordingsFolder));
    out.key(kLastRecorderConfig);
    out.tree(lastRecorderConfig ? *lastRecorderConfig : ordered_json(nullptr));
    out.key(kPlaybackOptions);
    if (playbackOptions) {
        JsonObjectBuilder all(std::size_t(playbackOptions->size()));
        for (const auto& [id, options] : *playbackOptions) all.set(id.toStdString(), options);
        out.tree(all.take());
    } else {
        out.null();
    }
    out.endObject();
    return out.take();
}

LocalStoreData LocalStoreData::fromJson(const ordered_json& json, QStringList& problems, bool& droppedValues) {
    LocalStoreData d;
    // If the value is of the wrong kind, `projects` stays none, which is not the same as an empty
    // map: it is written back as null, and the raised flag makes the local store copy the old
    // document aside first.
    if (const ordered_json* all = valueOfKind(json, kProjects, &ordered_json::is_object, "an object", problems, droppedValues)) {
        d.projects.emplace();
        for (const auto& [key, stored] : all->items()) {
            const QString name = QString::fromStdString(key);
            ProjectEntry entry;
            try {
                entry.project = Project::fromJson(stored);
                // An entry stored without an id gets one now, which every
                // write of this document keeps.
                if (!entry.project->id) entry.project->id = VlmBaseModel::newId();
                const auto settings = stored.find("mqttSettings");
                entry.plainPassword = holdsMember(*settings, ProjectSecrets::kPassword);
                entry.plainClientKeyPassword = holdsMember(*settings, ProjectSecrets::kClientKeyPassword);
            } catch (const std::exception& e) {
                // Noted as a problem, but `droppedValues` stays as it is: the entry survives in
                // `stored`, so writing loses nothing.
                problems << QStringLiteral("The stored project \"%1\" cannot be read and is left out: %2")
                                .arg(name, QString::fromUtf8(e.what()));
                // The failure may come after the project was assigned; isReadable and both writers
                // go by this field, so it must be none for a rejected entry.
                entry.project.reset();
                entry.stored = stored;
                entry.problem = QString::fromUtf8(e.what());
            }
            d.projects->insert(name, std::move(entry));
        }
    }
    // Keeps "no value" apart from false, so that a flag absent from the document is written back
    // as null and not as a choice made.
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (const ordered_json* v = valueOfKind(json, key, &ordered_json::is_boolean, "a boolean", problems, droppedValues)) {
            return v->get<bool>();
        }
        return std::nullopt;
    };
    d.browserPerformanceWarningDoNotShow = flag(kBrowserWarning);
    d.newsletterSignpDoNotShow = flag(kNewsletter);
    d.coachingCompleted = flag(kCoaching);
    if (const ordered_json* v = valueOfKind(json, kRecordingsFolder, &ordered_json::is_string, "a text", problems, droppedValues)) {
        d.recordingsFolder = v->get<QString>();
    }
    if (const ordered_json* v = valueOfKind(json, kLastRecorderConfig, &ordered_json::is_object, "an object", problems, droppedValues)) {
        // Copied without looking inside; only its being an object is checked here.
        d.lastRecorderConfig = *v;
    }
    if (const ordered_json* all = valueOfKind(json, kPlaybackOptions, &ordered_json::is_object, "an object", problems, droppedValues)) {
        d.playbackOptions.emplace();
        // Only the outer object is checked; the options of a recording are taken over whatever
        // their kind.
        for (const auto& [id, options] : all->items()) d.playbackOptions->insert(QString::fromStdString(id), options);
    }
    return d;
}
