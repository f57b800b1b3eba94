// The recording tools' dialogs on screen, each in its dialog frame in a
// window of 1280 x 800: what shows, what a press does, and a screenshot.
#include "app/recorder/widgets/anonymize_viewmodel.h"
#include "app/recorder/widgets/export_viewmodel.h"
#include "app/recorder/widgets/import_viewmodel.h"
#include "app/recorder/widgets/merge_viewmodel.h"
#include "app/recorder/widgets/rename_topics_viewmodel.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include "english_table.h"
#include "fake_file_dialogs.h"
#include "qml_window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tool_dialogs_screen_test {

using test_support::QmlWindow;

// A window whose dialog shows `body` (a dialog body with its properties).
QByteArray dialogWindow(const QByteArray& title, const QByteArray& body, int width) {
    // The outcome is kept in properties of the root item, where tests read it with property():
    // result is what the dialog finished with, and dialogClosed tells a refused press from an
    // accepted one. openDialog is the handle by which C++ opens the dialog.
    return "property var result: undefined\n"
           "property bool dialogClosed: false\n"
           "VlmSimpleDialog { id: dlg; title: " + title + "; bodyWidth: " + QByteArray::number(width) +
           "\n content: Component { " + body + " }\n onFinished: (r) => { result = r; dialogClosed = true } }\n"
           "function openDialog() { dlg.open() }\n";
}

void screenshot(QmlWindow& w, const QString& name) {
    // Gives the window time to finish drawing before it is grabbed. Without the directory macro
    // the wait stays and no picture is written.
    w.settle(200);
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    w.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
#else
    Q_UNUSED(name);
#endif
}

template <typename T>
T* viewModelOf(QmlWindow& w, const QString& dialogName) {
    // The dialog body makes its own view model in QML or is handed one, and exposes it as a
    // property. A missing body or another type gives null, so callers assert on the result before
    // using it.
    QQuickItem* body = w.find(dialogName);
    if (!body) return nullptr;
    return qobject_cast<T*>(body->property("viewModel").value<QObject*>());
}

bool shown(QmlWindow& w, const QString& name) {
    QQuickItem* item = w.root->findChild<QQuickItem*>(name);
    // isVisible takes the parents into account, so an item inside a hidden section counts as not
    // shown, and so does one that does not exist.
    return item && item->isVisible();
}

// Enters the value the way a user's input would, so whatever the view model does on a user's
// change also happens here. The control has to be a FormControl.
void type(AbstractControl* control, const QVariant& value) { qobject_cast<FormControl*>(control)->updateFromUser(value); }

class ToolDialogsScreen : public ::testing::Test {
protected:
    void SetUp() override { test_support::loadEnglish(); }
    // The current file dialogs are global, so a fake installed by one test is taken out before the
    // next.
    void TearDown() override { FileDialogs::setCurrent(nullptr); }
    void open(QmlWindow& w) {
        // Called by name through the meta-object system, so the function in dialogWindow has to
        // keep this name.
        QMetaObject::invokeMethod(w.root.get(), "openDialog");
        w.settle(100);
    }
};

TEST_F(ToolDialogsScreen, ExportShowsColumnsForCsvAndKeepsABadPathOpen) {
    QmlWindow w(dialogWindow("VlmTr.t('export.title')",
                             "ExportDialog { dialog: dlg; hasRange: true; topicsLabel: VlmTr.plural('export.topics.label', 3, [3, 8]) }",
                             528),
                1280, 800);
    open(w);
    auto* vm = viewModelOf<ExportViewmodel>(w, "exportDialog");
    ASSERT_NE(vm, nullptr);
    // Columns belong to CSV, which is not the format the dialog starts with.
    EXPECT_FALSE(shown(w, "exportColumns"));
    EXPECT_TRUE(shown(w, "exportRange"));
    type(vm->control("format"), "csv");
    // The second entry lacks the leading "$", so it is no JSON path and the press on export must
    // leave the dialog open.
    type(vm->control("columns"), "$.temperature, a.b");
    w.settle();
    EXPECT_TRUE(shown(w, "exportColumns"));
    w.click(w.find("exportButton"));
    w.settle();
    EXPECT_FALSE(w.root->property("dialogClosed").toBool());
    screenshot(w, "export_dialog");
    // With a recording copy the bad columns no longer matter, and the range is hidden because a
    // copy takes the whole recording.
    type(vm->control("format"), "mqttrec");
    w.settle();
    EXPECT_FALSE(shown(w, "exportRange"));
    w.click(w.find("exportButton"));
    w.settle();
    ASSERT_TRUE(w.root->property("dialogClosed").toBool());
    const ExportRequest request = w.root->property("result").value<ExportRequest>();
    EXPECT_EQ(request.format, ExportFormat::mqttrec);
    // The dialog was opened with a range, yet the request for a copy does not carry that choice.
    EXPECT_FALSE(request.rangeOnly);
}

