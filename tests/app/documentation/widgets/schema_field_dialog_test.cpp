/*
 * Exercises the dialog that adds or edits one field of a schema, first through its view model
 * alone and then through the dialog on screen. The view model tests put values into named form
 * controls, read the first error of a control and call save(), which gives a result or nothing.
 * The screen tests open the dialog in a frame, work it with keys and clicks, and read the
 * SchemaFieldResult it closes with. In both, the chosen type decides which of the held values
 * reach the result, while the controls keep what was typed.
 */
#include "app/documentation/widgets/schema_field_result.h"
#include "app/documentation/widgets/schema_field_viewmodel.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include "english_table.h"
#include "framed_dialog.h"
#include "text_contrast.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

namespace schema_field_dialog_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// Sends one click per byte, so the text must be plain ASCII. The keys go to the item that has the
// focus in the window, so the caller gives the input focus first.
void typeKeys(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

// A root with a number "speed" (unit, bounds, description), a string "at"
// and an array "list" of objects with a "name".
SchemaNode schema() {
    // Built from the inside out: each node is complete before it is handed to its parent. The root
    // and the list's item set no type and rely on the default of SchemaNode.
    SchemaNode root;
    SchemaNode speed;
    speed.type = SchemaType::number;
    speed.unit = q("km/h");
    speed.minimum = 0;
    speed.maximum = 300;
    speed.description = q("Ground speed");
    SchemaNode at;
    at.type = SchemaType::string;
    at.format = q("date-time");
    SchemaNode list;
    list.type = SchemaType::array;
    SchemaNode item;
    SchemaNode name;
    name.type = SchemaType::string;
    item.properties.insert(q("name"), name);
    list.items = item;
    root.properties.insert(q("speed"), speed);
    root.properties.insert(q("at"), at);
    root.properties.insert(q("list"), list);
    // Being required is a name in the parent's set and not a property of the field's own node.
    // That is why the view model takes and returns it as a separate flag.
    root.required.insert(q("speed"));
    return root;
}

// Enters a value the way a user's edit arrives. The cast is unchecked, so the name must be that of
// a single FormControl in the view model. Bounds don't go through here but through setNumberText,
// because they are typed as text and parsed.
void set(SchemaFieldViewmodel& vm, const char* name, const QVariant& value) {
    static_cast<FormControl*>(vm.control(q(name)))->updateFromUser(value);
}
// Gives the key of one error, or an empty string when there is none. A QVariantMap is sorted by
// key, so with several errors at once the alphabetically first one is compared.
QString errorOf(SchemaFieldViewmodel& vm, const char* name) {
    const QVariantMap errors = vm.control(q(name))->errors();
    return errors.isEmpty() ? QString() : errors.firstKey();
}

// Each path is judged by two signs that must agree: the error on the control, and whether save()
// gives a result.
TEST(SchemaFieldViewmodel, ThePathRule) {
    struct Case {
        const char* path;
        // The path of the field being edited, or nothing when a field is added. A field may keep
        // its own path, so "$.speed" passes while "$.speed" is edited, but moving it onto "$.at"
        // is still "taken".
        std::optional<const char*> edited;
        const char* error;
    };
    // The path is trimmed before it is judged: " $.speed " is taken just like "$.speed", and
    // blanks alone are "required" rather than a malformed path. The lookup also goes through array
    // items, so "$.list[].name" is taken while "$.list[].label" is free. An index such as "[0]" is
    // no schema path; only the empty brackets are.
    const std::vector<Case> cases = {
        {"$.", std::nullopt, "schemaPath"},
        {"$.speed2", std::nullopt, ""},
        {"$.speed", std::nullopt, "taken"},
        {" $.speed ", std::nullopt, "taken"},
        {"$.speed", "$.speed", ""},
        {"$.at", "$.speed", "taken"},
        {"$", std::nullopt, "schemaPath"},
        {"$.a..b", std::nullopt, "schemaPath"},
        {"$.a[0]", std::nullopt, "schemaPath"},
        {"speed", std::nullopt, "schemaPath"},
        {"$[]", std::nullopt, ""},
        {"$.list[].name", std::nullopt, "taken"},
        {"$.list[].label", std::nullopt, ""},
        {"  ", std::nullopt, "required"},
    };
    for (const Case& c : cases) {
        // A new view model for each case, so that no error or touched state carries over from the
        // path before.
        SchemaFieldViewmodel vm(schema(), c.edited ? std::optional<QString>(q(*c.edited)) : std::nullopt, false);
        set(vm, "path", q(c.path));
        EXPECT_EQ(errorOf(vm, "path"), q(c.error)) << c.path;
        EXPECT_EQ(vm.save().has_value(), QString(q(c.error)).isEmpty()) << c.path;
    }
    // Adding starts with "$." and no schema at all: nothing is taken.
    SchemaFieldViewmodel adding(std::nullopt, std::nullopt, false);
    EXPECT_EQ(adding.control(q("path"))->value().toString(), q("$."));
    EXPECT_FALSE(adding.save());
    // The refused save marks the control as touched, although the user never typed in it. The
    // start text "$." is itself no complete path, so saving at once fails.
    EXPECT_TRUE(adding.control(q("path"))->touched());
    set(adding, "path", q("$.speed"));
    EXPECT_EQ(errorOf(adding, "path"), QString());
}

TEST(SchemaFieldViewmodel, StartsFromTheEditedFieldAndKeepsItsValues) {
    SchemaFieldViewmodel vm(schema(), q("$.speed"), true);
    EXPECT_TRUE(vm.editing());
    EXPECT_EQ(vm.typeName(), q("number"));
    EXPECT_TRUE(vm.isNumber());
    // A bound of 0 is a value and must show as "0", not as an empty field. A check for truth
    // instead of presence would lose it here.
    EXPECT_EQ(vm.numberText(q("minimum")), q("0"));
    EXPECT_EQ(vm.numberText(q("maximum")), q("300"));
    // Saved without a single edit, so everything below shows what the constructor loaded from the
    // schema.
    const auto result = vm.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, q("$.speed"));
    EXPECT_TRUE(result->required);
    EXPECT_EQ(result->node.unit, q("km/h"));
    // An unset bound would not compare equal to 0.0, so this also proves that the minimum is
    // present.
    EXPECT_EQ(result->node.minimum, 0.0);
    EXPECT_EQ(result->node.maximum, 300.0);
    EXPECT_EQ(result->node.description, q("Ground speed"));
    // A new field is a string without anything.
    SchemaFieldViewmodel fresh(schema(), std::nullopt, false);
    EXPECT_FALSE(fresh.editing());
    EXPECT_EQ(fresh.typeName(), q("string"));
    EXPECT_EQ(SchemaFieldViewmodel::typeLabels(),
              (QStringList{q("object"), q("array"), q("string"), q("number"), q("integer"), q("boolean"), q("null"), q("mixed")}));
    // The list opens with an empty entry, for a string without a format. Its five entries are also
    // the count that the screen test expects in formatBox, so a new format changes both checks.
    EXPECT_EQ(SchemaFieldViewmodel::formats(), (QStringList{QString(), q("date-time"), q("uri"), q("email"), q("uuid")}));
    // A stored format of its own is kept by a string saved untouched.
    SchemaNode odd;
    SchemaNode f;
    f.type = SchemaType::string;
    f.format = q("ipv4");
    odd.properties.insert(q("ip"), f);
    SchemaFieldViewmodel keeps(odd, q("$.ip"), false);
    // "ipv4" is not among formats(), so a save that took only listed formats would drop it
    // silently.
    EXPECT_EQ(keeps.save()->node.format, q("ipv4"));
}

