/*
 * Exercises the view model behind the import dialog, which turns either a built-in VDA 5050 preset
 * or an AsyncAPI file into a plan of items against the open documentation. A changed name or
 * version, or a newly loaded file, rebuilds the plan; ticks and the merge or replace mode then
 * decide what the resulting request carries. Builds and large reads are asynchronous, so several
 * tests overlap them and check that only the newest one stores its outcome. The last test drives
 * the same view model through the real dialog, rendered offscreen.
 */
#include "app/documentation/widgets/doc_import_viewmodel.h"

#include "app/documentation/export/doc_export.h"
#include "app/documentation/presets/vda5050_preset.h"
#include "vlm_kit/src/service/errors.h"

#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "fake_file_dialogs.h"
#include "framed_dialog.h"
#include "qt_print.h"
#include "run_task.h"

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace doc_import_viewmodel_test {

using doc_viewmodel_world::DocViewmodelWorld;
using doc_viewmodel_world::node;
using doc_viewmodel_world::q;
using docs::ImportPlanListModel;
using docs::ImportViewmodel;

// A file of three channels (one of the shape of a documented path), a
// channel without address per warning asked for, and the title given.
QString asyncApi(int warnings, const char* title = "Line 4") {
    QString text = q("asyncapi: 3.0.0\ninfo:\n  title: \"%1\"\n  version: \"1.2\"\nchannels:\n").arg(q(title));
    // The parameter is called key, while the tests document plant/{id}/temp: the same shape under
    // another name, which is what makes this channel a conflict.
    text += q("  temp:\n    address: plant/{key}/temp\n    title: Temperature\n    parameters:\n      key: {}\n");
    text += q("  state:\n    address: plant/state\n    description: Running or stopped\n");
    text += q("  speed:\n    address: plant/speed\n");
    for (int i = 1; i <= warnings; ++i) text += q("  c%1: {}\n").arg(i);
    return text;
}

// The options keep a plain pointer to the world's manager, so the world has to outlive the view
// model. The tests declare it first for that reason.
ImportViewmodel::Options optionsOf(DocViewmodelWorld& world) {
    ImportViewmodel::Options o;
    o.projects = &world.manager;
    o.useRegistry = false;
    return o;
}

// Goes in as user input does, so validation and the rebuilding of the plan follow from this call.
// The cast is unchecked and relies on interfaceName being a FormControl.
void setName(ImportViewmodel& vm, const char* name) {
    static_cast<FormControl*>(vm.control(q("interfaceName")))->updateFromUser(q(name));
}

// Gives an empty list when there is no plan. Callers that take first() must therefore know that a
// plan exists.
QStringList pathsOf(const ImportViewmodel& vm) {
    QStringList out;
    if (vm.plan()) {
        for (const ImportItem& item : vm.plan()->items) out << item.imported->path;
    }
    return out;
}

// A preset builder that waits the given milliseconds per call first (and
// fails where the delay is negative).
struct SlowBuilder {
    // Indexed by call number; calls past the end of the list wait 0 ms.
    std::vector<int> delays;
    int calls = 0;
    // The returned function captures this, so the builder must outlive the view model and every
    // build still waiting on its timer.
    std::function<QCoro::Task<ImportedDocumentation>(VdaVersion, QString)> function() {
        return [this](VdaVersion version, QString name) -> QCoro::Task<ImportedDocumentation> {
            // The delay is fixed before the counter moves on. Builds overlap, and a later call
            // raises calls while this one is suspended, so reading the entry after the wait could
            // pick another build's delay.
            const int delay = calls < int(delays.size()) ? delays[std::size_t(calls)] : 0;
            ++calls;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(std::abs(delay));
            co_await timer;
            // Thrown only after the wait, so the failure arrives asynchronously: a delay of -1
            // waits 1 ms and then fails.
            if (delay < 0) throw FormatException(q("The schemas cannot be read"));
            co_return co_await Vda5050Preset::build(version, name);
        };
    }
};

TEST(DocImportViewmodel, PresetDefaultsAndTheVersionSwitch) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({});
    // The first argument chooses the preset over a file; the two empty ones leave name and version
    // at their defaults, vda5050 and v3.
    ImportViewmodel vm(true, std::nullopt, std::nullopt, optionsOf(world));
    EXPECT_EQ(vm.presetVersion(), VdaVersion::v3);
    EXPECT_EQ(vm.control(q("interfaceName"))->value().toString(), q("vda5050"));
    // The plan is there as soon as the constructor returns, so the built-in preset needs no turn
    // of the event loop.
    ASSERT_TRUE(vm.hasPlan());
    EXPECT_FALSE(vm.loading());
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("vda5050/")));
    EXPECT_EQ(vm.summary(), q("VDA 5050 3.0 on vda5050: 10 new, 0 changed, 0 unchanged"));

    // v2 renames only the default name.
    static_cast<FormControl*>(vm.control(q("version")))->updateFromUser(q("v2"));
    EXPECT_EQ(vm.control(q("interfaceName"))->value().toString(), q("uagv"));
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("uagv/v2")));
    EXPECT_EQ(vm.plan()->items.size(), 8u);

    // The blanks are trimmed for the paths only. The control keeps the text as typed, and the
    // later switch to v3 leaves it alone because it is no longer a default name.
    setName(vm, "  fleet  ");
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("fleet/v2"))) << pathsOf(vm).first().toStdString();
    static_cast<FormControl*>(vm.control(q("version")))->updateFromUser(q("v3"));
    EXPECT_EQ(vm.control(q("interfaceName"))->value().toString(), q("  fleet  "));
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("fleet/v3")));
}

