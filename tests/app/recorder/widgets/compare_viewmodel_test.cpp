/*
 * Drives the view model that compares a recording A with a second one, B, through its form and
 * without widgets. A test writes recordings into the fixture's library, calls show with A and an
 * optional range, sets form controls by name, runs compare and reads the texts, rows and error
 * state. show comes before compare, since it sets A and the candidates for B. Result and form
 * values last across these calls until something drops them.
 */
#include "app/recorder/widgets/compare_viewmodel.h"
#include "recorder_views_fixtures.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

#include <gtest/gtest.h>

namespace compare_viewmodel_test {

using namespace recorder_views_test;
using editor_test::Content;
using editor_test::msgEntry;

constexpr qint64 kS = 1'000'000;

struct CompareFixture : ViewsFixture {
    CompareViewmodel vm{&library};
    void TearDown() override { vm.dispose(); }

    AbstractControl* control(const char* name) { return vm.form()->control(QString::fromLatin1(name)); }
    void set(const char* name, const QVariant& value) { control(name)->setValue(value); }

    // Message i lies at i seconds on topic a with i as its payload, so two recordings of different
    // length first differ where the shorter one ends. The duration stays 10 s whatever the count.
    RecordingInfo recording(const QString& name, int messagesOfA, DateTime start = DateTime::utc(2024, 6, 1, 12, 0, 0)) {
        Content content;
        content.start = start;
        for (int i = 0; i < messagesOfA; ++i) content.entries.push_back(msgEntry(i * kS, "a", QByteArray::number(i)));
        content.durationMicros = 10 * kS;
        return write(name, content);
    }
};

// Parts are trimmed, so c = d gives the remap from c to d. A trailing comma adds no empty path,
// and an unset value gives no paths.
TEST_F(CompareFixture, ListTextsSplitAtCommasAndRemapsAtTheirFirstEquals) {
    const QList<TopicRemap> remaps = CompareViewmodel::remapsOf(QStringLiteral("a/=b/, c = d"));
    ASSERT_EQ(remaps.size(), 2);
    EXPECT_EQ(remaps[0], (TopicRemap{"a/", "b/"}));
    EXPECT_EQ(remaps[1], (TopicRemap{"c", "d"}));
    EXPECT_EQ(CompareViewmodel::_paths(QStringLiteral("$.ts, $.meta.id,")), (QStringList{"$.ts", "$.meta.id"}));
    EXPECT_TRUE(CompareViewmodel::_paths(QVariant()).isEmpty());

    struct Case {
        const char* control;
        QVariant value;
        // An empty key means the value is valid. The tolerance fields also take text that reads as
        // a number, such as 0.5, while ten is refused.
        QString errorKey;
    };
    const std::vector<Case> cases{
        {"remaps", QStringLiteral("a/=b/,c=d"), QString()},
        {"remaps", QStringLiteral("=x"), QStringLiteral("compare.remaps.error")},
        {"remaps", QStringLiteral("a/=b/,nothing"), QStringLiteral("compare.remaps.error")},
        {"ignore", QStringLiteral("$.ts, $.meta.id,"), QString()},
        {"ignore", QStringLiteral("ts"), QStringLiteral("recordingcharts.path.error")},
        {"countTolerance", -1, QStringLiteral("recorddialog.value.toosmall.error")},
        {"countTolerance", QString(), QStringLiteral("vlm.common.fieldrequired")},
        {"timingTolerance", QStringLiteral("ten"), QStringLiteral("recorddialog.value.number.error")},
        {"numberTolerance", QStringLiteral("0.5"), QString()},
    };
    for (const Case& c : cases) {
        set(c.control, c.value);
        EXPECT_EQ(control(c.control)->errorKey(), c.errorKey) << c.control << " " << c.value.toString().toStdString();
    }
}

TEST_F(CompareFixture, WithoutBNothingRunsAndTheRecordingErrorShows) {
    const RecordingInfo a = recording("a", 3);
    runTask(vm.show(a, std::nullopt, std::nullopt));
    // A is left out of its own candidates, and the library holds nothing else.
    EXPECT_TRUE(vm.candidates().isEmpty());
    runTask(vm.compare());
    EXPECT_FALSE(vm.hasResult());
    EXPECT_FALSE(vm.running());
    // With no choice for B, compare returns without a result and the reason appears on the control
    // itself.
    EXPECT_EQ(control("recording")->errorText(), "Choose a recording to compare with");
}

TEST_F(CompareFixture, TheRangeOfAIsUsedOnlyWhenTickedAndWhileThereIsOne) {
    const RecordingInfo a = recording("a", 3);
    const RecordingInfo b = recording("b", 3);
    runTask(vm.show(a, 1 * kS, 2 * kS));
    ASSERT_EQ(vm.candidates().size(), 1);
    EXPECT_EQ(vm.candidates()[0].header.id, b.header.id);
    set("recording", b.header.id);
    set("range", true);
    // The ticked box turns the range given to show into options for A alone, here 1000000 to
    // 2000000 µs. The three kinds of comparison and the tolerance of 10 were not set here; they
    // are the form's starting values.
    CompareOptions options = vm.optionsFromForm();
    EXPECT_EQ(options.rangeAFromMicros, 1 * kS);
    EXPECT_EQ(options.rangeAToMicros, 2 * kS);
    EXPECT_FALSE(options.rangeBFromMicros.has_value());
    EXPECT_TRUE(options.counts && options.payloads && options.timing);
    EXPECT_EQ(options.timingTolerance, 10);

    // No range any more: the box is cleared and A is compared whole.
    runTask(vm.show(a, std::nullopt, std::nullopt));
    EXPECT_FALSE(control("range")->value().toBool());
    options = vm.optionsFromForm();
    EXPECT_FALSE(options.rangeAFromMicros.has_value());
    EXPECT_FALSE(options.rangeAToMicros.has_value());
}

TEST_F(CompareFixture, AMissingMessageOfBShowsADashAndTheMissingTextAndTheResultBelongsToA) {
    const RecordingInfo a = recording("a", 3);
    const RecordingInfo b = recording("b", 2);
    runTask(vm.show(a, std::nullopt, std::nullopt));
    set("recording", b.header.id);
    runTask(vm.compare());
    ASSERT_TRUE(vm.hasResult()) << vm.errorText().toStdString();
    EXPECT_FALSE(vm.resultEqual());
    EXPECT_EQ(vm.verdictText(), "1 topic differs, 0 only in A, 0 only in B");
    const QVariantList rows = vm.rows();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows[0].toMap();
    EXPECT_EQ(row.value("messages").toString(), "3 / 2");
    EXPECT_TRUE(row.value("messagesError").toBool());
    // Numbers in the texts count from 1. A has messages at 0, 1 and 2 s, B only the first two, so
    // index 2 is the first difference: message 3, at 00:00:02 with payload 2.
    EXPECT_EQ(row.value("difference").toString(), "Message 3");
    const QVariantMap difference = vm.differenceOf(0);
    EXPECT_EQ(difference.value("offsetA").toString(), "00:00:02");
    EXPECT_EQ(difference.value("offsetB").toString(), "–");
    EXPECT_EQ(difference.value("payloadA").toString(), "2");
    EXPECT_EQ(difference.value("payloadB").toString(), "No such message");
    EXPECT_EQ(difference.value("title").toString(), "a, message 3");

    // Another range of A keeps the result; another recording clears it.
    runTask(vm.show(a, 1 * kS, 5 * kS));
    EXPECT_TRUE(vm.hasResult());
    runTask(vm.show(b, std::nullopt, std::nullopt));
    EXPECT_FALSE(vm.hasResult());
    // B (now A's former partner) is no candidate of itself: the choice is dropped.
    EXPECT_TRUE(Validators::isEmptyValue(control("recording")->value()));
}

TEST_F(CompareFixture, AFailedRunShowsItsErrorAndKeepsThePreviousResult) {
    const RecordingInfo a = recording("a", 2);
    const RecordingInfo b = recording("b", 2);
    runTask(vm.show(a, std::nullopt, std::nullopt));
    set("recording", b.header.id);
    runTask(vm.compare());
    ASSERT_TRUE(vm.hasResult());
    EXPECT_TRUE(vm.resultEqual());
    // From here B's file cannot be opened, so the second run fails after the first has left a
    // result.
    temp.store->unopenable.insert(b.file);
    runTask(vm.compare());
    EXPECT_TRUE(vm.hasError());
    EXPECT_TRUE(vm.errorText().startsWith("The comparison failed: ")) << vm.errorText().toStdString();
    // Error and result can be present together, so hasResult alone does not tell whether the
    // latest run succeeded.
    EXPECT_TRUE(vm.hasResult());
    EXPECT_FALSE(vm.running());
}

}  // namespace compare_viewmodel_test
