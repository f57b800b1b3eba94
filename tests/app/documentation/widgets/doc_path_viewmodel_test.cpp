/*
 * Checks the dialog that adds a topic or a namespace, or moves a branch. The viewmodel gets a
 * mode, an optional base path and the documentation, and checks the path as it is typed. submit
 * answers with a word: empty means the input was refused, "close" means done, and "added" means
 * the node was handed to onAdd and the dialog stays open for the next one. After "close" the
 * result is read from node() or movedTo(). The last two tests run the real dialog in a frame and
 * use keys and clicks.
 */
#include "app/documentation/widgets/doc_path_viewmodel.h"

#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "framed_dialog.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace doc_path_viewmodel_test {

using doc_viewmodel_world::DocViewmodelWorld;
using doc_viewmodel_world::node;
using doc_viewmodel_world::q;

// The error names of the path control.
QStringList errorsOf(DocPathViewmodel& vm) { return vm.control(q("path"))->errors().keys(); }

// Keys as typed into the window's focused field.
void typeKeys(QQuickWindow* window, const QString& text) {
    // toLatin1 gives 0 for a character outside Latin-1, so only Latin-1 text can be typed this
    // way.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
    QTest::qWait(30);
}

// Goes in as user input but leaves the control untouched. Tests that read the message call
// markAsTouched themselves.
void type(DocPathViewmodel& vm, const QString& text) {
    static_cast<FormControl*>(vm.control(q("path")))->updateFromUser(text);
}

// One typed path and the error it should give. In move mode base is the branch being moved; in the
// add modes it is the entry the dialog starts from, if there is one.
struct PathCase {
    const char* name;
    DocPathDialogMode mode;
    std::optional<const char*> base;
    const char* typed;
    const char* error;      // "" for none
    const char* pathError;  // the DocPathError's name for "path"
};

TEST(DocPathViewmodel, ValidatesAsTheUserTypes) {
    // Paths are compared after trimming, so "  a/b  " meets a/b. plant/{key}/temp differs from the
    // documented plant/{id}/temp in nothing but the parameter's name, which has an error of its
    // own, sameShape.
    const std::vector<PathCase> cases = {
        {"free path", DocPathDialogMode::addTopic, "a", "a/new", "", ""},
        {"existing path", DocPathDialogMode::addTopic, "a", "a/b", "taken", ""},
        {"existing path, spaces around", DocPathDialogMode::addNamespace, std::nullopt, "  a/b  ", "taken", ""},
        {"another parameter name", DocPathDialogMode::addTopic, std::nullopt, "plant/{key}/temp", "sameShape", ""},
        {"plus sign", DocPathDialogMode::addTopic, std::nullopt, "a/+/b", "path", "wildcard"},
        {"broken parameter", DocPathDialogMode::addTopic, std::nullopt, "a/x{id}y{z}", "path", "invalidParameter"},
        {"blanks only", DocPathDialogMode::addTopic, std::nullopt, "   ", "required", ""},
        {"move onto a taken branch", DocPathDialogMode::move, "a", "c", "taken", ""},
        {"move to the same path", DocPathDialogMode::move, "a", "a", "", ""},
        {"move to a free path", DocPathDialogMode::move, "a", "d", "", ""},
        {"move onto itself ignores the moved nodes", DocPathDialogMode::move, "a", " a ", "", ""},
        {"move with a wildcard", DocPathDialogMode::move, "a", "#", "path", "wildcard"},
    };
    test_support::loadEnglish();
    DocViewmodelWorld world;
    // c has no node, but c/x has one. Moving a to c would bring a/x onto c/x, which is why that
    // move is refused although c itself is free.
    world.open({node("a", false), node("a/b"), node("a/x"), node("c/x"), node("plant/{id}/temp")});
    for (const PathCase& c : cases) {
        DocPathViewmodel vm(c.mode, c.base ? std::optional<QString>(q(*c.base)) : std::nullopt, &world.documentation);
        type(vm, q(c.typed));
        const QString expected = q(c.error);
        // The whole list of errors is compared, so a second error beside the expected one fails
        // the case too.
        EXPECT_EQ(errorsOf(vm), expected.isEmpty() ? QStringList() : QStringList{expected}) << c.name;
        if (expected == u"path") {
            // The path error carries the name of the exact problem as its value. That name picks
            // the message: "wildcard" leads to the text under documentation.patherror.wildcard.
            EXPECT_EQ(vm.control(q("path"))->errors().value(q("path")).toString(), q(c.pathError)) << c.name;
            // The message is shown for a touched control. A test below expects it to be empty for
            // a path that is untouched.
            vm.control(q("path"))->markAsTouched();
            EXPECT_EQ(vm.control(q("path"))->errorText(),
                      VlmTranslator::instance().t(q("documentation.patherror.") + q(c.pathError)))
                << c.name;
        }
    }
}

