#pragma once

#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/json_qt.h"
#include "app/model/project.h"

#include <QString>
#include <QStringList>
#include <optional>

// The content of the preferences document "localstore": the saved projects
// by name, the recordings folder, the last recorder configuration, the
// playback options per recording id and a few flags. Every field is none when
// the document has no value for it.
class LocalStoreData {
public:
    // One entry of the stored projects. An entry that the project reader
    // rejects stays in the document as it was stored and is written back
    // unchanged; it is only left out of the listings.
    struct ProjectEntry {
        std::optional<Project> project;  // none: the reader rejected the entry
        ordered_json stored;             // the entry as stored, for a rejected one
        QString problem;                 // why the reader rejected it
        // The stored settings still hold the password or the client key
        // password in clear (seeded documents, those of earlier versions).
        // The next write moves them into the secret store; while none takes
        // them they stay in the document as they were, so they are not lost.
        bool plainPassword = false;
        bool plainClientKeyPassword = false;

        bool isReadable() const { return project.has_value(); }
    };

    std::optional<InsertionOrderedMap<ProjectEntry>> projects;
    std::optional<bool> browserPerformanceWarningDoNotShow;
    std::optional<bool> newsletterSignpDoNotShow;
    std::optional<bool> coachingCompleted;
    std::optional<QString> recordingsFolder;
    // The recording engine's configuration and options, kept in their JSON
    // forms until that engine reads them.
    std::optional<ordered_json> lastRecorderConfig;
    std::optional<InsertionOrderedMap<ordered_json>> playbackOptions;

    // The content without a stored document: no projects, the three flags false.
    static LocalStoreData empty();

    // The document: all seven keys in their order, none as null, the
    // passwords left out of every project's settings but those still held in
    // clear (see ProjectEntry).
    ordered_json toJson() const;
    // Its compact text, toJson().dump(), with each project's documentation
    // written straight from its record rather than through a tree.
    std::string toJsonText() const;

    // Reads a document. A project entry that its reader rejects is kept as
    // stored (see ProjectEntry); a top-level value of the wrong kind reads as
    // none. Each such problem is added to `problems`; `droppedValues` is set
    // when a value was read as none, so that writing would lose it.
    static LocalStoreData fromJson(const ordered_json& json, QStringList& problems, bool& droppedValues);
};
