#pragma once

// An open project with the four services of the documentation tab over it
// and the tab's view model, for the tests of the view model, the tree and
// the page. A broker test gives the project the broker's port.

#include "app/documentation/check_service.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/widgets/doc_tree_row_model.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"

#include "run_task.h"
#include "settings_sandbox.h"

#include <memory>

namespace doc_viewmodel_world {

inline QString q(const char* text) { return QString::fromUtf8(text); }

// A node of the path; a topic unless `topic` is false.
inline DocNodePtr node(const char* path, bool topic = true, const char* description = "") {
    auto n = std::make_shared<DocNode>(q(path));
    if (topic) n->topic = TopicSpec();
    n->description = q(description);
    return n;
}

struct DocViewmodelWorld {
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    DocumentationService documentation{&manager};
    std::unique_ptr<DiscoveryService> discovery;
    std::unique_ptr<CheckService> check;
    std::unique_ptr<DocumentationViewmodel> viewmodel;

    DocViewmodelWorld() {
        DiscoveryService::Options d;
        d.projects = &manager;
        discovery = std::make_unique<DiscoveryService>(d);
        CheckService::Options c;
        c.projectManager = &manager;
        check = std::make_unique<CheckService>(c);
        viewmodel = std::make_unique<DocumentationViewmodel>(
            DocumentationServices{documentation, manager, *discovery, *check});
    }
    ~DocViewmodelWorld() {
        viewmodel->dispose();
        check->dispose();
        discovery->dispose();
    }

    // Opens a new project with the nodes (and the broker's port, when given).
    std::shared_ptr<Project> open(std::vector<DocNodePtr> nodes, int port = 1883) {
        MqttSettings settings(QStringLiteral("127.0.0.1"), QStringLiteral("doc-vm"), port);
        auto project = std::make_shared<Project>(settings, QStringLiteral("P"));
        project->documentation.nodes = std::move(nodes);
        project->documentation.sortNodes();
        test_support::runTask(manager.openProject(project));
        return project;
    }

    DocTreeRowModel& rows() { return *viewmodel->treeRows(); }
    // The paths of the tree's rows, the root as "".
    QStringList rowPaths() {
        QStringList out;
        for (const DocTreeRowItem& row : rows().rows()) out << row.key;
        return out;
    }
    const DocTreeRowItem* row(const QString& path) {
        for (const DocTreeRowItem& r : rows().rows()) {
            if (r.key == path) return &r;
        }
        return nullptr;
    }
};

}  // namespace doc_viewmodel_world
