/*
 * Drives the documentation page as a user sees it: rendered in a window, over a real view model,
 * in two tests fed by a Mosquitto broker. A test first puts nodes into a project with `open()`,
 * then `show()` builds the page state over the view model and loads the page. From there it acts
 * through the view model or by clicks, lets the window settle, and reads visible items back by
 * object name. Items are drawn some time after the model changes, so checks on them come after
 * `settle()` or `waitUntil()`, while checks on the view model can follow the call directly.
 */
#include "app/documentation/widgets/discover_viewmodel.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "app/documentation/widgets/findings_panel_viewmodel.h"
#include "doc_fixtures.h"
#include "doc_page_window.h"
#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "mosquitto_broker.h"
#include "qml_window.h"
#include "shared_broker.h"
#include "text_contrast.h"

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace documentation_page_test {

using doc_viewmodel_world::node;
using doc_viewmodel_world::q;
using test_support::MosquittoBroker;
using test_support::QmlWindow;
using test_support::shoot;

// A visible item of that name inside `item`.
QQuickItem* inside(QQuickItem* item, const QString& name) { return item ? QmlWindow::findVisual(item, name) : nullptr; }

// Joins the shared broker with the world that owns the project manager and the view model. The
// page state and the window exist only once a test has called `show()`.
class DocumentationPageTest : public test_support::SharedBroker<DocumentationPageTest>,
                              public doc_viewmodel_world::DocViewmodelWorld {
protected:
    // The base set-up is called by hand because this override replaces it. The English table is
    // loaded because tests compare shown texts such as "Broker · ".
    void SetUp() override {
        SharedBroker::SetUp();
        test_support::loadEnglish();
    }
    // `state` is null when a test stopped before `show()`. The state is disposed here while the
    // window that points at it still exists; both are destroyed later with the fixture.
    void TearDown() override {
        if (state) state->dispose();
    }

    // The page in a window of 1280 × 800 over the world's view model.
    void show() {
        // The state comes first because the window's page is handed a plain pointer to it. With
        // `makesState: false` the page is told to take this state, so the test and the page look
        // at the same object.
        state = std::make_unique<DocumentationPageState>(viewmodel.get());
        window = std::make_unique<QmlWindow>(
            "property var pageState: null\n"
            "DocumentationPage { id: page; objectName: \"documentationPage\"; anchors.fill: parent; makesState: false; "
            "pageState: root.pageState }\n"
            "id: root\n",
            1280, 800);
        // The page loads with a null `pageState` and gets the real one here, through its binding
        // to the root property. Without this line the page would stay without a state.
        window->root->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
        window->settle(300);
    }
    // Null when no such row is visible, for example under a collapsed level. The root has the
    // empty path, so its row is found as "docRow:" alone.
    QQuickItem* rowOf(const char* path) { return QmlWindow::findVisual(window->window->contentItem(), q("docRow:") + q(path)); }
    // Where the row's name begins, in the row.
    qreal nameX(const char* path) {
        // A missing row or name gives -1. The indent test first expects the root's position to be
        // above 0, so a missing name cannot pass as an aligned one.
        QQuickItem* row = rowOf(path);
        QQuickItem* name = inside(row, q("docName"));
        return name ? name->mapToItem(row, QPointF(0, 0)).x() : -1;
    }
    // Blocks until the client has exited, so the message has been handed over before the next one
    // is sent. A failed ASSERT leaves only this helper; the calling test goes on.
    void publish(const QStringList& arguments) {
        std::unique_ptr<QProcess> pub(_broker->startClient(q("mosquitto_pub"), arguments));
        ASSERT_TRUE(pub->waitForFinished(10000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    }

    // Declared before `window` on purpose: members are destroyed in reverse order, so the window
    // goes first and its page never outlives the state it points to.
    std::unique_ptr<DocumentationPageState> state;
    std::unique_ptr<QmlWindow> window;
};

// "plant/line" has no node of its own here; the tree makes the level from the path of
// "plant/line/t" and still gives it a row.
TEST_F(DocumentationPageTest, TheTreeIndentsTheRootAndTheFirstLevelAlike) {
    open({node("plant", false), node("plant/line/t"), node("dev-{id}-x", false), node("dev-{id}-x/t"), node("a+b", false)});
    show();
    ASSERT_TRUE(rowOf(""));
    const qreal root = nameX("");
    EXPECT_GT(root, 0);
    EXPECT_EQ(nameX("plant"), root);
    // Each level below the first adds 20 pixels: "plant/line" is one level under "plant" and so at
    // root + 20, its topic at root + 40.
    EXPECT_EQ(nameX("plant/line"), root + 20);
    EXPECT_EQ(nameX("plant/line/t"), root + 40);
    // The selected row carries the bar and keeps its name in place.
    viewmodel->select(q("plant/line"));
    window->settle(300);
    EXPECT_TRUE(inside(rowOf("plant/line"), q("docSelectionBar")));
    EXPECT_FALSE(inside(rowOf(""), q("docSelectionBar")));
    EXPECT_EQ(nameX("plant/line"), root + 20);
    // The parameter level in three pieces, the braces styled.
    QQuickItem* level = rowOf("dev-{id}-x");
    ASSERT_TRUE(level);
    EXPECT_EQ(inside(level, q("docNamePrefix"))->property("text").toString(), q("dev-"));
    QQuickItem* parameter = inside(level, q("docNameParameter"));
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->property("text").toString(), q("{id}"));
    EXPECT_TRUE(parameter->property("font").value<QFont>().italic());
    // Italics alone would not be enough: the parameter must also differ in colour from the plain
    // text beside it.
    EXPECT_NE(parameter->property("color").value<QColor>(), inside(level, q("docNamePrefix"))->property("color").value<QColor>());
    EXPECT_EQ(inside(level, q("docNameSuffix"))->property("text").toString(), q("-x"));
    // Not a valid level: shown as it stands.
    EXPECT_EQ(inside(rowOf("a+b"), q("docNamePrefix"))->property("text").toString(), q("a+b"));
    EXPECT_FALSE(inside(rowOf("a+b"), q("docNameParameter")));
}

TEST_F(DocumentationPageTest, ExpandersShowOnlyWhileNotFiltered) {
    open({node("plant", false), node("plant/t"), node("plant/u", true, "Said")});
    show();
    EXPECT_TRUE(inside(rowOf("plant"), q("docExpander")));
    EXPECT_TRUE(inside(rowOf("plant/t"), q("docTopicDot")));
    // The click goes to the expander item and not to the row, because a click on the row would
    // select "plant".
    window->click(inside(rowOf("plant"), q("docExpander")));
    window->settle(200);
    EXPECT_FALSE(viewmodel->isExpanded(q("plant")));
    EXPECT_FALSE(rowOf("plant/t"));
    EXPECT_EQ(viewmodel->selectedPath(), std::nullopt);  // the expander leaves the selection alone
    // "plant" is still collapsed from the click above. While a search is active the rows ignore
    // that, so "plant/t" shows again and an expander would have nothing to do.
    viewmodel->setSearch(q("plant"));
    window->settle(200);
    ASSERT_TRUE(rowOf("plant/t"));
    EXPECT_FALSE(inside(rowOf("plant"), q("docExpander")));
    EXPECT_FALSE(inside(rowOf("plant"), q("docTopicDot")));  // a namespace: nothing in its place
    EXPECT_TRUE(inside(rowOf("plant/t"), q("docTopicDot")));
    // A click on a row selects it.
    window->click(rowOf("plant/u"));
    EXPECT_EQ(viewmodel->selectedPath(), q("plant/u"));
    shoot(*window, q("documentation_tab_filtered"));
}

TEST_F(DocumentationPageTest, ACheckMarksTheTreeWithinATick) {
    auto temp = node("plant/temp");
    // The number format is what turns the payload "warm" into an error. The deprecated status adds
    // a warning to the same path, which sets up the case of one mark for two findings.
    temp->topic->payload.format = PayloadFormat::number;
    temp->status = DocStatus::deprecated;
    auto old = node("plant/old");
    old->status = DocStatus::deprecated;
    open({node("plant", false), temp, old, node("plant/quiet")}, _broker->tcpPort());
    show();
    test_support::runTask(viewmodel->startCheck(q("plant")));
    EXPECT_EQ(viewmodel->checkState(), CheckState::running);
    EXPECT_TRUE(viewmodel->hasFindings());
    // The messages are not retained, so anything published before the broker has acknowledged the
    // check's subscription would be lost.
    ASSERT_TRUE(_broker->waitForSubacks(q("doc-vm-chk")));
    publish({q("-t"), q("plant/temp"), q("-m"), q("warm")});
    publish({q("-t"), q("plant/old"), q("-m"), q("1")});
    // A tick later the tree shows one mark per path, the error over the warning.
    EXPECT_TRUE(test_support::waitUntil([&] { return inside(rowOf("plant/old"), q("docWarningMark")) != nullptr; }, 1500));
    // `waitUntil` returns as soon as "plant/old" has its mark. This pause lets the other rows be
    // drawn before they are checked, above all before the checks that a mark is absent.
    window->settle(100);
    EXPECT_TRUE(inside(rowOf("plant/temp"), q("docErrorMark")));
    EXPECT_FALSE(inside(rowOf("plant/temp"), q("docWarningMark")));
    EXPECT_FALSE(inside(rowOf("plant/quiet"), q("docErrorMark")));
    EXPECT_FALSE(inside(rowOf("plant/quiet"), q("docWarningMark")));
    EXPECT_EQ(viewmodel->severityOf(q("plant/temp")), FindingSeverity::error);
    EXPECT_EQ(viewmodel->severityOf(q("plant/old")), FindingSeverity::warning);
    // The findings filter lists the marked paths.
    viewmodel->setFilter(DocFilter::withFindings);
    // The root and "plant" are listed as the way down to the marked paths; "plant/quiet" received
    // no message and drops out.
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("plant"), q("plant/old"), q("plant/temp")}));
    viewmodel->setFilter(DocFilter::all);
    window->settle(200);
    // The findings panel under the editor lists both; a click on a row
    // selects its documented node.
    QQuickItem* panel = QmlWindow::findVisual(window->window->contentItem(), q("findingsPanel"));
    ASSERT_TRUE(panel);
    EXPECT_GT(panel->height(), 0);
    ASSERT_TRUE(state->findings());
    // Findings are counted one by one, not per path: "plant/temp" gives an error and a warning,
    // "plant/old" one warning. That makes three findings for two marks in the tree.
    EXPECT_EQ(state->findings()->errorCount(), 1);
    EXPECT_EQ(state->findings()->warningCount(), 2);  // both topics are deprecated
    state->findings()->activate(0);
    EXPECT_EQ(viewmodel->selectedPath(), q("plant/temp"));
    shoot(*window, q("documentation_tab_check"));
    // Stopping ends the check but keeps what it found; the marks go only with `clearFindings()`.
    viewmodel->stopCheck();
    EXPECT_TRUE(viewmodel->hasFindings());
    viewmodel->clearFindings();
    EXPECT_FALSE(viewmodel->hasFindings());
    window->settle(100);
    EXPECT_FALSE(inside(rowOf("plant/temp"), q("docErrorMark")));
}