TEST(DocPathViewmodel, StartsWithTheBaseAndShowsTheMovedCount) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({node("a", false), node("a/x"), node("c/x")});
    DocPathViewmodel add(DocPathDialogMode::addTopic, q("a"), &world.documentation);
    // The base gets a slash behind it, so the user goes on with the name of the new child. Without
    // a base the field starts empty.
    EXPECT_EQ(add.control(q("path"))->value().toString(), q("a/"));
    EXPECT_EQ(add.helperText(), q("Levels separated by /; a parameter is a name in braces"));
    DocPathViewmodel top(DocPathDialogMode::addNamespace, std::nullopt, &world.documentation);
    EXPECT_EQ(top.control(q("path"))->value().toString(), QString());

    DocPathViewmodel move(DocPathDialogMode::move, q("a"), &world.documentation);
    EXPECT_EQ(move.control(q("path"))->value().toString(), q("a"));
    // The count covers the branch with its top, a and a/x. c/x lies outside it.
    EXPECT_EQ(move.movedCount(), 2);
    EXPECT_EQ(move.helperText(), q("2 documented nodes move together"));
    type(move, q("c"));
    EXPECT_EQ(errorsOf(move), QStringList{q("taken")});
    move.control(q("path"))->markAsTouched();
    EXPECT_EQ(move.control(q("path"))->errorText(), q("This path is already documented"));
    // A refused submit returns an empty word and leaves movedTo without a value, so there is
    // nothing for the opener to act on.
    EXPECT_EQ(move.submit(false), QString());
    EXPECT_FALSE(move.movedTo());

    // Unchanged: accepted; the opener then does nothing.
    type(move, q("a"));
    EXPECT_EQ(move.submit(false), q("close"));
    EXPECT_EQ(move.movedTo(), q("a"));
}

TEST(DocPathViewmodel, AnInvalidSubmitShowsEveryMessageAndStays) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({node("a/b")});
    DocPathViewmodel vm(DocPathDialogMode::addTopic, std::nullopt, &world.documentation);
    // 201 characters are one more than allowed. The path is still empty, so two fields are wrong
    // at once and both have to show their message after a single attempt.
    static_cast<FormControl*>(vm.control(q("title")))->updateFromUser(QString(201, u'x'));
    // Nothing was marked as touched here: the failed attempt itself brings the messages out.
    EXPECT_EQ(vm.createNode(), nullptr);
    EXPECT_EQ(vm.control(q("path"))->errorText(), q("This field is required"));
    EXPECT_EQ(vm.control(q("title"))->errorText(), q("At most 200 characters"));
    EXPECT_EQ(vm.submit(false), QString());
    EXPECT_EQ(vm.node(), nullptr);
}

// Path and title are typed with blanks around them and stored without. No message is compared
// here, so the English table isn't loaded.
TEST(DocPathViewmodel, CreatesTopicsAndNamespacesTrimmed) {
    DocViewmodelWorld world;
    world.open({});
    DocPathViewmodel topic(DocPathDialogMode::addTopic, std::nullopt, &world.documentation);
    type(topic, q("  plant/{site}/temp "));
    static_cast<FormControl*>(topic.control(q("title")))->updateFromUser(q(" Temperature "));
    ASSERT_EQ(topic.submit(false), q("close"));
    ASSERT_TRUE(topic.node());
    EXPECT_EQ(topic.node()->path, q("plant/{site}/temp"));
    EXPECT_EQ(topic.node()->title, q("Temperature"));
    EXPECT_TRUE(topic.node()->topic.has_value());
    // The dialog has no field for the status; a new node starts as a draft.
    EXPECT_EQ(topic.node()->status, DocStatus::draft);

    DocPathViewmodel space(DocPathDialogMode::addNamespace, std::nullopt, &world.documentation);
    type(space, q("plant"));
    const DocNodePtr made = space.createNode();
    ASSERT_TRUE(made);
    // The mode alone decides whether the node gets a topic. An empty title is accepted.
    EXPECT_FALSE(made->topic.has_value());
    EXPECT_TRUE(made->title.isEmpty());
}

