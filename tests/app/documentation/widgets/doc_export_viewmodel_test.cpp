/*
 * Covers the form for exporting the documentation, from its file name to the file on disk. The
 * view model is built from the documented paths, an optional selected path and a title; save turns
 * its controls into one request of file name and options. One test passes such requests to the
 * documentation view model, with a fake in place of the save dialog, and compares the file with
 * what DocExport::run renders. The last test works the same form through its QML dialog.
 */
#include "app/documentation/widgets/doc_export_viewmodel.h"

#include "app/documentation/export/doc_export.h"

#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "fake_file_dialogs.h"
#include "framed_dialog.h"
#include "qt_print.h"
#include "run_task.h"

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace doc_export_viewmodel_test {

using doc_viewmodel_world::DocViewmodelWorld;
using doc_viewmodel_world::node;
using doc_viewmodel_world::q;
using docs::ExportViewmodel;

QString fileNameOf(ExportViewmodel& vm) { return vm.control(q("fileName"))->value().toString(); }
// The control holds the format's name, not the enum value, so the name is looked up first. The
// cast relies on "format" being a FormControl, whose updateFromUser enters the value the way the
// user's input would.
void choose(ExportViewmodel& vm, DocExportFormat format) {
    static_cast<FormControl*>(vm.control(q("format")))->updateFromUser(kDocExportFormatNames.name(format));
}
void setFileName(ExportViewmodel& vm, const QString& name) {
    static_cast<FormControl*>(vm.control(q("fileName")))->updateFromUser(name);
}

TEST(DocExportViewmodel, ProposesTheTitleAsASafeFileName) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Plant A/B: live", "Plant A-B- live.md"},
        {"???", "-.md"},
        {"", "mqtt-topics.md"},
        {"   ", "mqtt-topics.md"},
        {"  a\\b*c\"d<e>f|g  ", "a-b-c-d-e-f-g.md"},
        {"Line 1 – Hall", "Line 1 – Hall.md"},
    };
    for (const auto& [title, expected] : cases) {
        ExportViewmodel vm({}, std::nullopt, q(title));
        EXPECT_EQ(fileNameOf(vm), q(expected)) << title;
        EXPECT_EQ(vm._fileName(), q(expected)) << title;
    }
}

TEST(DocExportViewmodel, TheFormatSwapsTheExtensionAndDisablesTheOptions) {
    ExportViewmodel vm({}, std::nullopt, q("x"));
    EXPECT_EQ(vm.format(), DocExportFormat::markdown);
    // Both options are moved off their first values, so the checks after html can tell kept values
    // from reset ones.
    vm.control(q("observed"))->setValue(true);
    vm.control(q("examples"))->setValue(false);
    choose(vm, DocExportFormat::csv);
    EXPECT_EQ(fileNameOf(vm), q("x.csv"));
    for (const char* option : {"examples", "observed", "broker"}) EXPECT_TRUE(vm.control(q(option))->disabled()) << option;
    EXPECT_FALSE(vm.optionsEnabled());
    choose(vm, DocExportFormat::html);
    EXPECT_EQ(fileNameOf(vm), q("x.html"));
    for (const char* option : {"examples", "observed", "broker"}) EXPECT_TRUE(vm.control(q(option))->enabled()) << option;
    EXPECT_FALSE(vm.control(q("examples"))->value().toBool());
    EXPECT_TRUE(vm.control(q("observed"))->value().toBool());
    EXPECT_FALSE(vm.control(q("broker"))->value().toBool());

    // The first ending of the table's order that matches is cut.
    struct Case {
        const char* before;
        DocExportFormat format;
        const char* after;
    };
    // "x.schema.json" loses its whole double ending, not just ".json". ".txt" is no export ending,
    // so ".html" goes behind it. Where nothing is left before the ending, as with "" and ".csv",
    // the name comes from the title "x" again.
    for (const Case& c : {Case{"x.schema.json", DocExportFormat::asyncapiJson, "x.asyncapi.json"},
                          Case{"x.txt", DocExportFormat::html, "x.txt.html"},
                          Case{" y.asyncapi.yaml ", DocExportFormat::markdown, "y.md"},
                          Case{"", DocExportFormat::jsonSchema, "x.schema.json"},
                          Case{".csv", DocExportFormat::asyncapiYaml, "x.asyncapi.yaml"}}) {
        // Only a change of format swaps the ending, so the form first moves to another one. The
        // name is set after that, as this move rewrites it too.
        if (vm.format() == c.format)
            choose(vm, c.format == DocExportFormat::markdown ? DocExportFormat::html : DocExportFormat::markdown);
        setFileName(vm, q(c.before));
        choose(vm, c.format);
        EXPECT_EQ(fileNameOf(vm), q(c.after)) << c.before;
    }
}

