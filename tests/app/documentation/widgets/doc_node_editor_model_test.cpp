/*
 * Checks the model that edits one documentation node through form controls. topicNode builds a
 * filled topic, and openTopic opens it in a documentation and puts a model on the node found
 * there. The tests then push values into the controls as user input and look at three results: the
 * node's data, the keys in editedFields, and the counter of documentation changes. Input that
 * can't be stored stays in its control as an error, while the node keeps its last good value.
 * Schema fields and rows go through the model's own methods instead of a single control.
 */
#include "app/documentation/engine/schema_paths.h"
#include "app/documentation/widgets/doc_node_editor_model.h"
#include "doc_editor_world.h"
#include "english_table.h"
#include "qt_print.h"
#include "vlm_kit/src/models/forms/form_control.h"

namespace doc_node_editor_model_test {

// The starting data for nearly all tests here. The two examples differ in payload, topic and
// capture time, so a test can tell which of them is left after a removal.
DocNodePtr topicNode() {
    auto node = std::make_shared<DocNode>(QStringLiteral("plant/{site}/temp"));
    node->title = QStringLiteral("Temperature");
    node->parameters.emplace_back(QStringLiteral("site"));
    TopicSpec topic;
    topic.payload.format = PayloadFormat::json;
    topic.payload.unit = QStringLiteral("°C");
    topic.payload.encoding = QStringLiteral("UTF-8");
    // 1234 ms is no whole number of seconds, so rounding it for display and reading it back would
    // show up as a changed value.
    topic.interval.nominalMs = 1234;
    topic.interval.staleAfterMs = 5000;
    topic.lastWill = true;
    topic.mqtt5.utf8Payload = true;
    topic.mqtt5.contentType = QStringLiteral("application/json");
    topic.mqtt5.responseTopic = QStringLiteral("r");
    topic.mqtt5.correlationData = QStringLiteral("c");
    topic.mqtt5.messageExpirySeconds = 60;
    DocExample a;
    a.payload = QStringLiteral("{\"v\":1}");
    a.topic = QStringLiteral("plant/north/temp");
    a.capturedAt = DateTime::parse(QStringLiteral("2026-12-01T10:00:00.000Z"));
    DocExample b;
    b.payload = QStringLiteral("{\"v\":2}");
    b.topic = QStringLiteral("plant/south/temp");
    b.capturedAt = DateTime::parse(QStringLiteral("2026-12-02T10:00:00.000Z"));
    topic.payload.examples = {a, b};
    // Built from the innermost field outwards, which gives the schema paths $.value and
    // $.value.inner that the renaming test works with.
    SchemaNode value;
    value.type = SchemaType::object;
    SchemaNode inner;
    inner.type = SchemaType::number;
    value.properties.insert(QStringLiteral("inner"), inner);
    SchemaNode root;
    root.properties.insert(QStringLiteral("value"), value);
    topic.payload.schema = root;
    node->topic = topic;
    return node;
}

class DocNodeEditorModelTest : public doc_editor_world::DocEditorWorld {
protected:
    // The tests compare observed hints with their English texts, so the table has to be loaded
    // before a test body runs.
    void SetUp() override { test_support::loadEnglish(); }

    // Call this before set or setRow: until then model is null. node is read back from the
    // documentation, so the tests look at the node that the model edits.
    void openTopic() {
        open({topicNode()});
        node = documentation().nodes.front();
        model = std::make_unique<DocNodeEditorModel>(node->path, node, &service, &manager);
    }
    // The cast is unchecked: key has to name a single control, not a group or an array.
    // updateFromUser stands for typing.
    void set(const char* key, const QVariant& value) {
        static_cast<FormControl*>(model->form()->control(QString::fromLatin1(key)))->updateFromUser(value);
    }
    // The row has to exist already, and field names a control inside that row's group.
    void setRow(const char* key, int row, const char* field, const QString& text) {
        auto* group = static_cast<FormGroup*>(model->array(QString::fromLatin1(key))->at(row));
        static_cast<FormControl*>(group->control(QString::fromLatin1(field)))->updateFromUser(text);
    }
    bool hasError(const char* key, const char* error) {
        return model->form()->control(QString::fromLatin1(key))->hasError(QString::fromLatin1(error));
    }
    // Schema edits are recorded in the same set, under keys such as "schema:$.value".
    bool edited(const char* key) { return node->editedFields.contains(QString::fromLatin1(key)); }