TEST(DocImportViewmodel, AGivenVersionAndNameAreUsed) {
    DocViewmodelWorld world;
    world.open({});
    ImportViewmodel vm(true, q("agv"), VdaVersion(VdaVersion::v2), optionsOf(world));
    EXPECT_EQ(vm.presetVersion(), VdaVersion::v2);
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("agv/v2")));
}

TEST(DocImportViewmodel, ARefusedNameClearsThePlan) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({});
    ImportViewmodel vm(true, std::nullopt, std::nullopt, optionsOf(world));
    ASSERT_TRUE(vm.canImport());
    struct Case {
        const char* name;
        const char* error;
        const char* message;
    };
    // The name becomes one topic level, so a separator or braces inside it give the level error,
    // while a name of blanks counts as missing.
    for (const Case& c : {Case{"a/b", "level", "Must not contain \"/\", \"+\" or \"#\""},
                          Case{"x{y}", "level", "Must not contain \"/\", \"+\" or \"#\""},
                          Case{"  ", "required", "This field is required"}}) {
        // A valid name first brings the plan back, so each case shows that its own name cleared
        // it.
        setName(vm, "vda5050");
        ASSERT_TRUE(vm.hasPlan());
        setName(vm, c.name);
        AbstractControl* name = vm.control(q("interfaceName"));
        EXPECT_EQ(name->errors().keys(), QStringList{q(c.error)}) << c.name;
        // errors() holds the failure at once; the message is read after the control is marked as
        // touched, the state in which a form shows it.
        name->markAsTouched();
        EXPECT_EQ(name->errorText(), q(c.message)) << c.name;
        EXPECT_FALSE(vm.hasPlan()) << c.name;
        EXPECT_FALSE(vm.canImport()) << c.name;
        EXPECT_EQ(vm.items()->rowCount(), 0);
    }
}

TEST(DocImportViewmodel, OnlyTheNewestBuildStores) {
    DocViewmodelWorld world;
    world.open({});
    // The constructor starts the 300 ms build and the rename starts the 10 ms one, so the older
    // build ends last.
    SlowBuilder builder{{300, 10}};
    ImportViewmodel::Options o = optionsOf(world);
    o.buildPreset = builder.function();
    ImportViewmodel vm(true, std::nullopt, std::nullopt, o);
    EXPECT_TRUE(vm.loading());
    EXPECT_FALSE(vm.hasPlan());
    setName(vm, "late");
    // qWait runs the event loop, so the timers can fire. After 100 ms only the second build has
    // finished, and loading is already over although the first still waits.
    QTest::qWait(100);
    ASSERT_TRUE(vm.hasPlan());
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("late/")));
    EXPECT_FALSE(vm.loading());
    // By now the first build has ended too. Had it stored its result, the paths would start with
    // vda5050/ again.
    QTest::qWait(400);
    EXPECT_EQ(builder.calls, 2);
    EXPECT_TRUE(pathsOf(vm).first().startsWith(q("late/")));
    EXPECT_FALSE(vm.loading());
}

