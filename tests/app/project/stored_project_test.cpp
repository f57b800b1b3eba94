// A preferences document stored by an earlier version (one project with a
// rich documentation and a simulation of every device kind, the last recorder
// configuration and a recording's playback options, as the program wrote
// them) reads whole and is written back byte for byte.

#include "app/common/utils/json_text_parser.h"
#include "app/project/local_store.h"
#include "app/project/local_store_data.h"
#include "app/model/recording/playback_options.h"
#include "app/model/recording/recorder_config.h"

#include "run_task.h"
#include "settings_sandbox.h"

#include <QFile>
#include <gtest/gtest.h>

namespace stored_project_test {

using test_support::runTask;

std::string storedDocument() {
    QFile file(qEnvironmentVariable("OMBRIX_SOURCE_DIR") + QStringLiteral("/tests/app/project/data/stored_project.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

TEST(StoredProject, ReadsWholeAndWritesTheSameBytes) {
    const std::string stored = storedDocument();
    ASSERT_FALSE(stored.empty()) << "OMBRIX_SOURCE_DIR is not set or the document is missing";
    const std::optional<ordered_json> json = JsonTextParser::parse(stored);
    ASSERT_TRUE(json.has_value());
    QStringList problems;
    bool dropped = false;
    const LocalStoreData data = LocalStoreData::fromJson(*json, problems, dropped);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(dropped);
    ASSERT_TRUE(data.projects.has_value());
    ASSERT_EQ(data.projects->size(), 1);
    const LocalStoreData::ProjectEntry* entry = data.projects->find(QStringLiteral("Plant"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->project.has_value()) << entry->problem.toStdString();
    EXPECT_EQ(entry->project->documentation.nodes.size(), 12u);
    EXPECT_EQ(entry->project->simulation["devices"].size(), 4u);

    // The recorder's records, kept in the document as stored, read and write
    // the same trees.
    ASSERT_TRUE(data.lastRecorderConfig.has_value());
    EXPECT_EQ(RecorderConfig::fromJson(*data.lastRecorderConfig).toJson().dump(), data.lastRecorderConfig->dump());
    ASSERT_TRUE(data.playbackOptions.has_value());
    ASSERT_EQ(data.playbackOptions->size(), 1);
    for (const auto& [id, options] : *data.playbackOptions) {
        EXPECT_EQ(PlaybackOptions::fromJson(options).toJson().dump(), options.dump()) << id.toStdString();
    }

    const std::string written = data.toJsonText();
    std::size_t at = 0;
    while (at < written.size() && at < stored.size() && written[at] == stored[at]) ++at;
    EXPECT_EQ(written.size(), stored.size());
    EXPECT_EQ(at, stored.size()) << "first difference at byte " << at << ":\n"
                                 << stored.substr(at > 60 ? at - 60 : 0, 120) << "\n"
                                 << written.substr(at > 60 ? at - 60 : 0, 120);
}

// Through the store itself: the project read from the preferences and saved
// again unchanged leaves the document as it was.
TEST(StoredProject, SavedAgainUnchangedLeavesTheDocumentAsItWas) {
    const std::string stored = storedDocument();
    ASSERT_FALSE(stored.empty());
    test_support::SettingsSandbox sandbox;
    sandbox.setDocument(QString::fromStdString(stored));
    const std::vector<Project> projects = runTask(LocalStore().getProjects());
    ASSERT_EQ(projects.size(), 1u);
    runTask(LocalStore().saveProject(projects.front(), projects.front().name));
    EXPECT_EQ(sandbox.document().toStdString(), stored);
}

}  // namespace stored_project_test
