// The documentation tab's menus, dialog flows and command bar, offscreen in
// a window of 1280 x 800 with the window's dialog service and file dialogs
// that answer as planned. Broker tests run a live discovery or a check on
// mosquitto.

#include "app/documentation/export/doc_export.h"
#include "app/documentation/widgets/doc_export_viewmodel.h"
#include "app/documentation/widgets/doc_import_viewmodel.h"
#include "app/documentation/widgets/doc_path_viewmodel.h"
#include "app/documentation/widgets/discover_viewmodel.h"
#include "app/documentation/widgets/documentation_actions.h"
#include "app/documentation/widgets/documentation_command_state.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "app/documentation/widgets/review_viewmodel.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/simulator/engine/simulator.h"
#include "buffer_source.h"
#include "doc_page_window.h"
#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "fake_file_dialogs.h"
#include "mosquitto_broker.h"
#include "qml_window.h"
#include "quick_file_dialog.h"
#include "review_fixtures.h"
#include "shared_broker.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_controller.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace documentation_flows_test {

using doc_viewmodel_world::node;
using doc_viewmodel_world::q;
using test_support::QmlWindow;
using test_support::shoot;

// The tab's services over an open project, with a buffer that a buffer
// discovery reads, and the page in a window whose page can be taken away.
class DocumentationFlowsTest : public test_support::SharedBroker<DocumentationFlowsTest> {
protected:
    // Members are built in this order and destroyed in reverse, so the sandbox is in place before
    // the manager and the services and outlives them. The manager likewise has to stay above the
    // services that take its address.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    DocumentationService documentation{&manager};
    // The discovery's options hold this object's address, so it is declared before the discovery
    // and outlives it.
    test_support::BufferSource source;
    std::unique_ptr<DiscoveryService> discovery;
    std::unique_ptr<CheckService> check;
    std::unique_ptr<DocumentationViewmodel> viewmodel;
    std::unique_ptr<DocumentationPageState> state;
    std::unique_ptr<QmlWindow> window;
    std::unique_ptr<VlmDialogService> dialogs;
    // The view model gets a shared pointer to the same object, so a test can plan the next answer
    // through savePath and afterwards read which name and extensions the export proposed.
    std::shared_ptr<test_support::FakeFileDialogs> files = std::make_shared<test_support::FakeFileDialogs>();

    void SetUp() override {
        SharedBroker::SetUp();
        // The tests compare whole English sentences, so the English texts have to be loaded before
        // a message is built.
        test_support::loadEnglish();
        DiscoveryService::Options d;
        d.projects = &manager;
        d.messages = &source;
        discovery = std::make_unique<DiscoveryService>(d);
        CheckService::Options c;
        c.projectManager = &manager;
        check = std::make_unique<CheckService>(c);
        viewmodel = std::make_unique<DocumentationViewmodel>(DocumentationServices{documentation, manager, *discovery, *check});
        // Built over the raw pointer of the view model, so the view model has to come first here
        // and be disposed after the state in TearDown.
        state = std::make_unique<DocumentationPageState>(viewmodel.get());
        viewmodel->setFileDialogs(files);
    }
    void TearDown() override {
        // The window goes first because its QML properties still point at the dialog service and
        // the page state.
        window.reset();
        dialogs.reset();
        // The rest is disposed from the top down: the state uses the view model, and the view
        // model uses the check and the discovery.
        state->dispose();
        viewmodel->dispose();
        check->dispose();
        discovery->dispose();
    }

    // Makes a project of the nodes and opens it through the manager, so the services see it as the
    // current one. Tests that need live traffic pass the broker's port; the others keep the
    // default and work without a connection.
    std::shared_ptr<Project> open(std::vector<DocNodePtr> nodes, int port = 1883) {
        MqttSettings settings(q("127.0.0.1"), q("doc-flow"), port);
        auto project = std::make_shared<Project>(settings, q("P"));
        project->documentation.nodes = std::move(nodes);
        // Tests list nodes in whatever order reads best, such as a/b before a, so they are sorted
        // here before the project is opened.
        project->documentation.sortNodes();
        test_support::runTask(manager.openProject(project));
        return project;
    }

    void show() {
        // The page sits in a Loader so that a test can destroy it alone, while the window, the
        // dialog service and the open dialogs live on. The object names are what find() looks for
        // later, so renaming one here breaks page() or takePageAway().
        window = std::make_unique<QmlWindow>(
            "id: root\n"
            "property var pageState: null\n"
            "property var dialogService: null\n"
            "Loader { objectName: \"holder\"; anchors.fill: parent; sourceComponent: Component {\n"
            "  DocumentationPage { objectName: \"documentationPage\"; makesState: false;\n"
            "    pageState: root.pageState; dialogs: root.dialogService } } }\n",
            1280, 800);
        // The dialog service needs the window's engine and content item, so it can't exist before
        // the window. That is why the QML starts with null properties and receives both objects
        // only after this.
        dialogs = std::make_unique<VlmDialogService>(&window->engine);
        dialogs->setHost(window->window->contentItem());
        window->root->setProperty("dialogService", QVariant::fromValue<QObject*>(dialogs.get()));
        window->root->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
        // Gives the page time to take in the two properties and lay itself out before a test looks
        // for its items.
        window->settle(200);
    }