// A refusal while a build runs ends the loading and the last error.
TEST(DocImportViewmodel, ARefusedNameDuringABuildEndsLoadingAndTheOldError) {
    DocViewmodelWorld world;
    world.open({});
    // The constructor's build fails after 1 ms, which leaves an error behind; the build for "slow"
    // then runs for 300 ms.
    SlowBuilder builder{{-1, 300}};
    ImportViewmodel::Options o = optionsOf(world);
    o.buildPreset = builder.function();
    ImportViewmodel vm(true, std::nullopt, std::nullopt, o);
    QTest::qWait(50);
    EXPECT_EQ(vm.error(), q("The schemas cannot be read"));
    EXPECT_FALSE(vm.loading());
    setName(vm, "slow");
    EXPECT_TRUE(vm.loading());
    // A refused name starts no build, so nothing later would end the loading state: the refusal
    // itself has to do it, and it also makes the running build's result stale.
    setName(vm, "a/b");
    EXPECT_FALSE(vm.loading());
    EXPECT_FALSE(vm.error());
    EXPECT_FALSE(vm.hasPlan());
    QTest::qWait(400);  // the overtaken build ends and stores nothing
    EXPECT_FALSE(vm.loading());
    EXPECT_FALSE(vm.error());
    EXPECT_FALSE(vm.hasPlan());
}

TEST(DocImportViewmodel, TicksModeAndCanImport) {
    DocViewmodelWorld world;
    world.open({});
    ImportViewmodel vm(true, std::nullopt, std::nullopt, optionsOf(world));
    ImportPlanListModel& rows = *vm.items();
    ASSERT_EQ(rows.rowCount(), 10);
    int touched = 0;
    int resets = 0;
    // Counts the signals a view would receive. A reset would make it rebuild all rows, so ticks
    // and mode changes must report changed data instead.
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&] { ++touched; });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    EXPECT_TRUE(rows.index(0).data(ImportPlanListModel::CheckedRole).toBool());
    EXPECT_TRUE(rows.index(0).data(ImportPlanListModel::CheckableRole).toBool());
    for (int i = 0; i < 10; ++i) vm.setAccept(i, false);
    EXPECT_FALSE(vm.canImport());
    EXPECT_FALSE(vm.save());
    EXPECT_FALSE(rows.index(3).data(ImportPlanListModel::CheckedRole).toBool());
    // Replacing everything takes the whole plan, so the rows show as ticked and locked. The user's
    // own ticks are kept underneath and reappear on the return to merge.
    static_cast<FormControl*>(vm.control(q("mode")))->updateFromUser(q("replaceAll"));
    EXPECT_TRUE(vm.replaceAll());
    EXPECT_TRUE(vm.canImport());
    EXPECT_TRUE(rows.index(3).data(ImportPlanListModel::CheckedRole).toBool());
    EXPECT_FALSE(rows.index(3).data(ImportPlanListModel::CheckableRole).toBool());
    static_cast<FormControl*>(vm.control(q("mode")))->updateFromUser(q("merge"));
    EXPECT_FALSE(rows.index(3).data(ImportPlanListModel::CheckedRole).toBool());
    vm.setAccept(3, true);
    // save() gives a request only while an import is possible; with all ticks off it returned
    // nothing above. The request carries the ticks: item 3 is selected, item 2 is not.
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->replaceAll);
    EXPECT_TRUE(request->plan.items[3].selected);
    EXPECT_FALSE(request->plan.items[2].selected);
    EXPECT_EQ(resets, 0);
    // Ten unticks, one signal for each of the two mode switches and one for the final tick make
    // 13.
    EXPECT_EQ(touched, 10 + 2 + 1);
}

// The v3 preset into an empty documentation adds its ten nodes.
TEST(DocImportViewmodel, TheV3PresetFillsAnEmptyDocumentation) {
    DocViewmodelWorld world;
    world.open({});
    ImportViewmodel vm(true, std::nullopt, std::nullopt, optionsOf(world));
    // submit() keeps the request it made, and lastRequest() hands it to the documentation's view
    // model, which does the actual import.
    ASSERT_TRUE(vm.submit());
    world.viewmodel->importDocumentation(*vm.lastRequest());
    EXPECT_EQ(world.viewmodel->nodeCount(), 10);
    EXPECT_TRUE(world.documentation.nodeAt(q("vda5050/v3/{manufacturer}/{serialNumber}/order")));
}

