/*
 * Exercises editing a whole schema as JSON text, first in the view model and then in the dialog on
 * screen. A text is set on the form's "text" control and press() tries to save it. An invalid text
 * is refused with an error on the control, a text with keys that would be lost is refused once
 * with warnings, and the next press with a valid text accepts. The accepted schema is then read
 * from lastResult(), or as a variant from result(), which is also the type the dialog closes with.
 */
#include "app/documentation/export/schema_json.h"
#include "app/documentation/widgets/schema_field_result.h"
#include "app/documentation/widgets/schema_json_viewmodel.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "english_table.h"
#include "framed_dialog.h"
#include "text_contrast.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <string>

namespace schema_json_dialog_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// Replaces the whole text as a user's edit would. The cast is unchecked and relies on "text" being
// a single FormControl.
void setText(SchemaJsonViewmodel& vm, const QString& text) {
    static_cast<FormControl*>(vm.form()->control(q("text")))->updateFromUser(text);
}
// Gives the key of the first error in sorted order, or an empty string for a text that can be
// saved.
QString errorOf(SchemaJsonViewmodel& vm) {
    const QVariantMap errors = vm.form()->control(q("text"))->errors();
    return errors.isEmpty() ? QString() : errors.firstKey();
}

// A schema with a required set given out of order.
SchemaNode sample() {
    SchemaNode root;
    SchemaNode speed;
    speed.type = SchemaType::number;
    speed.unit = q("km/h");
    speed.minimum = 0;
    speed.maximum = 300;
    SchemaNode at;
    at.type = SchemaType::string;
    at.format = q("date-time");
    SchemaNode tags;
    tags.type = SchemaType::array;
    SchemaNode tag;
    tag.type = SchemaType::string;
    tag.enumValues = {q("a"), q("b")};
    tags.items = tag;
    // Properties go in as speed, at, tags, and the required names as speed, at. The round trip
    // test expects the names as at, speed, so a text that followed the order of insertion would
    // fail.
    root.properties.insert(q("speed"), speed);
    root.properties.insert(q("at"), at);
    root.properties.insert(q("tags"), tags);
    root.required.insert(q("speed"));
    root.required.insert(q("at"));
    return root;
}

TEST(SchemaJsonViewmodel, TheDefaultTextSavesAsAnEmptyObjectSchemaAtOnce) {
    SchemaJsonViewmodel vm;
    EXPECT_EQ(vm.form()->control(q("text"))->value().toString(),
              q("{\n  \"type\": \"object\",\n  \"properties\": {}\n}"));
    // press() answers whether the text was accepted. The default text needs no edit and has
    // nothing to warn about, so the first press is enough.
    EXPECT_TRUE(vm.press());
    ASSERT_TRUE(vm.lastResult());
    EXPECT_EQ(vm.lastResult()->type, SchemaType::object);
    EXPECT_TRUE(vm.lastResult()->properties.isEmpty());
    EXPECT_TRUE(vm.warnings().isEmpty());
    EXPECT_EQ(vm.result().metaType(), QMetaType::fromType<SchemaNode>());
}

TEST(SchemaJsonViewmodel, ASchemasTextWithItsRequiredNamesSortedRoundTrips) {
    SchemaJsonViewmodel vm(sample());
    const QString text = vm.form()->control(q("text"))->value().toString();
    EXPECT_TRUE(text.contains(q("\"required\": [\n    \"at\",\n    \"speed\"\n  ]"))) << text.toStdString();
    EXPECT_TRUE(vm.press());
    EXPECT_TRUE(vm.warnings().isEmpty());
    ASSERT_TRUE(vm.lastResult());
    // Both schemas are compared through their exported JSON, so the check covers what the export
    // writes and nothing beyond it.
    EXPECT_EQ(SchemaJson::toJsonSchema(*vm.lastResult()), SchemaJson::toJsonSchema(sample()));
}