TEST_F(ToolDialogsScreen, ImportFillsTheFormFromTheChosenFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A topic, a blank and a payload on the first line: this is what makes the form choose
    // mosquittoVerbose further down.
    f.write("plant/line1/temp 21.5\n");
    f.close();
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    dialogs->picked = FileDialogs::PickedFile{"capture.txt", path, std::nullopt};
    // The view model is made inside QML, where the test cannot pass it a fake, so the fake is
    // installed as the current dialogs before the window exists.
    FileDialogs::setCurrent(dialogs);
    QmlWindow w(dialogWindow("VlmTr.t('import.title')", "ImportDialog { dialog: dlg }", 528), 1280, 800);
    open(w);
    w.click(w.find("importChoose"));
    w.settle();
    auto* vm = viewModelOf<ImportViewmodel>(w, "importDialog");
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->format(), ImportFormat::mosquittoVerbose);
    EXPECT_TRUE(shown(w, "importInterval"));
    // An interval of zero is refused, so the press leaves the dialog open with the error on show.
    type(vm->control("interval"), "0s");
    w.click(w.find("importButton"));
    w.settle();
    EXPECT_FALSE(w.root->property("dialogClosed").toBool());
    screenshot(w, "import_dialog");
    type(vm->control("interval"), "250ms");
    w.click(w.find("importButton"));
    w.settle();
    ASSERT_TRUE(w.root->property("dialogClosed").toBool());
    const ImportRequest request = w.root->property("result").value<ImportRequest>();
    // The name was filled in from the file name without its extension.
    EXPECT_EQ(request.name, "capture");
    // The interval is counted in microseconds: 250 ms are 250,000.
    EXPECT_EQ(request.interval.count(), 250'000);
    EXPECT_EQ(request.path, path);
}

TEST_F(ToolDialogsScreen, MergeShowsTheOthersAndRefusesNoChoice) {
    auto recording = [](const QString& id, const QString& name, int day) {
        RecordingInfo info;
        info.header.id = id;
        info.header.startedAt = DateTime::local(2025, 3, day, 9, 30);
        info.footer.name = name;
        // Ten minutes per day number, so the recordings differ in length: 20, 30 and 40 minutes
        // for the ones on offer.
        info.footer.durationMicros = qint64(day) * 600'000'000;
        return info;
    };
    // Declared before the window so that it is destroyed after it, since the QML holds a bare
    // pointer to it.
    MergeViewmodel vm(recording("s", "Night shift", 1),
                      {recording("a", "Morning shift", 2), recording("b", "Line 2 test run", 3), recording("c", "Commissioning", 4)});
    QmlWindow w("property QtObject mergeVm: null\n" +
                    dialogWindow("VlmTr.t('merge.title', ['Night shift'])", "MergeDialog { dialog: dlg; viewModel: mergeVm }", 528),
                1280, 800);
    // Set before the dialog is opened, so the body has its view model when it is created.
    w.root->setProperty("mergeVm", QVariant::fromValue<QObject*>(&vm));
    open(w);
    w.click(w.find("mergeButton"));
    w.settle();
    EXPECT_FALSE(w.root->property("dialogClosed").toBool());
    EXPECT_TRUE(shown(w, "mergeNoneChosen"));
    screenshot(w, "merge_dialog");
    // Ticked last to first on purpose: the request below still has "a" in front, because the order
    // of the list counts and not that of the ticks.
    vm.toggleAt(2, true);
    vm.toggleAt(0, true);
    w.settle();
    EXPECT_FALSE(shown(w, "mergeNoneChosen"));
    w.click(w.find("mergeButton"));
    w.settle();
    ASSERT_TRUE(w.root->property("dialogClosed").toBool());
    const MergeRequest request = w.root->property("result").value<MergeRequest>();
    ASSERT_EQ(request.recordings.size(), 2);
    EXPECT_EQ(request.recordings[0].header.id, "a");
    EXPECT_EQ(request.name, "Night shift (merged)");
}