TEST(DocExportViewmodel, SaveNeedsAFileNameAndTakesDisabledOptionsAsTheyAre) {
    test_support::loadEnglish();
    ExportViewmodel vm({q("plant/temp")}, std::nullopt, q("Plant"));
    // Blanks alone count as no name.
    setFileName(vm, q("   "));
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.control(q("fileName"))->errorText(), q("This field is required"));
    // One character over the limit of 200.
    setFileName(vm, QString(201, u'n'));
    EXPECT_FALSE(vm.submit());
    EXPECT_EQ(vm.control(q("fileName"))->errorText(), q("At most 200 characters"));

    setFileName(vm, q(" plant.md "));
    vm.control(q("broker"))->setValue(true);
    vm.control(q("scope"))->setValue(q("plant"));
    // Chosen last: it disables the options after broker was switched on and swaps the ending of
    // the trimmed name, so " plant.md " becomes "plant.csv".
    choose(vm, DocExportFormat::csv);
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fileName, q("plant.csv"));
    EXPECT_EQ(request->options.format, DocExportFormat::csv);
    EXPECT_EQ(request->options.scope, q("plant"));
    EXPECT_TRUE(request->options.examples);
    EXPECT_FALSE(request->options.observed);
    // Disabled, yet passed on with the value it had.
    EXPECT_TRUE(request->options.broker);
}

TEST(DocExportViewmodel, ScopesAreTheLevelsAboveDocumentedPathsAndTheSelection) {
    const QStringList paths{q("plant/line2"), q("plant/line1/temp")};
    // Only the levels above a path count, not the path itself: "plant/line1/temp" gives "plant"
    // and "plant/line1", "plant/line2" gives "plant" once more, and duplicates are dropped.
    EXPECT_EQ(ExportViewmodel::scopesOf(paths, std::nullopt), (QStringList{q("plant"), q("plant/line1")}));
    // The selected path is added itself, although nothing is documented below it.
    EXPECT_EQ(ExportViewmodel::scopesOf(paths, q("plant/line2")),
              (QStringList{q("plant"), q("plant/line1"), q("plant/line2")}));
    // An empty selection adds no entry.
    EXPECT_EQ(ExportViewmodel::scopesOf(paths, q("")), (QStringList{q("plant"), q("plant/line1")}));
    // Plain character order: upper case before lower case.
    EXPECT_EQ(ExportViewmodel::scopesOf({q("b/x"), q("B/x"), q("a/y/z")}, std::nullopt),
              (QStringList{q("B"), q("a"), q("a/y"), q("b")}));

    ExportViewmodel none({}, std::nullopt, QString());
    EXPECT_TRUE(none.scopes().isEmpty());
    // With nothing to choose from, the control is disabled and the request carries no scope.
    EXPECT_TRUE(none.control(q("scope"))->disabled());
    const auto request = none.save();
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->options.scope);
}