TEST(SchemaJsonViewmodel, TextsThatAreNoSchemaObjectCannotBeSaved) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Three errors, told apart by how far the text gets: nothing but blanks is "required", a text
    // that can't be parsed is "json", and valid JSON of another kind, such as 42 or null, is
    // "object". "{} {}" starts with a complete object but is still "json", because nothing may
    // follow the first value.
    const std::vector<Case> cases = {
        {"", "required"},           {"  \n ", "required"},     {"{\"type\": \"object\"", "json"},
        {"[1, 2]", "object"},       {"42", "object"},          {"\"text\"", "object"},
        {"null", "object"},         {"{} {}", "json"},
    };
    for (const Case& c : cases) {
        SchemaJsonViewmodel vm;
        setText(vm, q(c.text));
        EXPECT_EQ(errorOf(vm), q(c.error)) << c.text;
        EXPECT_FALSE(vm.press()) << c.text;
        EXPECT_FALSE(vm.lastResult()) << c.text;
        // The refused press touches the control, which setText alone is not relied on to do.
        EXPECT_TRUE(vm.form()->control(q("text"))->touched()) << c.text << ": every error shows";
        EXPECT_EQ(vm.form()->control(q("text"))->value().toString(), q(c.text)) << "the text stays as typed";
    }
    // The JSON error carries the reader's message.
    SchemaJsonViewmodel vm;
    setText(vm, q("{\"type\": \"object\""));
    // No press happens here, so the control is marked by hand before its message is read. The
    // column is left out of the comparison below, and only the line is fixed.
    vm.form()->control(q("text"))->markAsTouched();
    const QString shown = vm.form()->control(q("text"))->errorText();
    EXPECT_TRUE(shown.startsWith(q("Not valid JSON: parse error at line 1, column "))) << shown.toStdString();
    EXPECT_EQ(VlmTranslator::instance().tr(q("schemajsondialog.object.error")), q("The schema must be a JSON object"));
}

