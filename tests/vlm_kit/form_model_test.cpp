/*
 * Checks the form model from the bottom up: single validators, then a control that runs them, then
 * groups and arrays that combine the state of their children. Values and errors travel upwards,
 * since a child's change or disabling alters its parent's value and status, while touching,
 * disabling and enabling a group travel down. Most checks need no event loop, because the model
 * updates within the call. The translator is one shared instance, so the test that loads texts
 * into it empties it again.
 */
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace form_model_test {

// Runs each row through a real FormControl rather than calling the validator directly, so it also
// proves that a control validates its first value on construction.
TEST(Validators, ReportTheirErrorsByName) {
    // One row of the table: a validator, the value it gets and the name of the error expected.
    struct Case {
        const char* name;
        Validator validator;
        QVariant value;
        QString error;  // empty: valid
    };
    // One code point, so "e" followed by it has length 2 and just meets minLength(2).
    const QString eAcute = QString::fromUtf8("\xC3\xA9");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    // The rows settle what counts as empty: null, empty text and an empty list fail required, but
    // false and 0 pass. The length rules let empty text through, so an optional field needs no
    // exception. Three emoji pass maxLength(3) although they take six UTF-16 units. Text "9"
    // passes max(10) because it is compared as a number; compared as text, "9" would come after
    // "10".
    const std::vector<Case> cases{
        {"required: none", Validators::required(), QVariant(), "required"},
        {"required: empty text", Validators::required(), QString(), "required"},
        {"required: empty list", Validators::required(), QVariantList(), "required"},
        {"required: false is a value", Validators::required(), false, ""},
        {"required: 0 is a value", Validators::required(), 0, ""},
        {"requiredTrue: false", Validators::requiredTrue(), false, "requiredTrue"},
        {"requiredTrue: true", Validators::requiredTrue(), true, ""},
        {"maxLength: at limit in code points", Validators::maxLength(3), emoji + emoji + emoji, ""},
        {"maxLength: over", Validators::maxLength(3), QString("abcd"), "maxLength"},
        {"maxLength: empty passes", Validators::maxLength(0), QString(), ""},
        {"minLength: short", Validators::minLength(3), QString("ab"), "minLength"},
        {"minLength: code points", Validators::minLength(2), emoji, "minLength"},
        {"minLength: combining accent counts", Validators::minLength(2), QString("e") + eAcute, ""},
        {"minLength: empty passes", Validators::minLength(3), QString(), ""},
        {"pattern: whole text", Validators::pattern(QRegularExpression("[0-9]+")), QString("12a"), "pattern"},
        {"pattern: match", Validators::pattern(QRegularExpression("[0-9]+")), QString("123"), ""},
        {"email: valid", Validators::email(), QString("ann@example.com"), ""},
        {"email: no domain", Validators::email(), QString("ann@"), "email"},
        {"email: spaces", Validators::email(), QString("a nn@example.com"), "email"},
        {"min: below", Validators::min(1), 0, "min"},
        {"max: above", Validators::max(65535), 65536, "max"},
        {"max: text number", Validators::max(10), QString("9"), ""},
    };
    for (const Case& c : cases) {
        FormControl control(c.value, {c.validator});
        if (c.error.isEmpty()) {
            EXPECT_TRUE(control.valid()) << c.name;
            EXPECT_TRUE(control.errors().isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(control.invalid()) << c.name;
            // Looks for the named error instead of just any failure, so a row can't pass because
            // of the wrong rule.
            EXPECT_TRUE(control.hasError(c.error)) << c.name;
        }
    }
}

// The count in the error must be the one the rule used. QString::size() would give 2 + 2 + 1 = 5
// here, and the user would read a length that doesn't match what they typed.
TEST(Validators, LengthErrorsCarryCodePointCounts) {
    const QString text = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80x");  // 3 code points, 5 UTF-16 units
    FormControl control(text, {Validators::maxLength(2)});
    const QVariantMap args = control.errorArguments();
    EXPECT_EQ(args.value("requiredLength").toInt(), 2);
    EXPECT_EQ(args.value("actualLength").toInt(), 3);
}

// Follows one control through its error keys: required, too long, a key replaced by the caller,
// and none. The key is there at once, but the text waits until the control is touched, so a fresh
// form doesn't open full of errors.
TEST(FormControl, ErrorKeyIsFirstValidatorsMessageAndShowsOnceTouched) {
    // One key is nested and the other is a single name with dots in it; the lookups below need the
    // translator to find both forms.
    VlmTranslator::instance().setTable(QJsonDocument::fromJson(R"({
        "vlm": {"common": {"fieldrequired": "Required"}},
        "common.fieldcontenttolong.error": "At most {requiredLength} characters"
    })").object(), {"en", {}});
    // Empty text fails required but passes maxLength, so the key comes from the first rule.
    FormControl control(QString(), {Validators::required(), Validators::maxLength(4)});
    EXPECT_EQ(control.errorKey(), "vlm.common.fieldrequired");
    EXPECT_EQ(control.errorText(), "");  // not touched yet
    control.markAsTouched();
    EXPECT_EQ(control.errorText(), "Required");
    // Eight characters against a limit of 4: required now passes and maxLength fails. The limit
    // fills the {requiredLength} placeholder in the text.
    control.setValue(QString("too long"));
    EXPECT_EQ(control.errorKey(), "common.fieldcontenttolong.error");
    EXPECT_EQ(control.errorText(), "At most 4 characters");
    // The replacement is tied to the error's name and takes effect at once, without a new value
    // being set.
    control.setValidationMessage("maxLength", "fieldcontenttolong.error");
    EXPECT_EQ(control.errorKey(), "fieldcontenttolong.error");
    control.setValue(QString("ok"));
    EXPECT_EQ(control.errorKey(), "");
    EXPECT_EQ(control.errorText(), "");
    // Clears the shared translator, so that later tests in the same process don't see these texts.
    VlmTranslator::instance().setTable({}, {"en", {}});
}

// Separates the two signals: setting an equal value is still an update and reports a status, but
// it is no change of value.
TEST(FormControl, SignalsValueOnlyOnChangeAndStatusOnEveryUpdate) {
    FormControl control(QString("a"), {Validators::required()});
    QSignalSpy values(&control, &AbstractControl::valueChanged);
    QSignalSpy statuses(&control, &AbstractControl::statusChanged);
    control.setValue(QString("a"));
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(statuses.count(), 1);
    control.setValue(QString(""));
    EXPECT_EQ(values.count(), 1);
    // The signal's first argument is the new status as text.
    EXPECT_EQ(statuses.last().at(0).toString(), "INVALID");
    control.updateFromUser(QString("b"));
    EXPECT_TRUE(control.dirty());
    // reset() takes the new value and clears both the dirty and the touched mark, so "c" counts as
    // a starting value and not as an edit.
    control.reset(QString("c"));
    EXPECT_FALSE(control.dirty());
    EXPECT_FALSE(control.touched());
    EXPECT_EQ(control.value().toString(), "c");
}

// The empty required name is what makes the group invalid; port starts within its limit. Disabling
// name must therefore turn the whole group valid.
TEST(FormGroup, DisabledControlKeepsItsValueAndCountsForNoValidity) {
    FormGroup group;
    auto* name = static_cast<FormControl*>(group.addControl("name", new FormControl(QString(""), {Validators::required()})));
    auto* port = static_cast<FormControl*>(group.addControl("port", new FormControl(1883, {Validators::max(65535)})));
    EXPECT_TRUE(group.invalid());
    QSignalSpy statuses(&group, &AbstractControl::statusChanged);
    QSignalSpy values(&group, &AbstractControl::valueChanged);
    name->disable();
    EXPECT_TRUE(name->disabled());
    EXPECT_TRUE(name->errors().isEmpty());
    EXPECT_TRUE(group.valid());
    // At least one signal is asked for, not an exact count, so the group may report more than once
    // for a single change.
    EXPECT_GE(statuses.count(), 1);
    EXPECT_GE(values.count(), 1);
    // value() leaves disabled controls out, while rawValue() on the next line lists them as well.
    EXPECT_EQ(group.value().toMap().keys(), QStringList{"port"});
    EXPECT_EQ(group.rawValue().toMap().value("name").toString(), "");
    // Set while the control is disabled; enabling it must validate this value and not bring back
    // the empty one.
    name->setValue(QString("kept"));
    name->enable();
    EXPECT_EQ(name->value().toString(), "kept");
    EXPECT_TRUE(group.valid());
    port->setValue(70000);
    EXPECT_TRUE(group.invalid());
    EXPECT_EQ(statuses.last().at(0).toString(), "INVALID");
}

// A group counts as disabled when all its children are, and one enabled child is enough to bring
// it back.
TEST(FormGroup, AllDisabledGroupIsDisabledAndGroupValidatorsRun) {
    FormGroup group;
    auto* a = group.addControl("a", new FormControl(QString("x")));
    auto* b = group.addControl("b", new FormControl(QString("y")));
    a->disable();
    b->disable();
    EXPECT_EQ(group.status(), "DISABLED");
    b->enable();
    EXPECT_EQ(group.status(), "VALID");
    // Adding the validator checks the group at once, with no value change needed. The validator
    // sees value(), which holds just b because a is still disabled. An empty map means no error.
    group.addValidator([](const AbstractControl& c) {
        const QVariantMap v = c.value().toMap();
        return v.value("b") == QVariant("y") ? QVariantMap{{"sameAsDefault", true}} : QVariantMap();
    });
    EXPECT_TRUE(group.hasError("sameAsDefault"));
    // A child's change must run the group's own validator again, or the old error would stay.
    b->setValue(QString("z"));
    EXPECT_TRUE(group.valid());
}

// Uses a group inside a group, so that marks and disabling have to go down two levels to reach
// leaf.
TEST(FormGroup, MarkAllAsTouchedReachesEveryControlAndDisablingGroupDisablesChildren) {
    FormGroup group;
    auto* inner = static_cast<FormGroup*>(group.addControl("inner", new FormGroup()));
    auto* leaf = inner->addControl("leaf", new FormControl(QString()));
    auto* top = group.addControl("top", new FormControl(QString()));
    group.markAllAsTouched();
    EXPECT_TRUE(leaf->touched());
    EXPECT_TRUE(top->touched());
    group.markAsUntouched();
    EXPECT_FALSE(leaf->touched());
    group.disable();
    EXPECT_TRUE(leaf->disabled());
    EXPECT_TRUE(top->disabled());
    EXPECT_EQ(group.value().toMap().size(), 2);  // a disabled group reports all its values
    group.enable();
    EXPECT_TRUE(leaf->enabled());
}

// Walks an array through its statuses: invalid because of the empty second control, valid once
// that one is disabled, disabled when it is the only one left, and valid when empty.
TEST(FormArray, ValueListsEnabledControlsAndValidityFollowsThem) {
    FormArray array;
    QSignalSpy lengths(&array, &FormArray::lengthChanged);
    array.append(new FormControl(QString("k1"), {Validators::required()}));
    auto* second = array.append(new FormControl(QString(""), {Validators::required()}));
    EXPECT_EQ(lengths.count(), 2);
    EXPECT_TRUE(array.invalid());
    second->disable();
    EXPECT_TRUE(array.valid());
    EXPECT_EQ(array.value().toList(), QVariantList{"k1"});
    EXPECT_EQ(array.rawValue().toList().size(), 2);
    array.removeAt(0);
    EXPECT_EQ(array.length(), 1);
    // Removing k1 leaves just the disabled control, so the array takes the same status as a group
    // with all its children disabled.
    EXPECT_EQ(array.status(), "DISABLED");
    array.clear();
    EXPECT_EQ(array.length(), 0);
    // An empty array is valid, not disabled, although it has no enabled control either.
    EXPECT_TRUE(array.valid());
}

}  // namespace form_model_test
