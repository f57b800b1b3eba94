// The view models of the recording tools' dialogs: export, import,
// anonymise and rename topics, driven as the screens drive them.
#include "app/recorder/widgets/anonymize_viewmodel.h"
#include "app/recorder/widgets/export_viewmodel.h"
#include "app/recorder/widgets/import_viewmodel.h"
#include "app/recorder/widgets/merge_viewmodel.h"
#include "app/recorder/widgets/split_mode.h"
#include "app/recorder/widgets/rename_topics_viewmodel.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include "english_table.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "fake_file_dialogs.h"
#include "run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tool_dialogs_test {

using test_support::FakeFileDialogs;
using test_support::runTask;

// The program's English texts, as the screens show them.
class Translations : public ::testing::Environment {
public:
    // Runs once before the tests of the program, since several of them compare finished English
    // sentences.
    void SetUp() override { test_support::loadEnglish(); }
};
// The initialiser registers the environment while statics are set up, before the tests are run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kTranslations = ::testing::AddGlobalTestEnvironment(new Translations);

// Goes through the path of a user's input rather than setting the value directly, so errors are
// cleared and dependent fields follow as on screen.
void type(AbstractControl* control, const QVariant& value) { qobject_cast<FormControl*>(control)->updateFromUser(value); }

// Export --------------------------------------------------------------------

TEST(ExportViewmodel, CheckboxesFollowWhatTheRecordingHas) {
    // The first argument says whether a range is selected and the second whether topics are. A
    // checkbox with nothing behind it is off and disabled.
    ExportViewmodel none(false, false);
    EXPECT_FALSE(none.control("topics")->value().toBool());
    EXPECT_TRUE(none.control("topics")->disabled());
    EXPECT_TRUE(none.control("range")->disabled());
    ExportViewmodel range(true, false);
    // A selected range is ticked from the start, so saving without a further click exports just
    // the range.
    EXPECT_TRUE(range.control("range")->value().toBool());
    EXPECT_TRUE(range.control("range")->enabled());
    const auto request = range.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->format, ExportFormat::jsonLines);
    EXPECT_TRUE(request->rangeOnly);
    EXPECT_FALSE(request->topicsOnly);
}

TEST(ExportViewmodel, ARecordingCopyIgnoresTopicsAndRange) {
    // Both boxes are available and ticked, yet the request for a copy has neither, because the
    // format overrules them.
    ExportViewmodel vm(true, true);
    type(vm.control("format"), "mqttrec");
    EXPECT_TRUE(vm.isCopy());
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->format, ExportFormat::mqttrec);
    EXPECT_FALSE(request->topicsOnly);
    EXPECT_FALSE(request->rangeOnly);
}

TEST(ExportViewmodel, ColumnsAreJsonPathsOnlyForCsv) {
    // The text is split at commas, the parts are trimmed and blank ones dropped, so " $.a ,
    // ,$.b[0]" gives two columns. Empty text is valid and gives none. One bad part refuses the
    // whole text: "$.a, $[" does not export $.a alone.
    const struct {
        QString text;
        bool valid;
        QStringList columns;
    } cases[] = {
        {" $.a , ,$.b[0]", true, {"$.a", "$.b[0]"}},
        {"", true, {}},
        {"a.b", false, {}},
        {"$.a, $[", false, {}},
    };
    for (const auto& c : cases) {
        ExportViewmodel vm(false, false);
        type(vm.control("format"), "csv");
        type(vm.control("columns"), c.text);
        const auto request = vm.save();
        ASSERT_EQ(request.has_value(), c.valid) << c.text.toStdString();
        if (!c.valid) {
            EXPECT_EQ(vm.control("columns")->errorKey(), "recordingcharts.path.error");
            // A refused save gives no request, so there are no columns to compare.
            continue;
        }
        QStringList got;
        for (const JsonPath& p : request->columns) got << p.toString();
        EXPECT_EQ(got, c.columns) << c.text.toStdString();
    }
    // A bad path left behind does not block another format.
    ExportViewmodel left(false, false);
    type(left.control("format"), "csv");
    type(left.control("columns"), "a.b");
    type(left.control("format"), "jsonLines");
    EXPECT_TRUE(left.save());
    ExportViewmodel lines(false, false);
    type(lines.control("format"), "csv");
    // A valid path this time: it does not reach the request either once the format is no longer
    // CSV.
    type(lines.control("columns"), "$.a");
    type(lines.control("format"), "jsonLines");
    ASSERT_TRUE(lines.save());
    EXPECT_TRUE(lines.save()->columns.isEmpty());
}