// Reading that recurses once per level could use up the stack on such texts, so the depth has to
// be limited while reading. The two schemas around the limit fix where it lies.
TEST(SchemaJsonViewmodel, DeeplyNestedTextIsAJsonErrorNotACrash) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // Builds a schema in a schema: each level opens two objects, the schema and its "properties",
    // and the innermost "{}" adds one more. So 128 levels make 2 * 128 + 1 = 257 objects, just
    // past the limit of 256, while 127 levels stay below it.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "{\"properties\":{\"a\":";
        text += "{}";
        for (int i = 0; i < levels; ++i) text += "}}";
        return text;
    };
    const std::vector<Case> cases = {
        {"100,000 open braces", std::string(100'000, '{'), false},
        {"100,000 nested objects", std::string(100'000, '[') + std::string(100'000, ']'), false},
        {"a schema nested 100,000 levels", nested(100'000), false},
        {"a schema nested 127 levels (254 objects)", nested(127), true},
        {"a schema nested 128 levels (257 objects)", nested(128), false},
    };
    for (const Case& c : cases) {
        SchemaJsonViewmodel vm;
        setText(vm, QString::fromStdString(c.text));
        if (c.valid) {
            EXPECT_EQ(errorOf(vm), QString()) << c.name;
            EXPECT_TRUE(vm.press()) << c.name;
            EXPECT_TRUE(vm.warnings().isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(errorOf(vm), q("json")) << c.name;
        EXPECT_FALSE(vm.press()) << c.name;
    }
    SchemaJsonViewmodel vm;
    setText(vm, QString::fromStdString(nested(100'000)));
    // read() is static and works without a view model. Its message names the depth, whereas the
    // control's error key is the same "json" as for any broken text.
    EXPECT_EQ(SchemaJsonViewmodel::read(QString::fromStdString(nested(100'000))).message,
              q("nested deeper than 256 levels"));
}

TEST(SchemaJsonViewmodel, KeysLeftOutTakeASecondPress) {
    SchemaJsonViewmodel vm;
    setText(vm, q("{\"type\": \"object\", \"additionalProperties\": false, \"properties\": {\"a\": {\"type\": \"string\"}}}"));
    // The first press finds a key that the schema can't hold. It refuses, lists the key with the
    // path where it stands, and leaves no result behind.
    EXPECT_FALSE(vm.press());
    ASSERT_EQ(vm.warnings().size(), 1);
    EXPECT_TRUE(vm.warnings()[0].startsWith(q("$: \"additionalProperties\""))) << vm.warnings()[0].toStdString();
    EXPECT_FALSE(vm.lastResult());
    // An invalid text in between leaves the warnings on screen.
    setText(vm, q("{"));
    EXPECT_FALSE(vm.press());
    // Still the one warning of the first press: the failed press neither clears the list nor takes
    // back that the user has been warned.
    EXPECT_EQ(vm.warnings().size(), 1);
    // The next press closes with the current text, whatever its warnings.
    setText(vm, q("{\"type\": \"object\", \"patternProperties\": {}, \"properties\": {\"b\": {\"type\": \"integer\", \"const\": 1}}}"));
    EXPECT_TRUE(vm.press());
    // The list now belongs to the accepted text: "patternProperties" at the root and "const"
    // inside "b". Having been warned once counts for the dialog and not for a certain text, so
    // these two new warnings don't hold up the save.
    EXPECT_EQ(vm.warnings().size(), 2);
    ASSERT_TRUE(vm.lastResult());
    EXPECT_TRUE(vm.lastResult()->properties.contains(q("b")));
    // The exported text shows what acceptance means: both keys are gone and only the parts the
    // schema knows remain.
    EXPECT_EQ(SchemaJson::toJsonSchema(*vm.lastResult()).dump(),
              R"({"type":"object","properties":{"b":{"type":"integer"}}})");
}

TEST(SchemaJsonViewmodel, AcceptedKeysNeverWarn) {
    SchemaJsonViewmodel vm;
    setText(vm, q(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "$id": "x", "title": "T",
                    "x-note": 1, "examples": [{}], "default": {}, "type": "object",
                    "properties": {"a": {"type": "number", "x-unit": "m", "title": "A", "default": 1, "examples": [1]}}})"));
    // One press must do. The text carries the accepted keys at the root and again inside a
    // property, because keys are judged at both levels. Names starting with "x-" pass as well.
    EXPECT_TRUE(vm.press());
    EXPECT_TRUE(vm.warnings().isEmpty()) << vm.warnings().join(q("; ")).toStdString();
}

// The dialog in its frame.
struct JsonScreen {
    // A pointer, so that the English texts are loaded before the dialog is built.
    std::unique_ptr<test_support::FramedDialog> dialog;
    explicit JsonScreen(const QVariant& schema) {
        test_support::loadEnglish();
        dialog = std::make_unique<test_support::FramedDialog>("schemajsondialog.title", "SchemaJsonDialog {}",
                                                              QVariantMap{{q("schema"), schema}}, 720 + 48);
    }
    // Goes through the body's window, which is null once the body is no longer in a scene. So look
    // items up only while the dialog is open; after it closes, ask the dialog for its result.
    QQuickItem* find(const char* name) const { return test_support::QmlWindow::findVisual(dialog->body()->window()->contentItem(), q(name)); }
    void click(const char* name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name;
        dialog->window.click(item);
        dialog->window.settle(50);
    }
};

TEST(SchemaJsonDialogScreen, ShowsTheSchemaWarnsOnceAndClosesWithTheNewSchema) {
    JsonScreen s(QVariant::fromValue(sample()));
    QQuickItem* area = s.find("schemaJsonText");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->hasActiveFocus());
    EXPECT_TRUE(area->property("text").toString().startsWith(q("{\n  \"type\": \"object\",")));
    EXPECT_TRUE(s.dialog->inWindow(s.find("schemaJsonSave")));
    // 18 lines of 13-pixel monospace text.
    QQuickItem* scroll = s.find("schemaJsonScroll");
    ASSERT_NE(scroll, nullptr);
    // A lower bound of 18 * 13 = 234 pixels from the font size alone. Lines are taller than their
    // font, so the measured check below is the stricter one.
    EXPECT_GE(scroll->height(), 18 * 13);
    EXPECT_GE(area->property("leftPadding").toReal(), 8);
    // Eighteen lines show without scrolling: the text's first 18 lines fit.
    const qreal perLine = area->property("contentHeight").toReal() / area->property("lineCount").toReal();
    EXPECT_GE(scroll->height() + 0.5, 18 * perLine + area->property("topPadding").toReal() + area->property("bottomPadding").toReal());
    s.dialog->shoot(q("schema_json_dialog.png"));

    // Not JSON: the reader's message, and the dialog stays.
    area->setProperty("text", q("{\"type\": \"object\",\n \"properties\": {}"));
    s.click("schemaJsonSave");
    EXPECT_FALSE(s.dialog->closed());
    ASSERT_NE(s.find("schemaJsonError"), nullptr);
    EXPECT_TRUE(s.find("schemaJsonError")->property("text").toString().startsWith(q("Not valid JSON: parse error at line 2, column ")));

    // A key left out: one warning under the buttons, then the second press closes.
    area->setProperty("text", q("{\"type\": \"object\", \"additionalProperties\": false,\n \"properties\": {\"x\": {\"type\": \"boolean\"}}}"));
    s.click("schemaJsonSave");
    EXPECT_FALSE(s.dialog->closed());
    QQuickItem* warning = s.find("schemaJsonWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(s.dialog->inWindow(warning));
    EXPECT_GE(test_support::textContrast(warning, "color", QColor(Qt::white)), 4.5);
    s.dialog->shoot(q("schema_json_dialog_warning.png"));
    // The same button again with the text unchanged: the warning has been shown, so this press
    // closes the dialog.
    s.click("schemaJsonSave");
    ASSERT_TRUE(s.dialog->closed());
    const QVariant result = s.dialog->result();
    // Checked before the value is taken out, since a variant of another type would quietly give an
    // empty schema.
    ASSERT_EQ(result.metaType(), QMetaType::fromType<SchemaNode>());
    EXPECT_TRUE(result.value<SchemaNode>().properties.contains(q("x")));
}

}  // namespace schema_json_dialog_test
