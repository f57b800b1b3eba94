/*
 * Tests the review's view model without a window: which tab and item it opens on, how parameter
 * names are checked, how marks are stored, and the texts it offers. The view model works directly
 * on the DiscoveryResult it is given, so the tests compare addresses to identify items and read
 * edits back from the result itself. That result must therefore outlive the view model. Names
 * typed into the form reach the result when the form is valid, while marks are written at once.
 * The last test runs the whole path, from analysed messages through merge and review to the
 * documentation.
 */
#include "app/documentation/widgets/review_viewmodel.h"

#include "app/documentation/widgets/review_item_list_model.h"
#include "app/documentation/widgets/review_texts.h"

#include "discovery_fixtures.h"
#include "english_table.h"
#include "review_fixtures.h"

#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace review_viewmodel_test {

using namespace review_fixtures;

QString q(const char* text) { return QString::fromUtf8(text); }

// One template "plant/{id}/{name}/temp" over four topics, a literal new
// topic, one changed item and one documented node not seen.
DiscoveryResult mixed() {
    DiscoveryResult r = emptyResult();
    // Both parameters differ in each of the four topics. No observed patterns are set here, so the
    // name checks depend on the names alone.
    r.newItems.push_back(newItem(q("plant/{id}/{name}/temp"),
                                 {q("plant/1/a/temp"), q("plant/2/b/temp"), q("plant/3/c/temp"), q("plant/4/d/temp")}));
    r.newItems.push_back(newItem(q("status")));
    r.changedItems.push_back(changedItem(q("line/1"), {DifferenceKind::qos, DifferenceKind::retain}));
    r.notSeen.push_back(quietNode(q("quiet/topic"), q("Quiet")));
    return r;
}

// Needs a selected template, as there is no names form otherwise. The control is looked up anew on
// each call because a change of selection can replace the form, and a kept pointer might then
// belong to the old one.
FormControl* field(ReviewViewmodel& vm, const char* name) {
    return qobject_cast<FormControl*>(vm.namesForm()->control(q(name)));
}

// A ReviewItem is a variant of pointers to different item types. Reducing it to a bare address
// lets tests ask "is it this very object" without knowing the type; no item gives null.
const void* addressOf(const std::optional<ReviewItem>& item) {
    if (!item) return nullptr;
    return std::visit([](auto* p) -> const void* { return p; }, *item);
}