    QQuickItem* page() const { return window->find<QQuickItem>(q("documentationPage")); }
    // Needs a living page: page() finds nothing once takePageAway() has run, so run() can't be
    // used after it.
    QObject* flows() const { return page()->property("flows").value<QObject*>(); }
    // Runs a flow of DocumentationDialogs with its arguments.
    void run(const char* flow, QVariantList arguments = {}) {
        // invokeMethod has a fixed argument list and QML functions take their parameters as
        // QVariant, so each argument count needs its own call. Three is the limit: a fourth
        // argument would be left out by the loop and by the default case.
        QVariant a[3];
        for (int i = 0; i < arguments.size() && i < 3; ++i) a[i] = arguments[i];
        bool ok = false;
        switch (arguments.size()) {
            case 0: ok = QMetaObject::invokeMethod(flows(), flow); break;
            case 1: ok = QMetaObject::invokeMethod(flows(), flow, Q_ARG(QVariant, a[0])); break;
            case 2: ok = QMetaObject::invokeMethod(flows(), flow, Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1])); break;
            default:
                ok = QMetaObject::invokeMethod(flows(), flow, Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1]), Q_ARG(QVariant, a[2]));
        }
        // invokeMethod returns false when no function has this name and number of arguments, so a
        // renamed or changed flow fails here with its name instead of silently doing nothing.
        EXPECT_TRUE(ok) << flow;
        window->settle(100);
    }
    // Shares its name with the project opener and differs only by the argument: open() lists the
    // open dialogs, while open({}) opens a project without nodes.
    QList<QObject*> open() const { return dialogs->openDialogs(); }
    // The last dialog in the service's list counts as the front one. Without a dialog the result
    // is null, so tests assert it before they reach into the controller or the body.
    QObject* front() const { return open().isEmpty() ? nullptr : open().last(); }
    static VlmDialogController* controllerOf(QObject* dialog) {
        return qvariant_cast<VlmDialogController*>(dialog->property("controller"));
    }
    // The form inside the dialog; its QML properties lead to the view model that a test edits or
    // inspects.
    static QQuickItem* bodyOf(QObject* dialog) { return qvariant_cast<QQuickItem*>(dialog->property("contentObject")); }
    // Ends a dialog with a result directly, without pressing its buttons. The value is what the
    // waiting flow acts on: true applies a review, false leaves it, a map asks for the preset
    // import, and a DiscoverRequest starts a discovery.
    void close(QObject* dialog, const QVariant& value) {
        controllerOf(dialog)->closeWith(value);
        window->settle(150);
    }
    void takePageAway() {
        // An inactive Loader destroys its item. Dialogs that are already open belong to the dialog
        // service and stay, which lets a test answer them after the page has gone.
        window->find<QObject>(q("holder"))->setProperty("active", false);
        window->settle(100);
    }
    // A finished buffer discovery of the topics, kept by the service.
    void keepResult(const QStringList& topics) {
        // Stores one message for each topic with rising times 1 ms apart: i is raised before use,
        // so the first is received at 12:00:00.001 and the second at 12:00:00.002. The fixed date
        // keeps runs alike.
        const DateTime t0 = DateTime::local(2024, 5, 1, 12);
        int i = 0;
        for (const QString& topic : topics) {
            auto m = std::make_shared<ReceivedMqttMessage>();
            m->topic = topic;
            m->payload = QByteArray("{\"v\": 1}");
            m->receivedOn = t0.addMicroseconds(qint64(++i) * 1000);
            source.buffer.storeMessage(m);
        }
        DiscoverySettings settings;
        RecorderFilter all;
        // In MQTT "#" matches every level, so one filter takes in the messages of all the topics
        // given.
        all.filter = q("#");
        settings.filters = {all};
        test_support::runTask(discovery->start(settings, std::nullopt, DiscoverySource::buffer));
        // The discovery goes on after start() has been called, so its return to idle is awaited.
        // These ASSERTs end only this helper and not the calling test, which is why the tests
        // check for the review dialog themselves.
        ASSERT_TRUE(test_support::waitUntil([&] { return discovery->state() == DiscoveryState::idle; }, 10000));
        // Idle alone doesn't tell a finished run from one without an outcome, so the kept result
        // is checked too.
        ASSERT_TRUE(discovery->lastResult());
    }
    QQuickItem* bar(const char* name) const { return window->find<QQuickItem>(q(name)); }
};

// Reads the action names out of a menu's entries, optionally only the enabled ones. An entry
// without an "enabled" value counts as disabled. The menu's order is kept, so comparing with a
// list also checks the order of the entries.
QStringList actionsOf(const QVariantList& entries, bool onlyEnabled = false) {
    QStringList out;
    for (const QVariant& e : entries) {
        const QVariantMap m = e.toMap();
        if (!onlyEnabled || m.value(q("enabled")).toBool()) out << m.value(q("action")).toString();
    }
    return out;
}