// The "range" error sits on the maximum but depends on both bounds, so a change of the minimum has
// to run the maximum's rule again. With 10 and 5 it fails; lowering the minimum to 5 clears it
// without a touch of the maximum.
TEST(SchemaFieldViewmodel, TheMaximumRuleFollowsTheMinimum) {
    SchemaFieldViewmodel vm(std::nullopt, std::nullopt, false);
    set(vm, "path", q("$.v"));
    set(vm, "type", q("integer"));
    vm.setNumberText(q("minimum"), q("10"));
    vm.setNumberText(q("maximum"), q("5"));
    EXPECT_EQ(errorOf(vm, "maximum"), q("range"));
    EXPECT_FALSE(vm.save());
    // Clears the mark first, so that the check further down can tell whether changing the minimum
    // marks the maximum as touched. It must not, as the user did nothing there.
    vm.control(q("maximum"))->markAsUntouched();
    vm.setNumberText(q("minimum"), q("5"));
    EXPECT_EQ(errorOf(vm, "maximum"), QString()) << "equal bounds pass";
    EXPECT_FALSE(vm.control(q("maximum"))->touched());
    // Text that reads as no number is marked and blocks the save; a comma is a decimal point.
    vm.setNumberText(q("maximum"), q("5x"));
    EXPECT_EQ(errorOf(vm, "maximum"), q("number"));
    // The unreadable text stays as typed, so the user can correct it instead of starting from an
    // empty field.
    EXPECT_EQ(vm.numberText(q("maximum")), q("5x"));
    EXPECT_FALSE(vm.save());
    vm.setNumberText(q("maximum"), q("7,5"));
    const auto result = vm.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->node.maximum, 7.5);
    EXPECT_EQ(result->node.minimum, 5.0);
}