TEST(DocImportViewmodel, FileTextsWarningsAndTitles) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    // Against these two nodes the file's temp channel clashes, state changes through its
    // description and speed is new.
    world.open({node("plant/{id}/temp"), node("plant/state")});
    ImportViewmodel vm(false, std::nullopt, std::nullopt, optionsOf(world));
    EXPECT_FALSE(vm.hasPlan());
    EXPECT_FALSE(vm.canImport());
    test_support::runTask(vm.load(q("line4.yaml"), asyncApi(6)));
    EXPECT_EQ(vm.fileName(), q("line4.yaml"));
    ASSERT_TRUE(vm.hasPlan());
    // The clashing channel appears in none of the three counts, though it has a row in the plan.
    EXPECT_EQ(vm.summary(), q("Line 4 (AsyncAPI 3.0.0): 1 new, 1 changed, 0 unchanged"));
    EXPECT_EQ(vm.warningCount(), 6);
    const QStringList lines = vm.warningsText().split(u'\n');
    // Seven lines are the heading, the first five warnings and the ellipsis that stands for the
    // sixth. The tooltip lists all six without a heading.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], q("6 warnings"));
    EXPECT_EQ(lines[1], q("Channel c1: no address, left out"));
    EXPECT_EQ(lines[6], q("…"));
    EXPECT_EQ(vm.warningsTooltip().split(u'\n').size(), 6);
    EXPECT_TRUE(vm.warningsTooltip().endsWith(q("Channel c6: no address, left out")));

    const ImportPlanListModel& rows = *vm.items();
    int conflict = -1;
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (rows.index(i).data(ImportPlanListModel::StateRole).toString() == u"conflict") conflict = i;
        else EXPECT_TRUE(rows.index(i).data(ImportPlanListModel::TooltipRole).toString().isEmpty());
    }
    ASSERT_GE(conflict, 0);
    EXPECT_EQ(rows.index(conflict).data(ImportPlanListModel::TooltipRole).toString(),
              q("Clashes with the documented path plant/{id}/temp"));
    EXPECT_FALSE(rows.index(conflict).data(ImportPlanListModel::CheckableRole).toBool());
    // A conflict cannot be ticked, so the call has no effect and the item stays out of the import.
    vm.setAccept(conflict, true);
    EXPECT_FALSE(vm.plan()->items[std::size_t(conflict)].selected);

    // Five warnings just fit: heading plus five lines, six in all. The empty title is shown as a
    // dash in the summary.
    test_support::runTask(vm.load(q("five.yaml"), asyncApi(5, "")));
    EXPECT_EQ(vm.summary(), q("– (AsyncAPI 3.0.0): 1 new, 1 changed, 0 unchanged"));
    EXPECT_EQ(vm.warningsText().split(u'\n').size(), 6);  // no "…"

    // An unsupported version drops the previous plan but still takes over the file name, so the
    // error can be related to its file.
    test_support::runTask(vm.load(q("broken.yaml"), q("asyncapi: 1.2.0\n")));
    EXPECT_EQ(vm.fileName(), q("broken.yaml"));
    EXPECT_FALSE(vm.hasPlan());
    EXPECT_EQ(vm.error(), q("AsyncAPI 1.2.0 is not supported, only 2.x and 3.x"));
    EXPECT_FALSE(vm.canImport());
}

