/*
 * Sets up in one object what a documentation benchmark needs before it can measure. The
 * constructor builds the services around one project manager, puts the view model and the page
 * state on top of them, opens the generated project and creates the QML window last. The page is
 * left without its state: the user of this struct checks root, then sets the window's pageState
 * property to state. The destructor takes the window down before the objects behind it.
 */
#pragma once

// The documentation tab's services over a project whose documentation has
// 10,000 nodes, and the page made offscreen in a window of 1280 × 800 (not
// yet given its state: `root` is null when the page did not load).

#include "app/documentation/check_service.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/model/project.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"
#include "doc_fixtures.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

struct DocBenchWorld {
    static constexpr int kNodes = 10'000;

    // The preferences in a folder of their own, not the user's.
    test_support::SettingsSandbox sandbox;
    // Members are built in the order they are declared, so the sandbox above is in place before
    // the manager exists, and the manager before the service that takes its address.
    ProjectManager manager;
    DocumentationService documentation{&manager};
    std::unique_ptr<DiscoveryService> discovery;
    std::unique_ptr<CheckService> check;
    std::unique_ptr<DocumentationViewmodel> viewmodel;
    std::unique_ptr<DocumentationPageState> state;
    // Declared before root, so that the engine outlives the window made with it.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;

    DocBenchWorld() {
        DiscoveryService::Options d;
        d.projects = &manager;
        discovery = std::make_unique<DiscoveryService>(d);
        CheckService::Options c;
        c.projectManager = &manager;
        check = std::make_unique<CheckService>(c);
        // Dereferences discovery and check, so both must have been made by now.
        viewmodel = std::make_unique<DocumentationViewmodel>(DocumentationServices{documentation, manager, *discovery, *check});
        state = std::make_unique<DocumentationPageState>(viewmodel.get());

        ordered_json nodes = ordered_json::array();
        for (int i = 0; i < kNodes; ++i) nodes.push_back(doc_fixtures::benchNode(i));
        auto project = std::make_shared<Project>(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("bench"), 1883),
                                                 QStringLiteral("Bench"));
        project->documentation = TopicDocumentation::fromJson(ordered_json{{"title", "Bench"}, {"nodes", nodes}});
        // The project opens after all services exist and before the page is created.
        test_support::runTask(manager.openProject(project));

        // Comes before the QML below is loaded, because that imports Ombrix.
        ombrixUiInitialise(engine);
        QQmlComponent component(&engine);
        // The page's pageState is bound to the window's property of that name, so setting it on
        // root later reaches the page.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
                          "ApplicationWindow { width: 1280; height: 800; visible: true\n"
                          " property var pageState: null\n"
                          " DocumentationPage { anchors.fill: parent; makesState: false; pageState: root.pageState }\n"
                          " id: root }\n",
                          QUrl(QStringLiteral("qrc:/bench/window.qml")));
        // create() returns null on an error in the QML and otherwise leaves the object to the
        // caller, so root owns it.
        root.reset(component.create());
    }
    // The window goes first, while the state its page may be bound to still exists; then the state
    // is disposed, and after it the services it was built on.
    ~DocBenchWorld() {
        root.reset();
        state->dispose();
        check->dispose();
        discovery->dispose();
    }
    // The services hold the address of this object's manager, so a world must stay where it was
    // built; with these declared it cannot be moved either.
    DocBenchWorld(const DocBenchWorld&) = delete;
    DocBenchWorld& operator=(const DocBenchWorld&) = delete;
};
