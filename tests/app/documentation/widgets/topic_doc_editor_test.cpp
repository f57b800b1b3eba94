/*
 * Runs the documentation page in a window and checks its node editor from both ends: what the user
 * sees and what the project's documentation stores. A test opens a set of nodes, shows the page,
 * selects a path, then types, clicks or picks entries, and reads the visible items and the stored
 * node. The opened project, the view model and the window are shared through the fixture, so the
 * window has to exist before a path is selected through the helper. Later tests add a rich fixture
 * document, layout measurements and a discovery merged over edited fields.
 */
#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/widgets/doc_node_editor_model.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "app/documentation/widgets/schema_table_model.h"
#include "discovery_fixtures.h"
#include "doc_fixtures.h"
#include "doc_page_window.h"
#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "qml_window.h"
#include "text_contrast.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <functional>
#include <gtest/gtest.h>

namespace topic_doc_editor_test {

using doc_viewmodel_world::node;
using doc_viewmodel_world::q;
using test_support::QmlWindow;
using test_support::typeText;

// Adds helpers that act on the editor as a user would: they find an item by its object name,
// scroll to it, click and type. They wait after acting, since the page updates its items in the
// event loop.
class TopicDocEditorTest : public test_support::DocPageTest<doc_viewmodel_world::DocViewmodelWorld> {
protected:
    // Needs the window, so show() comes first. The wait gives the page time to put up the editor
    // for the new selection.
    void select(const char* path) {
        viewmodel->select(q(path));
        window->settle(150);
    }
    // Looked up on each call rather than kept, because another selection makes a fresh editor and
    // an old pointer would no longer be the one on screen.
    QQuickItem* editor() { return QmlWindow::findVisual(window->window->contentItem(), q("topicDocEditor")); }
    // The input of a documentation field.
    QQuickItem* input(const char* field) {
        QQuickItem* f = visible(field);
        if (!f) return nullptr;
        if (QQuickItem* i = QmlWindow::findVisual(f, q("docFieldInput"))) return i;
        return QmlWindow::findVisual(f, q("docNumberInput"));
    }
    // Goes by the form's key, such as "payloadFormat", not by the object name of the field on
    // screen, such as "docFormatField".
    AbstractControl* control(const char* key) { return viewmodel->nodeEditor()->form()->control(q(key)); }
    // Chooses a drop-down's entry as the user does.
    void choose(const char* field, int index) {
        QQuickItem* box = QmlWindow::findVisual(visible(field), q("docDropdownBox"));
        ASSERT_TRUE(box) << field;
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index));
        window->settle(50);
    }
    // Scrolls the editor until the item is in view.
    void reveal(QQuickItem* item) {
        QQuickItem* list = QmlWindow::findVisual(editor(), q("docEditorList"));
        if (!list || !item) return;
        // The position is relative to the list's visible part, so 0 is its top edge however far it
        // is scrolled.
        const qreal y = item->mapToItem(list, QPointF(0, 0)).y();
        // An item already whole in view causes no scrolling, which keeps the scroll position
        // steady for tests that compare it.
        if (y >= 0 && y + item->height() <= list->height()) return;
        // Puts the item 80 below the top edge. With contentY at 100 and the item at 700, the new
        // contentY is 720 and the item ends up at 80.
        const qreal contentY = list->property("contentY").toReal() + y - 80;
        list->setProperty("contentY", contentY);
        window->settle(50);
    }
    // Appends to what the field holds: the click gives it the focus and End moves the cursor
    // behind the existing text. The field is revealed first because a click goes to a place in the
    // window, where a scrolled-away item would not receive it.
    void type(const char* field, const QString& text) {
        QQuickItem* i = input(field);
        ASSERT_TRUE(i) << field;
        reveal(i);
        window->click(i);
        QTest::keyClick(window->window, Qt::Key_End);
        typeText(window->window, text);
        window->settle(30);
    }
    // Saves the window as a picture, making the folder first. The tests do not read the picture
    // back.
    void shoot(const char* name) {
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        window->window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + q(name) + QStringLiteral(".png"));
    }

};