TEST(DocPathViewmodel, CopyFromKeepsAllButPathTitleAndEditedFields) {
    DocViewmodelWorld world;
    auto source = node("plant/temp", true, "Degrees");
    source->title = q("T");
    source->owner = q("ops");
    source->tags = {q("temperature")};
    // Gives the source an edited field, so the test can see that the copy doesn't take it over.
    // Nobody has edited the copy yet.
    source->editedFields.insert(q("description"));
    world.open({node("plant", false), source});

    DocPathViewmodel vm(DocPathDialogMode::addTopic, q("plant"), &world.documentation);
    // The namespace plant isn't offered: sources are nodes with a topic.
    EXPECT_EQ(vm.copySources(), QStringList{q("plant/temp")});
    EXPECT_TRUE(vm.showsCopyFrom());
    type(vm, q("plant/humidity"));
    vm.control(q("copyFrom"))->setValue(q("plant/temp"));
    DocNodePtr copy = vm.createNode();
    ASSERT_TRUE(copy);
    // The copy is an object of its own, so later edits to it don't reach the source.
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->path, q("plant/humidity"));
    EXPECT_EQ(copy->title, q("T"));  // no title given: the source's
    EXPECT_EQ(copy->description, q("Degrees"));
    EXPECT_EQ(copy->owner, q("ops"));
    EXPECT_EQ(copy->tags, QStringList{q("temperature")});
    EXPECT_TRUE(copy->topic.has_value());
    EXPECT_TRUE(copy->editedFields.values().isEmpty());
    EXPECT_EQ(source->editedFields.values(), QStringList{q("description")});

    // createNode can be called again on the same viewmodel and reads the controls anew each time.
    static_cast<FormControl*>(vm.control(q("title")))->updateFromUser(q("Humidity"));
    EXPECT_EQ(vm.createNode()->title, q("Humidity"));  // a given title wins
}

TEST(DocPathViewmodel, CopyFromOnlyWhenAddingATopicAndSomeTopicIsDocumented) {
    DocViewmodelWorld world;
    world.open({node("plant", false)});
    EXPECT_FALSE(DocPathViewmodel(DocPathDialogMode::addTopic, std::nullopt, &world.documentation).showsCopyFrom());
    // A single documented topic is enough to offer the copy, but in addTopic mode alone: the other
    // two modes stay without it even now.
    world.documentation.addNode(node("plant/temp"));
    EXPECT_TRUE(DocPathViewmodel(DocPathDialogMode::addTopic, std::nullopt, &world.documentation).showsCopyFrom());
    EXPECT_FALSE(DocPathViewmodel(DocPathDialogMode::addNamespace, std::nullopt, &world.documentation).showsCopyFrom());
    EXPECT_FALSE(DocPathViewmodel(DocPathDialogMode::move, q("plant"), &world.documentation).showsCopyFrom());
}

// After an add the path is cut back to its parent: "a/b/c" leaves "a/b/" for a sibling, while "c"
// has no parent and leaves an empty field.
TEST(DocPathViewmodel, AddAndNewAddsSelectsAndPreparesTheSibling) {
    struct Case {
        const char* typed;
        const char* next;
    };
    for (const Case& c : {Case{"a/b/c", "a/b/"}, Case{"c", ""}}) {
        DocViewmodelWorld world;
        world.open({node("src")});
        DocPathViewmodel vm(DocPathDialogMode::addTopic, std::nullopt, &world.documentation);
        // submit(true) hands the finished node to this callback, and the callback is what adds and
        // selects it. Without it the node wouldn't reach the documentation in this test.
        vm.onAdd = [&](DocNodePtr n) { world.viewmodel->addNode(std::move(n)); };
        type(vm, q(c.typed));
        // Touched on purpose, so the check after the submit can see that the mark is taken back.
        vm.control(q("path"))->markAsTouched();
        static_cast<FormControl*>(vm.control(q("title")))->updateFromUser(q("X"));
        vm.control(q("copyFrom"))->setValue(q("src"));
        // Connected after the fields are filled, so what is counted comes from the submit.
        int notified = 0;
        QObject::connect(&vm, &VlmChangeNotifier::changed, [&] { ++notified; });
        ASSERT_EQ(vm.submit(true), q("added")) << c.typed;
        EXPECT_TRUE(world.documentation.nodeAt(q(c.typed))) << c.typed;
        EXPECT_EQ(world.viewmodel->selectedPath(), q(c.typed));
        EXPECT_EQ(vm.control(q("path"))->value().toString(), q(c.next)) << c.typed;
        // The remaining path is unfinished or empty. If it were still touched, the user would see
        // an error before typing anything.
        EXPECT_FALSE(vm.control(q("path"))->touched());
        EXPECT_EQ(vm.control(q("path"))->errorText(), QString()) << c.typed;
        EXPECT_EQ(vm.control(q("title"))->value().toString(), QString());
        // The source stays chosen while the title is cleared, so several topics can be added in a
        // row from the same one.
        EXPECT_EQ(vm.control(q("copyFrom"))->value().toString(), q("src"));
        EXPECT_GE(notified, 1);
        EXPECT_FALSE(vm.node());  // the dialog stays open
    }
}