TEST_F(DocumentationPageTest, TheTabWithAFixtureDocumentation) {
    // Called before `open()` on purpose, to see the page without a project and then watch it pick
    // one up.
    show();
    // No project: the watermark alone.
    EXPECT_TRUE(window->find(q("docNoProject"))->isVisible());
    EXPECT_FALSE(window->find(q("docTreeCounts"))->isVisible());
    shoot(*window, q("documentation_tab_noproject"));
    const std::shared_ptr<Project> project = open({});
    project->documentation = TopicDocumentation::fromJson(doc_fixtures::richDocumentation());
    // The documentation was swapped directly in the project, past the view model, so the change
    // has to be announced by hand.
    documentation.notifyChanged();
    window->settle(200);
    ASSERT_TRUE(window->find(q("docTreeCounts"))->isVisible());
    EXPECT_EQ(window->find(q("docTreeCounts"))->property("text").toString(), q("10 topics · 9 undocumented"));
    EXPECT_FALSE(window->find(q("docTreeWatermark"))->isVisible());
    ASSERT_TRUE(window->find(q("findingsSlot")));
    viewmodel->select(q("plant/{site}/line/{lineNo}"));
    window->settle(300);
    EXPECT_EQ(window->find(q("docPathText"))->property("text").toString(), q("plant/{site}/line/{lineNo}"));
    shoot(*window, q("documentation_tab"));
    // The hint texts read on the window, the styled parameter on the selection's background.
    QQuickItem* selectedRow = rowOf("plant/{site}/line/{lineNo}");
    ASSERT_TRUE(selectedRow);
    // The background is read from the picture two pixels in from the row's top right corner, away
    // from the name. Scene coordinates serve as pixel positions, which holds at a device pixel
    // ratio of 1.
    const QColor selection = window->window->grabWindow().pixelColor(selectedRow->mapToScene(QPointF(selectedRow->width() - 2, 2)).toPoint());
    EXPECT_GE(test_support::textContrast(inside(selectedRow, q("docNameParameter")), "color", selection), 4.5);
    EXPECT_GE(test_support::textContrast(window->find(q("docTreeCounts"))), 4.5);
    EXPECT_GE(test_support::textContrast(inside(rowOf("plant/raw"), q("docStatusBadge"))->childItems().front()), 4.5);
    // A documentation without nodes: the root row above the watermark.
    viewmodel->clearAll();
    window->settle(200);
    EXPECT_TRUE(window->find(q("docTreeWatermark"))->isVisible());
    EXPECT_TRUE(rowOf(""));
    EXPECT_EQ(window->find(q("docTreeCounts"))->property("text").toString(), q("0 topics · 0 undocumented"));
    shoot(*window, q("documentation_tab_empty"));
}

