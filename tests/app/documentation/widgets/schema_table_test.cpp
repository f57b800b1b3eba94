/*
 * Exercises the table that lists a topic's schema, one row per field, together with the editor
 * that changes the schema. The fixture opens a documentation with one topic and puts an editor on
 * its node and a table model on that editor. Changes are made through the editor, or on screen
 * through the dialogs, and the tests then read the table's rows, its model signals and the edited
 * paths recorded on the node. The table is expected to follow each change by moving single rows
 * and not by a reset.
 */
#include "app/documentation/engine/schema_paths.h"
#include "app/documentation/widgets/doc_node_editor_model.h"
#include "app/documentation/widgets/schema_field_result.h"
#include "app/documentation/widgets/schema_table_model.h"

#include "doc_editor_world.h"
#include "english_table.h"
#include "qml_window.h"
#include "text_contrast.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

namespace schema_table_test {

// Decodes as UTF-8, which matters here: the expected range "-50 – 50" holds a dash outside ASCII.
QString q(const char* text) { return QString::fromUtf8(text); }

// Clicks one key per byte, so only ASCII text arrives as written, and only at the item that has
// the focus.
void typeKeys(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

SchemaNode field(SchemaType type) {
    SchemaNode n;
    n.type = type;
    return n;
}

// A robot's telemetry: a position object, bounded and enumerated values,
// a time, a null, and a list of loads.
SchemaNode telemetry() {
    SchemaNode root;
    SchemaNode position = field(SchemaType::object);
    SchemaNode x = field(SchemaType::number);
    x.unit = q("m");
    x.minimum = -50;
    x.maximum = 50;
    // The line break is there on purpose: the table must show the description on one line, with a
    // space in its place.
    x.description = q("Along the hall,\nfrom the gate");
    position.properties.insert(q("x"), x);
    position.properties.insert(q("y"), field(SchemaType::number));
    position.required.insert(q("x"));
    root.properties.insert(q("position"), position);
    SchemaNode mode = field(SchemaType::string);
    mode.enumValues = {q("auto"), q("manual")};
    // A bound beside the listed values, to show that the range column prefers the values.
    mode.minimum = 1;
    root.properties.insert(q("mode"), mode);
    SchemaNode at = field(SchemaType::string);
    at.format = q("date-time");
    root.properties.insert(q("at"), at);
    root.properties.insert(q("fault"), field(SchemaType::nullValue));
    SchemaNode loads = field(SchemaType::array);
    SchemaNode load = field(SchemaType::object);
    load.properties.insert(q("id"), field(SchemaType::integer));
    // The load is filled before it becomes the items of the list, so that the row "$.loads[].id"
    // exists.
    loads.items = load;
    root.properties.insert(q("loads"), loads);
    root.required.insert(q("position"));
    root.required.insert(q("at"));
    return root;
}

// Makes a topic with a JSON payload. Passing no schema leaves the payload without one, which is a
// different case from an empty object schema.
DocNodePtr topic(const QString& path, std::optional<SchemaNode> schema) {
    auto node = std::make_shared<DocNode>(path);
    TopicSpec described;
    described.payload.format = PayloadFormat::json;
    described.payload.schema = std::move(schema);
    node->topic = described;
    return node;
}

class SchemaTableTest : public doc_editor_world::DocEditorWorld {
protected:
    void SetUp() override { test_support::loadEnglish(); }
    // The order matters: the documentation is opened first, and the editor then gets the node from
    // that documentation rather than the one passed in. The table comes last, as it needs a
    // finished editor.
    void edit(DocNodePtr node) {
        open({node});
        editor = std::make_unique<DocNodeEditorModel>(node->path, documentation().nodes.front(), &service, &manager);
        table = std::make_unique<SchemaTableModel>(&service);
        table->setEditor(editor.get());
    }
    QStringList paths() const {
        QStringList out;
        for (const auto& r : table->rows()) out.push_back(r.path);
        return out;
    }
    // Throws for an unknown path, because a function that returns a reference can't use the ASSERT
    // macros; the test fails with the path as its message. The reference points into the model's
    // rows, so don't keep it across a change of the schema.
    const SchemaTableModel::Row& row(const char* path) const {
        for (const auto& r : table->rows()) {
            if (r.path == q(path)) return r;
        }
        throw std::runtime_error(path);
    }
    // Read from the editor's node on each call, so it shows the state after the latest edit. The
    // node must have a topic.
    const std::optional<SchemaNode>& schema() const { return editor->node()->topic->payload.schema; }

    // The table holds a plain pointer to the editor. Members are destroyed in reverse order, so
    // the table, declared second, goes first and never outlives its editor.
    std::unique_ptr<DocNodeEditorModel> editor;
    std::unique_ptr<SchemaTableModel> table;
};

TEST_F(SchemaTableTest, RowsFollowTheSchemaDepthFirstWithTheirLabels) {
    edit(topic(q("robot/telemetry"), telemetry()));
    // Each field is followed directly by what lies below it. An array is followed by a row for its
    // items, "$.loads[]", and then by the fields of those items.
    EXPECT_EQ(paths(), (QStringList{q("$.position"), q("$.position.x"), q("$.position.y"), q("$.mode"), q("$.at"),
                                    q("$.fault"), q("$.loads"), q("$.loads[]"), q("$.loads[].id")}));
    struct Case {
        const char* path;
        const char* type;
        const char* unit;
        const char* range;
        bool required;
    };
    // Whether a field is required comes from its direct parent: "$.position.x" is listed in the
    // set of position, not in that of the root.
    const std::vector<Case> cases = {
        {"$.position", "object", "", "", true},
        {"$.position.x", "number", "m", "-50 – 50", true},
        {"$.position.y", "number", "", "", false},
        {"$.mode", "string", "", "auto, manual", false},  // the values over the bound
        {"$.at", "string (date-time)", "", "", true},
        {"$.fault", "null", "", "", false},
        {"$.loads[]", "object", "", "", false},
        {"$.loads[].id", "integer", "", "", false},
    };
    for (const Case& c : cases) {
        const auto& r = row(c.path);
        EXPECT_EQ(r.type, q(c.type)) << c.path;
        EXPECT_EQ(r.unit, q(c.unit)) << c.path;
        EXPECT_EQ(r.range, q(c.range)) << c.path;
        EXPECT_EQ(r.required, c.required) << c.path;
    }
    EXPECT_EQ(row("$.position.x").description, q("Along the hall, from the gate"));
    // Reads through the model's role as a view would. Row 1 is "$.position.x", after its parent in
    // row 0.
    EXPECT_EQ(table->data(table->index(1), SchemaTableModel::TypeRole).toString(), q("number"));
}

TEST_F(SchemaTableTest, WithoutASchemaThereAreNoRowsAndAFirstFieldMakesTheRoot) {
    edit(topic(q("robot/state"), std::nullopt));
    EXPECT_EQ(table->count(), 0);
    EXPECT_FALSE(editor->schemaValue().isValid());
    SchemaFieldResult added;
    added.path = q("$.battery");
    added.node = field(SchemaType::number);
    added.required = true;
    // An empty first argument means that no field is being edited, so the result is added. As
    // there is no schema yet, the editor has to make an object root to hold it.
    editor->putSchemaFieldResult(QVariant(), QVariant::fromValue(added));
    ASSERT_TRUE(schema());
    EXPECT_EQ(schema()->type, SchemaType::object);
    EXPECT_EQ(paths(), QStringList{q("$.battery")});
    EXPECT_TRUE(row("$.battery").required);
    // Edits are recorded under "schema:" followed by the path of the field.
    EXPECT_TRUE(editor->node()->editedFields.contains(q("schema:$.battery")));
    // A namespace and an editor without a node show no rows either.
    EXPECT_EQ(SchemaTableModel::rowsOf(SchemaTableModel::schemaOf(nullptr)).size(), 0u);
    // An editor may exist for a path without a node. schemaOf() then gives null, and rowsOf()
    // turns null into an empty list, so neither step needs a check by the caller.
    DocNodeEditorModel none(q("nothing/here"), nullptr, &service, &manager);
    EXPECT_EQ(SchemaTableModel::schemaOf(&none), nullptr);
}

TEST_F(SchemaTableTest, AnArrayRootListsItsItemsFirst) {
    SchemaNode root = field(SchemaType::array);
    SchemaNode item;
    item.properties.insert(q("name"), field(SchemaType::string));
    item.required.insert(q("name"));
    root.items = item;
    edit(topic(q("list"), root));
    // The root itself has no row, so the first one is for its items. That row is not required,
    // while the name below it is, through the item's own set.
    EXPECT_EQ(paths(), (QStringList{q("$[]"), q("$[].name")}));
    EXPECT_FALSE(row("$[]").required);
    EXPECT_TRUE(row("$[].name").required);
}

TEST_F(SchemaTableTest, ChangesMoveOnlyTheRowsConcerned) {
    edit(topic(q("robot/telemetry"), telemetry()));
    // The spies start after edit(), so the filling of the table is not counted.
    QSignalSpy removed(table.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(table.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(table.get(), &QAbstractItemModel::modelReset);
    // Removing an object takes its whole subtree, at once.
    editor->removeSchemaFieldAt(q("$.position"));
    EXPECT_EQ(paths(), (QStringList{q("$.mode"), q("$.at"), q("$.fault"), q("$.loads"), q("$.loads[]"), q("$.loads[].id")}));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    // The signal carries the parent, the first row and the last row. Rows 0 to 2 are position, x
    // and y, gone in a single signal; three separate signals would fail the count above.
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_FALSE(SchemaPaths::find(schema(), q("$.position.x")));
    EXPECT_TRUE(editor->node()->editedFields.contains(q("schema:$.position")));

    // An edit that renames: the field moves with its children, old and new
    // paths both recorded.
    SchemaFieldResult renamed;
    renamed.path = q("$.cargo");
    renamed.node = field(SchemaType::array);
    renamed.node.description = q("What it carries");
    // The new node carries no items, yet "$.cargo[]" and its id are expected afterwards: the
    // editor takes the children over from the old field, because the field dialog doesn't edit
    // them. The renamed field also keeps its place after "$.fault".
    editor->putSchemaFieldResult(q("$.loads"), QVariant::fromValue(renamed));
    EXPECT_EQ(paths(), (QStringList{q("$.mode"), q("$.at"), q("$.fault"), q("$.cargo"), q("$.cargo[]"), q("$.cargo[].id")}));
    EXPECT_EQ(row("$.cargo").description, q("What it carries"));
    EXPECT_TRUE(editor->node()->editedFields.contains(q("schema:$.loads")));
    EXPECT_TRUE(editor->node()->editedFields.contains(q("schema:$.cargo")));
    // Neither the removal nor the rename may reset the model.
    EXPECT_EQ(reset.count(), 0);

    // Another change of the documentation that leaves the schema alone moves nothing.
    removed.clear();
    // Both spies are emptied so that only signals caused by the next notification count. The three
    // counts are then added up, as each of them has to be zero.
    inserted.clear();
    QSignalSpy changed(table.get(), &QAbstractItemModel::dataChanged);
    service.notifyChanged();
    EXPECT_EQ(removed.count() + inserted.count() + changed.count(), 0);

    // The whole schema replaced.
    editor->replaceSchemaValue(QVariant::fromValue(field(SchemaType::object)));
    EXPECT_EQ(table->count(), 0);
    // Replacing everything is recorded once for the root, under "$".
    EXPECT_TRUE(editor->node()->editedFields.contains(q("schema:$")));
}

// The table on screen with the documentation tab's flows over the window's dialogs.
TEST_F(SchemaTableTest, OnScreenATapEditsAFieldAndRemoveTakesItAway) {
    edit(topic(q("robot/telemetry"), telemetry()));
    // The service and the editor are null while the window loads and are set from outside
    // afterwards, since the service needs the window's engine and content item. Its bindings must
    // therefore cope with both being null at first.
    test_support::QmlWindow window(
        "property QtObject editorModel: null\n"
        "property VlmDialogService service: null\n"
        "Item { id: page; property VlmDialogService dialogs: window.service; property QtObject pageState: null }\n"
        "DocumentationDialogs { id: flows; page: page }\n"
        "id: window\n"
        "color: CustomTheme.windowBackground\n"
        "SchemaTable { objectName: \"table\"; x: 24; y: 24; width: 900; editor: editorModel; dialogs: flows }\n",
        1280, 800);
    // Declared after the window, so it is destroyed before the engine it was given.
    VlmDialogService dialogs(&window.engine);
    dialogs.setHost(window.window->contentItem());
    window.root->setProperty("service", QVariant::fromValue<QObject*>(&dialogs));
    window.root->setProperty("editorModel", QVariant::fromValue<QObject*>(editor.get()));
    window.settle(100);

    // Counts the visible items of a name. A hidden item is skipped with all that lies below it, so
    // a child of a hidden row is not counted.
    auto shown = [&](const char* name) {
        int n = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (!child->isVisible()) continue;
                if (child->objectName() == q(name)) ++n;
                walk(child);
            }
        };
        walk(window.window->contentItem());
        return n;
    };
    EXPECT_EQ(shown("schemaRow"), 9);
    // The three marks are for "$.position", "$.position.x" and "$.at".
    EXPECT_EQ(shown("schemaRequiredMark"), 3);
    EXPECT_EQ(shown("schemaTableEmpty"), 0);
    // Every text reads at 4.5 : 1 at least.
    std::function<void(QQuickItem*)> contrast = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible()) continue;
            // Asks for the class by name, so no private Qt Quick header is needed. Empty texts are
            // left out because they draw nothing that could be measured.
            if (child->inherits("QQuickText") && !child->property("text").toString().isEmpty())
                EXPECT_GE(test_support::textContrast(child), 4.5) << child->property("text").toString().toStdString();
            contrast(child);
        }
    };
    contrast(window.find(q("table")));
    // No cell's text runs over into the next one.
    for (const char* cell : {"schemaCellType", "schemaCellUnit"}) {
        // The search gives a single item for a name that several rows share, so one cell of each
        // kind is checked.
        QQuickItem* item = window.find(QString::fromLatin1(cell));
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->property("truncated").toBool()) << cell;
    }
