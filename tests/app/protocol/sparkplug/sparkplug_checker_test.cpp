/*
 * Feeds sequences of messages to the checker of the Sparkplug profile and compares its findings
 * after each one. A case is a list of steps, and run gives each list a new checker, so sequence
 * numbers, births and deaths build up within a case and do not leak into the next. Small helpers
 * build the payloads and the expected findings. Findings are compared as whole lists, so an empty
 * list is a claim too: that message must raise nothing.
 */
#include "app/protocol/sparkplug/sparkplug_checker.h"
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "tests/app/protocol/sparkplug/spb_fixtures.h"

#include "tests/support/sparkplug_bomb.h"

#include <gtest/gtest.h>

namespace sparkplug_checker_test {

using namespace spb_test;

// One message and the findings it must raise, given what the earlier steps of the same case left
// behind. The order of the findings counts.
struct Step {
    const char* topic;
    ProtocolData data;
    std::vector<ProtocolFinding> findings;
};

// The rule is given without its "sparkplug." prefix. The key names the metric or alias concerned
// and stays empty for findings about the message as a whole. The message text is compared too, so
// a changed wording in the checker has to be changed here as well.
ProtocolFinding error(const char* rule, const char* message, const char* key = "") {
    return {QStringLiteral("sparkplug.") + QLatin1String(rule), ProtocolSeverity::error, QString::fromUtf8(message),
            QString::fromUtf8(key)};
}
ProtocolFinding warning(const char* rule, const char* message, const char* key = "") {
    return {QStringLiteral("sparkplug.") + QLatin1String(rule), ProtocolSeverity::warning, QString::fromUtf8(message),
            QString::fromUtf8(key)};
}

// With no bdSeq the metric is left out altogether, which is how the bdSeqMissing cases are made.
// The payload keeps its default timestamp, so timestampMissing does not appear beside the finding
// under test.
ProtocolData birth(qint64 seq, std::optional<qint64> bdSeq, std::vector<SpbMetric> more = {}) {
    std::vector<SpbMetric> metrics;
    if (bdSeq) metrics.push_back(named("bdSeq", 8, *bdSeq));
    for (auto& m : more) metrics.push_back(std::move(m));
    return data(payload(metrics, seq));
}
ProtocolData death(std::optional<qint64> bdSeq) {
    std::vector<SpbMetric> metrics;
    if (bdSeq) metrics.push_back(named("bdSeq", 8, *bdSeq));
    // Neither a sequence number nor a timestamp: a death needs neither, so these payloads raise no
    // finding on that account.
    return data(payload(metrics, std::nullopt, std::nullopt));
}
// Without a number the payload still has its timestamp, so seqMissing is the only finding to
// expect.
ProtocolData seqOnly(std::optional<qint64> seq, std::vector<SpbMetric> metrics = {}) { return data(payload(metrics, seq)); }

// All six topics name the same group and node, and the device topics add D. Their messages
// therefore meet in the state of one node and share one sequence.
const char* kNBirth = "spBv1.0/G/NBIRTH/N";
const char* kNDeath = "spBv1.0/G/NDEATH/N";
const char* kNData = "spBv1.0/G/NDATA/N";
const char* kDBirth = "spBv1.0/G/DBIRTH/N/D";
const char* kDDeath = "spBv1.0/G/DDEATH/N/D";
const char* kDData = "spBv1.0/G/DDATA/N/D";

void run(const std::vector<Step>& steps) {
    // A new checker for each list; with a shared one, the first sequence number of a case would be
    // compared with the last of the case before.
    auto checker = profile()->createChecker();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i << " " << steps[i].topic);
        const auto findings = checker->check(QString::fromUtf8(steps[i].topic), topic(steps[i].topic), steps[i].data,
                                             QDateTime::currentDateTimeUtc(), false);
        EXPECT_EQ(findings, steps[i].findings);
    }
    // Passing time alone must add no finding, whatever state the steps left.
    EXPECT_TRUE(checker->tick(QDateTime::currentDateTimeUtc()).empty());
}

