// The topic tree's model over a real viewer: rows, incremental updates,
// filter, selection, statistics and the context menu's entries.

#include "tree_fixture.h"

#include "app/message_viewer/widgets/topic_tree_model.h"
#include "app/protocol/protocol_profile.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace topic_tree_model_test {

using tree_test::at;
using Role = TopicTreeModel::Role;
using Action = TopicTreeModel::TreeAction;

// Holds one model per test over the fixture's view model. The model is built on first use, so
// whatever a test delivers before its first call of model(), idx(), value() or namesUnder() is in
// the initial build, and whatever comes later has to arrive as an incremental update.
class TopicTreeModelTest : public tree_test::TreeFixture {
protected:
    // Needs make() to have run, since vm is read once, at the first call. The tester is attached
    // while the model is still without a view model, so the filling done by setViewModel() is
    // checked as well, and Fatal ends the run at the first inconsistency.
    TopicTreeModel& model() {
        if (!_model) {
            _model = std::make_unique<TopicTreeModel>();
            // Checks every signal and answer of the model against its rows.
            _tester = std::make_unique<QAbstractItemModelTester>(
                _model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
            _model->setViewModel(vm.get());
        }
        return *_model;
    }
    // Looked up again on every call: a plain QModelIndex must not be kept across inserted or
    // removed rows or a reset.
    QModelIndex idx(const QString& path) { return model().indexOfPath(path); }
    QVariant value(const QString& path, Role role) { return model().data(idx(path), role); }
    // The names of a parent's rows, in order.
    QStringList namesUnder(const QModelIndex& parent = QModelIndex()) {
        // The default parent, an invalid index, stands for the root, so a call without arguments
        // lists the top-level rows.
        QStringList names;
        for (int i = 0; i < model().rowCount(parent); ++i)
            names << model().data(model().index(i, 0, parent), Role::TopicNameRole).toString();
        return names;
    }

    // The tester goes before the model it watches, and both go before the base fixture's members
    // are destroyed, the view model among them.
    ~TopicTreeModelTest() override {
        _tester.reset();
        _model.reset();
    }

private:
    std::unique_ptr<TopicTreeModel> _model;
    std::unique_ptr<QAbstractItemModelTester> _tester;
};

// "plc/<name>" topics are interpreted: the payload is the summary, with a
// warning; every interpretation is counted.
class SummaryProfile : public ProtocolProfile {
public:
    QString id() const override { return QStringLiteral("plc"); }
    QString name() const override { return QStringLiteral("PLC"); }
    // Needs the slash too: "plc/boiler" matches, while the level "plc" alone does not.
    std::optional<ProtocolTopic> matchTopic(const QString& topic) const override {
        if (!topic.startsWith(QLatin1String("plc/"))) return std::nullopt;
        return ProtocolTopic{nullptr, QStringLiteral("value"), topic, {}};
    }
    std::unique_ptr<ProtocolChecker> createChecker() const override { return nullptr; }
    // Only a payload held as QByteArray becomes the summary, read as UTF-8; any other kind of data
    // leaves it empty. The warning level is set in both cases, and the call is counted before
    // anything else.
    std::shared_ptr<const Interpretation> interpret(const ProtocolTopic&, const ProtocolData& data,
                                                    const InterpretationContext&) const override {
        ++calls;
        auto result = std::make_shared<Interpretation>();
        if (const auto* bytes = std::get_if<QByteArray>(&data)) result->summary = QString::fromUtf8(*bytes);
        result->level = InterpretationLevel::warning;
        return result;
    }
    // Mutable because interpret() is const; the caching test reads it to tell a fresh
    // interpretation from a cached one.
    mutable int calls = 0;
};

// The message is delivered before the model exists, so this covers the tree built from a filled
// buffer. One topic of three levels gives three nested rows, of which only "a/b/c" has a message.
TEST_F(TopicTreeModelTest, OneDeepTopicGivesARowPerLevelAndOnlyTheLastCarriesItsMessage) {
    make();
    const auto m = deliver(QStringLiteral("a/b/c"));
    ASSERT_EQ(namesUnder(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(namesUnder(idx(QStringLiteral("a"))), QStringList{QStringLiteral("b")});
    EXPECT_EQ(namesUnder(idx(QStringLiteral("a/b"))), QStringList{QStringLiteral("c")});

    // The two upper levels answer with an invalid value for count and time, not with 0 or an empty
    // date, and their chip has an opaque neutral grey. The statistics text is an empty string.
    for (const QString& path : {QStringLiteral("a"), QStringLiteral("a/b")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(value(path, Role::HasMessagesRole).toBool());
        EXPECT_FALSE(value(path, Role::MessageCountRole).isValid());
        EXPECT_FALSE(value(path, Role::ArrivalTimeRole).isValid());
        EXPECT_EQ(value(path, Role::ChipColorRole).value<QColor>(), QColor::fromRgba(0xFF9E9E9E));
        EXPECT_EQ(value(path, Role::StatsTextRole).toString(), QString());
        model().select(path);
        EXPECT_EQ(vm->selectedMessage(), nullptr) << "a level without messages selects nothing";
    }

    // The row with the message shows its own count and arrival. Only the start of the statistics
    // is compared, because the age after "last" depends on when the test runs.
    EXPECT_EQ(value(QStringLiteral("a/b/c"), Role::MessageCountRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("a/b/c"), Role::ArrivalTimeRole).toDateTime().toString(QStringLiteral("HH:mm:ss")),
              QStringLiteral("12:00:00"));
    // Against the clock, the noon message of another day is long past.
    EXPECT_TRUE(value(QStringLiteral("a/b/c"), Role::StatsTextRole).toString().startsWith(QStringLiteral("0 msg/s | 0 B/s | last ")))
        << value(QStringLiteral("a/b/c"), Role::StatsTextRole).toString().toStdString();
    // Turning the statistics off empties the text of a row that had one a moment ago, without
    // rebuilding the model.
    vm->setShowTopicStats(false);
    EXPECT_EQ(value(QStringLiteral("a/b/c"), Role::StatsTextRole).toString(), QString());

    EXPECT_FALSE(value(QStringLiteral("a/b/c"), Role::HighlightedRole).toBool());
    // Selecting a row by its path selects the last message of its topic in the view model, and the
    // highlight is then read back from that selection.
    model().select(QStringLiteral("a/b/c"));
    EXPECT_EQ(vm->selectedMessage(), m);
    EXPECT_TRUE(value(QStringLiteral("a/b/c"), Role::HighlightedRole).toBool());
}

// Each row's path is its topic up to that level, empty levels included,
// however deep (400 levels fit in the first turn's rows); the selected row
// gives it too.
TEST_F(TopicTreeModelTest, EveryRowGivesItsTopicUpToItsLevel) {
    make();
    // 400 levels of "level" joined by slashes. A level and its slash take 6 characters, so the
    // first 300 levels are 6 * 300 - 1 = 1799 characters, the last slash left out; the case below
    // uses that to ask for a row in the middle.
    const QString deep = QStringList(QList<QString>(400, QStringLiteral("level"))).join(QLatin1Char('/'));
    for (const QString& topic : {QStringLiteral("a/b/c"), QStringLiteral("/lead"), QStringLiteral("x//y/"), deep})
        deliver(topic);
    // Empty levels are rows like others. "x//y/" splits into "x", "", "y" and "", so the path "x/"
    // is the empty level under "x", and "x//y/" is the empty one under "y". Both have an empty
    // name, and only the path tells them apart.
    const struct {
        QString path;
        QString name;
    } cases[] = {
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("a/b/c"), QStringLiteral("c")},
        {QStringLiteral("/lead"), QStringLiteral("lead")},
        {QStringLiteral("x/"), QStringLiteral("")},
        {QStringLiteral("x//y"), QStringLiteral("y")},
        {QStringLiteral("x//y/"), QStringLiteral("")},
        {deep.left(6 * 300 - 1), QStringLiteral("level")},
        {deep, QStringLiteral("level")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.left(40).toStdString());
        ASSERT_TRUE(idx(c.path).isValid());
        EXPECT_EQ(value(c.path, Role::TopicPathRole).toString(), c.path);
        EXPECT_EQ(value(c.path, Role::TopicNameRole).toString(), c.name);
    }
    // The way back: the selected row has to rebuild the same path, trailing slash and depth
    // included.
    model().select(QStringLiteral("x//y/"));
    EXPECT_EQ(model().selectedPath(), QStringLiteral("x//y/"));
    model().select(deep);
    EXPECT_EQ(model().selectedPath(), deep);
}

TEST_F(TopicTreeModelTest, NewLevelsAreInsertedAndNewCountsChangedWithoutAReset) {
    make();
    deliver(QStringLiteral("a/b/c"));
    // Built here, before the spies and the next deliveries, so that "a/b/c" belongs to the initial
    // build and everything below is an update.
    model();
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    // With statistics on, each notification also reports changed statistics, which would hide
    // whether a row's count moved. The clear on the next line drops what the switch itself
    // reported.
    vm->setShowTopicStats(false);  // only the rows that moved
    changed.clear();

    // A new sibling: one insertion, at its parent, after the older sibling.
    deliver(QStringLiteral("a/b/d"));
    notify();
    // The arguments of rowsInserted are the parent, the first row and the last row. "c" is row 0
    // under "a/b", so the new "d" is the range 1 to 1.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][0].value<QModelIndex>(), idx(QStringLiteral("a/b")));
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(namesUnder(idx(QStringLiteral("a/b"))), (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_TRUE(changed.isEmpty()) << "nothing else moved";

    // More messages on known topics: their rows change, nothing is inserted.
    inserted.clear();
    // Three deliveries, one notification. "c" goes from 1 to 2 and "d" from 1 to 3, and as they
    // are neighbours under one parent a single dataChanged covers both, from "c" to "d".
    deliver(QStringLiteral("a/b/c"));
    deliver(QStringLiteral("a/b/d"));
    deliver(QStringLiteral("a/b/d"));
    notify();
    EXPECT_TRUE(inserted.isEmpty());
    ASSERT_EQ(changed.size(), 1) << "two neighbours change in one run";
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), idx(QStringLiteral("a/b/c")));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), idx(QStringLiteral("a/b/d")));
    EXPECT_EQ(value(QStringLiteral("a/b/c"), Role::MessageCountRole).toString(), QStringLiteral("2"));
    EXPECT_EQ(value(QStringLiteral("a/b/d"), Role::MessageCountRole).toString(), QStringLiteral("3"));

    // A notification without traffic changes nothing.
    changed.clear();
    // The model has to remember which counts it already reported; otherwise this second
    // notification would report the same rows again.
    notify();
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());