TEST(ReviewViewmodel, OpensOnTheFirstTabThatHoldsItems) {
    struct Case {
        const char* name;
        // Builds the result inside the loop, so that it is a local the view model can refer to for
        // the whole case.
        std::function<DiscoveryResult()> make;
        ReviewTab tab;
        bool namesForm;
    };
    const std::vector<Case> cases = {
        {"empty", [] { return emptyResult(); }, ReviewTab::notSeen, false},
        {"not seen only", [] { auto r = emptyResult(); r.notSeen.push_back(quietNode(q("a"))); return r; },
         ReviewTab::notSeen, false},
        {"changed only", [] { auto r = emptyResult(); r.changedItems.push_back(changedItem(q("a"), {DifferenceKind::qos})); return r; },
         ReviewTab::changed, false},
        {"literal new", [] { auto r = emptyResult(); r.newItems.push_back(newItem(q("a"))); r.changedItems.push_back(changedItem(q("b"), {DifferenceKind::qos})); return r; },
         ReviewTab::added, false},
        {"templates", [] { return mixed(); }, ReviewTab::templates, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryResult r = c.make();
        ReviewViewmodel vm(r);
        EXPECT_EQ(vm.tab(), c.tab);
        // The names form exists just when the item selected at the start is a template.
        EXPECT_EQ(vm.namesForm() != nullptr, c.namesForm);
        // Neither an empty result nor a missing names form blocks Apply; only invalid names do so
        // in these tests.
        EXPECT_TRUE(vm.canApply());
        // An empty tab has no selection and reports row -1. A filled one starts on its first row.
        if (vm.countOf(c.tab) == 0) {
            EXPECT_FALSE(vm.selected().has_value());
            EXPECT_EQ(vm.selectedRow(), -1);
        } else {
            EXPECT_EQ(addressOf(vm.selected()), addressOf(vm.itemAt(c.tab, 0)));
            EXPECT_EQ(vm.selectedRow(), 0);
        }
    }
}

TEST(ReviewViewmodel, ListsTheItemsOfEachTab) {
    DiscoveryResult r = mixed();
    r.newItems.push_back(newItem(q("zone/{room}"), {q("zone/kitchen"), q("zone/hall")}));
    ReviewViewmodel vm(r);
    // Templates are listed again under added: of three new items, two are templates, and all three
    // appear there.
    EXPECT_EQ(vm.countOf(ReviewTab::templates), 2);
    EXPECT_EQ(vm.countOf(ReviewTab::added), 3);
    EXPECT_EQ(vm.countOf(ReviewTab::changed), 1);
    EXPECT_EQ(vm.countOf(ReviewTab::notSeen), 1);
    // A row is not an index into newItems: row 1 of the templates is newItems[2], because the
    // literal topic at index 1 is skipped.
    EXPECT_EQ(std::get<NewItem*>(vm.itemAt(ReviewTab::templates, 1)), &r.newItems[2]);

    // The spy has to exist before the tab changes. Switching tabs must give one reset, not
    // several, since a reset makes an attached view rebuild its rows.
    QSignalSpy reset(vm.rows(), &QAbstractItemModel::modelReset);
    vm.selectTab(ReviewTab::added);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(vm.rows()->rowCount(), 3);
    EXPECT_EQ(vm.items().size(), 3u);
    EXPECT_EQ(addressOf(vm.selected()), &r.newItems[0]);
    EXPECT_NE(vm.namesForm(), nullptr);  // the first new item is the template
    vm.selectRow(1);
    EXPECT_EQ(vm.namesForm(), nullptr);
    // Selecting a row must also take the mark off the row selected before.
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(1), ReviewItemListModel::SelectedRole).toBool(), true);
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::SelectedRole).toBool(), false);

    vm.selectTab(ReviewTab::notSeen);
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::TitleRole).toString(), q("quiet/topic"));
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::SubtitleRole).toString(), q("Quiet"));
    // An item that was not seen offers nothing to accept, so its row has no check box.
    EXPECT_FALSE(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::CheckableRole).toBool());
}