TEST_F(DocumentationFlowsTest, TheNodeMenuOffersWhatTheLevelAllows) {
    // "ns" is a namespace level without a node; "ns/t" a topic without
    // children; "grp" a namespace node with topics below it.
    open({node("ns/t"), node("grp", false), node("grp/a"), node("grp/b/c"), node("lone", false)}, _broker->tcpPort());
    DocumentationActions& a = *state->actions();
    struct Case {
        const char* path;
        QStringList present;
    };
    const QStringList all{q("addTopic"), q("addNamespace"), q("move")};
    // The lists follow from what each level has. Without a node of its own, ns can be neither
    // duplicated nor converted. Without children, ns/t has no branch to check. With no topic at or
    // below it, lone offers neither a check nor a simulation.
    const Case cases[] = {
        {"ns", all + QStringList{q("checkBranch"), q("createSimulation"), q("delete")}},
        {"ns/t", all + QStringList{q("duplicate"), q("toNamespace"), q("createSimulation"), q("delete")}},
        {"grp", all + QStringList{q("duplicate"), q("toTopic"), q("checkBranch"), q("createSimulation"), q("delete")}},
        {"lone", all + QStringList{q("duplicate"), q("toTopic"), q("delete")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(actionsOf(a.nodeMenu(q(c.path))), c.present) << c.path;
        EXPECT_EQ(actionsOf(a.nodeMenu(q(c.path)), true), c.present) << c.path;  // all enabled while idle
    }
    // During a check the branch check stays offered, disabled; a topic
    // without children never offers it.
    test_support::runTask(viewmodel->startCheck());
    // The next expectations mean something only while a check is under way, so the test stops here
    // if none has started.
    ASSERT_NE(viewmodel->checkState(), CheckState::idle);
    EXPECT_TRUE(actionsOf(a.nodeMenu(q("grp"))).contains(q("checkBranch")));
    // Offered but disabled shows as a difference between two calls: the full list has the action,
    // and the list of enabled actions lacks it.
    EXPECT_FALSE(actionsOf(a.nodeMenu(q("grp")), true).contains(q("checkBranch")));
    EXPECT_FALSE(actionsOf(a.nodeMenu(q("ns/t"))).contains(q("checkBranch")));
    viewmodel->stopCheck();
    // The root menu clears, only while there is something to clear.
    EXPECT_EQ(actionsOf(a.rootMenu(), true), QStringList{q("clearAll")});
    viewmodel->clearAll();
    // The entry stays in the menu when nothing is documented and only loses its enabled flag.
    EXPECT_EQ(actionsOf(a.rootMenu()), QStringList{q("clearAll")});
    EXPECT_TRUE(actionsOf(a.rootMenu(), true).isEmpty());
}

TEST_F(DocumentationFlowsTest, ASecondaryClickOpensTheMenuOfTheRowAndDeleteAsksWithThePlural) {
    // Four nodes, of which a, a/b and a/c lie at or below a. That gives the 3 in the question, and
    // z alone is left after the deletion.
    open({node("a", false), node("a/b"), node("a/c"), node("z")});
    show();
    QQuickItem* row = window->find<QQuickItem>(q("docRow:a"));
    ASSERT_TRUE(row);
    window->click(row, Qt::RightButton);
    window->settle(300);
    // The menu is reached through the flows object that owns the property, since it may show
    // outside the page's own items.
    QObject* menu = flows()->property("nodeMenu").value<QObject*>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("visible").toBool());
    QQuickItem* remove = window->find<QQuickItem>(q("docMenu:delete"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->height(), 48);
    shoot(*window, q("documentation_node_menu"));
    window->click(remove);
    window->settle(400);

    // Three nodes at or below a: the plural for 3, the path by name.
    QObject* question = front();
    ASSERT_TRUE(question);
    // The whole sentence is compared, so the path, the count and the plural form are all pinned.
    EXPECT_EQ(question->property("message").toString(), q("Delete a and everything below it? 3 documented paths are lost."));
    EXPECT_EQ(question->property("title").toString(), QString());
    EXPECT_TRUE(question->property("showCancel").toBool());
    // No, and cancel, keep everything.
    controllerOf(question)->pressNo();
    window->settle(150);
    EXPECT_EQ(viewmodel->nodeCount(), 4);
    // The click path through the menu is proven above, so the flow is now called directly for the
    // remaining answers.
    run("deletePath", {q("a")});
    // Dismissing stands for cancel, as opposed to the No pressed before; both have to leave the
    // count at 4.
    controllerOf(front())->dismiss();
    window->settle(150);
    EXPECT_EQ(viewmodel->nodeCount(), 4);
    run("deletePath", {q("a")});
    // Activating the controller is the confirming answer, the only one of the three after which
    // nodes go.
    controllerOf(front())->activate();
    window->settle(150);
    EXPECT_EQ(viewmodel->nodeCount(), 1);
    EXPECT_TRUE(open().isEmpty());

    // The root row's menu: clear-all disabled once nothing is documented.
    run("clearAll");
    // Only z is left, so this question takes the singular form.
    EXPECT_EQ(front()->property("message").toString(), q("Clear the documentation? Its 1 documented path is lost."));
    controllerOf(front())->activate();
    window->settle(150);
    EXPECT_EQ(viewmodel->nodeCount(), 0);
    // Row names are "docRow:" plus the path. The root's path is empty, so its name ends at the
    // colon.
    window->click(window->find<QQuickItem>(q("docRow:")), Qt::RightButton);
    window->settle(300);
    QQuickItem* clear = window->find<QQuickItem>(q("docMenu:clearAll"));
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isEnabled());
}

// The two directions differ because only one loses something: a topic gives up its topic data when
// it becomes a namespace, so that flow asks first, while the way back applies without a question.
TEST_F(DocumentationFlowsTest, ATopicBecomesANamespaceOnlyWhenConfirmedAndANamespaceATopicAtOnce) {
    open({node("t"), node("n", false)});
    show();
    run("runMenuAction", {q("toNamespace"), q("t")});
    ASSERT_TRUE(front());
    EXPECT_TRUE(front()->property("message").toString().startsWith(q("Make t a namespace?")));
    controllerOf(front())->pressNo();
    window->settle(100);
    // Both kinds are the same node type. A node is a topic as long as its optional topic holds a
    // value, so this shows that No changed nothing.
    EXPECT_TRUE(documentation.nodeAt(q("t"))->topic.has_value());
    run("runMenuAction", {q("toNamespace"), q("t")});
    controllerOf(front())->activate();
    window->settle(100);
    EXPECT_FALSE(documentation.nodeAt(q("t"))->topic.has_value());
    run("runMenuAction", {q("toTopic"), q("n")});
    // No dialog is open and the change is already there, so the flow ran through in one go.
    EXPECT_TRUE(open().isEmpty());
    EXPECT_TRUE(documentation.nodeAt(q("n"))->topic.has_value());
    // Duplicate selects the copy.
    run("runMenuAction", {q("duplicate"), q("n")});
    // The copy gets the suffix _copy on the path, here n_copy, and the selection moves from the
    // original to it.
    EXPECT_EQ(viewmodel->selectedPathText(), q("n_copy"));
}

TEST_F(DocumentationFlowsTest, TwoPathsLeftOutOfAnAppliedReviewShowInOneSnackBar) {
    open({node("keep")});
    show();
    keepResult({q("plant/x"), q("yard/y/z"), q("site/one")});
    window->settle(200);
    // The page opened the review on its own as the result arrived.
    ASSERT_EQ(open().size(), 1);
    // Two of the accepted new topics collide with paths documented meanwhile.
    documentation.addNode(node("plant/x"));
    // These nodes go in through the service after the discovery has ended, so the open review
    // still lists both paths as new and meets them only when it is applied.
    documentation.addNode(node("site/one"));
    // The spy has to exist before the dialog closes, because the message comes while the review is
    // being applied. The signal is declared in QML and has no C++ member to point at, hence the
    // string form.
    QSignalSpy errors(page(), SIGNAL(errorShown(QString)));
    close(front(), true);
    // One signal for two refused paths: the message gathers them with their count instead of
    // showing a bar for each.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().first().toString(), q("2 paths could not be added: plant/x, site/one"));
    EXPECT_TRUE(documentation.nodeAt(q("yard/y/z")));  // the rest applied
    // A review that was applied uses up the result, even when some of its paths were left out.
    EXPECT_FALSE(discovery->lastResult());
    // The change notice is sent by hand here, so that the command bar looks at the state again and
    // hides the button.
    documentation.notifyChanged();
    window->settle(100);
    EXPECT_FALSE(bar("reviewButton")->isVisible());
}

TEST_F(DocumentationFlowsTest, TheHintOpensThePresetWithItsValuesAndTheResultStaysReviewable) {
    open({});
    show();
    keepResult({q("uagv/v2/acme/r1/state")});
    window->settle(200);
    ASSERT_EQ(open().size(), 1);
    // The hint says v3 although the discovered topic has v2, so the version in the import form is
    // not read from the topic.
    QVariantMap hint{{q("majorVersion"), q("v3")}, {q("interfaceName"), q("uagv")}};
    close(front(), hint);
    // Still one dialog, but another one: the review has closed and the preset import has opened in
    // its place.
    ASSERT_EQ(open().size(), 1);
    QQuickItem* body = bodyOf(front());
    ASSERT_TRUE(body);
    auto* preset = qobject_cast<docs::ImportViewmodel*>(body->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(preset);
    EXPECT_TRUE(preset->isPreset());
    EXPECT_EQ(preset->presetVersionName(), q("v3"));
    EXPECT_EQ(preset->control(q("interfaceName"))->value().toString(), q("uagv"));
    controllerOf(front())->dismiss();
    window->settle(150);
    // Unapplied and kept: the review button reopens the same result.
    ASSERT_TRUE(discovery->lastResult());
    EXPECT_TRUE(state->commands()->reviewShown());
    EXPECT_TRUE(bar("reviewButton")->isVisible());
    window->click(bar("reviewButton"));
    window->settle(300);
    ASSERT_EQ(open().size(), 1);
    auto* review = bodyOf(front())->property("review").value<ReviewViewmodel*>();
    ASSERT_TRUE(review);
    // Compares addresses, not contents: the reopened review works on the very result the service
    // keeps, not on a copy.
    EXPECT_EQ(&review->result(), discovery->lastResult());
    // Closing with false applies nothing, so the result remains and could be reviewed again.
    close(front(), false);
    EXPECT_TRUE(discovery->lastResult());
}

TEST_F(DocumentationFlowsTest, CreatingASimulationSwitchesToTheSimulatorAndNamesTheDevices) {
    MqttAdapter adapter;
    Simulator simulator(adapter, manager, nullptr, {});
    viewmodel->setSimulator(&simulator);
    // One topic has a title and the other has none, which covers both sources of a device name:
    // Temp from the title, humidity from the last level of ns/a/humidity.
    auto titled = node("ns/temp");
    titled->title = q("Temp");
    open({node("ns", false), titled, node("ns/a/humidity")});
    show();
    // The simulator's own devices, if it starts with any, are counted out this way. The same
    // number is the index of the first device added.
    const std::size_t before = simulator.devices().size();
    QSignalSpy tabs(page(), SIGNAL(tabRequested(int)));
    QSignalSpy infos(page(), SIGNAL(infoShown(QString)));
    run("runMenuAction", {q("createSimulation"), q("ns")});
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs.first().first().toInt(), 1);
    ASSERT_EQ(infos.size(), 1);
    // Two devices, since the namespace ns gives none itself. They follow the sorted paths, where
    // ns/a/humidity comes before ns/temp, although the nodes were listed the other way round.
    EXPECT_EQ(infos.first().first().toString(), q("2 devices added to the simulation: humidity, Temp"));
    ASSERT_EQ(simulator.devices().size(), before + 2);
    EXPECT_EQ(simulator.devices()[before].name, q("humidity"));
    EXPECT_EQ(simulator.devices()[before + 1].name, q("Temp"));
}

TEST_F(DocumentationFlowsTest, NothingShowsOnceThePageHasGoneButConfirmedChangesApply) {
    open({node("a"), node("b")});
    show();
    // A confirmed deletion still deletes.
    run("deletePath", {q("a")});
    QObject* question = front();
    ASSERT_TRUE(question);
    // The discover dialog over it; its request arrives after the page went.
    run("discover", {q("live"), QString()});
    QObject* discover = front();
    // Makes sure the second dialog really opened; otherwise front() would return the question
    // again and both answers would go to the same dialog.
    ASSERT_NE(discover, question);
    takePageAway();
    ASSERT_EQ(window->find<QQuickItem>(q("documentationPage")), nullptr);
    // The question lies under the discover dialog, but its controller is called directly, so the
    // order on screen doesn't matter.
    controllerOf(question)->activate();
    window->settle(100);
    EXPECT_FALSE(documentation.nodeAt(q("a")));
    // The request is complete, with a filter that matches everything, so a missing filter can't be
    // the reason why no discovery starts.
    DiscoverRequest request;
    RecorderFilter all;
    all.filter = q("#");
    request.settings.filters = {all};
    // The request travels as a QVariant, the same form in which the dialog's result reaches the
    // flow while the page is there.
    close(discover, QVariant::fromValue(request));
    EXPECT_EQ(discovery->state(), DiscoveryState::idle);  // not started
    EXPECT_TRUE(open().isEmpty());                         // and no error dialog
}

TEST_F(DocumentationFlowsTest, AHintAfterThePageWentOpensNoImport) {
    open({});
    show();
    keepResult({q("uagv/v2/acme/r1/state")});
    window->settle(200);
    // Taken before the page goes. The review has to be open by then, or there would be nothing
    // left to close with the hint.
    QObject* review = front();
    ASSERT_TRUE(review);
    takePageAway();
    close(review, QVariantMap{{q("majorVersion"), q("v2")}, {q("interfaceName"), q("uagv")}});
    // With a living page the same kind of map opens the preset import. Here nothing opens, and the
    // unapplied result is kept all the same.
    EXPECT_TRUE(open().isEmpty());
    EXPECT_TRUE(discovery->lastResult());
}

TEST_F(DocumentationFlowsTest, ADiscoveryThatCannotStartSaysWhyInADialog) {
    open({node("a")});
    show();
    run("discover", {q("live"), QString()});
    ASSERT_EQ(open().size(), 1);
    close(front(), QVariant::fromValue(DiscoverRequest{}));  // no topic filter
    // One dialog again: the discover form has closed and the refusal has taken its place.
    ASSERT_EQ(open().size(), 1);
    EXPECT_EQ(front()->property("title").toString(), q("The discovery could not start"));
    EXPECT_EQ(front()->property("message").toString(), q("Discovery needs at least one topic filter"));
    controllerOf(front())->activate();
    window->settle(150);
    // A branch without topics: the check's refusal in its own dialog.
    run("startCheck", {q("nothing/here")});
    ASSERT_EQ(open().size(), 1);
    EXPECT_EQ(front()->property("title").toString(), q("The check could not start"));
    // Only the start of the message is pinned, so the rest of the sentence may vary.
    EXPECT_TRUE(front()->property("message").toString().startsWith(q("There is nothing to check")));
}

TEST_F(DocumentationFlowsTest, ThePathDialogAddsInARowAndMoves) {
    open({node("a", false), node("a/b"), node("c/x")});
    show();
    run("addNode", {q("addTopic"), q("a")});
    ASSERT_EQ(open().size(), 1);
    QQuickItem* body = bodyOf(front());
    auto* path = qobject_cast<DocPathViewmodel*>(body->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(path);
    // The form starts with the namespace and a slash, so for a only the last level has to be
    // typed.
    EXPECT_EQ(path->control(q("path"))->value().toString(), q("a/"));
    // Add-and-new adds and selects at once and stays open for the next.
    path->control(q("path"))->setValue(q("a/one"));
    // The argument of submit decides what happens after adding: true keeps the dialog open for
    // another path, false closes it.
    QMetaObject::invokeMethod(body, "submit", Q_ARG(QVariant, true));
    window->settle(100);
    // The same dialog is still open, so the path view model fetched above stays usable for the
    // second topic.
    ASSERT_EQ(open().size(), 1);
    EXPECT_TRUE(documentation.nodeAt(q("a/one")));
    EXPECT_EQ(viewmodel->selectedPathText(), q("a/one"));
    path->control(q("path"))->setValue(q("a/two"));
    QMetaObject::invokeMethod(body, "submit", Q_ARG(QVariant, false));
    window->settle(150);
    EXPECT_TRUE(open().isEmpty());
    EXPECT_TRUE(documentation.nodeAt(q("a/two")));
    EXPECT_EQ(viewmodel->selectedPathText(), q("a/two"));

    // Moving a to d carries the selection along; to the same path, nothing.
    run("runMenuAction", {q("move"), q("a")});
    // The move opens a new dialog. The earlier body and view model went with the dialog that
    // closed, so both have to be fetched again.
    body = bodyOf(front());
    path = qobject_cast<DocPathViewmodel*>(body->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(path);
    path->control(q("path"))->setValue(q("d"));
    QMetaObject::invokeMethod(body, "submit", Q_ARG(QVariant, false));
    window->settle(150);
    EXPECT_TRUE(open().isEmpty());
    // The move takes everything below along: a/two becomes d/two, and the selection, which was on
    // a/two, follows to the new path.
    EXPECT_TRUE(documentation.nodeAt(q("d/two")));
    EXPECT_FALSE(documentation.nodeAt(q("a/two")));
    EXPECT_EQ(viewmodel->selectedPathText(), q("d/two"));
    EXPECT_EQ(state->actions()->movePath(q("d"), q("d")), QString());
    EXPECT_TRUE(documentation.nodeAt(q("d/two")));
}

TEST_F(DocumentationFlowsTest, AnExportIsSavedWhereTheUserChoseAndSaysWhere) {
    QTemporaryDir folder;
    auto project = open({node("plant/a", true, "A"), node("plant/b")});
    project->documentation.title = q("Plant A/B: live");
    show();
    QSignalSpy infos(page(), SIGNAL(infoShown(QString)));
    QSignalSpy errors(page(), SIGNAL(errorShown(QString)));
    // The planned answer of the fake save dialog: it returns this path as if the user had chosen
    // it.
    files->savePath = folder.filePath(q("out.md"));
    run("exportDocumentation");
    ASSERT_EQ(open().size(), 1);
    QQuickItem* body = bodyOf(front());
    auto* exporting = qobject_cast<docs::ExportViewmodel*>(body->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(exporting);
    // Opening the export form doesn't ask for a file yet; the save dialog comes only once the
    // export is pressed.
    EXPECT_EQ(files->saveCalls, 0);
    QMetaObject::invokeMethod(body, "exportPressed");
    // The signal may already have come while the button's function ran. wait() only counts signals
    // that arrive after it is called, so the size is looked at first.
    ASSERT_TRUE(infos.size() == 1 || infos.wait(3000));
    EXPECT_EQ(infos.first().first().toString(), q("Exported to ") + *files->savePath);
    // The title turns into a file name by replacing the slash and the colon with a dash each:
    // "Plant A/B: live" becomes "Plant A-B- live", and the format adds .md.
    EXPECT_EQ(files->lastSuggestedName, q("Plant A-B- live.md"));
    EXPECT_EQ(files->lastExtensions, QStringList{q("md")});
    QFile written(*files->savePath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The expected text is exported again with the options of the last request, so the test
    // follows the form's defaults instead of repeating them.
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              DocExport::run(project->documentation, exporting->lastRequest()->options, &project->mqttSettings));
    EXPECT_TRUE(errors.isEmpty());
    // A cancelled save says nothing.
    files->savePath.reset();
    // With savePath empty the fake answers like a user who cancels the save dialog.
    run("exportDocumentation");
    QMetaObject::invokeMethod(bodyOf(front()), "exportPressed");
    // No signal is expected, so there is nothing to wait for; a fixed time gives a wrong message
    // the chance to show up.
    window->settle(300);
    EXPECT_EQ(infos.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
    // The findings of no check: the header alone, saved as CSV.
    files->savePath = folder.filePath(q("findings.csv"));
    run("exportFindings");
    window->settle(300);
    // The count runs on from the first export, because the cancelled one added nothing.
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(files->lastSuggestedName, q("findings.csv"));
    EXPECT_TRUE(QFile::exists(*files->savePath));
}

// The program's own file dialog, as the window shows it: the export button,
// the save dialog proposing the export's name, a folder and name typed, and
// the file written there.
TEST_F(DocumentationFlowsTest, AnExportToAFileChosenInTheWindowsDialogWritesTheFile) {
    // Clears the shared file dialogs as well as those that SetUp gave to the view model, so that
    // neither answers and the program's own dialog has to show.
    FileDialogs::setCurrent(nullptr);
    viewmodel->setFileDialogs(nullptr);
    QTemporaryDir folder;
    auto project = open({node("plant/a", true, "A"), node("plant/b")});
    project->documentation.title = q("Plant");
    show();
    QSignalSpy infos(page(), SIGNAL(infoShown(QString)));
    QSignalSpy errors(page(), SIGNAL(errorShown(QString)));
    run("exportDocumentation");
    ASSERT_EQ(open().size(), 1);
    QQuickItem* body = bodyOf(front());
    auto* exporting = qobject_cast<docs::ExportViewmodel*>(body->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(exporting);
    auto* button = body->findChild<QQuickItem*>(q("docExportButton"));
    ASSERT_TRUE(button);
    // What the form asks for (the dialog and its form go once it closes).
    const std::optional<DocExportRequest> request = exporting->save();
    ASSERT_TRUE(request);
    // The expected text is worked out before the click, while the form's request can still be
    // read.
    const QString expected = DocExport::run(project->documentation, request->options, &project->mqttSettings);
    // The dialog has come in whole.
    window->settle(400);
    window->click(button);
    // This local variable hides the fixture's fake of the same name: from here on, files drives
    // the real dialog in the window.
    test_support::QuickFileDialog files = test_support::QuickFileDialog::waitFor(window->window);
    ASSERT_TRUE(files.found()) << "no save dialog was shown";
    EXPECT_EQ(files.title(), q("Save as"));
    // The proposed name comes from the title and the format, here Plant and .md.
    EXPECT_EQ(files.typedName(), q("Plant.md"));
    ASSERT_TRUE(files.goTo(folder.path()));
    // Typing replaces the proposed name, so the file below can exist only if the typed name was
    // used.
    ASSERT_TRUE(files.typeName(q("plant-topics.md")));
    shoot(*window, q("doc_export_file_dialog"));
    ASSERT_TRUE(files.accept());
    ASSERT_TRUE(infos.size() == 1 || infos.wait(5000)) << "the export did not say where it went";
    const QString path = folder.filePath(q("plant-topics.md"));
    EXPECT_EQ(infos.first().first().toString(), q("Exported to ") + path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "nothing was written where the user chose";
    // Compared as a whole, so a file that was created but left empty or cut short fails too.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), expected);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DocumentationFlowsTest, TheVersion3PresetImportedIntoAnEmptyDocumentationAddsItsNodes) {
    open({});
    show();
    QObject* importMenu = flows()->property("importMenu").value<QObject*>();
    ASSERT_TRUE(importMenu);
    window->click(bar("importButton"));
    window->settle(300);
    EXPECT_TRUE(importMenu->property("visible").toBool());
    window->click(window->find<QQuickItem>(q("docImport:vda5050")));
    window->settle(300);
    ASSERT_EQ(open().size(), 1);
    QQuickItem* body = bodyOf(front());
    auto* importing = qobject_cast<docs::ImportViewmodel*>(body->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(importing);
    // Without a hint from a review the form already stands on v3, which is the preset whose nodes
    // are counted below.
    EXPECT_EQ(importing->presetVersionName(), q("v3"));
    // The plan isn't sure to be ready when the form opens. Pressing import before that would have
    // nothing to apply, so it is awaited.
    ASSERT_TRUE(test_support::waitUntil([&] { return importing->hasPlan(); }, 10000));
    QMetaObject::invokeMethod(body, "importPressed");
    window->settle(200);
    EXPECT_TRUE(open().isEmpty());
    // The documentation started empty, so this is the full number of nodes that the preset brings.
    EXPECT_EQ(viewmodel->nodeCount(), 10);
}

// Discover from the command bar, review with a renamed template parameter
// and apply, all through the window's dialogs, against mosquitto.
TEST_F(DocumentationFlowsTest, ADiscoveryReviewedWithARenamedParameterReachesTheDocumentation) {
    open({node("e2e", false)}, _broker->tcpPort());
    show();
    window->click(bar("discoverButton"));
    window->settle(300);
    ASSERT_EQ(open().size(), 1);
    QQuickItem* form = bodyOf(front());
    auto* discover = form->property("viewmodel").value<DiscoverViewmodel*>();
    ASSERT_TRUE(discover);
    // Row 0 is the first filter row of the form. "e2e/#" takes in both topic families published
    // below and nothing outside e2e.
    discover->rowControl(0, q("filter"))->setValue(q("e2e/#"));
    discover->control(q("stop"))->setValue(q("messages"));
    // The form's fields hold text, so the number is given as a string, as if typed.
    discover->control(q("maxMessages"))->setValue(q("60"));
    QMetaObject::invokeMethod(form, "discover");
    window->settle(200);
    EXPECT_TRUE(open().isEmpty());
    // The broker passes a message only to clients that have already subscribed, and these messages
    // aren't retained. Publishing before the subscription is acknowledged could lose the first
    // ones.
    ASSERT_TRUE(_broker->waitForSubacks(q("doc-flow-doc")));
    EXPECT_TRUE(bar("discoveryStatus")->isVisible());
    // Two topic families on four instances each, published in loops.
    std::vector<std::unique_ptr<QProcess>> loops;
    // Four instances of two topics make 8 loops with 20 messages each, 160 in all. That is well
    // over the 60 at which the discovery stops, so it ends by itself even if some messages come
    // before or after it listens.
    for (int i = 1; i <= 4; ++i) {
        for (const QString& topic : {q("e2e/line-%1/temp").arg(i), q("e2e/pump-%1/state").arg(i)}) {
            loops.emplace_back(_broker->startClient(q("mosquitto_pub"), {q("-t"), topic, q("-m"), q("{\"v\": 21.5}"),
                                                                          q("--repeat"), q("20"), q("--repeat-delay"), q("0.05")}));
        }
    }
    // The page opens the review on its own when the result arrives.
    ASSERT_TRUE(test_support::waitUntil([&] { return open().size() == 1; }, 15000));
    // Lets the publishers end on their own; destroying a QProcess that is still running kills it.
    for (auto& loop : loops) loop->waitForFinished(10000);
    QQuickItem* reviewBody = bodyOf(front());
    auto* review = reviewBody->property("review").value<ReviewViewmodel*>();
    ASSERT_TRUE(review);
    // Without a detected template there are no parameters to name and no form, so the rest of the
    // test would have nothing to work on.
    ASSERT_TRUE(review->namesForm()) << "no template was detected";
    const QStringList names = review->parameterNames();
    ASSERT_FALSE(names.isEmpty());
    // Kept as a copy, because renaming the parameter changes the path of the item in the result.
    const QString templatePath = review->result().newItems.front().path();
    // Goes in as a user's edit, which the review picks up and carries into the paths of its new
    // items.
    qobject_cast<FormControl*>(review->namesForm()->control(names.first()))->updateFromUser(q("unit"));
    window->settle(100);
    ASSERT_TRUE(review->canApply());
    const QString renamed = review->result().newItems.front().path();
    // Two checks on the path: it differs from the one before, and the new name stands in it as a
    // placeholder in braces.
    EXPECT_NE(renamed, templatePath);
    EXPECT_TRUE(renamed.contains(q("{unit}"))) << renamed.toStdString();
    window->click(window->find<QQuickItem>(q("reviewApply")));
    window->settle(300);
    EXPECT_TRUE(open().isEmpty());
    documentation.notifyChanged();  // the service tells the tab in the program
    window->settle(200);
    // The node is looked up under the renamed path, which shows that the new name reached the
    // documentation and not just the dialog.
    const DocNodePtr added = documentation.nodeAt(renamed);
    ASSERT_TRUE(added) << renamed.toStdString();
    // A node from a discovery is marked as added and carries what was observed; the panel checked
    // further down shows for such a node.
    EXPECT_EQ(added->review, DocReviewState::added);
    ASSERT_TRUE(added->observed);
    EXPECT_TRUE(window->find<QQuickItem>(q("docRow:") + renamed));
    viewmodel->selectPath(renamed);
    window->settle(300);
    QQuickItem* panel = window->find<QQuickItem>(q("observedPanel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(discovery->lastResult());
}

// ---- the command bar

TEST(DocumentationCommandState, ElapsedMinutesDoNotWrapIntoHours) {
    // The minutes just keep growing: 75 * 60 + 5 seconds gives 75:05 and not 1:15:05, and 100
    // minutes takes three digits.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {5, "00:05"}, {59 * 60 + 59, "59:59"}, {3600, "60:00"}, {75 * 60 + 5, "75:05"}, {100 * 60, "100:00"}};
    for (const auto& c : cases) {
        // The function takes microseconds. Adding 999,999 puts each case just short of the next
        // second, so the text has to be cut and not rounded: 59:59.999999 still reads 59:59.
        EXPECT_EQ(DocumentationCommandState::elapsedText(c.seconds * 1'000'000 + 999'999), q(c.text)) << c.seconds;
    }
}

TEST_F(DocumentationFlowsTest, ThreeKeysWithin300MsSearchOnceForAllThree) {
    open({node("alpha"), node("abc/x"), node("other")});
    show();
    QSignalSpy applied(state->commands(), &DocumentationCommandState::searchApplied);
    QQuickItem* field = bar("searchField");
    ASSERT_TRUE(field);
    // Key events are sent to the window, which hands them to the item with the active focus;
    // without this line the field would get none.
    field->forceActiveFocus();
    QElapsedTimer clock;
    clock.start();
    qint64 lastKey = 0;
    for (const char c : {'A', 'b', 'c'}) {
        // Before the first key lastKey is still 0, so only the later keys wait. Two gaps of 60 ms
        // put the third key at a little over 120 ms, well within the 300.
        if (lastKey) QTest::qWait(60);
        QTest::keyClick(window->window, c);
        lastKey = clock.elapsed();
    }
    // On a machine too slow to type three keys in time the search could rightly run earlier, so
    // the test ends here instead of blaming the timer.
    ASSERT_LT(lastKey, 300);
    EXPECT_EQ(applied.size(), 0);
    EXPECT_TRUE(state->commands()->searchPending());
    ASSERT_TRUE(applied.wait(1000));
    // The timer counts from the last key: 300 ms (whole milliseconds at both readings).
    EXPECT_GE(clock.elapsed() - lastKey, 299);
    // Longer than another full delay, so a second search left over from an earlier key would have
    // shown by now.
    QTest::qWait(400);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.first().first().toString(), q("Abc"));
    // The signal carries the text as typed, while the view model keeps it in lower case.
    EXPECT_EQ(viewmodel->search(), q("abc"));
    // The clear button ends the search at once.
    window->click(bar("searchClearButton"));
    // Checked without waiting, because clearing doesn't go through the delay. A pending timer
    // would leave the count at 1 here.
    EXPECT_EQ(applied.size(), 2);
    EXPECT_EQ(viewmodel->search(), QString());
    EXPECT_EQ(field->property("text").toString(), QString());
}

TEST_F(DocumentationFlowsTest, TheBarEnablesWhatTheStateAllows) {
    // The page shows before a project is open, which gives the first row its state with everything
    // disabled.
    show();
    struct Row {
        const char* when;
        bool discover, stopDiscovery, check, stopCheck, addTopic, search, filter, importing, exporting;
    };
    // Settles first, so that the bar's bindings have caught up with the new state, then compares
    // each control and names the state in the failure text.
    auto expectRow = [&](const Row& r) {
        window->settle(100);
        EXPECT_EQ(bar("discoverButton")->isEnabled(), r.discover) << r.when;
        EXPECT_EQ(bar("stopDiscoveryButton")->isEnabled(), r.stopDiscovery) << r.when;
        EXPECT_EQ(bar("checkButton")->isEnabled(), r.check) << r.when;
        EXPECT_EQ(bar("stopCheckButton")->isEnabled(), r.stopCheck) << r.when;
        EXPECT_EQ(bar("addTopicButton")->isEnabled(), r.addTopic) << r.when;
        EXPECT_EQ(bar("searchField")->isEnabled(), r.search) << r.when;
        EXPECT_EQ(bar("filterBox")->isEnabled(), r.filter) << r.when;
        EXPECT_EQ(bar("importButton")->isEnabled(), r.importing) << r.when;
        EXPECT_EQ(bar("exportButton")->isEnabled(), r.exporting) << r.when;
    };
    expectRow({"no project", false, false, false, false, false, false, false, false, false});
    // The icon's colour while the search is disabled, kept to compare with the enabled one after a
    // project opens.
    const QColor greyed = bar("searchIcon")->property("color").value<QColor>();

    open({node("plant/a"), node("plant/b")}, _broker->tcpPort());
    expectRow({"idle", true, false, true, false, true, true, true, true, true});
    EXPECT_NE(bar("searchIcon")->property("color").value<QColor>(), greyed);

    // A live discovery that stops only when told: no progress bar.
    DiscoverRequest request;
    RecorderFilter all;
    all.filter = q("plant/#");
    request.settings.filters = {all};
    // A manual stop has no end to measure against, so the status shows the time but no progress
    // bar.
    request.settings.stop = DiscoveryStop::manual;
    test_support::runTask(viewmodel->startDiscovery(request));
    // While discovering, a second discovery, a check and an import are locked; editing, searching
    // and exporting go on.
    expectRow({"discovering", false, true, false, false, true, true, true, false, true});
    EXPECT_TRUE(bar("discoveryStatus")->isVisible());
    EXPECT_FALSE(bar("discoveryProgress")->isVisible());
    EXPECT_FALSE(bar("reviewButton")->isVisible());
    // The row above holds as soon as the discovery is under way, but the status text below is read
    // only once it is really running.
    ASSERT_TRUE(test_support::waitUntil([&] { return viewmodel->discoveryState() == DiscoveryState::running; }, 5000));
    window->settle(100);
    // The prefix leaves the last digit open, so the test passes for any time under ten seconds.
    EXPECT_TRUE(bar("discoveryStatusText")->property("text").toString().startsWith(q("00:0"))) << bar("discoveryStatusText")->property("text").toString().toStdString();
    shoot(*window, q("documentation_commandbar_discovery"));
    test_support::runTask(viewmodel->stopDiscovery());
    ASSERT_TRUE(test_support::waitUntil([&] { return viewmodel->discoveryState() == DiscoveryState::idle; }, 5000));
    // Closing the review leaves the review button.
    window->settle(200);
    while (!open().isEmpty()) close(front(), false);
    // A review closed with false leaves the result unapplied, and the button is the way back to
    // it.
    EXPECT_TRUE(bar("reviewButton")->isVisible());

    test_support::runTask(viewmodel->startCheck());
    // Differs from the discovering row in one useful way: the import stays enabled during a check,
    // while starting a discovery does not.
    expectRow({"checking", false, false, false, true, true, true, true, true, true});
    ASSERT_TRUE(test_support::waitUntil([&] { return viewmodel->checkState() == CheckState::running; }, 5000));
    window->settle(100);
    EXPECT_TRUE(bar("checkStatus")->isVisible());
    const QString checkText = bar("checkStatusText")->property("text").toString();
    // The pattern ties the number to the word: "1 msg" is right, and the lookahead refuses "1
    // msgs". Other counts take the plural, with commas allowed, as in 0 msgs or 1,204 msgs.
    EXPECT_TRUE(QRegularExpression(q("· (1 msg|(?!1 )[0-9,]+ msgs) checked$")).match(checkText).hasMatch()) << checkText.toStdString();
    EXPECT_EQ(bar("checkErrorCount")->property("text").toString(), q("0"));
    shoot(*window, q("documentation_commandbar_check"));
    viewmodel->stopCheck();
}

TEST_F(DocumentationFlowsTest, AddTopicProposesTheNamespaceOfTheSelection) {
    open({node("top"), node("a/b"), node("a", false), node("n/t/c"), node("n/t")});
    const struct {
        const char* selected;
        const char* proposed;
    } cases[] = {{"", ""}, {"top", ""}, {"a/b", "a"}, {"a", "a"}, {"n/t", "n/t"}};
    // A level that is a namespace or has children proposes itself, as a and n/t do. A topic
    // without children proposes its parent: a/b gives a, and top, which has no parent level, gives
    // the empty text, as the root does.
    for (const auto& c : cases) {
        viewmodel->selectPath(q(c.selected));
        EXPECT_EQ(state->actions()->namespaceForNewTopic(), q(c.proposed)) << c.selected;
    }
}

}  // namespace documentation_flows_test