// The export read back plans every item unchanged: only replacing all can
// import it.
TEST(DocImportViewmodel, TheAsyncApiExportReadBackIsAllSame) {
    DocViewmodelWorld world;
    auto temp = node("plant/{site}/temp", true, "Temperature in °C");
    temp->title = q("Temperature");
    temp->tags = {q("climate")};
    DocumentationService::syncParameters(*temp);  // as the editors keep them
    world.open({node("plant", false, "The plant"), temp, node("plant/state")});
    world.manager.currentProject()->documentation.title = q("Plant");
    QTemporaryDir dir;
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    dialogs->savePath = dir.filePath(q("plant.asyncapi.yaml"));
    world.viewmodel->setFileDialogs(dialogs);
    DocExportRequest request;
    request.options.format = DocExportFormat::asyncapiYaml;
    request.fileName = q("plant.asyncapi.yaml");
    // The export returns the path it saved to. The file must exist before the second half, which
    // reads it back through the same fake dialogs.
    ASSERT_EQ(*test_support::runTask(world.viewmodel->exportDocumentation(request)), dialogs->savePath);
    ASSERT_TRUE(QFile::exists(*dialogs->savePath));

    ImportViewmodel::Options o = optionsOf(world);
    o.dialogs = dialogs;
    // With a path and no bytes, the view model has to read the file from disk itself.
    dialogs->picked = FileDialogs::PickedFile{q("plant.asyncapi.yaml"), *dialogs->savePath, std::nullopt};
    ImportViewmodel vm(false, std::nullopt, std::nullopt, o);
    test_support::runTask(vm.chooseFile());
    EXPECT_EQ(vm.fileName(), q("plant.asyncapi.yaml"));
    EXPECT_EQ(dialogs->lastExtensions, (QStringList{q("yaml"), q("yml"), q("json")}));
    ASSERT_TRUE(vm.hasPlan()) << vm.errorText().toStdString();
    ASSERT_EQ(vm.plan()->items.size(), 3u);
    for (const ImportItem& item : vm.plan()->items) EXPECT_EQ(item.state, ImportState::same) << item.imported->path.toStdString();
    EXPECT_FALSE(vm.canImport());
    static_cast<FormControl*>(vm.control(q("mode")))->updateFromUser(q("replaceAll"));
    EXPECT_TRUE(vm.canImport());
}

TEST(DocImportViewmodel, ChoosingAFile) {
    DocViewmodelWorld world;
    world.open({});
    QTemporaryDir dir;
    // The test and the options share this object, so the test can change what the next pick
    // returns after the view model has been built.
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    ImportViewmodel::Options o = optionsOf(world);
    o.dialogs = dialogs;
    ImportViewmodel vm(false, std::nullopt, std::nullopt, o);

    // Bytes the dialog hands over are read as UTF-8.
    dialogs->picked = FileDialogs::PickedFile{q("given.yml"), QString(), asyncApi(0).toUtf8()};
    test_support::runTask(vm.chooseFile());
    EXPECT_EQ(vm.fileName(), q("given.yml"));
    ASSERT_TRUE(vm.hasPlan());

    // A cancel changes nothing.
    dialogs->picked.reset();
    // The empty pick stands for a cancelled dialog. The call count below confirms that the dialog
    // was asked a second time, so the kept plan is not just the result of a skipped call.
    test_support::runTask(vm.chooseFile());
    EXPECT_EQ(vm.fileName(), q("given.yml"));
    EXPECT_TRUE(vm.hasPlan());
    EXPECT_EQ(dialogs->pickCalls, 2);
}

// A chosen file that cannot be read says which and why, in place of the
// plan; a readable file afterwards brings the plan back.
TEST(DocImportViewmodel, AFileThatCannotBeReadSaysWhy) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({});
    QTemporaryDir dir;
    // A directory with a file's name exists but cannot be read as one, which gives a second reason
    // besides a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(q("folder.yaml")));
    const QString readable = dir.filePath(q("good.yaml"));
    {
        // The block closes the file, so its content is flushed to disk before the view model opens
        // it.
        QFile file(readable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(asyncApi(0).toUtf8());
    }
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"gone.yaml", "No such file or directory"},
        {"folder.yaml", "directory"},
    };
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    ImportViewmodel::Options o = optionsOf(world);
    o.dialogs = dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportViewmodel vm(false, std::nullopt, std::nullopt, o);
        // Starts from a good plan, so the checks below prove that the unreadable file removed it.
        // The counter is connected afterwards and sees only signals caused by that file.
        test_support::runTask(vm.load(q("earlier.yaml"), asyncApi(0)));
        ASSERT_TRUE(vm.hasPlan());
        int notified = 0;
        QObject::connect(&vm, &ImportViewmodel::changed, [&] { ++notified; });
        dialogs->picked = FileDialogs::PickedFile{q(c.name), dir.filePath(q(c.name)), std::nullopt};
        test_support::runTask(vm.chooseFile());
        EXPECT_EQ(vm.fileName(), q(c.name));
        EXPECT_FALSE(vm.hasPlan());
        EXPECT_FALSE(vm.canImport());
        EXPECT_GE(notified, 1);
        EXPECT_TRUE(vm.errorText().startsWith(q("the file %1 cannot be read (").arg(q(c.name)))) << vm.errorText().toStdString();
        // The reason comes from the system and its wording can vary, so only a fragment is
        // compared, ignoring case.
        EXPECT_TRUE(vm.errorText().contains(q(c.reason), Qt::CaseInsensitive)) << vm.errorText().toStdString();

        dialogs->picked = FileDialogs::PickedFile{q("good.yaml"), readable, std::nullopt};
        test_support::runTask(vm.chooseFile());
        EXPECT_TRUE(vm.hasPlan());
        EXPECT_FALSE(vm.error());
    }
}