// The expected number is the last one plus one, modulo 256, so 0 follows 255. The first message
// seen only sets the start: 9 passes, then 11 warns that 10 was expected. After a gap the received
// number becomes the new base: 300 after 43 warns, is kept as 300 - 256 = 44, and so 45 passes. An
// NBIRTH starts again at whatever number it has, 5 in the second case, and messages of a device
// count in the sequence of its node.
TEST(SparkplugChecker, FollowsTheSequenceNumbers) {
    const struct {
        const char* what;
        // A repeat is excused only if topic and bytes both equal those of the message directly
        // before it. Number 1 with other bytes warns, and so do the same bytes on the DBIRTH
        // topic. Once 2 has passed, an old message with 1 warns that 3 was expected. After a death
        // the number is not compared: 77 gives afterDeath alone, with no seqGap beside it.
        std::vector<Step> steps;
    } cases[] = {
        {"a check that starts in the middle of a session",
         {{kNData, seqOnly(9, {named("x", 3, qint64(1))}), {}},
          {kNData, seqOnly(11), {warning("seqGap", "Sequence number 11 after 9, expected 10: messages were lost or reordered")}}}},
        {"an NBIRTH starts a new sequence",
         {{kNData, seqOnly(9), {}},
          {kNBirth, birth(5, 0), {}},
          {kNData, seqOnly(6), {}},
          {kNData, seqOnly(0), {warning("seqGap", "Sequence number 0 after 6, expected 7: messages were lost or reordered")}}}},
        {"255 wraps to 0",
         {{kNBirth, birth(254, 0), {}}, {kNData, seqOnly(255), {}}, {kNData, seqOnly(0), {}}, {kNData, seqOnly(1), {}}}},
        {"a seq above 255 is compared as received and stored modulo 256",
         {{kNBirth, birth(42, 0), {}},
          {kNData, seqOnly(43), {}},
          {kNData, seqOnly(300), {warning("seqGap", "Sequence number 300 after 43, expected 44: messages were lost or reordered")}},
          {kNData, seqOnly(45), {}}}},
        {"device messages share the node's sequence",
         {{kNBirth, birth(0, 0), {}},
          {kDBirth, seqOnly(1), {}},
          {kDData, seqOnly(2), {}},
          {kDDeath, seqOnly(4), {warning("seqGap", "Sequence number 4 after 2, expected 3: messages were lost or reordered")}}}},
        {"missing seq and timestamp",
         {{kNBirth, data(payload({named("bdSeq", 8, qint64(0))}, std::nullopt, std::nullopt)),
           {warning("timestampMissing", "NBIRTH without a payload timestamp"), error("seqMissing", "NBIRTH without a sequence number")}},
          {kNData, seqOnly(std::nullopt), {error("seqMissing", "NDATA without a sequence number")}}}},
        {"commands and deaths need neither",
         {{"spBv1.0/G/NCMD/N", data(payload({named("Node Control/Rebirth", 11, true)}, std::nullopt, std::nullopt)), {}},
          {"spBv1.0/G/DCMD/N/D", data(payload({}, std::nullopt, std::nullopt)), {}},
          {kNDeath, death(0), {}}}},
        {"after a death the next seq is not checked",
         {{kNBirth, birth(0, 1), {}},
          {kNData, seqOnly(1), {}},
          {kNDeath, death(1), {}},
          {kNData, seqOnly(77), {error("afterDeath", "NDATA while the edge node is dead (after NDEATH, before NBIRTH)")}},
          {kNBirth, birth(0, 2), {}}}},
        // Overlapping subscriptions make the broker deliver a message once per subscription.
        {"a repeated delivery of the same message breaks no sequence",
         {{kNBirth, birth(0, 0, {named("x", 3, qint64(0))}), {}},
          {kNBirth, birth(0, 0, {named("x", 3, qint64(0))}), {}},
          {kNData, seqOnly(1, {named("x", 3, qint64(1))}), {}},
          {kNData, seqOnly(1, {named("x", 3, qint64(1))}), {}},
          {kDBirth, seqOnly(2), {}},
          {kDBirth, seqOnly(2), {}},
          {kNData, seqOnly(3), {}}}},
        {"the same seq with other bytes, on another topic or after another message is a gap",
         {{kNBirth, birth(0, 0, {named("x", 3, qint64(0))}), {}},
          {kNData, seqOnly(1, {named("x", 3, qint64(1))}), {}},
          {kNData, seqOnly(1, {named("x", 3, qint64(2))}),
           {warning("seqGap", "Sequence number 1 after 1, expected 2: messages were lost or reordered")}},
          {kDBirth, seqOnly(1, {named("x", 3, qint64(2))}),
           {warning("seqGap", "Sequence number 1 after 1, expected 2: messages were lost or reordered")}},
          {kNData, seqOnly(2), {}},
          {kNData, seqOnly(1, {named("x", 3, qint64(2))}),
           {warning("seqGap", "Sequence number 1 after 2, expected 3: messages were lost or reordered")}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.steps);
    }
}

// A death counts unless both sides have a bdSeq number and the numbers differ. Birth 3 and death 4
// is such a case: the death is ignored, so the NDATA with number 1 that follows is in sequence and
// raises no afterDeath. With 3 and 3 the death is taken and the next DBIRTH is an error. If either
// side has no number, or there was no birth at all, the death is taken.
TEST(SparkplugChecker, GatesDeathsByTheirBdSeq) {
    const struct {
        const char* what;
        // A text bdSeq is treated differently on the two sides: in a birth the metric counts as
        // present, in a death it is reported as missing. The last case uses 2^63, one more than a
        // signed 64-bit number can hold, so the message shows the largest such number,
        // 9223372036854775807. A death does not erase the birth's metrics: the later DDATA with
        // metric u gets unknownMetric as well as afterDeath.
        std::vector<Step> steps;
    } cases[] = {
        {"a death of another session is ignored",
         {{kNBirth, birth(0, 3), {}},
          {kNDeath, death(4),
           {warning("bdSeqMismatch", "NDEATH has bdSeq 4, the NBIRTH had 3; it belongs to another session and is ignored")}},
          {kNData, seqOnly(1), {}}}},
        {"the death of this session is taken",
         {{kNBirth, birth(0, 3), {}},
          {kNDeath, death(3), {}},
          {kDBirth, seqOnly(1), {error("afterDeath", "DBIRTH while the edge node is dead (after NDEATH, before NBIRTH)")}}}},
        {"a death without bdSeq is taken; device data is still checked against the old entry",
         {{kNBirth, birth(0, 3), {}},
          {kDBirth, seqOnly(1, {named("t", 10, 1.0)}), {}},
          {kNDeath, death(std::nullopt), {error("bdSeqMissing", "NDEATH without the bdSeq metric")}},
          {kDData, seqOnly(2, {named("u", 10, 1.0)}),
           {error("afterDeath", "DDATA while the edge node is dead (after NDEATH, before NBIRTH)"),
            error("unknownMetric", "DDATA has metric u that the birth does not define", "u")}}}},
        {"a birth without bdSeq, and a death with a text bdSeq",
         {{kNBirth, birth(0, std::nullopt), {error("bdSeqMissing", "NBIRTH without the bdSeq metric")}},
          {kNDeath, data(payload({named("bdSeq", 12, QStringLiteral("3"))}, std::nullopt, std::nullopt)),
           {error("bdSeqMissing", "NDEATH without the bdSeq metric")}}}},
        {"a birth with a text bdSeq has the metric but no number to compare",
         {{kNBirth, data(payload({named("bdSeq", 12, QStringLiteral("3"))}, 0)), {}}, {kNDeath, death(4), {}}}},
        {"a death before any birth is taken",
         {{kNDeath, death(9), {}}, {kNData, seqOnly(0), {error("afterDeath", "NDATA while the edge node is dead (after NDEATH, before NBIRTH)")}}}},
        {"an unsigned bdSeq counts as the largest signed one",
         {{kNBirth, birth(0, 5), {}},
          {kNDeath, data(payload({named("bdSeq", 8, SpbValue::ofUnsigned(quint64(1) << 63))}, std::nullopt, std::nullopt)),
           {warning("bdSeqMismatch",
                    "NDEATH has bdSeq 9223372036854775807, the NBIRTH had 5; it belongs to another session and is ignored")}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.steps);
    }
}

// Data from a device with no DBIRTH is an error only once the node's own NBIRTH has been seen.
// Without one, the check may have started in the middle of a session and the DBIRTH may simply
// have been missed, so nothing is reported. The numbers in these cases run on without gaps, which
// keeps seqGap out of the expected lists.
TEST(SparkplugChecker, FollowsTheDevices) {
    const struct {
        const char* what;
        // In the first case the metric nope gets no unknownMetric: deviceNotBorn is the only
        // finding for that message. In the last case the new NBIRTH drops the earlier death along
        // with the device, so the text no longer ends in "(after its DDEATH)".
        std::vector<Step> steps;
    } cases[] = {
        {"data after a device death",
         {{kNBirth, birth(0, 0, {named("x", 3, qint64(0))}), {}},
          {kDBirth, seqOnly(1, {named("t", 10, 1.0)}), {}},
          {kDDeath, seqOnly(2), {}},
          {kDData, seqOnly(3, {named("nope", 10, 1.0)}),
           {error("deviceNotBorn", "DDATA from device D before its DBIRTH (after its DDEATH)")}},
          {kDBirth, seqOnly(4, {named("t", 10, 1.0)}), {}},
          {kDData, seqOnly(5, {named("t", 10, 2.0)}), {}}}},
        {"data of a device never born while the node is alive",
         {{kNBirth, birth(0, 0, {named("x", 3, qint64(0))}), {}}, {kDData, seqOnly(1), {error("deviceNotBorn", "DDATA from device D before its DBIRTH")}}}},
        {"data of a device never born while the node is unknown", {{kDData, seqOnly(1, {named("x", 3, qint64(1))}), {}}}},
        {"a new node birth forgets the devices",
         {{kNBirth, birth(0, 0, {named("x", 3, qint64(0))}), {}},
          {kDBirth, seqOnly(1), {}},
          {kDDeath, seqOnly(2), {}},
          {kNBirth, birth(0, 1), {}},
          {kDData, seqOnly(1), {error("deviceNotBorn", "DDATA from device D before its DBIRTH")}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.steps);
    }
}

// Metrics are matched to the birth by name or, where they have none, by alias. Alias 7 on a, b and
// c gives two findings, one for each use after the first. A message seen before any birth has
// nothing to be compared with, so its metrics pass.
TEST(SparkplugChecker, ChecksMetricsAgainstTheBirth) {
    const struct {
        const char* what;
        // In the third case the metric with alias 1 and type 99 is found through the birth, so the
        // text calls it Temp while the key stays "alias 1"; 99 has no type name and is printed as
        // a number. The metric with alias 2 states no type, which is allowed in data and raises
        // nothing. Findings follow the order of the metrics in the payload.
        std::vector<Step> steps;
    } cases[] = {
        {"an alias used three times",
         {{kNBirth,
           birth(0, 0, {metric({"a", 7, 3, qint64(1)}), metric({"b", 7, 3, qint64(1)}), metric({"c", 7, 3, qint64(1)})}),
           {error("duplicateAlias", "Alias 7 is used twice (b)", "7"), error("duplicateAlias", "Alias 7 is used twice (c)", "7")}}}},
        {"untyped birth metrics",
         {{kDBirth, seqOnly(0, {metric({"a", std::nullopt, std::nullopt, qint64(1)}), metric({std::nullopt, 4, std::nullopt, qint64(1)})}),
           {error("datatypeMissing", "Metric a has no data type in the birth", "a"),
            error("datatypeMissing", "Metric alias 4 has no data type in the birth", "alias 4")}}}},
        {"names, aliases and types",
         {{kNBirth, birth(0, 0, {metric({"Temp", 1, 3, qint64(1)}), metric({"Mode", 2, 12, QStringLiteral("a")})}), {}},
          {kNData,
           seqOnly(1, {named("Temp", 10, 1.5), metric({std::nullopt, 2, std::nullopt, QStringLiteral("b")}),
                       metric({std::nullopt, 1, 99, qint64(1)}), metric({std::nullopt, 9, 3, qint64(1)}), named("Other", 3, qint64(1))}),
           {error("datatypeMismatch", "Metric Temp is Double, the birth says Int32", "Temp"),
            error("datatypeMismatch", "Metric Temp is 99, the birth says Int32", "alias 1"),
            error("unknownMetric", "NDATA has metric alias 9 that the birth does not define", "alias 9"),
            error("unknownMetric", "NDATA has metric Other that the birth does not define", "Other")}}}},
        {"no metric rules without a birth",
         {{kNData, seqOnly(1, {named("Anything", 10, 1.0)}), {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.steps);
    }
}

TEST(SparkplugChecker, PayloadsThatAreNoSparkplug) {
    // The expected text states the size of these compressed bytes, not the inflated size, so it is
    // taken from the array and does not depend on how well the compressor did.
    const QByteArray bomb = test_support::compressedEmptyMetrics(30'000);
    // All steps share one checker, so the unreadable payloads come first and the NDATA with number
    // 40 then shows that they left no trace. JSON and damaged bytes are errors, while the
    // oversized payload is only a warning, because its content was not judged. The two STATE
    // topics accept both raw bytes and JSON without a finding.
    run({{kNData, ProtocolData(ordered_json::parse(R"({"temp": 1})")),
          {error("payload", "The payload is JSON or text, not Protobuf")}},
         {kNData, data(QByteArray("{\"temp\": 1")), {error("payload", "The payload is not a Sparkplug B payload")}},
         // A few KiB that inflate to more metrics than are read: not damaged.
         {kNData, data(bomb),
          {warning("payload", QStringLiteral("The payload is too large to check: 30000 metrics, %1 bytes")
                                  .arg(bomb.size()).toUtf8().constData())}},
         // Neither changed the node: its first seq is not compared.
         {kNData, seqOnly(40), {}},
         {"STATE/host", ProtocolData(QByteArray("garbage")), {}},
         {"spBv1.0/STATE/host", ProtocolData(ordered_json::parse("[]")), {}}});
}

}  // namespace sparkplug_checker_test