// The dialog offscreen: an error at the field, the buttons of add mode.
TEST(DocPathDialogScreen, ShowsThePathErrorAndAddsInARow) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({node("plant", false), node("plant/temp")});
    DocPathViewmodel vm(DocPathDialogMode::addTopic, q("plant"), &world.documentation);
    vm.onAdd = [&](DocNodePtr n) { world.viewmodel->addNode(std::move(n)); };
    // The dialog gets a bare pointer to vm. vm is declared first and so destroyed last, which
    // keeps the pointer valid for the dialog's whole life.
    test_support::FramedDialog dialog("docpathdialog.addtopic.title", "DocPathDialog {}",
                                      {{q("viewmodel"), QVariant::fromValue<QObject*>(&vm)}}, 528);
    QQuickItem* body = dialog.body();
    ASSERT_TRUE(body);
    EXPECT_NEAR(body->width(), 480, 1);
    auto* field = dialog.window.find<QQuickItem>(q("docPathField"));
    ASSERT_TRUE(field);
    // The named item is the outer field. Focus and text belong to the input inside it, which is
    // reached through its "field" property.
    auto* input = qvariant_cast<QQuickItem*>(field->property("field"));
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("text").toString(), q("plant/"));
    for (const char* name : {"docPathCancel", "docPathMain", "docPathAddNew", "docCopyFrom", "docTitleField"})
        EXPECT_TRUE(dialog.window.find<QQuickItem>(q(name))) << name;

    // The field starts with "plant/" and the cursor has to be at its end: the typed "temp" then
    // gives plant/temp, which is documented already.
    typeKeys(dialog.window.window, q("temp"));
    dialog.window.settle(30);
    // Return submits like the main button. The path is taken, so the dialog has to stay open and
    // show why.
    QTest::keyClick(dialog.window.window, Qt::Key_Return);
    dialog.window.settle(50);
    EXPECT_FALSE(dialog.closed());
    EXPECT_EQ(vm.control(q("path"))->errorText(), q("This path is already documented"));
    dialog.shoot(q("doc_path_dialog_error.png"));

    // Two characters go and two come: "plant/temp" becomes "plant/te" and then "plant/text", a
    // free path.
    QTest::keyClick(dialog.window.window, Qt::Key_Backspace);
    QTest::keyClick(dialog.window.window, Qt::Key_Backspace);
    typeKeys(dialog.window.window, q("xt"));
    dialog.window.click(dialog.window.find<QQuickItem>(q("docPathAddNew")));
    dialog.window.settle(50);
    EXPECT_TRUE(world.documentation.nodeAt(q("plant/text")));
    EXPECT_FALSE(dialog.closed());
    // The field is ready for the next sibling and has the focus back from the clicked button, so
    // the typing below needs no click first.
    EXPECT_EQ(input->property("text").toString(), q("plant/"));
    EXPECT_TRUE(input->hasActiveFocus());

    typeKeys(dialog.window.window, q("last"));
    dialog.window.click(dialog.window.find<QQuickItem>(q("docPathMain")));
    dialog.window.settle(50);
    EXPECT_TRUE(dialog.closed());
    // The main button closes the dialog with true; the new node itself is picked up from the
    // viewmodel.
    EXPECT_EQ(dialog.result(), QVariant(true));
    ASSERT_TRUE(vm.node());
    EXPECT_EQ(vm.node()->path, q("plant/last"));
}

TEST(DocPathDialogScreen, MoveShowsNeitherTitleNorCopyFrom) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({node("a", false), node("a/x")});
    DocPathViewmodel vm(DocPathDialogMode::move, q("a"), &world.documentation);
    test_support::FramedDialog dialog("docpathdialog.move.title", "DocPathDialog {}",
                                      {{q("viewmodel"), QVariant::fromValue<QObject*>(&vm)}}, 528);
    for (const char* name : {"docTitleField", "docCopyFrom", "docPathAddNew"}) {
        QQuickItem* item = dialog.window.find<QQuickItem>(q(name));
        // An item may be left out altogether or exist and be hidden; both count as not shown.
        EXPECT_TRUE(!item || !item->isVisible()) << name;
    }
    auto* helper = dialog.window.find<QQuickItem>(q("docPathHelper"));
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->property("text").toString(), q("2 documented nodes move together"));
    dialog.window.click(dialog.window.find<QQuickItem>(q("docPathCancel")));
    dialog.window.settle(50);
    EXPECT_TRUE(dialog.closed());
    // Cancel closes without a value, which the opener can tell from the true of an accepted
    // dialog. movedTo stays empty although the field already held a valid path.
    EXPECT_FALSE(dialog.result().isValid());
    EXPECT_FALSE(vm.movedTo());
}

}  // namespace doc_path_viewmodel_test