TEST_F(TopicDocEditorTest, ANamespaceShowsTheGeneralFieldsOnly) {
    open({node("plant", false)});
    show();
    select("plant");
    // Stops here without an editor; otherwise the checks below for absent fields would pass on an
    // empty page.
    ASSERT_TRUE(editor());
    EXPECT_EQ(visible("docPathText")->property("text").toString(), q("plant"));
    EXPECT_TRUE(visible("docTitleField"));
    EXPECT_TRUE(visible("docDescriptionField"));
    EXPECT_FALSE(visible("docFormatField"));
    EXPECT_FALSE(visible("docMqtt5Section"));
    EXPECT_FALSE(visible("docShowObservedButton"));
    EXPECT_FALSE(visible("docNoTopics"));  // no child levels: no table at all
    // The copy button puts the path on the clipboard.
    window->click(visible("docCopyPathButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), q("plant"));
}

TEST_F(TopicDocEditorTest, SectionsFollowTheFormatAndTheStatus) {
    open({node("plant/speed")});
    show();
    select("plant/speed");
    struct Case {
        int format;  // index among the nine formats
        const char* name;
        bool number;
        bool allowed;
        bool schema;
    };
    // JSON comes last, so the run also covers going from a format with allowed values to one
    // without them. Allowed values show for numbers and strings, the unit and the range for
    // numbers alone.
    for (const Case c : {Case{0, "unknown", false, false, false}, Case{2, "number", true, true, false},
                         Case{4, "string", false, true, false}, Case{1, "json", false, false, true}}) {
        choose("docFormatField", c.format);
        EXPECT_EQ(control("payloadFormat")->value().toString(), q(c.name));
        // The choice has to reach the stored topic as well as the form; the name is turned back
        // into the enum for the comparison.
        EXPECT_EQ(documentation.documentation()->nodeAt(q("plant/speed"))->topic->payload.format,
                  kPayloadFormatNames.fromName(q(c.name)));
        for (const char* f : {"docUnitField", "docMinField", "docMaxField"}) EXPECT_EQ(visible(f) != nullptr, c.number) << c.name << f;
        EXPECT_EQ(visible("docAllowedValuesField") != nullptr, c.allowed) << c.name;
        EXPECT_EQ(visible("docSchemaTable") != nullptr, c.schema) << c.name;
    }
    // The loop ended on JSON, which has no minimum or maximum field, so the format goes back to
    // number before the range is typed.
    choose("docFormatField", 2);
    shoot("documentation_topic_number");
    EXPECT_FALSE(visible("docReplacedByField"));
    // Of the status entries tried here, index 2 brings up the replacement field and index 1 takes
    // it away again.
    choose("docStatusField", 2);
    EXPECT_TRUE(visible("docReplacedByField"));
    choose("docStatusField", 1);
    EXPECT_FALSE(visible("docReplacedByField"));
    // The range check shows under the maximum once it was left.
    type("docMinField", q("10"));
    type("docMaxField", q("5"));
    // Clicking another field takes the focus from the maximum, which is what lets its message
    // appear.
    window->click(input("docUnitField"));
    window->settle(50);
    QQuickItem* helper = QmlWindow::findVisual(visible("docMaxField"), q("docFieldHelper"));
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->property("text").toString(), q("The maximum is below the minimum"));
    // Taken once and read again after more typing, so the edits must change this node in place
    // rather than replace it.
    const DocNode& stored = *documentation.documentation()->nodeAt(q("plant/speed"));
    // Both numbers are stored although the maximum is below the minimum: the range check shows a
    // message but does not hold the values back.
    EXPECT_EQ(stored.topic->payload.min, 10.0);
    EXPECT_EQ(stored.topic->payload.max, 5.0);
    // A comma reads as the decimal point; the field keeps what was typed.
    type("docMinField", q(",5"));
    EXPECT_EQ(stored.topic->payload.min, 10.5);
    EXPECT_EQ(input("docMinField")->property("text").toString(), q("10,5"));
}

TEST_F(TopicDocEditorTest, TheMqtt5SectionOpensOnlyForMqtt5Projects) {
    // The first round has the project as opened, the second sets version 5. Both use one window,
    // so the second also checks that the page follows a newly opened project.
    for (const bool v5 : {false, true}) {
        auto project = open({node("plant/speed")});
        // Set before the path is selected, so the editor that comes up for it already meets the
        // version 5 project.
        if (v5) project->mqttSettings.protocolVersion = MqttProtocolVersion::v5;
        if (!window) show();
        select("plant/speed");
        QQuickItem* section = visible("docMqtt5Section");
        ASSERT_TRUE(section);
        EXPECT_EQ(QmlWindow::findVisual(section, q("mqtt5SectionHint")) != nullptr, !v5);
        reveal(section);
        window->click(QmlWindow::findVisual(section, q("mqtt5SectionHeader")));
        window->settle(100);
        // The same click on the header opens the section in a version 5 project and leaves it
        // closed in the other.
        EXPECT_EQ(section->property("open").toBool(), v5);
        if (!v5) continue;
        QQuickItem* add = visible("docAddUserPropertyButton");
        ASSERT_TRUE(add);
        // Scrolled to before contentY is read, so a later difference could come only from adding
        // the row.
        reveal(add);
        EXPECT_TRUE(add->isEnabled());
        QQuickItem* list = QmlWindow::findVisual(editor(), q("docEditorList"));
        const qreal scrolled = list->property("contentY").toReal();
        window->click(add);
        window->settle(100);
        // The view stays where it was while the new row opens.
        EXPECT_EQ(list->property("contentY").toReal(), scrolled);
        EXPECT_EQ(documentation.documentation()->nodeAt(q("plant/speed"))->topic->mqtt5.userProperties.size(), 1u);
        EXPECT_TRUE(visible("docUserPropertyRow0"));
        // Message expiry: a whole number of seconds, not below 0.
        type("docMessageExpiryField", q("-1"));
        // The focus moves to another field so that the expiry field is left and shows its message.
        window->click(input("docContentTypeField"));
        window->settle(50);
        EXPECT_EQ(QmlWindow::findVisual(visible("docMessageExpiryField"), q("docFieldHelper"))->property("text").toString(),
                  q("Enter a whole number of seconds, 0 or more"));
        // A rejected number is not stored; the optional stays empty rather than taking -1.
        EXPECT_FALSE(documentation.documentation()->nodeAt(q("plant/speed"))->topic->mqtt5.messageExpirySeconds);
        QQuickItem* expiry = input("docMessageExpiryField");
        reveal(expiry);
        window->click(expiry);
        // Selects the whole text so that the typing replaces it. The type() helper would add to
        // the old "-1" instead.
        QTest::keyClick(window->window, Qt::Key_A, Qt::ControlModifier);
        typeText(window->window, q("1.5"));
        // The form's error is there while the field still has the focus; unlike the message on
        // screen, it does not wait for the field to be left.
        EXPECT_TRUE(control("messageExpiry")->hasError(q("number")));
        QTest::keyClick(window->window, Qt::Key_A, Qt::ControlModifier);
        typeText(window->window, q("60"));
        EXPECT_EQ(documentation.documentation()->nodeAt(q("plant/speed"))->topic->mqtt5.messageExpirySeconds, 60);
        EXPECT_GT(list->property("contentY").toReal(), 0);
        shoot("documentation_topic_mqtt5");
    }
}

TEST_F(TopicDocEditorTest, TheShowObservedButton) {
    auto seen = node("plant/seen");
    // The facts span ten seconds, given in microseconds, and are attached to the node before it is
    // opened. The second node gets none.
    ObservedTopic o(DiscoverySource::live, std::nullopt, discovery_fixtures::runStart(),
                    discovery_fixtures::runStart().addMicroseconds(10'000'000));
    o.messages = 3;
    seen->observed = o;
    open({seen, node("plant/quiet")});
    show();
    select("plant/seen");
    // With the panel on there is no need for it.
    EXPECT_TRUE(viewmodel->showObservedPanel());
    EXPECT_FALSE(visible("docShowObservedButton"));
    viewmodel->toggleObservedPanel();
    window->settle(50);
    QQuickItem* button = visible("docShowObservedButton");
    ASSERT_TRUE(button);
    window->click(button);
    window->settle(50);
    EXPECT_TRUE(viewmodel->showObservedPanel());
    EXPECT_FALSE(visible("docShowObservedButton"));
    // A node without facts never shows it.
    viewmodel->toggleObservedPanel();
    select("plant/quiet");
    EXPECT_FALSE(viewmodel->showObservedPanel());
    EXPECT_FALSE(visible("docShowObservedButton"));
}

TEST_F(TopicDocEditorTest, RowsAreRemovedAtOnce) {
    // The node is kept and read directly after the clicks, which works because the page edits this
    // same object rather than a copy.
    auto n = node("plant/speed");
    n->links = {DocLink{q("Wiki"), q("w")}, DocLink{q("Sheet"), q("s")}};
    n->topic->payload.examples = {DocExample{q("1"), std::nullopt, std::nullopt, q("one")}, DocExample{q("2"), std::nullopt, std::nullopt, q("two")}};
    open({n});
    show();
    select("plant/speed");
    ASSERT_TRUE(visible("docLinkRow1"));
    // Rows are named by position. Once "Wiki" is gone, "Sheet" moves up to row 0 and no row 1 is
    // left.
    window->click(QmlWindow::findVisual(visible("docLinkRow0"), q("docRemoveButton")));
    window->settle(50);
    ASSERT_EQ(n->links.size(), 1u);
    EXPECT_EQ(n->links[0].label, q("Sheet"));
    EXPECT_FALSE(visible("docLinkRow1"));
    reveal(visible("docExampleRow1"));
    // Removes the second example this time, so the remaining note "one" shows that the button acts
    // on its own row.
    window->click(QmlWindow::findVisual(visible("docExampleRow1"), q("docRemoveButton")));
    window->settle(50);
    ASSERT_EQ(n->topic->payload.examples.size(), 1u);
    EXPECT_EQ(n->topic->payload.examples[0].note, q("one"));
    // Removing a row counts as an edit of the whole list, which is marked under one key per list.
    EXPECT_TRUE(n->editedFields.contains(q("links")));
    EXPECT_TRUE(n->editedFields.contains(q("examples")));
    // An added link is a new empty row, stored at once.
    window->click(visible("docAddLinkButton"));
    window->settle(50);
    EXPECT_EQ(n->links.size(), 2u);
    EXPECT_TRUE(visible("docLinkRow1"));
}

TEST_F(TopicDocEditorTest, FocusStaysInAFieldWhileTypingRebuildsTheTree) {
    open({node("plant", false), node("plant/speed"), node("plant/temp")});
    show();
    select("plant/speed");
    // Kept to compare by identity later: typing must leave the same editor item on screen, not an
    // equal new one.
    QQuickItem* shown = editor();
    QQuickItem* description = input("docDescriptionField");
    ASSERT_TRUE(description);
    int rebuilds = 0;
    // Connected after the selection, so the count covers the typing alone.
    QObject::connect(viewmodel.get(), &VlmChangeNotifier::changed, [&] { ++rebuilds; });
    type("docDescriptionField", q("Speed of the line"));
    // The text has 17 characters. A blank at the end leaves the stored text as it was, and the
    // next letter brings the blank in with it, which leaves 14 changes.
    EXPECT_EQ(rebuilds, 14);  // every keystroke but the three blanks changed the stored text
    EXPECT_EQ(editor(), shown);
    EXPECT_TRUE(description->hasActiveFocus());
    EXPECT_EQ(description->property("text").toString(), q("Speed of the line"));
    EXPECT_EQ(documentation.documentation()->nodeAt(q("plant/speed"))->description, q("Speed of the line"));
    // The tree no longer marks the topic undocumented.
    EXPECT_FALSE(row(q("plant/speed"))->undocumented);
    // Another selection makes a fresh editor.
    select("plant/temp");
    EXPECT_NE(editor(), nullptr);
    // The typed description must not carry over into the editor of the next topic.
    EXPECT_EQ(input("docDescriptionField")->property("text").toString(), q(""));
}

TEST_F(TopicDocEditorTest, TheNamespaceListsItsTopics) {
    // This topic lies two levels below the namespace, and no node is given for the level between.
    // The table still lists it, under its full path.
    auto d = node("a/b/c/d");
    d->title = q("Deep");
    open({node("a/b", false), d, node("a/b/e")});
    show();
    select("a/b");
    QQuickItem* row = visible("docTopicRow:a/b/c/d");
    ASSERT_TRUE(row);
    window->click(QmlWindow::findVisual(row, q("docTopicLink")));
    window->settle(150);
    EXPECT_EQ(viewmodel->selectedPath(), q("a/b/c/d"));
}

// Beside the observed panel at 1280 × 800 the schema table still reads
// whole: every type in full, a long range on two lines, no cell over the
// next.
TEST_F(TopicDocEditorTest, TheSchemaTableReadsWholeBesideTheObservedPanel) {
    auto project = open({});
    // The project's documentation is replaced directly, so notifyChanged() has to tell the page
    // about it before the window is shown.
    project->documentation = TopicDocumentation::fromJson(doc_fixtures::richDocumentation());
    documentation.notifyChanged();
    show();
    select("plant/{site}/line/{lineNo}");
    ASSERT_TRUE(visible("observedPanel"));
    QQuickItem* table = visible("docSchemaTable");
    ASSERT_TRUE(table);
    reveal(table);
    // The table's own model supplies the expected texts, so the test compares what is drawn with
    // what the model holds, row by row.
    const auto* rows = qvariant_cast<SchemaTableModel*>(table->property("rows"));
    ASSERT_TRUE(rows);
    std::vector<QQuickItem*> shownRows;
    // Collects the visible rows in the order of the item tree and does not look inside a row once
    // it is found.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName() == q("schemaRow")) shownRows.push_back(child);
            else walk(child);
        }
    };
    walk(table);
    // An assertion, because the loop below uses one index for both lists and relies on their equal
    // length.
    ASSERT_EQ(shownRows.size(), rows->rows().size());
    bool longRange = false;
    for (std::size_t i = 0; i < shownRows.size(); ++i) {
        const SchemaTableModel::Row& expected = rows->rows()[i];
        SCOPED_TRACE(expected.path.toStdString());
        QQuickItem* type = QmlWindow::findVisual(shownRows[i], q("schemaCellType"));
        QQuickItem* range = QmlWindow::findVisual(shownRows[i], q("schemaCellRange"));
        ASSERT_TRUE(type && range);
        EXPECT_EQ(type->property("text").toString(), expected.type);
        EXPECT_FALSE(type->property("truncated").toBool());
        // The implicit width is what the text needs on one line. Half a pixel is allowed for
        // fractional layout positions, here and in the checks of the cells.
        EXPECT_LE(type->property("implicitWidth").toReal(), type->width() + 0.5);
        EXPECT_EQ(range->property("text").toString(), expected.range);
        EXPECT_FALSE(range->property("truncated").toBool()) << "the range reads whole";
        // A wrapped range is taller than one line, so its height is held against the row, which
        // has to grow with it.
        EXPECT_LE(range->property("contentHeight").toReal(), shownRows[i]->height());
        if (expected.range.size() > 12) longRange = true;
        // Cells of a row lie side by side, none over the next.
        QQuickItem* line = type->parentItem();
        // Carries the right edge of the cell before. If one cell ends at 100, the next must start
        // at 99.5 or later; the last edge must stay within the row.
        qreal right = 0;
        for (QQuickItem* cell : line->childItems()) {
            if (!cell->isVisible()) continue;
            EXPECT_GE(cell->x() + 0.5, right) << cell->objectName().toStdString();
            right = cell->x() + cell->width();
        }
        EXPECT_LE(right, shownRows[i]->width() + 0.5);
    }
    // Guards the test itself: without a range of more than 12 characters the checks on wrapping
    // would prove little.
    EXPECT_TRUE(longRange) << "the fixture has a range that needs two lines";
    QQuickItem* header = visible("schemaHeaderRow");
    ASSERT_TRUE(header);
    std::function<void(QQuickItem*)> headers = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            // Text items are recognised by their class name, since the header's labels are
            // searched for at any depth.
            if (child->inherits("QQuickText")) EXPECT_FALSE(child->property("truncated").toBool()) << child->property("text").toString().toStdString();
            headers(child);
        }
    };
    headers(header);
}