TEST(SchemaFieldViewmodel, TheTypeDecidesWhatIsSaved) {
    SchemaFieldViewmodel vm(std::nullopt, std::nullopt, true);
    // The spy starts before the first edit. Path and type are both set before the count is read,
    // yet just one notification is expected.
    QSignalSpy notified(&vm, &VlmChangeNotifier::changed);
    set(vm, "path", q("$.level"));
    set(vm, "type", q("number"));
    EXPECT_EQ(notified.count(), 1);
    set(vm, "unit", q(" m "));
    vm.setNumberText(q("minimum"), q("1"));
    vm.setNumberText(q("maximum"), q("2"));
    set(vm, "enum", QStringList{q("1"), q("2")});
    set(vm, "description", q("  Fill level "));
    // Unit and description are trimmed on saving: " m " becomes "m", and the blanks around "Fill
    // level" go.
    auto result = vm.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->node.unit, q("m"));
    EXPECT_EQ(result->node.description, q("Fill level"));
    EXPECT_EQ(result->node.enumValues, (QStringList{q("1"), q("2")}));
    EXPECT_TRUE(result->required);

    // Boolean: no unit, bounds or values, whatever the controls still hold;
    // a unit too long for a number does not block it.
    set(vm, "unit", QString(60, u'u'));
    set(vm, "type", q("boolean"));
    result = vm.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->node.type, SchemaType::boolean);
    EXPECT_FALSE(result->node.unit);
    EXPECT_FALSE(result->node.minimum);
    EXPECT_FALSE(result->node.maximum);
    EXPECT_FALSE(result->node.format);
    EXPECT_TRUE(result->node.enumValues.isEmpty());
    // Back to number: the values as typed, the long unit refused.
    set(vm, "type", q("number"));
    EXPECT_EQ(vm.numberText(q("minimum")), q("1"));
    // The 60 characters typed earlier are still in the control. The length rule counts again as
    // soon as the type is one that has a unit, so the same text that passed under boolean now
    // blocks the save.
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(errorOf(vm, "unit"), q("maxLength"));

    // Blank description and unit: an empty description and no unit.
    set(vm, "unit", q("   "));
    set(vm, "description", q("   "));
    result = vm.save();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->node.unit);
    EXPECT_EQ(result->node.description, QString());

    // A string's values stay texts for an integer.
    set(vm, "type", q("string"));
    set(vm, "enum", QStringList{q("low"), q("high")});
    set(vm, "format", q("uuid"));
    set(vm, "type", q("integer"));
    result = vm.save();
    ASSERT_TRUE(result);
    // Values that don't read as integers are kept as they are; changing the type does not convert
    // or filter them. The format does go, since it belongs to strings.
    EXPECT_EQ(result->node.enumValues, (QStringList{q("low"), q("high")}));
    EXPECT_FALSE(result->node.format);
}