    // A message on an intermediate level gives it a count of its own.
    deliver(QStringLiteral("a"));
    // "a" already has a row and only gains a count, so the one insertion is "x". Its parent index
    // is invalid, which means the root, and it takes row 1 after "a".
    deliver(QStringLiteral("x"));
    notify();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_FALSE(inserted[0][0].value<QModelIndex>().isValid());
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("a"), Role::MessageCountRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(reset.size(), 0);

    // With statistics on, every row's statistics move with the clock.
    vm->setShowTopicStats(true);
    changed.clear();
    notify();
    // One matching signal is enough, since changes are reported per parent and other rows send
    // signals of their own. The role list must be exactly the statistics role: a wider one would
    // make views read more than what moved.
    bool statsOfLeaves = false;
    for (const auto& signal : changed) {
        if (signal[0].value<QModelIndex>().parent() == idx(QStringLiteral("a/b")) &&
            signal[2].value<QList<int>>() == QList<int>{Role::StatsTextRole})
            statsOfLeaves = true;
    }
    EXPECT_TRUE(statsOfLeaves);
    EXPECT_EQ(reset.size(), 0);

    // Clearing the buffer resets to an empty tree.
    viewer.clearMessages();
    // The reset comes with the clearing itself, with no notify() in between. The delivery after it
    // shows that updates start again from an empty tree.
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(model().rowCount(), 0);
    deliver(QStringLiteral("n/m"));
    notify();
    EXPECT_EQ(namesUnder(), QStringList{QStringLiteral("n")});
}

