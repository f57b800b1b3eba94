/*
 * Drives a comma-separated tag input at two levels: the editor object alone, then the QML field in
 * a window. Text goes in through the editor's pending text or through key clicks, and the outcome
 * is read back from the form control, which holds the list of values. The screen tests let the
 * window settle after an action before they look at it, because the items on screen follow the
 * control. Both levels expect the same rules: a comma, Enter or leaving the field adds trimmed
 * values, and duplicates are dropped.
 */
#include "app/documentation/widgets/tag_editor.h"

#include "vlm_kit/src/models/forms/form_control.h"

#include "english_table.h"
#include "qml_window.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tag_field_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// A control holding `values` and the editor on it.
struct Tags {
    // The editor is given this control's address, so the control is declared first: it is built
    // before the editor and destroyed after it.
    FormControl control;
    TagEditor editor;
    explicit Tags(const QStringList& values) : control(values) { editor.setControl(&control); }
    QStringList values() const { return control.value().toStringList(); }
};

// One row of the table: the list before, the text handed over, the list after, and whether the
// editor reported an edit.
struct AddCase {
    const char* name;
    QStringList before;
    QString typed;  // handed to the editor as the input's text
    QStringList after;
    bool reported;  // the control was handed a new list
};

TEST(TagEditor, AddsTheNewPiecesOfWhatIsTypedOrPastedAtEachComma) {
    // The text is split at commas, then trimmed, then compared. " a, , b," gives "a", a blank, "b"
    // and an empty end, so two values are added in a single report.
    const std::vector<AddCase> cases = {
        {"a comma takes what stands before it", {}, q("a,"), {q("a")}, true},
        {"a pasted list: trimmed, empty pieces dropped", {}, q(" a, , b,"), {q("a"), q("b")}, true},
        {"a value already present changes nothing", {q("a")}, q("a,"), {q("a")}, false},
        {"only commas and blanks", {q("x")}, q(" , ,, "), {q("x")}, false},
        {"letter case counts", {q("On")}, q("on,"), {q("On"), q("on")}, true},
        {"a piece repeated in the same text is taken once", {}, q("b,b , c,"), {q("b"), q("c")}, true},
    };
    for (const AddCase& c : cases) {
        Tags tags(c.before);
        // The spy is attached after the starting values are in place, so it counts what setPending
        // causes and nothing earlier.
        QSignalSpy edited(&tags.editor, &TagEditor::edited);
        tags.editor.setPending(c.typed);
        EXPECT_EQ(tags.values(), c.after) << c.name;
        EXPECT_EQ(edited.count(), c.reported ? 1 : 0) << c.name;
        // The input is cleared even when nothing was added, as with " , ,, ", so a rejected
        // duplicate does not stay behind as pending text.
        EXPECT_EQ(tags.editor.pending(), QString()) << c.name << ": the input is cleared";
        EXPECT_EQ(tags.control.dirty(), c.reported) << c.name << ": a change made by the user";
    }
}

TEST(TagEditor, TextWithoutACommaWaitsForEnterOrTheFocusToLeave) {
    Tags tags({});
    tags.editor.setPending(q("a,"));
    // Without a comma the text stays pending and the list keeps its one value; commit() then adds
    // it and clears the input.
    tags.editor.setPending(q("b"));
    EXPECT_EQ(tags.values(), QStringList{q("a")});
    EXPECT_EQ(tags.editor.pending(), q("b"));
    tags.editor.commit();
    EXPECT_EQ(tags.values(), (QStringList{q("a"), q("b")}));
    EXPECT_EQ(tags.editor.pending(), QString());
    // Nothing pending: a further Enter reports nothing.
    QSignalSpy edited(&tags.editor, &TagEditor::edited);
    tags.editor.commit();
    EXPECT_EQ(edited.count(), 0);
}

// The index picks a chip, but the removal goes by its value. With a, b, a, removing index 2 takes
// the "a" at index 0 and leaves b, a rather than a, b.
TEST(TagEditor, DeletingAChipRemovesTheFirstEqualValueOnly) {
    Tags tags({q("a"), q("b"), q("a")});
    tags.editor.removeAt(2);  // the second "a"
    EXPECT_EQ(tags.values(), (QStringList{q("b"), q("a")}));
    tags.editor.removeAt(7);  // no such chip
    EXPECT_EQ(tags.values(), (QStringList{q("b"), q("a")}));
    // A control without a value reads as no values.
    FormControl empty;
    TagEditor editor;
    editor.setControl(&empty);
    EXPECT_TRUE(editor.values().isEmpty());
    editor.setPending(q("x,"));
    EXPECT_EQ(empty.value().toStringList(), QStringList{q("x")});
}