// Edits of the names form, each from a fresh template with parameters "id"
// and "name": the field typed into, the text, whether the form is valid, the
// errors of the two fields and the renames the item holds afterwards.
TEST(ReviewViewmodel, ChecksParameterNamesAndKeepsTheLastValidRenames) {
    struct Case {
        // The cases cover the rule for names: a letter first, then letters, digits or underscores,
        // so "label_2" passes while "2nd" and "_x" do not. Upper and lower case differ, so "Name"
        // is a real rename of "name". A clash marks both fields; the other errors mark just the
        // field typed into.
        const char* text;  // typed into "name"
        bool valid;
        const char* nameError;  // "" for none
        const char* idError;
        QStringList renames;  // "from=to"
        const char* path;
    };
    const std::vector<Case> cases = {
        {"label", true, "", "", {q("name=label")}, "plant/{id}/{label}/temp"},
        {"label_2", true, "", "", {q("name=label_2")}, "plant/{id}/{label_2}/temp"},
        {"id", false, "unique", "unique", {}, "plant/{id}/{name}/temp"},
        // The pattern takes the text as typed, surrounding blanks included.
        {" id ", false, "pattern", "", {}, "plant/{id}/{name}/temp"},
        {"", false, "required", "", {}, "plant/{id}/{name}/temp"},
        {"2nd", false, "pattern", "", {}, "plant/{id}/{name}/temp"},
        {"my name", false, "pattern", "", {}, "plant/{id}/{name}/temp"},
        {"my-name", false, "pattern", "", {}, "plant/{id}/{name}/temp"},
        {"_x", false, "pattern", "", {}, "plant/{id}/{name}/temp"},
        {"Name", true, "", "", {q("name=Name")}, "plant/{id}/{Name}/temp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh result for each case, so that "last valid" means the detected names and a
        // refused edit leaves no renames at all.
        DiscoveryResult r = mixed();
        ReviewViewmodel vm(r);
        QSignalSpy notified(&vm, &VlmChangeNotifier::changed);
        field(vm, "name")->updateFromUser(q(c.text));
        // At least one notification also for invalid text, because the errors and the state of
        // Apply have changed too. One edit may notify more than once.
        EXPECT_GE(notified.size(), 1);
        EXPECT_EQ(vm.canApply(), c.valid);
        // Returns the key of the first error, or an empty string when the field has none, which
        // matches the "" of the table.
        auto errorOf = [&](const char* n) {
            const QVariantMap errors = field(vm, n)->errors();
            return errors.isEmpty() ? QString() : errors.firstKey();
        };
        EXPECT_EQ(errorOf("name"), q(c.nameError));
        EXPECT_EQ(errorOf("id"), q(c.idError));
        QStringList renames;
        for (const auto& [from, to] : r.newItems[0].renames) renames << from + QLatin1Char('=') + to;
        EXPECT_EQ(renames, c.renames);
        EXPECT_EQ(r.newItems[0].path(), q(c.path));
    }
}

TEST(ReviewViewmodel, AnInvalidEditKeepsTheLastValidNamesAndIsDroppedOnSelection) {
    DiscoveryResult r = mixed();
    ReviewViewmodel vm(r);
    field(vm, "name")->updateFromUser(q("label"));
    field(vm, "id")->updateFromUser(q("label"));  // clashes: both fields say so
    EXPECT_FALSE(vm.canApply());
    EXPECT_TRUE(field(vm, "name")->hasError(q("unique")));
    // The refused edit takes nothing back: the path keeps the rename of "name" made before the
    // clash, and "id" keeps its detected name.
    EXPECT_EQ(r.newItems[0].path(), q("plant/{id}/{label}/temp"));

    // Mending the clash in one field clears the other field's error too.
    field(vm, "id")->updateFromUser(q("serial"));
    EXPECT_TRUE(vm.canApply());
    EXPECT_FALSE(field(vm, "name")->hasError(q("unique")));
    EXPECT_EQ(r.newItems[0].path(), q("plant/{serial}/{label}/temp"));

    // A name that starts with a digit breaks the pattern; "serial" remains the last valid one.
    field(vm, "id")->updateFromUser(q("9"));
    EXPECT_FALSE(vm.canApply());
    // The added tab starts on the same template, so it takes the step to row 1 to reach another
    // item.
    vm.selectTab(ReviewTab::added);
    vm.selectRow(1);  // another item: the invalid edit goes
    EXPECT_EQ(vm.namesForm(), nullptr);
    EXPECT_TRUE(vm.canApply());
    vm.selectRow(0);
    // The form is filled from the stored renames, so "9" is gone and "serial" is back. The
    // controls keep the detected names "id" and "name" as their keys, even though their values
    // have changed.
    EXPECT_EQ(field(vm, "id")->value().toString(), q("serial"));
    EXPECT_EQ(field(vm, "name")->value().toString(), q("label"));
    EXPECT_TRUE(vm.canApply());

    // Typing a parameter's own name back removes its rename.
    field(vm, "id")->updateFromUser(q("id"));
    // A rename to itself is removed, not stored, so the map holds real changes only.
    EXPECT_FALSE(r.newItems[0].renames.contains(q("id")));
    EXPECT_EQ(r.newItems[0].path(), q("plant/{id}/{label}/temp"));
    // The list title follows the edited path as well, not just the result.
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::TitleRole).toString(),
              q("plant/{id}/{label}/temp"));
}

TEST(ReviewViewmodel, WritesMarksIntoTheResult) {
    DiscoveryResult r = mixed();
    ReviewViewmodel vm(r);
    QSignalSpy rowChanges(vm.rows(), &QAbstractItemModel::dataChanged);
    // A reference into the result's own vector: the view model changes this object, so its fields
    // can be checked directly.
    NewItem& item = r.newItems[1];

    vm.setAccept(item, false);
    EXPECT_FALSE(item.accept);
    // Ignoring goes with a refused topic, so it is set after accept has been withdrawn.
    vm.setIgnore(item, true);
    vm.setAccept(item, false);
    EXPECT_TRUE(item.ignore);  // no leaves ignore as it was
    vm.setAccept(item, true);
    EXPECT_TRUE(item.accept);
    EXPECT_FALSE(item.ignore);  // yes clears it

    // What a row's check box means depends on the tab. Here it clears asTemplate and leaves accept
    // alone; under added the same call on the same item clears accept.
    vm.setRowChecked(0, false);  // templates tab: as template
    EXPECT_FALSE(r.newItems[0].asTemplate);
    EXPECT_TRUE(r.newItems[0].accept);
    EXPECT_GE(rowChanges.size(), 1);
    vm.selectTab(ReviewTab::added);
    vm.setRowChecked(0, false);  // added tab: accept
    EXPECT_FALSE(r.newItems[0].accept);
    EXPECT_FALSE(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::CheckedRole).toBool());

    vm.selectTab(ReviewTab::changed);
    // Applies to the changed item selected when the tab opened, and counts its differences from 0.
    vm.setSelectedAdopt(1, true);
    EXPECT_FALSE(r.changedItems[0].differences[0].adopt);
    EXPECT_TRUE(r.changedItems[0].differences[1].adopt);
    // The item has two differences, so index 5 must do nothing rather than reach past the end.
    vm.setSelectedAdopt(5, true);  // out of range: nothing
}