TEST_F(DocumentationPageTest, ALiveDiscoveryFromTheDialogsRequestEndsAndTheObservedPanelShowsItsFacts) {
    open({node("e2e", false)}, _broker->tcpPort());
    show();
    DiscoverViewmodel::Options o;
    o.projects = &manager;
    o.discovery = discovery.get();
    o.useRegistry = false;
    DiscoverViewmodel form(o);
    // The blanks around the filter are deliberate: the saved request must hold "e2e/#" without
    // them.
    form.rowControl(0, q("filter"))->setValue(q(" e2e/# "));
    form.control(q("stop"))->setValue(q("messages"));
    // The four publishers below send 20 messages each, 80 in all, so the limit of 40 is reached
    // while they are still running and the discovery ends by itself.
    form.control(q("maxMessages"))->setValue(q("40"));
    auto request = form.save();
    form.dispose();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->settings.filters[0].filter, q("e2e/#"));
    test_support::runTask(viewmodel->startDiscovery(*request));
    // Publishing starts only after the subscription is acknowledged, or the first messages would
    // be missed.
    ASSERT_TRUE(_broker->waitForSubacks(q("doc-vm-doc")));
    // Two topic families, each on two instances, published in loops.
    std::vector<std::unique_ptr<QProcess>> loops;
    for (const char* topic : {"e2e/line-1/temp", "e2e/line-2/temp", "e2e/pump-1/state", "e2e/pump-2/state"}) {
        loops.emplace_back(_broker->startClient(q("mosquitto_pub"), {q("-t"), q(topic), q("-m"), q("{\"v\": 21.5}"),
                                                                      q("--repeat"), q("20"), q("--repeat-delay"), q("0.02")}));
    }
    DiscoveryResult* result = nullptr;
    viewmodel->onDiscoveryResult = [&](DiscoveryResult& r) { result = &r; };
    EXPECT_TRUE(test_support::waitUntil([&] { return result != nullptr; }, 10000));
    for (auto& loop : loops) loop->waitForFinished(10000);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->newItems.empty());
    viewmodel->applyDiscovery(*result);
    window->settle(200);
    // The first new node shows in the tree, and, selected, its observed facts.
    const auto nodes = viewmodel->documentation()->nodes;
    DocNodePtr added;
    for (const auto& n : nodes) {
        // The loop runs to the end, so `added` is the last observed node in the list, leaving out
        // "e2e", which the test put there itself.
        if (n->observed && n->path != q("e2e")) added = n;
    }
    ASSERT_TRUE(added);
    viewmodel->selectPath(added->path);
    window->settle(300);
    QQuickItem* panel = window->find(q("observedPanel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(inside(panel, q("observedSource")) != nullptr);
    EXPECT_TRUE(inside(panel, q("observedSource"))->property("text").toString().startsWith(q("Broker · ")));
    shoot(*window, q("documentation_observed_panel"));
    // Its close button turns the panel off; selecting another node keeps it off.
    QQuickItem* close = inside(panel, q("observedClose"));
    ASSERT_TRUE(close);
    window->click(close);
    window->settle(100);
    EXPECT_FALSE(viewmodel->showObservedPanel());
    EXPECT_FALSE(panel->isVisible());
    // Goes to another node and back, so that the panel would have a chance to reappear for a node
    // with observed facts.
    viewmodel->selectPath(q("e2e"));
    viewmodel->selectPath(added->path);
    window->settle(100);
    EXPECT_FALSE(panel->isVisible());
}

}  // namespace documentation_page_test