// A field that takes the focus below the editor's fold scrolls into view
// with the message under it, and stays whole in view while the user edits
// it; every message is within the editor's scrolled height.
TEST_F(TopicDocEditorTest, AFocusedFieldShowsWholeWithItsMessage) {
    open({node("plant/unknown")});
    show();
    select("plant/unknown");
    QQuickItem* list = QmlWindow::findVisual(editor(), q("docEditorList"));
    ASSERT_TRUE(list);
    // Gives coordinates within the scrolled content, which do not depend on how far the list is
    // scrolled.
    QQuickItem* contentItem = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    // Whether `item` lies whole inside the editor's visible part.
    auto inView = [&](QQuickItem* item) {
        const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return r.top() >= -0.5 && r.bottom() <= list->height() + 0.5;
    };
    // Scrolls to the top and then moves the focus as the Tab key would. The editor has to bring
    // the field into view by itself, so reveal() and type(), which scroll for it, are not used
    // here.
    auto focusFromTheTop = [&](const char* name) {
        list->setProperty("contentY", 0);
        window->settle(30);
        input(name)->forceActiveFocus(Qt::TabFocusReason);
        window->settle(50);
    };
    QQuickItem* nominal = visible("docNominalField");
    ASSERT_TRUE(nominal);
    QQuickItem* message = QmlWindow::findVisual(nominal, q("docFieldHelper"));
    ASSERT_TRUE(message);
    focusFromTheTop("docNominalField");
    EXPECT_TRUE(message->isVisible()) << "the duration's helper";
    EXPECT_TRUE(inView(nominal)) << "focused, with its helper";
    typeText(window->window, q("2 x"));
    window->settle(30);
    // Left with a wrong duration, it shows its error; back in it, the error
    // is in view with the field, and stays there as the user edits.
    focusFromTheTop("docStaleAfterField");
    EXPECT_TRUE(inView(visible("docStaleAfterField")));
    const QString error = message->property("text").toString();
    // The message must differ from the translated helper text; a check for some text alone would
    // pass with the helper still there.
    EXPECT_NE(error, VlmTranslator::instance().t(q("doceditor.duration.helper")));
    EXPECT_FALSE(error.isEmpty());
    focusFromTheTop("docNominalField");
    EXPECT_TRUE(inView(nominal)) << "focused, with its error";
    // Typing at the end gives "2 xx", still a wrong duration, so the message stays while the field
    // is edited.
    QTest::keyClick(window->window, Qt::Key_End);
    typeText(window->window, q("x"));
    window->settle(30);
    EXPECT_TRUE(inView(nominal)) << "edited";
    // Compares the lower edge of the message with the full content height, so the list can be
    // scrolled far enough to show it.
    EXPECT_LE(message->mapToItem(contentItem, QPointF(0, message->height())).y(), list->property("contentHeight").toReal());
    // One topic reads in the singular over the tree.
    QQuickItem* counts = window->find(q("docTreeCounts"));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->property("text").toString(), q("1 topic · 1 undocumented"));
    shoot("documentation_topic_message");
}