TEST(ReviewViewmodel, FindsTheVda5050HintInNewTopicsOnly) {
    struct Case {
        const char* name;
        QStringList newTopics;
        // Each of these topics is entered twice, as a changed item and as one not seen, so one
        // case shows that neither kind gives a hint.
        QStringList changedAndQuiet;
        std::optional<Vda5050Hint> hint;
    };
    // The levels are counted from the end: interface name, version, two more levels and a known
    // type such as "state". Levels in front do not matter, so "fleet/uagv/v2/acme/r1/state" gives
    // "uagv", while "v2/acme/r1/state" has no level left for the name. Versions outside the two
    // known ones go to the nearer: v1 to v2 and v9 to v3.
    const std::vector<Case> cases = {
        {"v2", {q("plain/a"), q("fleet/uagv/v2/acme/r1/state")}, {}, Vda5050Hint{VdaVersion::v2, q("uagv")}},
        {"v3", {q("x/agv/v3/acme/r1/state")}, {}, Vda5050Hint{VdaVersion::v3, q("agv")}},
        {"v9", {q("agv/v9/acme/r1/state")}, {}, Vda5050Hint{VdaVersion::v3, q("agv")}},
        {"v1", {q("agv/v1/acme/r1/state")}, {}, Vda5050Hint{VdaVersion::v2, q("agv")}},
        {"too short", {q("v2/acme/r1/state")}, {}, std::nullopt},
        {"not a version", {q("agv/vx/acme/r1/state")}, {}, std::nullopt},
        {"no type", {q("agv/v2/acme/r1/temperature")}, {}, std::nullopt},
        {"changed and not seen", {q("plain/a")}, {q("agv/v2/acme/r1/state")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryResult r = emptyResult();
        // The item's own path "n/{x}" has nothing to do with the topics, so a hint can only come
        // from the topics observed.
        r.newItems.push_back(newItem(q("n/{x}"), c.newTopics));
        for (const QString& t : c.changedAndQuiet) {
            r.changedItems.push_back(changedItem(t, {DifferenceKind::qos}));
            r.notSeen.push_back(quietNode(t));
        }
        ReviewViewmodel vm(r);
        EXPECT_EQ(vm.vda5050Hint(), c.hint);
    }
}

TEST(ReviewViewmodel, TextsOfTheSummaryAndTheDetail) {
    test_support::loadEnglish();
    DiscoveryResult r = mixed();
    r.sourceName = q("Night shift");
    // Replaces what was observed so that there are more topics than the detail lists, enough
    // messages for a thousands separator, and one fact without a value.
    r.newItems[0].observed = observed(numbered(q("plant"), 30, q("temp")), 1500, std::nullopt);
    ReviewViewmodel vm(r);
    QVariantMap summary = vm.summary();
    EXPECT_EQ(summary[q("line")].toString(), q("Night shift · 40 topics analysed in 1 min, 2,000 messages"));
    EXPECT_EQ(summary[q("warning")].toString(), QString());
    {
        // One of each reads in the singular.
        DiscoveryResult one = r;
        // Made on a copy, so the counts checked further down stay as they were. With 1 the wording
        // must change as well as the number.
        one.topics = 1;
        one.messages = 1;
        one.dropped = 1;
        const QVariantMap single = ReviewViewmodel(one).summary();
        EXPECT_EQ(single[q("line")].toString(), q("Night shift · 1 topic analysed in 1 min, 1 message"));
        EXPECT_EQ(single[q("warning")].toString(),
                  q("The topic limit was reached: 1 message of further topics was not analysed."));
    }
    EXPECT_TRUE(summary[q("errors")].toStringList().isEmpty());
    EXPECT_EQ(summary[q("hint")].toString(), QString());

    const QVariantMap detail = vm.detail();
    EXPECT_EQ(detail[q("kind")].toString(), q("new"));
    const QStringList topics = detail[q("topics")].toStringList();
    // Twelve topics and the closing "…", out of 30.
    ASSERT_EQ(topics.size(), 13);
    EXPECT_EQ(topics.last(), q("…"));
    const QVariantList facts = detail[q("facts")].toList();
    ASSERT_EQ(facts.size(), 5);
    EXPECT_EQ(facts[0].toMap()[q("value")].toString(), q("1,500"));
    EXPECT_EQ(facts[3].toMap()[q("value")].toString(), q("–"));
    EXPECT_EQ(vm.rows()->data(vm.rows()->index(0), ReviewItemListModel::SubtitleRole).toString(), q("30 topics"));

    // The result changes after the view model was built, and the next summary() must show it. The
    // summary is thus worked out on each call; the map fetched earlier does not update itself.
    r.dropped = 12345;
    r.errors << q("Connection lost");
    summary = vm.summary();
    EXPECT_TRUE(summary[q("warning")].toString().contains(q("12,345")));
    EXPECT_EQ(summary[q("errors")].toStringList(), QStringList{q("Connection lost")});
}

// Analysed traffic of two topic families, merged into a result, reviewed
// (a parameter renamed, a literal topic refused with its ignore filter) and
// applied to the documentation.
TEST(ReviewViewmodel, ReviewedMarksReachTheDocumentationWhenApplied) {
    TopicDocumentation doc;
    // "#" is the MQTT wildcard for all levels, so both topic families fall within the settings.
    const DiscoverySettings settings = discovery_fixtures::settingsWith({"#"});
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::recording, q("run"));
    QStringList topics;
    // The eight topics differ in one level, "dev0" to "dev7", which should become a single
    // parameter. "misc/status" has no relatives and stays literal.
    for (int i = 0; i < 8; ++i) topics << q("plant/dev%1/temp").arg(i);
    topics << q("misc/status");
    discovery_fixtures::feedPeriodic(*analyzer, topics, 5, 1000, "{\"v\":1}");
    DiscoveryResult result = DiscoveryMerger::build(doc, analyzer, settings, {}, false);
    ReviewViewmodel vm(result);
    ASSERT_EQ(vm.tab(), ReviewTab::templates);
    // The parameter's name is chosen by the analysis, so it is read from the form rather than
    // assumed.
    const QStringList names = vm.namesForm()->controlNames();
    ASSERT_EQ(names.size(), 1);
    field(vm, names[0].toUtf8().constData())->updateFromUser(q("device"));
    ASSERT_TRUE(vm.canApply());
    // Taken after the rename and kept as a copy, because it is needed once more when the view
    // model is done.
    const QString templatePath = std::get<NewItem*>(*vm.selected())->path();
    EXPECT_TRUE(templatePath.contains(q("{device}"))) << templatePath.toStdString();
    vm.selectTab(ReviewTab::added);
    // The place of the literal topic in the list is not assumed; the rows are searched for it. -1
    // means that none was found and ends the test.
    int literal = -1;
    for (int row = 0; row < vm.countOf(ReviewTab::added); ++row) {
        if (!std::get<NewItem*>(vm.itemAt(ReviewTab::added, row))->isTemplate()) literal = row;
    }
    ASSERT_GE(literal, 0);
    NewItem& status = *std::get<NewItem*>(vm.itemAt(ReviewTab::added, literal));
    // Refuse first, then ignore: accepting a topic clears its ignore mark, so the two belong in
    // this order.
    vm.setAccept(status, false);
    vm.setIgnore(status, true);
    // The view model is finished with before the result is applied; the marks live in the result
    // and stay there.
    vm.dispose();

    const QStringList failed = DiscoveryMerger::apply(doc, result, settings, false);
    EXPECT_TRUE(failed.isEmpty()) << failed.join(q(", ")).toStdString();
    // The template is found under its renamed path. The refused topic gets no node, but its ignore
    // filter is stored in the documentation.
    EXPECT_NE(doc.nodeAt(templatePath), nullptr);
    EXPECT_EQ(doc.nodeAt(q("misc/status")), nullptr);
    EXPECT_TRUE(doc.ignoreFilters.contains(q("misc/status")));
}

}  // namespace review_viewmodel_test