// A file beyond the importer's limit is refused by its size, unread.
TEST(DocImportViewmodel, AFileLargerThanTheImportersLimitIsRefusedUnread) {
    DocViewmodelWorld world;
    world.open({});
    QTemporaryDir dir;
    const QString path = dir.filePath(q("huge.yaml"));
    {
        QFile huge(path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused.
        ASSERT_TRUE(huge.resize(qint64(AsyncApiImporter::kMaxBytes) + 1));  // sparse: nothing written
    }
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    dialogs->picked = FileDialogs::PickedFile{q("huge.yaml"), path, std::nullopt};
    ImportViewmodel::Options o = optionsOf(world);
    o.dialogs = dialogs;
    ImportViewmodel vm(false, std::nullopt, std::nullopt, o);
    test_support::runTask(vm.load(q("small.yaml"), asyncApi(0)));
    ASSERT_TRUE(vm.hasPlan());
    test_support::runTask(vm.chooseFile());
    EXPECT_EQ(vm.fileName(), q("huge.yaml"));
    EXPECT_FALSE(vm.hasPlan());
    // The importer's own message for a text of that size.
    QString expected;
    try {
        // If read() did not throw, expected would stay empty and both comparisons below would
        // fail.
        AsyncApiImporter::read(std::string(AsyncApiImporter::kMaxBytes + 1, ' '));
    } catch (const FormatException& e) {
        expected = e.message();
    }
    EXPECT_EQ(vm.error(), expected);
    EXPECT_EQ(expected, q("Not a YAML or JSON document: the text is larger than 16777216 bytes"));
}

// A large file is read off the event loop (the dialog shows that it is
// loading meanwhile); every failure shows the reader's message, among them
// aliases that would copy gigabytes. The program's own JSON export of long
// names reads back.
TEST(DocImportViewmodel, LargeAndHostileFilesAreReadOffTheLoop) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({});
    QTemporaryDir dir;
    const QString aliases = dir.filePath(q("aliases.yaml"));
    {
        // The file is about 640 KB, yet copying the 500'000 byte string for 20'000 aliases would
        // take 10 GB. The limit of 67108864 bytes is passed at the 135th copy.
        QByteArray text = "asyncapi: '3.0.0'\ns: &s '" + QByteArray(500'000, 'x') + "'\nx:\n";
        for (int i = 0; i < 20'000; ++i) text += "  - *s\n";
        QFile file(aliases);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A topic and a property name beyond YAML's 1,024 characters, in a
    // schema wide enough to make the export larger than what is read at once.
    TopicDocumentation own;
    const QString topic = q("plant/") + QString(2'000, u't');
    auto longNode = std::make_shared<DocNode>(topic);
    longNode->topic = TopicSpec();
    longNode->topic->payload.format = PayloadFormat::json;
    SchemaNode schema;
    schema.properties.insert(QString(1'500, u'p'), SchemaNode());
    for (int i = 0; i < 5'000; ++i) schema.properties.insert(q("field%1").arg(i), SchemaNode());
    longNode->topic->payload.schema = schema;
    own.nodes.push_back(longNode);
    DocExportOptions options;
    options.format = DocExportFormat::asyncapiJson;
    const QString exported = DocExport::run(own, options, nullptr);
    // A smaller export would be read on the event loop, and the loading state checked further down
    // would not be seen.
    ASSERT_GT(exported.toUtf8().size(), ImportViewmodel::kReadOnLoopBytes);

    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    ImportViewmodel::Options o = optionsOf(world);
    o.dialogs = dialogs;
    ImportViewmodel vm(false, std::nullopt, std::nullopt, o);
    dialogs->picked = FileDialogs::PickedFile{q("aliases.yaml"), aliases, std::nullopt};
    // A QCoro task runs at once up to its first suspension, so name and loading state are already
    // set here. The task is kept so that it can be run to its end below.
    QCoro::Task<> reading = vm.chooseFile();
    EXPECT_TRUE(vm.loading());  // the read goes on while the loop runs
    EXPECT_FALSE(vm.hasPlan());
    EXPECT_EQ(vm.fileName(), q("aliases.yaml"));
    test_support::runTask(std::move(reading));
    EXPECT_FALSE(vm.loading());
    EXPECT_FALSE(vm.hasPlan());
    EXPECT_EQ(vm.error(), q("Not a YAML or JSON document: the aliases copy more than 67108864 bytes"));
    EXPECT_FALSE(vm.canImport());

    QCoro::Task<> loading = vm.load(q("own.json"), exported);
    EXPECT_TRUE(vm.loading());
    // The alias error goes when the new read starts, not when it succeeds.
    EXPECT_FALSE(vm.error());
    test_support::runTask(std::move(loading));
    EXPECT_FALSE(vm.loading());
    ASSERT_TRUE(vm.hasPlan()) << vm.errorText().toStdString();
    ASSERT_EQ(pathsOf(vm), QStringList{topic});
    const DocNodePtr& read = vm.plan()->items[0].imported;
    ASSERT_TRUE(read->topic && read->topic->payload.schema);
    // The 5'000 numbered fields and the one long name make 5'001, so no property was lost or
    // merged.
    EXPECT_EQ(read->topic->payload.schema->properties.size(), 5'001);
    EXPECT_TRUE(read->topic->payload.schema->properties.contains(QString(1'500, u'p')));
    EXPECT_TRUE(vm.canImport());

    // A newer read overtakes one still running, and the dialog's end drops it.
    QCoro::Task<> overtaken = vm.load(q("first.json"), exported);
    // The short text finishes while the large one is still being read. Running the older task to
    // its end afterwards shows that its late result replaces neither the error nor the file name.
    test_support::runTask(vm.load(q("broken.yaml"), q("asyncapi: 1.2.0\n")));
    test_support::runTask(std::move(overtaken));
    EXPECT_EQ(vm.fileName(), q("broken.yaml"));
    EXPECT_EQ(vm.error(), q("AsyncAPI 1.2.0 is not supported, only 2.x and 3.x"));
    EXPECT_FALSE(vm.hasPlan());
    QCoro::Task<> dropped = vm.load(q("late.json"), exported);
    // Disposing while a read is pending makes its result unwanted. The task is still completed
    // before the view model goes out of scope.
    vm.dispose();
    test_support::runTask(std::move(dropped));
    EXPECT_FALSE(vm.hasPlan());
}

// The dialog offscreen with a file's plan and with the preset's.
TEST(DocImportDialogScreen, FilePlanAndPresetPlan) {
    test_support::loadEnglish();
    DocViewmodelWorld world;
    world.open({node("plant/{id}/temp"), node("plant/state")});
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    dialogs->picked = FileDialogs::PickedFile{q("line4.asyncapi.yaml"), QString(), asyncApi(6).toUtf8()};
    ImportViewmodel::Options o = optionsOf(world);
    o.dialogs = dialogs;
    {
        ImportViewmodel vm(false, std::nullopt, std::nullopt, o);
        // The dialog holds a plain pointer to the view model, so it is declared second and
        // destroyed first.
        test_support::FramedDialog dialog("docimportdialog.title", "DocImportDialog {}",
                                          {{q("viewmodel"), QVariant::fromValue<QObject*>(&vm)}}, 640);
        EXPECT_TRUE(dialog.window.find<QQuickItem>(q("docImportHint")));
        auto* import = dialog.window.find<QQuickItem>(q("docImportButton"));
        ASSERT_TRUE(import);
        EXPECT_FALSE(import->isEnabled());
        auto* choose = dialog.window.find<QQuickItem>(q("docImportChoose"));
        ASSERT_TRUE(choose);
        EXPECT_TRUE(choose->hasActiveFocus());
        dialog.window.click(choose);
        // The click only starts the choosing; settling runs the event loop until the plan and the
        // bound items have caught up.
        dialog.window.settle(100);
        ASSERT_TRUE(vm.hasPlan());
        EXPECT_TRUE(import->isEnabled());
        auto* warnings = dialog.window.find<QQuickItem>(q("docImportWarnings"));
        ASSERT_TRUE(warnings);
        EXPECT_EQ(warnings->property("lineCount").toInt(), 7);
        // Three rows: the new, the changed and the clashing channel. The six channels without an
        // address appear as warnings only.
        EXPECT_EQ(dialog.window.find<QQuickItem>(q("docImportItems"))->property("count").toInt(), 3);
        auto* file = dialog.window.find<QQuickItem>(q("docImportFile"));
        EXPECT_EQ(file->property("text").toString(), q("line4.asyncapi.yaml"));
        dialog.shoot(q("doc_import_dialog_file.png"));
        // A file that cannot be read: its name and the reason where errors show.
        QTemporaryDir dir;
        // The path lies in a fresh, empty directory, so opening it fails as a missing file.
        dialogs->picked = FileDialogs::PickedFile{q("moved.asyncapi.yaml"), dir.filePath(q("moved.asyncapi.yaml")),
                                                  std::nullopt};
        dialog.window.click(choose);
        dialog.window.settle(100);
        auto* error = dialog.window.find<QQuickItem>(q("docImportError"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isVisible());
        // The words "Cannot import:" are not part of errorText(), which starts with "the file".
        EXPECT_EQ(error->property("text").toString(),
                  q("Cannot import: the file moved.asyncapi.yaml cannot be read (No such file or directory)"));
        EXPECT_EQ(file->property("text").toString(), q("moved.asyncapi.yaml"));
        EXPECT_FALSE(import->isEnabled());
        dialog.shoot(q("doc_import_dialog_unreadable.png"));
        // A long name is cut at the end, on one line.
        const QString longName = QString(120, u'n') + q(".yaml");
        // The property keeps all 125 characters; only the drawn text is shortened, which truncated
        // and a line count of 1 show.
        test_support::runTask(vm.load(longName, asyncApi(0)));
        dialog.window.settle(30);
        EXPECT_EQ(file->property("text").toString(), longName);
        EXPECT_TRUE(file->property("truncated").toBool());
        EXPECT_EQ(file->property("lineCount").toInt(), 1);
        dialog.window.click(import);
        dialog.window.settle(50);
        EXPECT_TRUE(dialog.closed());
        // Importing closes the dialog with true and leaves the request in lastRequest().
        // Cancelling, in the block below, closes it with an invalid value.
        EXPECT_EQ(dialog.result(), QVariant(true));
        ASSERT_TRUE(vm.lastRequest());
        vm.dispose();
    }
    {
        ImportViewmodel vm(true, std::nullopt, std::nullopt, o);
        test_support::FramedDialog dialog("docpresetdialog.title", "DocImportDialog {}",
                                          {{q("viewmodel"), QVariant::fromValue<QObject*>(&vm)}}, 640);
        auto* version = dialog.window.find<QQuickItem>(q("docPresetVersion"));
        ASSERT_TRUE(version);
        EXPECT_TRUE(version->hasActiveFocus());
        EXPECT_EQ(version->property("displayText").toString(), q("VDA 5050 3.0.0"));
        EXPECT_EQ(dialog.window.find<QQuickItem>(q("docImportItems"))->property("count").toInt(), 10);
        dialog.shoot(q("doc_import_dialog_preset.png"));
        // The refused name takes the plan away, so the hint shows again and the import button is
        // disabled.
        setName(vm, "a/b");
        dialog.window.settle(50);
        EXPECT_TRUE(dialog.window.find<QQuickItem>(q("docImportHint")));
        EXPECT_FALSE(dialog.window.find<QQuickItem>(q("docImportButton"))->isEnabled());
        dialog.window.click(dialog.window.find<QQuickItem>(q("docImportCancel")));
        dialog.window.settle(50);
        EXPECT_TRUE(dialog.closed());
        EXPECT_FALSE(dialog.result().isValid());
        vm.dispose();
    }
}

}  // namespace doc_import_viewmodel_test