// Import --------------------------------------------------------------------

TEST(ImportViewmodel, ChoosingAFileGuessesFormatAndName) {
    QTemporaryDir dir;
    // The extension alone settles "Trip 3.jsonl", whose content is empty. Without a telling
    // extension the first line decides: a leading time gives mosquittoTimed, otherwise
    // mosquittoVerbose. In "blank.txt" the first line is empty and the "{" on the second is not
    // considered. The name loses its extension, but the dot that starts ".hidden" does not begin
    // one.
    const struct {
        QString file;
        QByteArray head;
        QString format;
        QString name;
    } cases[] = {
        {"Trip 3.jsonl", "", "jsonLines", "Trip 3"},
        {"notes", "1712000000.123 a/b 1\n", "mosquittoTimed", "notes"},
        {".hidden", "a/b 1\n", "mosquittoVerbose", ".hidden"},
        {"blank.txt", "\n{\"a\":1}\n", "mosquittoVerbose", "blank"},
        {"x.mqttrec", "OMBRIX", "mqttrec", "x"},
        {"data.csv", "time,topic\n", "csv", "data"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.head);
        // Closed before the file is chosen, so that the content is on disk when the view model
        // reads its start.
        f.close();
        auto dialogs = std::make_shared<FakeFileDialogs>();
        dialogs->picked = FileDialogs::PickedFile{c.file, path, std::nullopt};
        ImportViewmodel vm(dialogs);
        runTask(vm.chooseFile());
        EXPECT_EQ(vm.control("file")->value().toString(), c.file);
        EXPECT_EQ(vm.formatName(), c.format) << c.file.toStdString();
        EXPECT_EQ(vm.control("name")->value().toString(), c.name) << c.file.toStdString();
        EXPECT_EQ(vm.path(), path);
    }
}

TEST(ImportViewmodel, OnlyTheFirst4096BytesAreLookedAt) {
    ImportViewmodel vm;
    // A first line longer than the head: the guess sees only its start.
    vm.takeFile("capture", std::nullopt, std::nullopt, QByteArray(5000, 'x') + "\n{");
    EXPECT_EQ(vm.format(), ImportFormat::mosquittoVerbose);
    // The "{" is byte 4097, one past the part that is looked at, so it cannot turn the guess to
    // JSON.
    vm.takeFile("capture", std::nullopt, std::nullopt, QByteArray(4096, ' ') + "{\"a\":1}");
    EXPECT_EQ(vm.format(), ImportFormat::mosquittoVerbose);
}

TEST(ImportViewmodel, CancellingTheFileDialogChangesNothing) {
    // A fake with no file picked answers as a cancelled dialog does.
    auto dialogs = std::make_shared<FakeFileDialogs>();
    ImportViewmodel vm(dialogs);
    runTask(vm.chooseFile());
    EXPECT_EQ(dialogs->pickCalls, 1);
    // Nothing was taken over, so the form still lacks a file and says so on that field.
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.control("file")->errorKey(), "import.nofile.error");
}