// Each format exported through the save dialog is the export's own text.
TEST(DocExportViewmodel, EachFormatIsWrittenAsTheExportRendersIt) {
    DocViewmodelWorld world;
    auto temp = node("plant/{site}/temp", true, "Temperature in °C");
    temp->title = q("Temperature");
    world.open({node("plant", false, "The plant"), temp, node("plant/state")});
    world.manager.currentProject()->documentation.title = q("Plant A/B");
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    world.viewmodel->setFileDialogs(dialogs);
    QTemporaryDir dir;
    // Runs over the table of names, so a format added there is covered as well.
    for (const auto& [format, name] : kDocExportFormatNames.entries()) {
        ExportViewmodel vm({q("plant"), q("plant/{site}/temp"), q("plant/state")}, std::nullopt, q("Plant A/B"));
        choose(vm, format);
        // With the broker switched on, the settings given to DocExport::run matter for the text as
        // well.
        vm.control(q("broker"))->setValue(true);
        const auto request = vm.save();
        ASSERT_TRUE(request);
        // The fake dialog answers with this path, so the file lands in the temporary folder.
        dialogs->savePath = dir.filePath(request->fileName);
        const TopicDocumentation& d = world.manager.currentProject()->documentation;
        const MqttSettings& settings = world.manager.currentProject()->mqttSettings;
        const QString before = DocExport::run(d, request->options, &settings);
        // The outer star unwraps the task's result; what is left is the optional path that was
        // written, compared below before the file is opened.
        const std::optional<QString> saved = *test_support::runTask(world.viewmodel->exportDocumentation(*request));
        const QString after = DocExport::run(d, request->options, &settings);
        ASSERT_EQ(saved, dialogs->savePath) << name;
        // The dialog is offered the cleaned title, "Plant A-B", and the extension without a
        // leading dot.
        EXPECT_EQ(dialogs->lastSuggestedName, q("Plant A-B.") + ExportViewmodel::extensionOf(format));
        QFile file(*saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // The reports show the time of the export: it may have turned a minute.
        EXPECT_TRUE(written == before || written == after) << name;
        // Two empty texts would be equal too, so the comparison alone is not enough.
        EXPECT_FALSE(written.isEmpty());
    }
}

TEST(DocExportDialogScreen, OptionsFollowTheFormatOnScreen) {
    test_support::loadEnglish();
    ExportViewmodel vm({q("plant/line1/temp"), q("plant/line2")}, q("plant/line2"), q("Plant"));
    // The dialog gets a bare pointer to vm, which is declared before it and so outlives it.
    test_support::FramedDialog dialog("docexportdialog.title", "DocExportDialog {}",
                                      {{q("viewmodel"), QVariant::fromValue<QObject*>(&vm)}}, 480);
    auto* format = dialog.window.find<QQuickItem>(q("docExportFormat"));
    ASSERT_TRUE(format);
    EXPECT_TRUE(format->hasActiveFocus());
    EXPECT_EQ(format->property("count").toInt(), 6);
    EXPECT_EQ(format->property("displayText").toString(), q("Markdown"));
    auto* scope = dialog.window.find<QQuickItem>(q("docExportScope"));
    ASSERT_TRUE(scope);
    // Three scopes, "plant", "plant/line1" and the selected "plant/line2", and one entry more.
    EXPECT_EQ(scope->property("count").toInt(), 4);
    auto* note = dialog.window.find<QQuickItem>(q("docExportNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(dialog.inWindow(note));
    dialog.shoot(q("doc_export_dialog.png"));

    choose(vm, DocExportFormat::csv);
    dialog.window.settle(50);
    auto* examples = dialog.window.find<QQuickItem>(q("docExport_examples"));
    ASSERT_TRUE(examples);
    // The disabled control has to reach the item on screen, hence the wait after the change of
    // format.
    EXPECT_FALSE(examples->property("interactive").toBool());
    auto* file = dialog.window.find<QQuickItem>(q("docExportFileName"));
    ASSERT_TRUE(file);
    // The text sits in the inner item that the "field" property points to.
    EXPECT_EQ(qvariant_cast<QQuickItem*>(file->property("field"))->property("text").toString(), q("Plant.csv"));
    dialog.shoot(q("doc_export_dialog_csv.png"));

    dialog.window.click(dialog.window.find<QQuickItem>(q("docExportButton")));
    dialog.window.settle(50);
    EXPECT_TRUE(dialog.closed());
    // The dialog's result only says that it was accepted; the request itself is read from the view
    // model.
    EXPECT_EQ(dialog.result(), QVariant(true));
    ASSERT_TRUE(vm.lastRequest());
    EXPECT_EQ(vm.lastRequest()->fileName, q("Plant.csv"));
}

}  // namespace doc_export_viewmodel_test