TEST_F(ToolDialogsScreen, SplitOffersOnlyTheLinesThatApply) {
    QmlWindow w(dialogWindow("VlmTr.t('split.title')", "SplitDialog { dialog: dlg; bookmarkCount: 2; topicCount: 1 }", 528),
                1280, 800);
    open(w);
    auto* playhead = w.find("splitOption1");
    ASSERT_NE(playhead, nullptr);
    EXPECT_FALSE(playhead->isEnabled());
    EXPECT_FALSE(w.find("splitOption2")->isEnabled());
    screenshot(w, "split_dialog");
    // A press on a disabled line must not end the dialog.
    w.click(playhead);
    w.settle();
    EXPECT_FALSE(w.root->property("dialogClosed").toBool());
    // There is no confirming button here: pressing a line ends the dialog at once, with the name
    // of the mode as its result.
    w.click(w.find("splitOption0"));
    w.settle();
    ASSERT_TRUE(w.root->property("dialogClosed").toBool());
    EXPECT_EQ(w.root->property("result").toString(), "atBookmarks");
}

TEST_F(ToolDialogsScreen, AnonymizeShowsTheDetailAndValueFieldsOfEachRule) {
    QmlWindow w(dialogWindow("VlmTr.t('anonymize.title')", "AnonymizeDialog { dialog: dlg }", 1008), 1280, 800);
    open(w);
    auto* vm = viewModelOf<AnonymizeViewmodel>(w, "anonymizeDialog");
    ASSERT_NE(vm, nullptr);
    EXPECT_FALSE(shown(w, "anonymizeDetail"));
    EXPECT_FALSE(shown(w, "anonymizeValue"));
    // The one rule the dialog starts with cannot be removed.
    EXPECT_FALSE(w.find("anonymizeRemove")->isEnabled());
    // The new rules get indexes 1 and 2. Rule 0 keeps its defaults and is valid, so the refusal
    // further down comes from what is typed into the others.
    vm->addRule();
    vm->addRule();
    type(vm->ruleAt(1)->control("target"), "jsonPath");
    type(vm->ruleAt(1)->control("filter"), "plant/+/users");
    type(vm->ruleAt(1)->control("detail"), "$.user.name");
    type(vm->ruleAt(1)->control("action"), "fixed");
    type(vm->ruleAt(1)->control("value"), "someone");
    type(vm->ruleAt(2)->control("target"), "topicLevel");
    // Two errors in one rule: a negative topic level here and a jitter of 0 percent below. Both
    // are corrected before the second press.
    type(vm->ruleAt(2)->control("detail"), "-1");
    type(vm->ruleAt(2)->control("action"), "jitterNumber");
    type(vm->ruleAt(2)->control("value"), "0");
    w.settle();
    w.click(w.find("anonymizeApply"));
    w.settle();
    EXPECT_FALSE(w.root->property("dialogClosed").toBool());
    screenshot(w, "anonymize_dialog");
    type(vm->ruleAt(2)->control("detail"), "1");
    type(vm->ruleAt(2)->control("value"), "5");
    w.click(w.find("anonymizeApply"));
    w.settle();
    ASSERT_TRUE(w.root->property("dialogClosed").toBool());
    const AnonymizeRequest request = w.root->property("result").value<AnonymizeRequest>();
    // The untouched first rule is part of the request too.
    ASSERT_EQ(request.rules.size(), 3);
    EXPECT_EQ(request.rules[2].percent, 5.0);
}

TEST_F(ToolDialogsScreen, RenameTopicsPreviewsTheFirstFiveTopics) {
    QmlWindow w(dialogWindow("VlmTr.t('renametopics.title')",
                             "RenameTopicsDialog { dialog: dlg; topics: ['plant/line1/temp', 'plant/line1/speed', "
                             "'plant/line2/temp', 'plant/line2/speed', 'site/gate', 'site/yard'] }",
                             648),
                1280, 800);
    open(w);
    auto* vm = viewModelOf<RenameTopicsViewmodel>(w, "renameTopicsDialog");
    ASSERT_NE(vm, nullptr);
    type(vm->remapAt(0)->control("from"), "plant/");
    // A wildcard is not allowed in the new prefix, so saving is refused. The preview keeps its
    // five lines, out of six topics, while the row is in error.
    type(vm->remapAt(0)->control("to"), "factory/#");
    w.settle();
    w.click(w.find("renameSave"));
    w.settle();
    EXPECT_FALSE(w.root->property("dialogClosed").toBool());
    EXPECT_EQ(vm->previewLines().size(), 5);
    screenshot(w, "rename_topics_dialog");
    type(vm->remapAt(0)->control("to"), "factory/");
    w.click(w.find("renameSave"));
    w.settle();
    ASSERT_TRUE(w.root->property("dialogClosed").toBool());
    const auto remaps = w.root->property("result").value<QList<TopicRemap>>();
    ASSERT_EQ(remaps.size(), 1);
    EXPECT_EQ(remaps[0].to, "factory/");
}

}  // namespace tool_dialogs_screen_test