TEST(ImportViewmodel, IntervalAndNameRules) {
    // Blank text stands for one second. Units can be combined: 1h30m is 5,400 s, or 5,400,000,000
    // µs. Zero, negative and unreadable texts are refused.
    const struct {
        QString interval;
        bool valid;
        qint64 micros;
    } cases[] = {
        {"", true, 1'000'000}, {"  ", true, 1'000'000}, {"250ms", true, 250'000}, {"1h30m", true, 5'400'000'000},
        {"0s", false, 0},      {"-5s", false, 0},       {"soon", false, 0},
    };
    for (const auto& c : cases) {
        ImportViewmodel vm;
        // A file is taken first because save() also fails without one, which would hide what the
        // interval does.
        vm.takeFile("capture.txt", QString("/tmp/capture.txt"), std::nullopt, "a/b 1\n");
        type(vm.control("interval"), c.interval);
        const auto request = vm.save();
        ASSERT_EQ(request.has_value(), c.valid) << c.interval.toStdString();
        if (c.valid) {
            EXPECT_EQ(request->interval.count(), c.micros);
        } else {
            EXPECT_EQ(vm.control("interval")->errorKey(), "recorddialog.duration.error");
        }
    }
    // A bad interval left behind blocks other formats too.
    ImportViewmodel vm;
    vm.takeFile("capture.txt", QString("/tmp/capture.txt"), std::nullopt, "a/b 1\n");
    // Unlike the columns of the export, the interval is checked whatever the format, so the change
    // to jsonLines on the next line does not help.
    type(vm.control("interval"), "0s");
    type(vm.control("format"), "jsonLines");
    EXPECT_FALSE(vm.save());
}

TEST(ImportViewmodel, NameIsTrimmedRequiredAndNotAskedForARecordingFile) {
    ImportViewmodel vm;
    vm.takeFile("a.jsonl", QString("/tmp/a.jsonl"), std::nullopt, "{}");
    // Blanks are trimmed before the check, so they count as no name.
    type(vm.control("name"), "  ");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.control("name")->errorKey(), "vlm.common.fieldrequired");
    // The limit is 100 characters, and this is one more.
    type(vm.control("name"), QString(101, 'n'));
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.control("name")->errorKey(), "common.fieldcontenttolong.error");
    type(vm.control("name"), "  Trip 3 ");
    ASSERT_TRUE(vm.save());
    // save() can be called again and gives the same request, as it uses nothing up.
    EXPECT_EQ(vm.save()->name, "Trip 3");
    type(vm.control("format"), "mqttrec");
    // For a recording file an empty name is accepted and passed on as empty, although the same
    // text was refused above for JSON lines.
    type(vm.control("name"), "");
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->format, ImportFormat::mqttrec);
    EXPECT_EQ(request->name, "");
    EXPECT_EQ(request->path, QString("/tmp/a.jsonl"));
}

// Anonymise -----------------------------------------------------------------

TEST(AnonymizeViewmodel, StartsWithOneWholePayloadHashRule) {
    AnonymizeViewmodel vm;
    ASSERT_EQ(vm.ruleCount(), 1);
    // "#" matches every topic, so the untouched form hashes the payloads of the whole recording.
    EXPECT_EQ(vm.ruleAt(0)->control("filter")->value().toString(), "#");
    EXPECT_EQ(vm.targetAt(0), "wholePayload");
    EXPECT_EQ(vm.actionAt(0), "hash");
    EXPECT_FALSE(vm.needsValueAt(0));
    const auto request = vm.save();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->rules.size(), 1);
    EXPECT_FALSE(request->properties);
}