// Edits typed into a fixture topic's editor reach the project's JSON with
// their keys marked as edited, and a discovery applied afterwards leaves
// those fields as they were while it fills the others.
TEST_F(TopicDocEditorTest, EditsReachTheProjectAndSurviveADiscovery) {
    auto project = open({});
    project->documentation = TopicDocumentation::fromJson(doc_fixtures::richDocumentation());
    documentation.notifyChanged();
    show();
    // A JSON topic shows its schema table.
    select("plant/{site}/line/{lineNo}");
    ASSERT_TRUE(visible("docSchemaTable"));
    EXPECT_GT(visible("docSchemaTable")->property("rowCount").toInt(), 5);
    reveal(visible("docSchemaTable"));
    shoot("documentation_topic_json");
    select("plant/unknown");
    type("docTitleField", q("Unknown feed"));
    type("docDescriptionField", q("Raw readings"));
    choose("docQosField", 2);       // at least once
    // The format ends where it began, yet the choice still counts as an edit. That mark is what
    // later keeps the discovery from setting the format to number.
    choose("docFormatField", 2);    // number …
    choose("docFormatField", 0);    // … and back to unknown
    // The duration is typed as text and stored in milliseconds: "2 s" becomes 2000.
    type("docNominalField", q("2 s"));
    shoot("documentation_topic_edited");

    const ordered_json stored = project->toJson()["documentation"];
    // Starts as a JSON null, so the assertion after the loop can tell that the path was not found.
    ordered_json topic;
    for (const auto& n : stored["nodes"]) {
        if (n["path"] == "plant/unknown") topic = n;
    }
    ASSERT_FALSE(topic.is_null());
    EXPECT_EQ(topic["title"], "Unknown feed");
    EXPECT_EQ(topic["description"], "Raw readings");
    EXPECT_EQ(topic["topic"]["qos"], "atLeastOnce");
    EXPECT_EQ(topic["topic"]["interval"]["nominalMs"], 2000);
    QStringList edited;
    for (const auto& k : topic["editedFields"]) edited << QString::fromStdString(k.get<std::string>());
    // Sorted so that the comparison does not depend on the order in which the fields were edited.
    edited.sort();
    EXPECT_EQ(edited, (QStringList{q("description"), q("nominalInterval"), q("payloadFormat"), q("qos"), q("title")}));

    // The discovery saw numbers at QoS 0, every second, never retained.
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live, std::nullopt);
    // Feeds 20 messages with the payload "42", 1000 ms apart, so the findings disagree with the
    // typed interval of 2000 and with the unknown format.
    discovery_fixtures::feedPeriodic(*analyzer, {q("plant/unknown")}, 20, 1000, "42");
    TopicDocumentation& doc = *documentation.documentation();
    // Building works out the result and applying writes it into the documentation, so the two
    // steps run in this order on the same documentation and with the same settings.
    DiscoveryResult result = DiscoveryMerger::build(doc, analyzer, discovery_fixtures::settingsWith({"plant/#"}), {}, false);
    DiscoveryMerger::apply(doc, result, discovery_fixtures::settingsWith({"plant/#"}), false);
    // The merge changes the documentation without going through the editor, so the page has to be
    // told.
    documentation.notifyChanged();
    const DocNode& after = *doc.nodeAt(q("plant/unknown"));
    EXPECT_EQ(after.title, q("Unknown feed"));
    EXPECT_EQ(after.description, q("Raw readings"));
    // The payloads were numbers, but an edited field keeps its value even when that value is
    // "unknown".
    EXPECT_EQ(after.topic->payload.format, PayloadFormat::unknown);
    EXPECT_EQ(after.topic->qos, MqttQos::atLeastOnce);
    EXPECT_EQ(after.topic->interval.nominalMs, 2000);
    // What was not edited was filled in.
    EXPECT_EQ(after.topic->interval.kind, IntervalKind::periodic);
    EXPECT_EQ(after.topic->interval.staleAfterMs, 3000);
    ASSERT_TRUE(after.observed);
}

}  // namespace topic_doc_editor_test