    DocNodePtr node;
    // Built with pointers to the service and the manager of the base class. Members of a derived
    // class are destroyed before the base, so the model goes first.
    std::unique_ptr<DocNodeEditorModel> model;
};

// The model starts with a path and a null node. Blanks equal the empty title after trimming, so
// they create nothing; " A " is the first real change and creates the node at a/b.
TEST_F(DocNodeEditorModelTest, ALevelWithoutANodeGetsOneAtTheFirstRealChange) {
    open();
    model = std::make_unique<DocNodeEditorModel>(QStringLiteral("a/b"), nullptr, &service, &manager);
    set("title", QStringLiteral("   "));
    EXPECT_EQ(model->node(), nullptr);
    EXPECT_TRUE(documentation().nodes.empty());
    EXPECT_EQ(changes, 0);
    set("title", QStringLiteral(" A "));
    ASSERT_NE(model->node(), nullptr);
    node = model->node();
    EXPECT_EQ(service.nodeAt(QStringLiteral("a/b")), node);
    EXPECT_FALSE(node->topic.has_value());
    EXPECT_EQ(node->title, "A");
    // The node gets the trimmed text while the control keeps what was typed. Writing the trimmed
    // text back would remove a blank the user has just entered between two words.
    EXPECT_EQ(model->form()->control("title")->value().toString(), " A ");
    EXPECT_EQ(QStringList(node->editedFields.begin(), node->editedFields.end()), QStringList{"title"});
    EXPECT_FALSE(model->isTopic());
}

TEST_F(DocNodeEditorModelTest, OptionalTextsClearToNone) {
    openTopic();
    // replacedBy starts without a value, so "x" comes first to give the clearing something to
    // remove. Blanks then have to store no value, not an empty string.
    for (const char* key : {"replacedBy", "unit", "encoding", "contentType", "responseTopic", "correlationData"}) {
        set(key, QStringLiteral("x"));
        set(key, QStringLiteral("  "));
        EXPECT_TRUE(edited(key)) << key;
    }
    EXPECT_FALSE(node->replacedBy);
    EXPECT_FALSE(node->topic->payload.unit);
    EXPECT_FALSE(node->topic->payload.encoding);
    EXPECT_FALSE(node->topic->mqtt5.contentType);
    EXPECT_FALSE(node->topic->mqtt5.responseTopic);
    EXPECT_FALSE(node->topic->mqtt5.correlationData);
}

TEST_F(DocNodeEditorModelTest, DurationsValidateAndStore) {
    openTopic();
    set("nominalInterval", QStringLiteral("1,5 min"));
    // The comma is read as a decimal sign: 1.5 × 60,000 ms = 90,000 ms.
    EXPECT_EQ(node->topic->interval.nominalMs, 90'000);
    set("nominalInterval", QStringLiteral("soon"));
    EXPECT_TRUE(hasError("nominalInterval", "duration"));
    // Text that is no duration sets the error and leaves the stored 90,000. Empty text is valid
    // and removes the value.
    EXPECT_EQ(node->topic->interval.nominalMs, 90'000);
    set("nominalInterval", QStringLiteral(""));
    EXPECT_FALSE(node->topic->interval.nominalMs);
}

TEST_F(DocNodeEditorModelTest, AnUnrelatedEditKeepsAnExactDuration) {
    openTopic();
    // The text carries the full precision. If it read "1 s", reading it back would store 1000
    // instead of 1234.
    EXPECT_EQ(model->form()->control("nominalInterval")->value().toString(), "1234 ms");
    set("title", QStringLiteral("Temperature now"));
    EXPECT_EQ(node->topic->interval.nominalMs, 1234);
    EXPECT_EQ(QStringList(node->editedFields.begin(), node->editedFields.end()), QStringList{"title"});
    EXPECT_EQ(changes, 1);
}

// Unlike a bad duration, a reversed range is still stored: 10 and 5 both reach the node, and the
// error is a mark on max. The form itself carries no range error.
TEST_F(DocNodeEditorModelTest, RangeMarksMaxAndStoresBoth) {
    openTopic();
    set("min", 10.0);
    set("max", 5.0);
    EXPECT_TRUE(hasError("max", "range"));
    EXPECT_FALSE(model->form()->hasError("range"));
    EXPECT_EQ(node->topic->payload.min, 10.0);
    EXPECT_EQ(node->topic->payload.max, 5.0);
    set("min", 5.0);  // equal values pass, and a change of min checks max again
    EXPECT_FALSE(hasError("max", "range"));
}

TEST_F(DocNodeEditorModelTest, FlagsExpiryAndPatterns) {
    openTopic();
    set("utf8Payload", false);
    // The two flags differ when switched off: utf8Payload goes back to having no value, while
    // lastWill stores an explicit false.
    EXPECT_FALSE(node->topic->mqtt5.utf8Payload.has_value());
    set("lastWill", false);
    EXPECT_EQ(node->topic->lastWill, false);
    set("messageExpiry", -1);
    EXPECT_TRUE(hasError("messageExpiry", "min"));
    // -1 is below the minimum, so the 60 from topicNode stays.
    EXPECT_EQ(node->topic->mqtt5.messageExpirySeconds, 60);
    // The class "[a-z" lacks its closing bracket. The unfinished pattern is stored as typed and
    // marked with an error at the same time; a null text then removes it.
    setRow("parameters", 0, "pattern", QStringLiteral("[a-z"));
    EXPECT_EQ(node->parameters[0].pattern, QStringLiteral("[a-z"));
    auto* row = static_cast<FormGroup*>(model->array("parameters")->at(0));
    EXPECT_TRUE(row->control("pattern")->hasError("pattern"));
    setRow("parameters", 0, "pattern", QString());
    EXPECT_FALSE(node->parameters[0].pattern);
}

TEST_F(DocNodeEditorModelTest, RowsKeepTheirOwnData) {
    openTopic();
    model->addLink();
    ASSERT_EQ(node->links.size(), 1u);
    // A new row is written to the node at once, with an empty label, and already counts as an edit
    // of links.
    EXPECT_EQ(node->links[0].label, "");
    EXPECT_TRUE(edited("links"));
    // Removing the first example keeps the second one's capture data with it.
    model->removeAt(QStringLiteral("examples"), 0);
    ASSERT_EQ(node->topic->payload.examples.size(), 1u);
    // This refers into the examples, so read it before addExample below, which makes that
    // container grow.
    const DocExample& left = node->topic->payload.examples[0];
    EXPECT_EQ(left.payload, "{\"v\":2}");
    EXPECT_EQ(left.topic, QStringLiteral("plant/south/temp"));
    EXPECT_EQ(left.capturedAt, DateTime::parse(QStringLiteral("2026-12-02T10:00:00.000Z")));
    model->addExample();
    ASSERT_EQ(node->topic->payload.examples.size(), 2u);
    // The added example has no topic: it takes nothing over from the row before it.
    EXPECT_FALSE(node->topic->payload.examples[1].topic);
}

// The field passed in has no children. inner therefore has to come from the old $.value, whose
// place $.reading takes; the last argument makes the new name required.
TEST_F(DocNodeEditorModelTest, RenamingASchemaFieldKeepsItsChildren) {
    openTopic();
    int notified = 0;
    QObject::connect(model.get(), &DocNodeEditorModel::changed, [&] { ++notified; });
    SchemaNode field;
    field.type = SchemaType::object;
    model->putSchemaField(QStringLiteral("$.value"), QStringLiteral("$.reading"), field, true);
    const auto& schema = node->topic->payload.schema;
    EXPECT_EQ(SchemaPaths::find(schema, QStringLiteral("$.value")), nullptr);
    EXPECT_NE(SchemaPaths::find(schema, QStringLiteral("$.reading.inner")), nullptr);
    EXPECT_TRUE(schema->required.contains(QStringLiteral("reading")));
    // A rename marks both the old and the new path as edited.
    EXPECT_TRUE(edited("schema:$.value"));
    EXPECT_TRUE(edited("schema:$.reading"));
    model->removeSchemaField(QStringLiteral("$.reading.inner"));
    EXPECT_EQ(SchemaPaths::find(schema, QStringLiteral("$.reading.inner")), nullptr);
    model->replaceSchema(SchemaNode());
    EXPECT_TRUE(edited("schema:$"));
    // Three calls give three notifications, from the model and from the documentation alike. The
    // rename touches two paths but still counts as one change.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(changes, 3);
}

TEST_F(DocNodeEditorModelTest, ObservedHints) {
    openTopic();
    EXPECT_FALSE(model->observedHint(QStringLiteral("qos")));
    ObservedTopic observed(DiscoverySource::live, std::nullopt, DateTime(), DateTime());
    node->observed = observed;
    EXPECT_FALSE(model->observedHint(QStringLiteral("qos")));  // 0 messages
    node->observed->messages = 7;
    // QoS 1 has the highest count, 3 of 7 messages. That is 42.86 %, which the hint cuts to 42
    // instead of rounding to 43.
    node->observed->qosCounts = {{0, 2}, {1, 3}, {2, 2}};
    // Two retained messages in the snapshot and none live read as "Always retained". With both at
    // zero, further down, the hint says "Unknown".
    node->observed->retainedSnapshot = 2;
    node->observed->retainedLive = 0;
    node->observed->numericMin = 1.0;
    node->observed->numericMax = 2.5;
    EXPECT_EQ(model->observedHint(QStringLiteral("qos")), QStringLiteral("Observed: QoS 1 (42 %)"));
    EXPECT_EQ(model->observedHint(QStringLiteral("retain")), QStringLiteral("Observed: Always retained"));
    EXPECT_EQ(model->observedHint(QStringLiteral("min")), QStringLiteral("Observed: 1 – 2.5"));
    EXPECT_FALSE(model->observedHint(QStringLiteral("nominalInterval")));
    EXPECT_FALSE(model->observedHint(QStringLiteral("title")));
    node->observed->retainedSnapshot = 0;
    EXPECT_EQ(model->observedHint(QStringLiteral("retain")), QStringLiteral("Observed: Unknown"));
    // The MQTT 5 values filled in on the node don't make this true.
    EXPECT_FALSE(model->isMqtt5());
}

// After dispose the control still takes input, but nothing reaches the node and no change is
// reported.
TEST_F(DocNodeEditorModelTest, DisposedModelWritesNothing) {
    openTopic();
    model->dispose();
    set("title", QStringLiteral("Other"));
    EXPECT_EQ(node->title, "Temperature");
    EXPECT_EQ(changes, 0);
}

}  // namespace doc_node_editor_model_test