// The field on screen, bound to a control of the window.
struct TagScreen {
    // Declared before the window, so the window and the QML bindings that read the control are
    // destroyed first.
    FormControl control{QStringList()};
    std::unique_ptr<test_support::QmlWindow> window;
    QQuickItem* field = nullptr;
    QQuickItem* input = nullptr;
    QQuickItem* other = nullptr;

    TagScreen() {
        test_support::loadEnglish();
        window = std::make_unique<test_support::QmlWindow>(
            "property QtObject tagControl: null\n"
            "Column { x: 20; y: 20; width: 400; spacing: 12\n"
            " ReactiveTagField { objectName: \"tags\"; width: 400; control: tagControl; label: \"Tags\" }\n"
            " TextField { objectName: \"other\"; width: 200 } }\n",
            480, 240);
        // The QML starts with a null control and gets the real one here, so the field has to
        // follow a control that arrives after loading. The items are looked up after the window
        // has settled on it.
        window->root->setProperty("tagControl", QVariant::fromValue<QObject*>(&control));
        window->settle(30);
        field = window->find(q("tags"));
        input = window->find(q("tagInput"));
        other = window->find(q("other"));
    }
    QStringList values() const { return control.value().toStringList(); }
    // A part counts as shown when the search under the field finds it, so a missing item and a
    // null result mean the same here.
    bool shown(const char* name) const {
        QQuickItem* item = test_support::QmlWindow::findVisual(field, q(name));
        return item != nullptr;
    }
    // Sends one key click per character, so a comma in the middle acts before the next character
    // arrives. toLatin1() gives 0 outside Latin-1, so the text must stay within it.
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(window->window, c.toLatin1());
        window->settle(10);
    }
};

TEST(ReactiveTagFieldScreen, TypingPastingEnterAndLeavingAddChips) {
    TagScreen s;
    ASSERT_NE(s.field, nullptr);
    ASSERT_NE(s.input, nullptr);
    // Empty and unfocused: the label rests inside the frame.
    EXPECT_TRUE(s.shown("tagLabelResting"));
    EXPECT_FALSE(s.shown("tagHint"));

    // A click anywhere on the frame focuses the input; the label moves up.
    s.window->click(s.window->find(q("tagFrame")), Qt::LeftButton, QPointF(380, 20));
    s.window->settle(20);
    EXPECT_TRUE(s.input->hasActiveFocus());
    EXPECT_FALSE(s.shown("tagLabelResting"));
    EXPECT_TRUE(s.shown("tagLabelFloating"));
    EXPECT_TRUE(s.shown("tagHint"));

    // The comma adds "a" and clears the input, so the "b" typed after it lands in an empty input
    // and waits there.
    s.type(q("a,b"));
    EXPECT_EQ(s.values(), QStringList{q("a")});
    EXPECT_EQ(s.input->property("text").toString(), q("b"));
    QTest::keyClick(s.window->window, Qt::Key_Return);
    s.window->settle(10);
    EXPECT_EQ(s.values(), (QStringList{q("a"), q("b")}));
    EXPECT_EQ(s.input->property("text").toString(), QString());
    EXPECT_TRUE(s.input->hasActiveFocus()) << "Enter keeps the focus for the next value";

    // A paste of a whole list.
    QMetaObject::invokeMethod(s.input, "insert", Q_ARG(int, 0), Q_ARG(QString, q(" c, , a, d,")));
    s.window->settle(10);
    EXPECT_EQ(s.values(), (QStringList{q("a"), q("b"), q("c"), q("d")}));
    EXPECT_EQ(s.input->property("text").toString(), QString());

    // Leaving the field with text pending adds it.
    s.type(q("e"));
    s.other->forceActiveFocus();
    s.window->settle(20);
    EXPECT_EQ(s.values(), (QStringList{q("a"), q("b"), q("c"), q("d"), q("e")}));
    EXPECT_FALSE(s.shown("tagLabelResting")) << "values: the label stays above the frame";
}

TEST(ReactiveTagFieldScreen, AChipsDeleteButtonRemovesItsValue) {
    TagScreen s;
    s.control.setValue(QStringList{q("x"), q("y")});
    s.window->settle(20);
    int chips = 0;
    QQuickItem* firstRemove = nullptr;
    // A std::function lets the lambda call itself. It walks depth first, counting visible chips
    // and keeping the first visible remove button it meets, which belongs to "x".
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == q("tagChip") && child->isVisible()) ++chips;
            if (!firstRemove && child->objectName() == q("tagRemove") && child->isVisible()) firstRemove = child;
            walk(child);
        }
    };
    walk(s.field);
    EXPECT_EQ(chips, 2);
    ASSERT_NE(firstRemove, nullptr);
    s.window->click(firstRemove);
    s.window->settle(20);
    // The value left over shows which chip the clicked button belonged to.
    EXPECT_EQ(s.values(), QStringList{q("y")});
    EXPECT_TRUE(s.control.dirty());
}

}  // namespace tag_field_test
