/*
 * Drives a sequential and a grouped list model from one message buffer and checks their rows, row
 * signals, and the texts and colours of their roles. A test delivers messages, calls notify() to
 * bring the models up to date, and compares them with fixed expectations or with a fresh query of
 * the buffer. Both models hang on the same view model, so a filter or a selection set once reaches
 * both. Signal recorders count from their construction, so they are made after the setup and
 * before the step under test. In both lists the newest entry stands at row 0.
 */
#include "app/message_viewer/widgets/grouped_messages_model.h"
#include "app/message_viewer/widgets/sequential_messages_model.h"

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "message_lists_fixture.h"
#include "tests/support/sparkplug_bomb.h"
#include "resident_memory.h"

#include <QColor>
#include <QLocale>
#include <functional>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace message_lists_test {

using message_lists::ViewerFixture;
using Role = MessageChipsModel::Role;

DateTime tenOClock(int second, int millisecond = 0) { return DateTime::local(2024, 5, 1, 10, 0, second, millisecond); }

// The lists are compared by message pointer, so equality means the same message objects in the
// same order, not just equal topics or payloads.
std::vector<ReceivedMqttMessagePtr> rowsOf(const MessageChipsModel& model) { return model.messages(); }

// The grouped model as (begin, messages) pairs, for comparing with the buffer.
std::vector<std::pair<qint64, std::vector<ReceivedMqttMessagePtr>>> groupsOf(const GroupedMessagesModel& model) {
    std::vector<std::pair<qint64, std::vector<ReceivedMqttMessagePtr>>> out;
    for (int row = 0; row < model.count(); ++row)
        out.emplace_back(model.beginTimeAt(row).microsecondsSinceEpoch(), model.chipsAt(row)->messages());
    return out;
}

// The same shape for the buffer's own answer. Begin times become microsecond counts in both
// overloads, so the two results compare with a plain ==.
std::vector<std::pair<qint64, std::vector<ReceivedMqttMessagePtr>>> groupsOf(const std::vector<MessageGroup>& groups) {
    std::vector<std::pair<qint64, std::vector<ReceivedMqttMessagePtr>>> out;
    for (const auto& group : groups) out.emplace_back(group.beginTime.microsecondsSinceEpoch(), group.messages);
    return out;
}

// The row signals of one model.
struct RowSignals {
    explicit RowSignals(QAbstractItemModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          changed(model, &QAbstractItemModel::dataChanged),
          reset(model, &QAbstractItemModel::modelReset) {}
    // (first, last) of each signal.
    static std::vector<std::pair<int, int>> ranges(const QSignalSpy& spy) {
        // In rowsInserted and rowsRemoved argument 0 is the parent index and arguments 1 and 2 are
        // the first and last row. dataChanged carries model indexes in 0 and 1 and the roles in 2,
        // so ranges() does not fit it and the tests read those arguments themselves.
        std::vector<std::pair<int, int>> out;
        for (const auto& args : spy) out.emplace_back(args.at(1).toInt(), args.at(2).toInt());
        return out;
    }
    QSignalSpy inserted, removed, changed, reset;
};

class MessageListsTest : public ViewerFixture {
protected:
    // The view model comes from the base fixture, which is complete before this body runs.
    MessageListsTest() {
        sequential.setViewModel(vm.get());
        grouped.setViewModel(vm.get());
    }

    // Both models hold what the buffer's queries give now.
    void expectMatchesBuffer() {
        // The models are updated step by step while these queries start from scratch, so a row
        // that was missed, doubled or misplaced by an update shows up as a difference. Call it
        // after notify() when messages were delivered.
        const auto& buffer = viewer.messageBuffer();
        EXPECT_EQ(rowsOf(sequential), buffer.getMessages(vm->filter()));
        EXPECT_EQ(groupsOf(grouped), groupsOf(buffer.getGroupMessages(vm->groupTimePeriod(), vm->filter())));
    }