TEST_F(TopicTreeModelTest, FilterPrunesTheTreeAndFollowsItIncrementally) {
    make();
    // Four topics under two roots. They are delivered before the model is built, so the first
    // filter has to prune existing rows.
    for (const char* topic : {"a/b/c", "a/b/d", "x/y", "a/e"}) deliver(QString::fromLatin1(topic));
    model();
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);

    // Only "a/b/c" contains "b/c". Its ancestors "a" and "a/b" stay as the way to it, while
    // "a/b/d", "a/e" and the whole of "x" go. Changing the filter gives one reset, not a series of
    // removals.
    vm->filterState().setFilter(QStringLiteral("B/C"));  // topic mode: a case-insensitive part of the topic
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(namesUnder(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(namesUnder(idx(QStringLiteral("a"))), QStringList{QStringLiteral("b")});
    EXPECT_EQ(namesUnder(idx(QStringLiteral("a/b"))), QStringList{QStringLiteral("c")});

    // A matching new topic is inserted, a non-matching one changes nothing.
    deliver(QStringLiteral("a/b/cc"));
    // "a/b/cc" contains "b/c" as well and is inserted beside "c"; "q/r" does not. The reset count
    // stays at 1, so traffic under a filter is still handled row by row.
    deliver(QStringLiteral("q/r"));
    notify();
    EXPECT_EQ(reset.size(), 1);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(namesUnder(idx(QStringLiteral("a/b"))), (QStringList{QStringLiteral("c"), QStringLiteral("cc")}));

    // In payload mode a topic leaves the tree when its last message no
    // longer matches.
    vm->filterState().setFilter(QStringLiteral("hot"), MessageFilterMode::payload);
    EXPECT_EQ(reset.size(), 2);
    EXPECT_EQ(model().rowCount(), 0) << "no payload is hot yet";
    // Payloads are compared without regard to case, so "HOT" matches too. The matching rows come
    // in through the notification, not through another reset.
    deliver(QStringLiteral("a/b/c"), "hot");
    deliver(QStringLiteral("x/y"), "HOT");
    notify();
    EXPECT_EQ(namesUnder(), (QStringList{QStringLiteral("a"), QStringLiteral("x")}));
    // "a/b/c" was the only match under "a", so its ancestors have nothing left to show. The branch
    // goes in one removal at the top level instead of one for each of its three levels.
    deliver(QStringLiteral("a/b/c"), "cold");
    notify();
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(namesUnder(), QStringList{QStringLiteral("x")});

    // A filter that matches nothing leaves an empty tree; no filter shows all.
    vm->filterState().setFilter(QStringLiteral("nothing-like-it"), MessageFilterMode::topic);
    EXPECT_EQ(model().rowCount(), 0);
    // "q" was filtered out when it arrived and appears now, so hidden topics are not lost. The
    // order a, x, q is that of first arrival, not alphabetical.
    vm->filterState().setFilter(QString());
    EXPECT_EQ(namesUnder(), (QStringList{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("q")}));
}

TEST_F(TopicTreeModelTest, HighlightFollowsTheSelectionOnlyWhileItIsTheTopicsLastMessage) {
    make();
    // Kept to be selected later as a message object, the way another view would do it, and not
    // through the model's select().
    const auto first = deliver(QStringLiteral("s/t"));
    deliver(QStringLiteral("s/u"));
    model();
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    vm->setShowTopicStats(false);

    // Selected in another view: the row lights up on the notification.
    vm->setSelectedMessage(first);
    EXPECT_TRUE(value(QStringLiteral("s/t"), Role::HighlightedRole).toBool());
    EXPECT_FALSE(value(QStringLiteral("s/u"), Role::HighlightedRole).toBool());
    // Other signals may be in the spy as well, so the loop looks for one that starts at the row of
    // "s/t" and lists the highlight role. Without it a view would keep drawing the old state.
    bool told = false;
    for (const auto& signal : changed)
        told = told || (signal[0].value<QModelIndex>() == idx(QStringLiteral("s/t")) &&
                        signal[2].value<QList<int>>().contains(Role::HighlightedRole));
    EXPECT_TRUE(told);

    // A newer message on the topic: the selected one is no longer its last.
    deliver(QStringLiteral("s/t"));
    // The selection itself stays on the older message. Only the row loses its highlight, because
    // the row stands for the topic's last message.
    notify();
    EXPECT_EQ(vm->selectedMessage(), first);
    EXPECT_FALSE(value(QStringLiteral("s/t"), Role::HighlightedRole).toBool());
}

// A recording is measured at its own last message and not against the clock, so the text is the
// same on every run and can be compared in full. One interval of one second gives 1.0 msg/s and
// "every 1.00 s", and the age of the last message is 0.
TEST_F(TopicTreeModelTest, ARecordingsStatisticsAreTakenAtItsNewestArrival) {
    tree_test::RecordingSource recording;
    recording.buffer.storeAll({test_messages::message(QStringLiteral("r/t"), "x", at(0)),
                               test_messages::message(QStringLiteral("r/t"), "x", at(1))});
    make(&recording);
    // Two messages a second apart, one byte each, measured at the second one.
    EXPECT_EQ(value(QStringLiteral("r/t"), Role::StatsTextRole).toString(),
              QStringLiteral("1.0 msg/s | 1 B/s | last 0 µs ago | every 1.00 s"));
}

TEST_F(TopicTreeModelTest, SummaryComesFromTheViewModelsCachedInterpretation) {
    auto profile = std::make_shared<SummaryProfile>();
    // No recording source is passed, so the messages are live, and the registry holds just the
    // counting profile.
    make(nullptr, ProtocolRegistry({profile}));
    deliver(QStringLiteral("plc/boiler"), "21 °C");
    deliver(QStringLiteral("other"), "plain");
    // Text, level and text again are three reads of one message, and the profile may be asked
    // once. The level 1 is the number of the warning that the profile gives.
    EXPECT_EQ(value(QStringLiteral("plc/boiler"), Role::SummaryTextRole).toString(), QStringLiteral("21 °C"));
    EXPECT_EQ(value(QStringLiteral("plc/boiler"), Role::SummaryLevelRole).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("plc/boiler"), Role::SummaryTextRole).toString(), QStringLiteral("21 °C"));
    EXPECT_EQ(profile->calls, 1) << "asked again, the cached interpretation answers";
    // Two ways to have no summary: "other" is matched by no profile, and "plc" is a level without
    // a message of its own.
    EXPECT_EQ(value(QStringLiteral("other"), Role::SummaryTextRole).toString(), QString());
    EXPECT_EQ(value(QStringLiteral("plc"), Role::SummaryTextRole).toString(), QString());
    // A topic switched to raw shows no summary.
    vm->decoding().setRaw(QStringLiteral("plc/boiler"), true);
    // The interpretation was already cached when the topic was switched to raw, so the model has
    // to check the raw setting and not just the cache.
    EXPECT_EQ(value(QStringLiteral("plc/boiler"), Role::SummaryTextRole).toString(), QString());
}