TEST(AnonymizeViewmodel, ProblemsShowOnTheirFieldUntilItChanges) {
    // Each row fills in one rule and names the field that must carry the error. Levels must be
    // numbers that are not negative, a JSON path must parse, and a jitter must be a number above
    // zero. Three blanks as the fixed value are trimmed and count as empty.
    const struct {
        QString target;
        QString detail;
        QString action;
        QString value;
        QString errorField;  // empty: valid
        QString errorKey;
    } cases[] = {
        {"topicLevel", "-1", "hash", "", "detail", "anonymize.level.error"},
        {"topicLevel", "x", "hash", "", "detail", "anonymize.level.error"},
        {"topicLevel", "2", "hash", "", "", ""},
        {"jsonPath", "a.b", "mask", "", "detail", "recordingcharts.path.error"},
        {"jsonPath", "$.a", "jitterNumber", "0", "value", "anonymize.percent.error"},
        {"jsonPath", "$.a", "jitterNumber", "a", "value", "anonymize.percent.error"},
        {"jsonPath", "$.a", "jitterNumber", "5", "", ""},
        // An empty replacement would blank the values without a word.
        {"wholePayload", "", "fixed", "", "value", "vlm.common.fieldrequired"},
        {"jsonPath", "$.a", "fixed", "   ", "value", "vlm.common.fieldrequired"},
        {"jsonPath", "$.a", "fixed", "n/a", "", ""},
    };
    for (const auto& c : cases) {
        AnonymizeViewmodel vm;
        // Rule 0 exists from the start, so the cases change it instead of adding one.
        FormGroup* rule = vm.ruleAt(0);
        type(rule->control("target"), c.target);
        type(rule->control("detail"), c.detail);
        type(rule->control("action"), c.action);
        type(rule->control("value"), c.value);
        const auto request = vm.save();
        ASSERT_EQ(request.has_value(), c.errorField.isEmpty()) << c.detail.toStdString() << c.value.toStdString();
        if (c.errorField.isEmpty()) continue;
        EXPECT_EQ(rule->control(c.errorField)->errorKey(), c.errorKey);
        // Picks a text that is right for the field: a path for jsonPath, "1" for a topic level,
        // and "2.5" for the value, which serves both as a percentage and as a replacement text.
        type(rule->control(c.errorField), c.errorField == "detail" ? (c.target == "jsonPath" ? "$.b" : "1") : "2.5");
        // Read before the next save(): the error goes away on the change itself and not with the
        // next check.
        EXPECT_TRUE(rule->control(c.errorField)->valid());
        EXPECT_TRUE(vm.save());
    }
    AnonymizeViewmodel vm;
    type(vm.ruleAt(0)->control("action"), "jitterNumber");
    type(vm.ruleAt(0)->control("value"), "5");
    ASSERT_TRUE(vm.save());
    // The percentage arrives as a number, although it was typed as text.
    EXPECT_EQ(vm.save()->rules[0].percent, 5.0);
}

// A problem found on a field that the rule then hides (its action or target
// changed) does not block apply with nothing on screen to say why.
TEST(AnonymizeViewmodel, AProblemOfAHiddenFieldDoesNotBlockApply) {
    AnonymizeViewmodel vm;
    FormGroup* rule = vm.ruleAt(0);
    type(rule->control("action"), "fixed");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(rule->control("value")->errorKey(), "vlm.common.fieldrequired");
    // Hash needs no value, so the field that holds the error is hidden and must stop counting.
    type(rule->control("action"), "hash");
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->rules[0].action, AnonymizeAction::hash);
    // The request leaves out the value of an action that does not use one.
    EXPECT_FALSE(request->rules[0].value);

    type(rule->control("target"), "topicLevel");
    type(rule->control("detail"), "-1");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(rule->control("detail")->errorKey(), "anonymize.level.error");
    // The same for the other field: the whole payload has no detail, so the bad level no longer
    // blocks although its text is still there.
    type(rule->control("target"), "wholePayload");
    EXPECT_TRUE(vm.save());
}

TEST(AnonymizeViewmodel, TextsAreTrimmedAndFiltersChecked) {
    AnonymizeViewmodel vm;
    FormGroup* rule = vm.ruleAt(0);
    type(rule->control("action"), "fixed");
    type(rule->control("value"), " x");
    type(rule->control("filter"), " a/+/c ");
    auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->rules[0].value, QString("x"));
    EXPECT_EQ(request->rules[0].topicFilter, "a/+/c");
    // In an MQTT filter "#" may stand only as the last level, so this one is refused.
    type(rule->control("filter"), "a/#/c");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(rule->control("filter")->errorKey(), "recorddialog.filter.wildcard.error");
    // A blank filter is trimmed to nothing and reported as missing, not as a wrong wildcard.
    type(rule->control("filter"), " ");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(rule->control("filter")->errorKey(), "vlm.common.fieldrequired");
}