    // Members of the derived class are destroyed before those of the base, so the models go while
    // the fixture's view model and buffer still exist.
    SequentialMessagesModel sequential;
    GroupedMessagesModel grouped;
};

TEST_F(MessageListsTest, AnEmptyBufferOrAFilterThatMatchesNothingListsNothing) {
    // A refresh with nothing in the buffer must leave both lists empty.
    notify();
    EXPECT_EQ(sequential.rowCount(), 0);
    EXPECT_EQ(grouped.rowCount(), 0);

    deliver(QStringLiteral("plant/a"));
    deliver(QStringLiteral("plant/b"));
    notify();
    EXPECT_EQ(sequential.rowCount(), 2);
    // Both messages carry the default arrival time, so they share one period and make one group
    // with two chips.
    EXPECT_EQ(grouped.rowCount(), 1);

    // The lists are checked right after this call, without notify(): changing the filter has to
    // update them by itself.
    vm->filterState().setFilter(QStringLiteral("nothing/here"));
    EXPECT_EQ(sequential.rowCount(), 0);
    EXPECT_EQ(grouped.rowCount(), 0);
    // A message that the filter rejects must not slip in through the path that adds new arrivals.
    deliver(QStringLiteral("plant/c"));
    notify();
    EXPECT_EQ(sequential.rowCount(), 0);
    EXPECT_EQ(grouped.rowCount(), 0);
}

TEST_F(MessageListsTest, TenSecondGroupsBeginWithThePeriodThatEndsOnABoundary) {
    vm->setGroupTimePeriod(MessageGroupTimePeriod::tenSeconds);
    const auto a = deliver(QStringLiteral("t"), tenOClock(9, 500));
    // A period excludes its begin and includes its end: 10:00:10.000 still belongs to the group
    // that begins at 10:00:00, while 10:00:10.001 below opens the group that begins at 10:00:10.
    const auto b = deliver(QStringLiteral("t"), tenOClock(10, 0));
    notify();
    ASSERT_EQ(grouped.count(), 1);
    EXPECT_EQ(grouped.beginTimeAt(0), tenOClock(0));
    EXPECT_EQ(grouped.data(grouped.index(0), GroupedMessagesModel::BeginTimeRole).toString(), QStringLiteral("10:00:00"));
    // b arrived later than a, so it comes first within the group.
    EXPECT_EQ(grouped.chipsAt(0)->messages(), (std::vector{b, a}));

    const auto c = deliver(QStringLiteral("t"), tenOClock(10, 1));
    notify();
    ASSERT_EQ(grouped.count(), 2);
    EXPECT_EQ(grouped.beginTimeAt(0), tenOClock(10));
    EXPECT_EQ(grouped.data(grouped.index(0), GroupedMessagesModel::BeginTimeRole).toString(), QStringLiteral("10:00:10"));
    EXPECT_EQ(grouped.chipsAt(0)->messages().front(), c);
    EXPECT_EQ(grouped.beginTimeAt(1), tenOClock(0));
    // The earlier group keeps its content when a newer one appears above it; its oldest message is
    // still the last chip.
    EXPECT_EQ(grouped.chipsAt(1)->messages().back(), a);
    expectMatchesBuffer();
}

TEST_F(MessageListsTest, OfAHundredThousandBufferedMessagesOnlyTheNewest2000AreListed) {
    std::vector<ReceivedMqttMessagePtr> delivered;
    // The messages are 100 microseconds apart and span just under 10 seconds. Each of the 10,000
    // topics gets 10 messages, so topics repeat within the buffer.
    for (int i = 0; i < 100'000; ++i)
        delivered.push_back(deliver(QStringLiteral("plant/%1").arg(i % 10'000), tenOClock(0).addMicroseconds(i * 100)));
    notify();
    // Nothing has been evicted, so the limit of 2000 seen below belongs to the listing and not to
    // the buffer.
    ASSERT_EQ(viewer.messageBuffer().length(), 100'000);
    ASSERT_EQ(sequential.count(), 2000);
    EXPECT_EQ(sequential.messageAt(0), delivered.back());
    // The last row holds message number 98,000 counted from zero, the oldest of the newest 2000.
    EXPECT_EQ(sequential.messageAt(1999), delivered[100'000 - 2000]);
    // The limit holds for the groups together, not for each group alone, so the chips are summed
    // over the rows.
    int chips = 0;
    for (int row = 0; row < grouped.count(); ++row) chips += grouped.chipsAt(row)->count();
    EXPECT_EQ(chips, 2000);
    expectMatchesBuffer();
}

TEST_F(MessageListsTest, NewMessagesAreInsertedAtTheTopAndThoseBeyond2000RemovedWithoutAReset) {
    // Fills the list exactly to its limit, so each further message has to push one out.
    for (int i = 0; i < 2000; ++i) deliver(QStringLiteral("plant/%1").arg(i % 7), tenOClock(1).addMicroseconds(i));
    notify();
    ASSERT_EQ(sequential.count(), 2000);
    RowSignals rows(&sequential);
    for (int i = 0; i < 5; ++i) deliver(QStringLiteral("plant/new"), tenOClock(2).addMicroseconds(i));
    notify();
    EXPECT_EQ(rows.reset.count(), 0);
    EXPECT_EQ(RowSignals::ranges(rows.inserted), (std::vector<std::pair<int, int>>{{0, 4}}));
    // The range 1995 to 1999 means that the oldest five rows leave while the list still has 2000
    // rows, before the new ones go in. If the insertion came first, the same messages would sit at
    // rows 2000 to 2004.
    EXPECT_EQ(RowSignals::ranges(rows.removed), (std::vector<std::pair<int, int>>{{1995, 1999}}));
    EXPECT_EQ(sequential.count(), 2000);
    expectMatchesBuffer();

    // A refresh without new messages moves no row.
    rows.inserted.clear();
    rows.removed.clear();
    notify();
    EXPECT_EQ(rows.inserted.count() + rows.removed.count() + rows.reset.count(), 0);
}

TEST_F(MessageListsTest, MessagesThatTheBufferEvictsLeaveTheListAtTheBottom) {
    vm->filterState().setFilter(QStringLiteral("rare/#"));
    // Three messages one millisecond apart are listed newest first, so the two oldest stand at
    // rows 1 and 2.
    for (int i = 0; i < 3; ++i) deliver(QStringLiteral("rare/x"), tenOClock(0, i));
    notify();
    ASSERT_EQ(sequential.count(), 3);
    RowSignals rows(&sequential);
    RowSignals groups(&grouped);
    // Two of the three rare messages are pushed out of the buffer.
    for (int i = 0; i < MQTTMessageBuffer::messageLimit - 1; ++i) deliver(QStringLiteral("busy/y"), tenOClock(30));
    notify();
    EXPECT_EQ(rows.reset.count() + groups.reset.count(), 0);
    EXPECT_EQ(RowSignals::ranges(rows.removed), (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(rows.inserted.count(), 0);
    expectMatchesBuffer();
}

TEST_F(MessageListsTest, ANewMessageInTheNewestPeriodChangesThatRowInPlace) {
    // With ten-second periods, second 1 falls in the first group and seconds 11 and 12 in the
    // second, which is the newest and therefore row 0.
    vm->setGroupTimePeriod(MessageGroupTimePeriod::tenSeconds);
    deliver(QStringLiteral("a"), tenOClock(1));
    deliver(QStringLiteral("b"), tenOClock(11));
    deliver(QStringLiteral("c"), tenOClock(12));
    notify();
    ASSERT_EQ(grouped.count(), 2);
    // Kept to compare later: the row must go on using this same chips model object, because the
    // signals recorded here and any view bound to it depend on that object.
    MessageChipsModel* newest = grouped.chipsAt(0);
    RowSignals groups(&grouped);
    RowSignals chips(newest);

    // Second 15 lies in the period of 11 and 12, so the outer list gains no row. The arrival
    // appears as one dataChanged for row 0 outside and one inserted row inside the chips model.
    const auto d = deliver(QStringLiteral("d"), tenOClock(15));
    notify();
    EXPECT_EQ(groups.reset.count() + groups.inserted.count() + groups.removed.count(), 0);
    ASSERT_EQ(groups.changed.count(), 1);
    // Arguments 0 and 1 are the top left and bottom right index; both at row 0 means that no other
    // group was reported as changed.
    EXPECT_EQ(groups.changed.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(groups.changed.at(0).at(1).value<QModelIndex>().row(), 0);
    EXPECT_EQ(grouped.chipsAt(0), newest);
    EXPECT_EQ(RowSignals::ranges(chips.inserted), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(chips.reset.count(), 0);
    EXPECT_EQ(newest->messageAt(0), d);

    // A message of a later period opens a row at the top.
    deliver(QStringLiteral("e"), tenOClock(25));
    notify();
    EXPECT_EQ(RowSignals::ranges(groups.inserted), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(groups.reset.count(), 0);
    expectMatchesBuffer();
}

TEST_F(MessageListsTest, APeriodWhoseMessagesAllTurnedOverTakesTheNewOnesInPlaceAndAPartlyNewOneMovesRows) {
    // These messages take the first 2 milliseconds of second 1, and the next batch starts half a
    // second later. Both fit in one period, so the group stays while its whole content is
    // replaced.
    for (int i = 0; i < 2000; ++i) deliver(QStringLiteral("plant/%1").arg(i % 7), tenOClock(1).addMicroseconds(i));
    notify();
    ASSERT_EQ(grouped.count(), 1);
    MessageChipsModel* period = grouped.chipsAt(0);
    {
        // 2000 later messages of the same second: none of the shown stays.
        RowSignals chips(period);
        // As many new messages as the list can hold: the old 2000 all drop out, and with the row
        // count unchanged the new ones can take over the rows where they stand.
        for (int i = 0; i < 2000; ++i) deliver(QStringLiteral("plant/%1").arg(i % 5), tenOClock(1).addMicroseconds(500'000 + i));
        notify();
        EXPECT_EQ(chips.reset.count() + chips.inserted.count() + chips.removed.count(), 0);
        // The rows whose message changed (every role; the refresh's look
        // update names its roles).
        std::vector<std::pair<int, int>> changed;
        for (const auto& args : chips.changed) {
            // Signals that name their roles are left out, so what remains must be one single range
            // over all 2000 rows.
            if (args.at(2).value<QList<int>>().isEmpty())
                changed.emplace_back(args.at(0).value<QModelIndex>().row(), args.at(1).value<QModelIndex>().row());
        }
        EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{0, 1999}}));
        EXPECT_EQ(grouped.chipsAt(0), period);
        expectMatchesBuffer();
    }
    {
        // New messages, the first in the same microsecond as the newest
        // shown: the shown rows move down, the oldest leave.
        RowSignals chips(period);
        // The newest shown message is at offset 500,000 + 1999 = 501,999, the same as the first
        // new one. Time alone cannot tell these two apart, yet exactly three rows must be
        // inserted.
        for (int i = 0; i < 3; ++i) deliver(QStringLiteral("plant/new"), tenOClock(1).addMicroseconds(501'999 + i));
        notify();
        EXPECT_EQ(chips.reset.count(), 0);
        EXPECT_EQ(RowSignals::ranges(chips.inserted), (std::vector<std::pair<int, int>>{{0, 2}}));
        // As in the sequential list, the rows leave first: three of 2000 are rows 1997 to 1999.
        EXPECT_EQ(RowSignals::ranges(chips.removed), (std::vector<std::pair<int, int>>{{1997, 1999}}));
        expectMatchesBuffer();
    }
}

TEST_F(MessageListsTest, ClearingFilteringOrRegroupingResetsTheLists) {
    struct Case {
        const char* name;
        std::function<void()> change;
        // The sequential list does not depend on the period, so regrouping must leave it without a
        // reset while the grouped list resets.
        int sequentialResets;
    };
    const std::vector<Case> cases = {
        {"clear", [this] { vm->clearMessages(); }, 1},
        {"filter", [this] { vm->filterState().setFilter(QStringLiteral("a/#")); }, 1},
        {"period", [this] { vm->setGroupTimePeriod(MessageGroupTimePeriod::minute); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter and the period are set back before the recorders exist, so the resets they
        // may cause are not counted against the case.
        vm->filterState().setFilter(QString());
        vm->setGroupTimePeriod(MessageGroupTimePeriod::second);
        // Twenty messages one second apart: the odd ones match a/# and the even ones do not, so
        // the filter case keeps ten.
        for (int i = 0; i < 20; ++i) deliver(i % 2 ? QStringLiteral("a/x") : QStringLiteral("b/x"), tenOClock(i));
        notify();
        RowSignals rows(&sequential);
        RowSignals groups(&grouped);
        c.change();
        EXPECT_EQ(rows.reset.count(), c.sequentialResets);
        EXPECT_EQ(groups.reset.count(), 1);
        expectMatchesBuffer();
        // Empties the buffer for the next case, which starts again from its own twenty messages.
        viewer.clearMessages();
    }
}

TEST_F(MessageListsTest, IncrementalRefreshesAlwaysListWhatTheBufferHolds) {
    // Bursts of varied sizes and times, some back in time, with a filter
    // and a regrouping on the way.
    int serial = 0;
    for (int round = 0; round < 60; ++round) {
        // The topics end in 0, 1 or 2, so this filter keeps one message in three. Setting it
        // mid-run makes later updates continue from a filtered list.
        if (round == 20) vm->filterState().setFilter(QStringLiteral("+/1"));
        if (round == 40) vm->setGroupTimePeriod(MessageGroupTimePeriod::second);
        // Burst sizes wander through the range: round 0 delivers nothing, round 12 delivers 444,
        // and round 13 wraps round to 31.
        const int burst = (round * 37) % 450;
        for (int i = 0; i < burst; ++i, ++serial) {
            // The second term moves time forward by 20 ms per message and the first jumps back
            // whenever it wraps at 3 seconds. Message 378 gets 2,993,382 + 7,560,000 = 10,553,382
            // microseconds and message 379 gets 1,301 + 7,580,000 = 7,581,301, almost 3 seconds
            // earlier.
            const qint64 offset = qint64(serial) * 7919 % 3'000'000 + qint64(serial) * 20'000;
            deliver(QStringLiteral("t%1/%2").arg(serial % 5).arg(serial % 3), tenOClock(0).addMicroseconds(offset));
        }
        notify();
        SCOPED_TRACE(round);
        expectMatchesBuffer();
        // Stops at the first round that differs, since later rounds build on the same lists and
        // would repeat the failure.
        if (HasFailure()) return;
    }
}

TEST_F(MessageListsTest, TappingAnOlderMessageOfATopicSelectsThatMessageAndKeepsItHighlighted) {
    const auto older = deliver(QStringLiteral("a"), tenOClock(1));
    const auto newer = deliver(QStringLiteral("a"), tenOClock(2));
    notify();
    ASSERT_EQ(sequential.messageAt(1), older);
    // Both messages share a topic, so a selection kept by topic would pick the newer one. It has
    // to be kept by message.
    sequential.select(1);
    EXPECT_EQ(vm->selectedMessage(), older);
    EXPECT_TRUE(sequential.data(sequential.index(1), Role::HighlightedRole).toBool());
    EXPECT_FALSE(sequential.data(sequential.index(0), Role::HighlightedRole).toBool());

    // Three arrivals push the older message from row 1 to row 4, and the highlight must move with
    // the message instead of staying at the row number.
    for (int i = 3; i < 6; ++i) deliver(QStringLiteral("a"), tenOClock(i));
    notify();
    EXPECT_EQ(vm->selectedMessage(), older);
    const int row = sequential.rowOf(older.get());
    EXPECT_EQ(row, 4);
    for (int r = 0; r < sequential.count(); ++r)
        EXPECT_EQ(sequential.data(sequential.index(r), Role::HighlightedRole).toBool(), r == row) << r;

    // The grouped chip of the newer one takes the selection over.
    MessageChipsModel* chips = grouped.chipsAt(0);
    QSignalSpy changed(chips, &QAbstractItemModel::dataChanged);
    chips->select(chips->rowOf(newer.get()));
    EXPECT_EQ(vm->selectedMessage(), newer);
    // At least one signal is required but the number is left open, because losing and gaining the
    // highlight may be reported together or apart.
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(chips->data(chips->index(chips->rowOf(older.get())), Role::HighlightedRole).toBool());
    EXPECT_TRUE(chips->data(chips->index(chips->rowOf(newer.get())), Role::HighlightedRole).toBool());
}

TEST_F(MessageListsTest, RowsShowTheCachedInterpretationWithoutDecodingAgain) {
    const auto plain = deliver(QStringLiteral("plain/topic"));
    const auto warned = deliver(QStringLiteral("proto/warning/n1"), test_messages::noon(), "Battery low");
    notify();
    const int warnedRow = sequential.rowOf(warned.get());
    const int plainRow = sequential.rowOf(plain.get());
    EXPECT_EQ(sequential.data(sequential.index(warnedRow), Role::SummaryRole).toString(), QStringLiteral("Battery low"));
    EXPECT_EQ(sequential.data(sequential.index(warnedRow), Role::LevelRole).toInt(), 1);
    EXPECT_EQ(sequential.data(sequential.index(warnedRow), Role::UnderlineColorRole).value<QColor>(),
              QColor::fromRgba(0xFFEF6C00));
    EXPECT_EQ(sequential.data(sequential.index(plainRow), Role::SummaryRole).toString(), QString());
    // A fully transparent colour stands for no underline, so the plain row still returns a valid
    // colour.
    EXPECT_EQ(sequential.data(sequential.index(plainRow), Role::UnderlineColorRole).value<QColor>().alpha(), 0);
    // The count is taken after the first refresh and the first reads. The repeated refreshes and
    // reads below must add nothing to it; their results are dropped because the call count is what
    // matters.
    const int calls = profile->calls;
    for (int i = 0; i < 3; ++i) {
        notify();
        sequential.data(sequential.index(warnedRow), Role::SummaryRole);
        grouped.chipsAt(0)->data(grouped.chipsAt(0)->index(0), Role::UnderlineColorRole);
    }
    EXPECT_EQ(profile->calls, calls);
}

using test_support::peakResidentKiB;

class SparkplugListsTest : public ViewerFixture {
protected:
    // Hands the base fixture the Sparkplug profile, so these tests run its real decoding.
    SparkplugListsTest() : ViewerFixture({std::make_shared<SparkplugProfile>()}) { grouped.setViewModel(vm.get()); }
    GroupedMessagesModel grouped;
};

// A few KiB of gzip that inflate to many empty metrics: the chips say what
// the payload is without building its metrics, and one past what the
// profile shows says it is too large, with its size.
TEST_F(SparkplugListsTest, ChipsOfCompressedEmptyMetricsSayWhatTheyAreAndStaySmall) {
    // Taken before the deliveries. Peak memory does not fall when memory is freed, so the later
    // difference also catches a buffer that was large only for a moment.
    const long before = peakResidentKiB();
    const auto within = deliver(QStringLiteral("spBv1.0/G/NBIRTH/Within"), test_messages::noon(),
                                test_support::compressedEmptyMetrics(SparkplugProfile::kMaxShownMetrics));
    const auto beyond = deliver(QStringLiteral("spBv1.0/G/NBIRTH/Beyond"), test_messages::noon(),
                                test_support::compressedEmptyMetrics(3'000'000));
    // Makes sure the payload really is small on arrival, so that its compressed size gives no hint
    // of the 3,000,000 metrics inside.
    ASSERT_LT(beyond->payload.size(), 16 * 1024);
    notify();
    ASSERT_EQ(grouped.count(), 1);
    MessageChipsModel* chips = grouped.chipsAt(0);
    // The two arrive at the same time, so the rows are looked up by message instead of assumed.
    const QModelIndex withinRow = chips->index(chips->rowOf(within.get()));
    const QModelIndex beyondRow = chips->index(chips->rowOf(beyond.get()));
    // This payload sits exactly at kMaxShownMetrics, which must still count as showable.
    EXPECT_EQ(chips->data(withinRow, Role::SummaryRole).toString(),
              QStringLiteral("BIRTH | edge node Within | 20000 metrics"));
    EXPECT_EQ(chips->data(withinRow, Role::LevelRole).toInt(), int(InterpretationLevel::none));
    EXPECT_EQ(chips->data(beyondRow, Role::SummaryRole).toString(),
              QStringLiteral("Too large to show: 3000000 metrics, %1 bytes").arg(beyond->payload.size()));
    EXPECT_EQ(chips->data(beyondRow, Role::LevelRole).toInt(), int(InterpretationLevel::warning));
    // The inflated body (6 MB) comes and goes; no metric records stay.
    EXPECT_LT(peakResidentKiB() - before, 100 * 1024);
}

TEST_F(MessageListsTest, TheArrivalTimeIsWrittenToTheMillisecond) {
    // The default locale is global to the process and decides the decimal separator, so it is set
    // here and set back to the same value at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(MessageChipsModel::timeText(DateTime::local(2024, 5, 1, 12, 4, 9, 7)), QStringLiteral("12:04:09.007"));
    // 57 ms and 999 microseconds give .057: the rest is cut off, not rounded up to .058. Leading
    // zeros keep the fraction three digits wide.
    EXPECT_EQ(MessageChipsModel::timeText(DateTime::local(2024, 5, 1, 12, 4, 9, 57, 999)), QStringLiteral("12:04:09.057"));
    deliver(QStringLiteral("t"), DateTime::local(2024, 5, 1, 23, 59, 59, 999));
    notify();
    EXPECT_EQ(sequential.data(sequential.index(0), Role::TimeRole).toString(), QStringLiteral("23:59:59.999"));
    // In German the separator before the milliseconds is a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MessageChipsModel::timeText(DateTime::local(2024, 5, 1, 12, 4, 9, 7)), QStringLiteral("12:04:09,007"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace message_lists_test