TEST(SchemaFieldViewmodel, ItemsAreNeverRequired) {
    SchemaFieldViewmodel vm(std::nullopt, std::nullopt, true);
    set(vm, "path", q(" $.list[] "));
    EXPECT_TRUE(vm.isItems());
    // The control still holds true, and only the saved result says false. So a path changed back
    // from items to a plain field finds the user's choice again.
    EXPECT_TRUE(vm.control(q("required"))->value().toBool());
    const auto result = vm.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, q("$.list[]"));
    EXPECT_FALSE(result->required);
}

// The dialog in its frame.
struct FieldScreen {
    // Held by pointer because the dialog must be built after loadEnglish() has run in the
    // constructor body; the tests compare its texts with the English ones. A null path picks the
    // title for adding, any other the title for editing.
    std::unique_ptr<test_support::FramedDialog> dialog;
    FieldScreen(const QVariant& schemaValue, const QVariant& path, bool required) {
        test_support::loadEnglish();
        dialog = std::make_unique<test_support::FramedDialog>(
            path.isNull() ? "schemafielddialog.add.title" : "schemafielddialog.edit.title", "SchemaFieldDialog {}",
            QVariantMap{{q("schema"), schemaValue}, {q("path"), path}, {q("required"), required}}, 480 + 48);
    }
    // Searches from the window's content item, not from the dialog's body. It gives nullptr for a
    // row that the current type does not show, and the tests use that as their check for absence.
    QQuickItem* find(const char* name) const {
        return test_support::QmlWindow::findVisual(dialog->window.window->contentItem(), q(name));
    }
    // Null when the body has no such property or it holds another type, so a test checks the
    // pointer before it relies on it.
    SchemaFieldViewmodel* vm() const { return qvariant_cast<SchemaFieldViewmodel*>(dialog->body()->property("viewmodel")); }
    // The assertion leaves only this function and not the calling test. After a missing item the
    // test goes on, with the failure recorded.
    void click(const char* name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name;
        dialog->window.click(item);
        dialog->window.settle(50);
    }
};