TEST(AnonymizeViewmodel, RulesFilesRoundTripAndBadFilesKeepTheRules) {
    QTemporaryDir dir;
    auto dialogs = std::make_shared<FakeFileDialogs>();
    // With an empty first argument the view model still starts with its default rule, so the rule
    // added next has index 1.
    AnonymizeViewmodel vm({}, dialogs);
    vm.addRule();
    FormGroup* second = vm.ruleAt(1);
    // Left empty on purpose: rules can be saved to a file while they would not yet pass the check
    // made on apply.
    type(second->control("filter"), "");
    type(second->control("target"), "jsonPath");
    type(second->control("detail"), "$.user");
    type(second->control("action"), "mask");
    dialogs->savePath = dir.filePath("rules.json");
    runTask(vm.saveRules());
    EXPECT_EQ(dialogs->lastSuggestedName, "anonymize-rules.json");
    EXPECT_EQ(dialogs->lastExtensions, QStringList{"json"});

    AnonymizeViewmodel loaded({}, dialogs);
    // A path without bytes makes the view model read from disk. The bad files below carry their
    // bytes and no path, which covers the other way a picked file can arrive.
    dialogs->picked = FileDialogs::PickedFile{"rules.json", dir.filePath("rules.json"), std::nullopt};
    runTask(loaded.loadRules());
    // The file's rules replace those present. If they were added to the default one there would be
    // three.
    ASSERT_EQ(loaded.ruleCount(), 2);
    EXPECT_EQ(loaded.ruleAt(1)->control("detail")->value().toString(), "$.user");
    EXPECT_EQ(loaded.actionAt(1), "mask");
    // The empty filter came back, and shows as required once applied.
    EXPECT_FALSE(loaded.save());
    EXPECT_EQ(loaded.ruleAt(1)->control("filter")->errorKey(), "vlm.common.fieldrequired");

    QStringList errors;
    QObject::connect(&loaded, &AnonymizeViewmodel::error, [&](const QString& m) { errors << m; });
    // An object where a list belongs, a filter of the wrong type, a byte that is not valid UTF-8,
    // and text that is not JSON. Each must report one error and leave the two rules as they are.
    for (const QByteArray& bad : {QByteArray("{\"not\":\"a list\"}"), QByteArray("[{\"topicFilter\": 3}]"),
                                  QByteArray("[\"\xff\"]"), QByteArray("not json")}) {
        dialogs->picked = FileDialogs::PickedFile{"bad.json", QString(), bad};
        runTask(loaded.loadRules());
        EXPECT_EQ(loaded.ruleCount(), 2) << bad.toStdString();
    }
    EXPECT_EQ(errors.size(), 4);

    // A file beyond the budget is refused before it is read whole.
    {
        QFile big(dir.filePath("big.json"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Sets the size without writing content. One byte above the limit is the smallest size
        // that must be refused.
        big.resize(AnonymizeViewmodel::kMaxRulesFileBytes + 1);
    }
    dialogs->picked = FileDialogs::PickedFile{"big.json", dir.filePath("big.json"), std::nullopt};
    runTask(loaded.loadRules());
    EXPECT_EQ(loaded.ruleCount(), 2);
    ASSERT_EQ(errors.size(), 5);
    EXPECT_TRUE(errors.last().contains("larger than")) << errors.last().toStdString();

    dialogs->picked = FileDialogs::PickedFile{"empty.json", QString(), QByteArray("[]")};
    // An empty list is well formed, so unlike the bad files it is taken over and leaves no rules
    // at all.
    runTask(loaded.loadRules());
    EXPECT_EQ(loaded.ruleCount(), 0);
    // The engine refuses to anonymise without a rule: apply is off.
    EXPECT_FALSE(loaded.canApply());
    EXPECT_FALSE(loaded.save());
}

TEST(AnonymizeViewmodel, RemovingARuleNeedsAnother) {
    AnonymizeViewmodel vm;
    vm.addRule();
    EXPECT_EQ(vm.ruleCount(), 2);
    // Works because a second rule is there; the first may go as well as the last.
    vm.removeRule(0);
    EXPECT_EQ(vm.ruleCount(), 1);
}

// Rename topics ---------------------------------------------------------------

TEST(RenameTopicsViewmodel, PreviewFollowsTheRows) {
    // Seven topics, of which the preview shows the first five. The empty row it starts with
    // changes none of them.
    RenameTopicsViewmodel vm({"a/b", "a/c", "b/a", "c", "d", "e", "f"});
    ASSERT_EQ(vm.remapCount(), 1);
    auto preview = vm.preview();
    ASSERT_EQ(preview.size(), 5);
    for (const auto& [topic, renamed] : preview) EXPECT_EQ(topic, renamed);
    FormGroup* row = vm.remapAt(0);
    // The prefix is replaced at the start of a topic only: with an empty replacement "a/b" becomes
    // "b", while "b/a" does not start with "a/" and stays.
    type(row->control("from"), "a/");
    type(row->control("to"), "");
    preview = vm.preview();
    EXPECT_EQ(preview[0].second, "b");
    EXPECT_EQ(preview[1].second, "c");
    EXPECT_EQ(preview[2].second, "b/a");
    EXPECT_EQ(vm.previewLines()[0], "a/b  →  b");
    type(row->control("from"), " a/");
    EXPECT_EQ(vm.preview()[0].second, "a/b");  // a leading blank is part of the prefix
    const auto remaps = vm.save();
    ASSERT_TRUE(remaps);
    // The prefix is passed on untrimmed, unlike names and filters in the other dialogs, since a
    // blank can be part of a topic.
    EXPECT_EQ(remaps->at(0).from, " a/");
    EXPECT_EQ(remaps->at(0).to, "");
}

TEST(RenameTopicsViewmodel, FromIsRequiredAndToRefusesWildcards) {
    RenameTopicsViewmodel vm({"x/y"});
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.remapAt(0)->control("from")->errorKey(), "vlm.common.fieldrequired");
    type(vm.remapAt(0)->control("from"), "x/+");  // a plain prefix: "+" is only a character here
    type(vm.remapAt(0)->control("to"), "y/#");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.remapAt(0)->control("to")->errorKey(), "renametopics.wildcard.error");
    type(vm.remapAt(0)->control("to"), "y/");
    EXPECT_TRUE(vm.save());
    // The new row has an empty prefix, so it blocks saving until it is filled in or removed.
    vm.addRemap();
    EXPECT_FALSE(vm.save());
    vm.removeRemap(1);
    EXPECT_TRUE(vm.save());
}