#ifdef OMBRIX_SCREENSHOT_DIR
    // Saving an image doesn't create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/schema_table.png"));
#endif

    // A tap on the path of $.position.y opens its field dialog; a unit and a
    // new name saved move the field.
    QQuickItem* yRow = nullptr;
    // All path cells share one object name, so the row is found by name and text together.
    std::function<void(QQuickItem*)> findRow = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == q("schemaCellPath") && child->property("text").toString() == q("$.position.y"))
                yRow = child;
            findRow(child);
        }
    };
    findRow(window.window->contentItem());
    ASSERT_NE(yRow, nullptr);
    window.click(yRow);
    window.settle(300);
    ASSERT_EQ(dialogs.openDialogs().size(), 1);
    QQuickItem* pathField = window.find(q("pathField"));
    ASSERT_NE(pathField, nullptr);
    // The field's inner input is what takes focus and keys; the item named "pathField" only wraps
    // it.
    QQuickItem* input = qvariant_cast<QQuickItem*>(pathField->property("field"));
    EXPECT_EQ(input->property("text").toString(), q("$.position.y"));
    input->forceActiveFocus();
    QMetaObject::invokeMethod(input, "selectAll");
    typeKeys(window.window, "$.position.z");
    QQuickItem* save = window.find(q("schemaFieldSave"));
    ASSERT_NE(save, nullptr);
    window.click(save);
    window.settle(300);
    EXPECT_EQ(dialogs.openDialogs().size(), 0);
    // The renamed field stays third, in the place of "$.position.y", instead of moving to the end
    // of its object.
    EXPECT_EQ(paths().mid(0, 3), (QStringList{q("$.position"), q("$.position.x"), q("$.position.z")}));
    EXPECT_TRUE(editor->node()->editedFields.contains(q("schema:$.position.y")));

    // "Edit as JSON Schema" opens the JSON dialog on the schema.
    window.click(window.find(q("schemaEditJson")));
    window.settle(300);
    ASSERT_EQ(dialogs.openDialogs().size(), 1);
    QQuickItem* text = window.find(q("schemaJsonText"));
    ASSERT_NE(text, nullptr);
    // Finding "z" proves that the JSON dialog opened on the schema as just edited.
    EXPECT_TRUE(text->property("text").toString().contains(q("\"z\"")));
    text->setProperty("text", q("{\"type\": \"object\", \"properties\": {\"only\": {\"type\": \"boolean\"}}}"));
    window.click(window.find(q("schemaJsonSave")));
    // One press is enough, because the new text holds only keys that the schema keeps and so
    // raises no warning.
    window.settle(300);
    EXPECT_EQ(dialogs.openDialogs().size(), 0);
    EXPECT_EQ(paths(), QStringList{q("$.only")});

    // Remove: at once, without asking.
    window.click(window.find(q("schemaRemove")));
    window.settle(100);
    // Only "$.only" was left, so there was just one remove button to find, and taking that field
    // away empties the table.
    EXPECT_EQ(table->count(), 0);
    EXPECT_EQ(dialogs.openDialogs().size(), 0);
    // The hint for an empty table, absent while there were rows, has to appear now.
    EXPECT_EQ(shown("schemaTableEmpty"), 1);
}

}  // namespace schema_table_test
