/*
 * A test fixture: open puts a project with the given nodes into the manager, where the service
 * finds the documentation that tests edit, and changes counts the service's change events.
 */
#pragma once

// An open project with a documentation service over it, for the tests of
// the documentation tab's editor and view models.

#include "app/documentation/documentation_service.h"
#include "app/project/project_manager.h"

#include "run_task.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>

namespace doc_editor_world {

class DocEditorWorld : public ::testing::Test {
protected:
    DocEditorWorld() : service(&manager) {
        QObject::connect(&service, &DocumentationService::changedEvent, [this] { ++changes; });
    }

    void open(std::vector<DocNodePtr> nodes = {}, int protocolVersion = 4) {
        MqttSettings settings(QStringLiteral("h"), QStringLiteral("c"), 1883);
        Q_UNUSED(protocolVersion);
        auto project = std::make_shared<Project>(settings, QStringLiteral("P"));
        project->documentation.nodes = std::move(nodes);
        project->documentation.sortNodes();
        ASSERT_TRUE(test_support::runTask(manager.openProject(project)));
        // Drops what opening the project raised, so a test counts from zero.
        changes = 0;
    }

    // Call open first, as the result is dereferenced.
    TopicDocumentation& documentation() { return *service.documentation(); }

    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    // Built with a pointer to manager, so it has to stay below it.
    DocumentationService service;
    int changes = 0;
};

}  // namespace doc_editor_world