// Merge and split ----------------------------------------------------------

RecordingInfo recording(const QString& id, const QString& name, qint64 durationMicros = 90'000'000) {
    RecordingInfo info;
    info.file = name + ".mqttrec";
    info.header.id = id;
    // A fixed local start, so that the subtitle checked below reads the same in any time zone.
    info.header.startedAt = DateTime::local(2025, 3, 5, 14, 7);
    info.footer.name = name;
    info.footer.durationMicros = durationMicros;
    return info;
}

TEST(MergeViewmodel, ChosenRecordingsComeInListOrder) {
    const QList<RecordingInfo> others{recording("a", "A"), recording("b", "B"), recording("c", "C")};
    MergeViewmodel vm(recording("s", "Shift"), others);
    EXPECT_EQ(vm.control("name")->value().toString(), "Shift (merged)");
    // The start to the minute and then the duration: the default of 90,000,000 µs is shown as 1m
    // 30s.
    EXPECT_EQ(vm.subtitleAt(0), "05.03.2025 14:07 · 1m 30s");
    // Chosen in the order B, A, while the request lists A first. C is ticked and cleared again, so
    // it must not appear.
    vm.toggle(others[1], true);
    vm.toggle(others[0], true);
    vm.toggleAt(2, true);
    vm.toggleAt(2, false);
    type(vm.control("name"), "  Both  ");
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "Both");
    ASSERT_EQ(request->recordings.size(), 2);
    EXPECT_EQ(request->recordings[0].header.id, "a");
    EXPECT_EQ(request->recordings[1].header.id, "b");
}