// ---------------------------------------------------------------- context menu

// "-" for a divider, else the action's name and, for a disabled entry, "(off)".
QStringList shape(const std::vector<TopicTreeModel::MenuEntry>& entries) {
    QStringList out;
    for (const auto& entry : entries) {
        // Dividers are handled first because they have no action to read; the line that names an
        // entry dereferences it.
        if (entry.isDivider()) {
            out << QStringLiteral("-");
            continue;
        }
        QString name = QString::fromLatin1(QMetaEnum::fromType<Action>().valueToKey(int(*entry.action)));
        if (!entry.enabled) name += QStringLiteral("(off)");
        out << name;
    }
    return out;
}

// Returns a reference into the given vector. Callers that pass the result of menuEntries()
// directly must copy the entry, as the tests here do, because that temporary vector is gone at the
// end of the statement.
const TopicTreeModel::MenuEntry& entryOf(const std::vector<TopicTreeModel::MenuEntry>& entries, Action action) {
    for (const auto& entry : entries)
        if (entry.action == action) return entry;
    // Thrown so that a missing entry fails the test with a message instead of returning a
    // reference to nothing.
    throw std::runtime_error("no such entry");
}

TEST_F(TopicTreeModelTest, MenuEntriesByNodeKindAndSource) {
    struct Case {
        const char* name;
        bool recording;
        bool project;
        QString path;
        QStringList shape;
    };
    // The menu is put together from groups. A leaf lacks the branch group, and the subscription
    // group needs both a live source and an open project. "unsubscribe(off)" is expected because
    // the projects opened here have no subscriptions.
    const QStringList copies{QStringLiteral("copyTopic"), QStringLiteral("copyBranch"), QStringLiteral("copyLevel")};
    const QStringList subscriptions{QStringLiteral("-"), QStringLiteral("subscribe"), QStringLiteral("unsubscribe(off)")};
    const QStringList branch{QStringLiteral("expandBranch"), QStringLiteral("collapseBranch")};
    const QStringList all{QStringLiteral("expandAll"), QStringLiteral("collapseAll")};
    const QStringList divider{QStringLiteral("-")};
    const std::vector<Case> cases{
        {"live leaf", false, true, QStringLiteral("a/b/c"), copies + subscriptions + divider + all},
        {"live branch", false, true, QStringLiteral("a"), copies + subscriptions + divider + branch + all},
        {"live without a project", false, false, QStringLiteral("a"), copies + divider + branch + all},
        {"recording leaf", true, false, QStringLiteral("a/b/c"), copies + divider + all},
        {"recording branch", true, false, QStringLiteral("a/b"), copies + divider + branch + all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop and before the view model is made, so it outlives the view
        // model, which is reset at the end of each pass.
        tree_test::RecordingSource recording;
        if (c.project) open();
        if (c.recording) {
            recording.buffer.storeAll({test_messages::message(QStringLiteral("a/b/c"))});
            make(&recording);
        } else {
            deliver(QStringLiteral("a/b/c"));
            make();
        }
        // A local model, because the fixture's model() keeps the first view model it was given,
        // while each case here makes and disposes its own.
        TopicTreeModel tree;
        tree.setViewModel(vm.get());
        EXPECT_EQ(shape(tree.menuEntries(c.path)), c.shape);
        // Detached first, so the model no longer refers to the view model when that is disposed
        // and destroyed. The project is closed last, so the next case can start without one.
        tree.setViewModel(nullptr);
        vm->dispose();
        vm.reset();
        if (c.project) {
            ASSERT_TRUE(test_support::runTask(manager.closeProject()));
        }
    }
}

TEST_F(TopicTreeModelTest, CopyEntriesOfferThePathItsBranchAndItsLevel) {
    make();
    deliver(QStringLiteral("a/b/c"));
    deliver(QStringLiteral("x"));
    TopicTreeModel& tree = model();
    struct Case {
        QString path, topic, branch, level;
    };
    // The branch filter adds "/#" to the path. The level filter replaces the last level with "+":
    // "a/b/c" becomes "a/b/+", and a top-level "x" has no parent part and becomes just "+".
    for (const Case& c : {Case{QStringLiteral("a/b/c"), QStringLiteral("a/b/c"), QStringLiteral("a/b/c/#"), QStringLiteral("a/b/+")},
                          Case{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x/#"), QStringLiteral("+")}}) {
        SCOPED_TRACE(c.path.toStdString());
        const auto entries = tree.menuEntries(c.path);
        EXPECT_EQ(entryOf(entries, Action::copyTopic).text, QStringLiteral("Copy \"%1\"").arg(c.topic));
        EXPECT_EQ(entryOf(entries, Action::copyBranch).text, QStringLiteral("Copy \"%1\"").arg(c.branch));
        EXPECT_EQ(entryOf(entries, Action::copyLevel).text, QStringLiteral("Copy \"%1\"").arg(c.level));
        // Each trigger overwrites the clipboard, so the text is checked directly after it.
        tree.trigger(entryOf(entries, Action::copyLevel), c.path);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.level);
        tree.trigger(entryOf(entries, Action::copyBranch), c.path);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.branch);
    }
}

TEST_F(TopicTreeModelTest, SubscribeIsOffOnlyForTheExactBranchFilter) {
    struct Case {
        QString existing;
        bool enabled;
    };
    // The entry for "a" would add "a/#", and it is off only when that very filter exists. "a/+"
    // overlaps it and "$share/g/a/#" covers the same topics, but both are different subscriptions,
    // so the entry stays on.
    for (const Case& c : {Case{QStringLiteral("a/#"), false}, Case{QStringLiteral("a/+"), true},
                          Case{QStringLiteral("$share/g/a/#"), true}}) {
        SCOPED_TRACE(c.existing.toStdString());
        open({TopicSubscription(c.existing, MqttQos::atLeastOnce)});
        deliver(QStringLiteral("a/b"));
        make();
        TopicTreeModel tree;
        tree.setViewModel(vm.get());
        const auto subscribe = entryOf(tree.menuEntries(QStringLiteral("a")), Action::subscribe);
        EXPECT_EQ(subscribe.text, QStringLiteral("Subscribe to \"a/#\""));
        EXPECT_EQ(subscribe.enabled, c.enabled);
        tree.setViewModel(nullptr);
        // The project of this case must be closed before the next one opens its own with another
        // subscription.
        vm->dispose();
        vm.reset();
        ASSERT_TRUE(test_support::runTask(manager.closeProject()));
    }
}

TEST_F(TopicTreeModelTest, SubscribingAddsTheBranchAndARefusalReachesTheErrorBar) {
    Project& project = open();
    deliver(QStringLiteral("a/b"));
    make();
    TopicTreeModel& tree = model();
    QSignalSpy errors(&tree, &TopicTreeModel::errorRaised);
    // A copy that keeps the state of the menu as it was opened. It is triggered twice below, the
    // second time when the filter already exists.
    const auto entry = entryOf(tree.menuEntries(QStringLiteral("a")), Action::subscribe);
    tree.trigger(entry, QStringLiteral("a"));
    ASSERT_EQ(project.topicSubscriptions.size(), 1u);
    EXPECT_EQ(project.topicSubscriptions[0].topic, QStringLiteral("a/#"));
    EXPECT_TRUE(errors.isEmpty());
    // The entry of a menu opened before: the viewer refuses the duplicate.
    tree.trigger(entry, QStringLiteral("a"));
    // The refusal arrives as a signal with the message to show, not as an exception out of
    // trigger(), and the list of subscriptions stays as it was.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("Trying to add duplicate topic 'a/#'"));
    EXPECT_EQ(project.topicSubscriptions.size(), 1u);
}

TEST_F(TopicTreeModelTest, UnsubscribeCountsAndNamesTheSubscriptionsInsideTheBranch) {
    Project& project = open({TopicSubscription(QStringLiteral("a/#"), MqttQos::atLeastOnce),
                             TopicSubscription(QStringLiteral("$share/g/a/b"), MqttQos::atLeastOnce),
                             TopicSubscription(QStringLiteral("ab/#"), MqttQos::atLeastOnce)});
    deliver(QStringLiteral("a/b"));
    deliver(QStringLiteral("c/d"));
    make();
    TopicTreeModel& tree = model();

    // For "a" two of the three count: "a/#", and "$share/g/a/b", whose filter without the share
    // prefix is "a/b". "ab/#" only shares the first letter; whole levels are compared, not text.
    // The entry's text names the first one found.
    const auto entry = entryOf(tree.menuEntries(QStringLiteral("a")), Action::unsubscribe);
    EXPECT_TRUE(entry.enabled);
    EXPECT_EQ(entry.text, QStringLiteral("Unsubscribe from 2 subscriptions (\"a/#\", …)"));
    // Below "a/b" only the shared subscription counts. "a/#" also receives "a/b" but reaches
    // beyond the branch, so removing it here would silence other topics.
    const auto one = entryOf(tree.menuEntries(QStringLiteral("a/b")), Action::unsubscribe);
    EXPECT_EQ(one.text, QStringLiteral("Unsubscribe from \"$share/g/a/b\""));

    // The disabled entry explains itself. Its text is checked against the translation key and
    // against the English words, so a missing translation would show.
    const auto none = entryOf(tree.menuEntries(QStringLiteral("c")), Action::unsubscribe);
    EXPECT_FALSE(none.enabled);
    EXPECT_EQ(none.text, VlmTranslator::instance().t(QStringLiteral("treeviewer.menu.nounsubscribe")));
    EXPECT_EQ(none.text, QStringLiteral("No subscription here"));

    // Removes both counted subscriptions in one go, the shared one included, and leaves the
    // neighbour "ab/#" alone.
    tree.trigger(entry, QStringLiteral("a"));
    ASSERT_EQ(project.topicSubscriptions.size(), 1u);
    EXPECT_EQ(project.topicSubscriptions[0].topic, QStringLiteral("ab/#"));
}

TEST_F(TopicTreeModelTest, ExpansionEntriesReachTheViewModel) {
    make();
    deliver(QStringLiteral("a/b/c"));
    TopicTreeModel& tree = model();
    // Collapsing the branch reaches down to "a/b/c", not just the clicked level.
    tree.trigger(entryOf(tree.menuEntries(QStringLiteral("a")), Action::collapseBranch), QStringLiteral("a"));
    EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a")));
    EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a/b/c")));
    // Triggered on "a/b", yet "a" above it opens as well: for the "all" actions the path does not
    // limit the effect. setExpanded() on the next line is the opposite and changes a single node.
    tree.trigger(entryOf(tree.menuEntries(QStringLiteral("a/b")), Action::expandAll), QStringLiteral("a/b"));
    EXPECT_TRUE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a")));
    tree.setExpanded(QStringLiteral("a/b"), false);
    EXPECT_FALSE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a/b")));
    EXPECT_TRUE(vm->treeExpansion().isTreeNodeExpanded(QStringLiteral("a")));
}

TEST_F(TopicTreeModelTest, RetainedStaysHiddenUntilPluggedInAndRebirthOffersTheEdgeNodesBelow) {
    open();
    // In a Sparkplug topic the group comes second and the edge node fourth, so this one gives the
    // node "G1/N1". "plant/a" has none.
    deliver(QStringLiteral("spBv1.0/G1/NDATA/N1"));
    deliver(QStringLiteral("plant/a"));
    make();
    TopicTreeModel& tree = model();
    const QString path = QStringLiteral("spBv1.0/G1");
    EXPECT_FALSE(shape(tree.menuEntries(path)).contains(QStringLiteral("retained(off)")));
    // The view model's edge nodes below the branch, by group and id.
    EXPECT_EQ(entryOf(tree.menuEntries(path), Action::rebirth).text, QStringLiteral("Request rebirth of N1"));
    EXPECT_EQ(entryOf(tree.menuEntries(path), Action::rebirth).edgeNodes, QStringList{QStringLiteral("G1/N1")});
    EXPECT_FALSE(shape(tree.menuEntries(QStringLiteral("plant"))).contains(QStringLiteral("rebirth(off)")));

    tree.setRetainedScanAvailable(true);
    // From here on the lookup answers in place of the view model's own edge nodes, so the rebirth
    // text changes from a name to a count. The entries have to be fetched again to see it.
    tree.setEdgeNodesLookup([](const QString&) { return QStringList{QStringLiteral("N1"), QStringLiteral("N2")}; });
    const auto entries = tree.menuEntries(path);
    // Shown, but off while the main connection is down.
    EXPECT_EQ(shape(entries).mid(shape(entries).size() - 3),
              (QStringList{QStringLiteral("-"), QStringLiteral("retained(off)"), QStringLiteral("rebirth(off)")}));
    EXPECT_EQ(entryOf(entries, Action::retained).text, QStringLiteral("Retained messages under \"spBv1.0/G1/#\""));
    EXPECT_EQ(entryOf(entries, Action::rebirth).text, QStringLiteral("Request rebirth of 2 edge nodes"));

    QSignalSpy retained(&tree, &TopicTreeModel::retainedRequested);
    QSignalSpy rebirth(&tree, &TopicTreeModel::rebirthRequested);
    // Both entries are off, and their signals still come: trigger() does not look at the enabled
    // flag, so keeping a disabled entry from being used is up to the menu that shows it.
    tree.trigger(entryOf(entries, Action::retained), path);
    tree.trigger(entryOf(entries, Action::rebirth), path);
    ASSERT_EQ(retained.size(), 1);
    EXPECT_EQ(retained[0][0].toString(), QStringLiteral("spBv1.0/G1/#"));
    ASSERT_EQ(rebirth.size(), 1);
    // The names are passed on exactly as the lookup gave them, without a group in front.
    EXPECT_EQ(rebirth[0][0].toStringList(), (QStringList{QStringLiteral("N1"), QStringLiteral("N2")}));
}

}  // namespace topic_tree_model_test