TEST(SchemaFieldDialogScreen, ShowsTheControlsOfTheTypeAndClosesWithTheResult) {
    FieldScreen s(QVariant::fromValue(schema()), q("$.speed"), true);
    ASSERT_NE(s.vm(), nullptr);
    QQuickItem* pathInput = s.find("pathField");
    ASSERT_NE(pathInput, nullptr);
    EXPECT_EQ(s.dialog->title()->property("text").toString(), q("Edit schema field"));
    EXPECT_NE(s.find("numberRow"), nullptr);
    EXPECT_EQ(s.find("formatRow"), nullptr);
    EXPECT_NE(s.find("enumField"), nullptr);
    EXPECT_NE(s.find("requiredField"), nullptr);
    QQuickItem* minimum = s.find("minimumField");
    ASSERT_NE(minimum, nullptr);
    EXPECT_EQ(minimum->property("text").toString(), q("0"));
    EXPECT_TRUE(s.dialog->inWindow(s.find("schemaFieldSave")));
    s.dialog->shoot(q("schema_field_dialog_number.png"));

    // A maximum below the minimum: the message under the maximum.
    QQuickItem* maximum = s.find("maximumField");
    // Selecting everything and pressing Backspace empties the field of its "300", so the typed
    // "-1" becomes the whole text. It lies below the minimum of 0 and breaks the range rule.
    maximum->forceActiveFocus();
    QMetaObject::invokeMethod(maximum, "selectAll");
    QTest::keyClick(s.dialog->window.window, Qt::Key_Backspace);
    typeKeys(s.dialog->window.window, "-1");
    QTest::keyClick(s.dialog->window.window, Qt::Key_Return);  // Enter saves: refused
    s.dialog->window.settle(50);
    EXPECT_FALSE(s.dialog->closed());
    ASSERT_NE(s.find("maximumError"), nullptr);
    EXPECT_EQ(s.find("maximumError")->property("text").toString(), q("The maximum is below the minimum"));
    EXPECT_GE(test_support::textContrast(s.find("maximumError"), "color", QColor(Qt::white)), 4.5);
    EXPECT_FALSE(s.find("maximumError")->property("truncated").toBool());
    // The three fields stay on one line when a message shows under one.
    EXPECT_EQ(s.find("minimumField")->mapToScene(QPointF()).y(), maximum->mapToScene(QPointF()).y());
    s.dialog->shoot(q("schema_field_dialog_range.png"));

    // A string: the format list, no number row; the hidden bounds count for nothing.
    static_cast<FormControl*>(s.vm()->control(q("type")))->updateFromUser(q("string"));
    s.dialog->window.settle(50);
    // The maximum of -1 is still in its control. If hidden bounds were checked, the save at the
    // end of this test would be refused.
    EXPECT_EQ(s.find("numberRow"), nullptr);
    ASSERT_NE(s.find("formatRow"), nullptr);
    EXPECT_EQ(s.find("formatBox")->property("count").toInt(), 5);
    static_cast<FormControl*>(s.vm()->control(q("enum")))->updateFromUser(QStringList{q("north"), q("south-east")});
    s.dialog->window.settle(30);
    s.dialog->shoot(q("schema_field_dialog_string.png"));

    // The items of an array: no required box.
    pathInput = qvariant_cast<QQuickItem*>(s.find("pathField")->property("field"));
    // The item named "pathField" wraps the real input, which it offers as its "field" property.
    // Keys only arrive when that inner item has the focus. The first key replaces the selection,
    // so no Backspace is needed.
    pathInput->forceActiveFocus();
    QMetaObject::invokeMethod(pathInput, "selectAll");
    typeKeys(s.dialog->window.window, "$.readings[]");
    s.dialog->window.settle(50);
    EXPECT_EQ(s.find("requiredField"), nullptr);
    s.click("schemaFieldSave");
    ASSERT_TRUE(s.dialog->closed());
    const QVariant result = s.dialog->result();
    // The type is checked before the value is taken out, because QVariant::value gives a
    // default-made object on a mismatch, and the checks below would then report misleading
    // differences.
    ASSERT_EQ(result.metaType(), QMetaType::fromType<SchemaFieldResult>());
    const auto field = result.value<SchemaFieldResult>();
    EXPECT_EQ(field.path, q("$.readings[]"));
    EXPECT_FALSE(field.required);
    EXPECT_EQ(field.node.type, SchemaType::string);
    EXPECT_FALSE(field.node.maximum);
    EXPECT_EQ(field.node.enumValues, (QStringList{q("north"), q("south-east")}));
}

TEST(SchemaFieldDialogScreen, AddingStartsAtTheRootAndCancelGivesNothing) {
    FieldScreen s(QVariant(), QVariant(), false);
    EXPECT_EQ(s.dialog->title()->property("text").toString(), q("Add schema field"));
    QQuickItem* input = qvariant_cast<QQuickItem*>(s.find("pathField")->property("field"));
    ASSERT_NE(input, nullptr);
    // The input has the focus without a click, so the user can go on typing after "$." at once,
    // and the Return below reaches the dialog.
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("text").toString(), q("$."));
    QTest::keyClick(s.dialog->window.window, Qt::Key_Return);
    s.dialog->window.settle(50);
    EXPECT_FALSE(s.dialog->closed());
    QQuickItem* error = nullptr;
    // Finds the message by its visible text anywhere below the path field. A std::function is used
    // because the walk calls itself. Items without a "text" property give an empty string and so
    // never match.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->isVisible() && child->property("text").toString() == q("Not a schema path")) error = child;
            walk(child);
        }
    };
    walk(s.find("pathField"));
    ASSERT_NE(error, nullptr);
    EXPECT_LE(error->height(), 20) << "one line, inside its row";
    s.dialog->shoot(q("schema_field_dialog_add.png"));
    s.click("schemaFieldCancel");
    EXPECT_TRUE(s.dialog->closed());
    // Passes for an invalid variant as well as for one that is valid but null; either counts as no
    // result.
    EXPECT_FALSE(s.dialog->result().isValid() && !s.dialog->result().isNull());
}

}  // namespace schema_field_dialog_test