TEST(MergeViewmodel, NothingChosenOrNoNameKeepsTheDialogOpen) {
    // With no other recordings there is nothing to tick, and saving is refused in the same way as
    // when nothing was ticked.
    MergeViewmodel alone(recording("s", "Shift"), {});
    EXPECT_FALSE(alone.save());
    EXPECT_TRUE(alone.noneChosen());
    MergeViewmodel vm(recording("s", "Shift"), {recording("a", "A")});
    EXPECT_FALSE(vm.save());
    EXPECT_TRUE(vm.noneChosen());
    vm.toggleAt(0, true);
    EXPECT_FALSE(vm.noneChosen());  // choosing clears the error at once
    type(vm.control("name"), " ");
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.control("name")->errorKey(), "vlm.common.fieldrequired");
    // One character above the limit of 100, the same limit as for an imported recording.
    type(vm.control("name"), QString(101, 'm'));
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(vm.control("name")->errorKey(), "common.fieldcontenttolong.error");
}

// A recording named with the longest name there is: the proposed name keeps
// its suffix and stays within the limit, so merge works without a retyping.
TEST(MergeViewmodel, TheProposedNameOfALongNameFitsTheLimit) {
    // 25 characters plus 75 make exactly 100, which the next line makes sure of.
    const QString longName = QStringLiteral("Line 2 commissioning run ") + QString(75, 'x');
    ASSERT_EQ(longName.size(), 100);
    MergeViewmodel vm(recording("s", longName), {recording("a", "A")});
    const QString proposed = vm.control("name")->value().toString();
    EXPECT_EQ(proposed.size(), 100);
    EXPECT_TRUE(proposed.endsWith(" (merged)"));
    // The suffix " (merged)" takes 9 of the 100 characters, so 91 of the original name remain.
    EXPECT_TRUE(proposed.startsWith(longName.left(91)));
    vm.toggleAt(0, true);
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, proposed);
}

TEST(SplitChoices, EachLineOnlyWhereItCanApply) {
    // A split at bookmarks needs at least one bookmark and a split by topic at least two topics. A
    // playhead at offset 0 counts as present, since what matters is whether the optional is set
    // and not its value.
    const struct {
        int bookmarks;
        std::optional<qint64> playhead;
        int topics;
        bool atBookmarks, atPlayhead, byTopic;
    } cases[] = {
        {0, std::nullopt, 1, false, false, false},
        {1, std::nullopt, 2, true, false, true},
        {3, 0, 1, true, true, false},
        {0, 65'000'000, 5, false, true, true},
    };
    for (const auto& c : cases) {
        const SplitChoices choices(c.bookmarks, c.playhead, c.topics);
        EXPECT_EQ(choices.modeOf(SplitMode::atBookmarks).has_value(), c.atBookmarks);
        EXPECT_EQ(choices.modeOf(SplitMode::atPlayhead).has_value(), c.atPlayhead);
        EXPECT_EQ(choices.modeOf(SplitMode::byTopic).has_value(), c.byTopic);
        // Index 1 is the playhead's line, as in the numbering of the dialog.
        EXPECT_EQ(choices.isEnabled(1), c.atPlayhead);
    }
    // One cut makes two parts, so the text names one part more than there are bookmarks.
    EXPECT_EQ(SplitChoices(1, std::nullopt, 0).bookmarksText(), "At its bookmarks (1), into 2 parts");
    // 65,000,000 µs are 65 s, shown as hours, minutes and seconds.
    EXPECT_EQ(SplitChoices(0, 65'000'000, 0).playheadText(), "At the playhead, 00:01:05");
    EXPECT_EQ(SplitChoices(0, std::nullopt, 0).playheadText(), VlmTranslator::instance().t("split.playhead.disabled"));
    // The name of a mode comes from its index alone, even where the mode cannot be chosen.
    EXPECT_EQ(SplitChoices().modeName(2), "byTopic");
}

}  // namespace tool_dialogs_test
