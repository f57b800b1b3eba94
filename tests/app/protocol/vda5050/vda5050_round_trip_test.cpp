/*
 * Writes messages with Vda5050Writer, reads them back with Vda5050Reader and compares the two.
 * With version 3 the result must equal the sample. With version 2 the sample is first reduced by
 * asVersionTwo, which therefore spells out what that version loses or changes. The last test
 * replaces written values one at a time and checks that the reader still returns a message.
 */
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "vda_samples.h"

#include <gtest/gtest.h>

namespace vda5050_round_trip_test {

using Json = ordered_json;

// Compares two messages of the same class field by field.
bool sameMessage(const VdaMessage& a, const VdaMessage& b) {
    // Has to come first: the casts of b below are unchecked and rely on equal topics meaning equal
    // classes.
    if (a.topic() != b.topic()) return false;
    if (auto* x = dynamic_cast<const VdaOrder*>(&a)) return *x == static_cast<const VdaOrder&>(b);
    if (auto* x = dynamic_cast<const VdaInstantActions*>(&a)) return *x == static_cast<const VdaInstantActions&>(b);
    if (auto* x = dynamic_cast<const VdaState*>(&a)) return *x == static_cast<const VdaState&>(b);
    if (auto* x = dynamic_cast<const VdaVisualization*>(&a)) return *x == static_cast<const VdaVisualization&>(b);
    if (auto* x = dynamic_cast<const VdaConnection*>(&a)) return *x == static_cast<const VdaConnection&>(b);
    if (auto* x = dynamic_cast<const VdaFactsheet*>(&a)) return *x == static_cast<const VdaFactsheet&>(b);
    if (auto* x = dynamic_cast<const VdaZoneSetMessage*>(&a)) return *x == static_cast<const VdaZoneSetMessage&>(b);
    if (auto* x = dynamic_cast<const VdaResponses*>(&a)) return *x == static_cast<const VdaResponses&>(b);
    // A class without a line above never compares equal, so a new message class fails the round
    // trips until it is added here.
    return false;
}

std::unique_ptr<VdaMessage> throughWriter(const VdaMessage& m, VdaVersion version) {
    // The call to the reader names no version, so the old keys and values have to be recognised
    // from the text itself.
    const Json written = Vda5050Writer(version).toJson(m);
    // Through the text, as it travels.
    return Vda5050Reader::read(m.topic(), Json::parse(written.dump()));
}

TEST(Vda5050RoundTrip, VersionThreeKeepsEveryField) {
    for (const auto& m : vda_samples::filled()) {
        const auto back = throughWriter(*m, VdaVersion::v3);
        ASSERT_NE(back, nullptr);
        // On failure the message read back is printed in the version 3 form.
        EXPECT_TRUE(sameMessage(*m, *back)) << m->topic().toStdString() << "\n"
                                            << Vda5050Writer(VdaVersion::v3).toJson(*back).dump();
    }
}

DateTime toHundredths(const DateTime& t) {
    const qint64 micros = t.microsecondsSinceEpoch();
    // Rounds down to a multiple of 10000 microseconds: 987654 becomes 980000. In C++ the remainder
    // of a negative number is negative, so 10000 is added and the remainder taken again; -1 then
    // becomes -10000 and not 0, which keeps times before 1970 rounding towards the past as well.
    qint64 cut = micros - ((micros % 10000) + 10000) % 10000;
    return DateTime::fromMicrosecondsSinceEpoch(cut, true);
}

void dropVersionThreeActionFields(std::vector<VdaAction>& actions) {
    for (VdaAction& a : actions) {
        // Version 2 has no place for retriable, so it comes back as none. SINGLE has no
        // counterpart either and is written as the weaker SOFT.
        a.retriable.reset();
        if (a.blockingType == u"SINGLE") a.blockingType = QStringLiteral("SOFT");
    }
}

void actionStatusesAsVersionTwo(std::vector<VdaActionState>& states) {
    for (VdaActionState& s : states) {
        // These two replacements cannot be undone on reading, because RUNNING and FAILED are also
        // valid states of their own.
        if (s.actionStatus == u"PAUSED") s.actionStatus = QStringLiteral("RUNNING");
        if (s.actionStatus == u"RETRIABLE") s.actionStatus = QStringLiteral("FAILED");
    }
}

// What version 2 keeps of a message: times in hundredths, no version 3 only
// fields, the version 2 values.
void asVersionTwo(VdaMessage& m) {
    // Applies to every message. Classes without a branch below, such as VdaConnection, change in
    // nothing else.
    m.header.timestamp = toHundredths(m.header.timestamp);
    if (auto* o = dynamic_cast<VdaOrder*>(&m)) {
        for (VdaNode& n : o->nodes) dropVersionThreeActionFields(n.actions);
        for (VdaEdge& e : o->edges) {
            dropVersionThreeActionFields(e.actions);
            // Version 2 always names the nodes: the neighbours by sequence id.
            const auto nodeAt = [o](qint64 sequenceId) {
                for (const VdaNode& n : o->nodes) {
                    if (n.sequenceId == sequenceId) return n.nodeId;
                }
                return QString();
            };
            if (!e.startNodeId) e.startNodeId = nodeAt(e.sequenceId - 1);
            if (!e.endNodeId) e.endNodeId = nodeAt(e.sequenceId + 1);
        }
    } else if (auto* ia = dynamic_cast<VdaInstantActions*>(&m)) {
        dropVersionThreeActionFields(ia->actions);
    } else if (auto* s = dynamic_cast<VdaState*>(&m)) {
        // Version 2 has a single list, so the others are appended in a fixed order: instant
        // actions first, then zone actions. Copying must come before the clearing, and the status
        // change after it, so that the appended entries are converted as well.
        s->actionStates.insert(s->actionStates.end(), s->instantActionStates.begin(), s->instantActionStates.end());
        s->actionStates.insert(s->actionStates.end(), s->zoneActionStates.begin(), s->zoneActionStates.end());
        s->instantActionStates.clear();
        s->zoneActionStates.clear();
        actionStatusesAsVersionTwo(s->actionStates);
        s->zoneSets.clear();
        s->zoneRequests.clear();
        s->edgeRequests.clear();
        s->plannedPath.reset();
        s->intermediatePath.reset();
        s->powerSupply.batteryCurrent.reset();
    } else if (auto* v = dynamic_cast<VdaVisualization*>(&m)) {
        v->referenceStateHeaderId.reset();
        v->plannedPath.reset();
        v->intermediatePath.reset();
    } else if (auto* f = dynamic_cast<VdaFactsheet*>(&m)) {
        for (VdaFactsheetAction& a : f->actions) {
            // Without these flags in the text the reader falls back to false, so that is what the
            // sample must hold.
            a.pauseAllowed = false;
            a.cancelAllowed = false;
            a.actionScopes.removeAll(QStringLiteral("ZONE"));
        }
    } else if (auto* r = dynamic_cast<VdaResponses*>(&m)) {
        for (VdaResponse& response : r->responses) {
            // A missing expiry stays missing; only a present one loses precision.
            if (response.leaseExpiry) response.leaseExpiry = toHundredths(*response.leaseExpiry);
        }
    }
}

TEST(Vda5050RoundTrip, VersionTwoLosesOnlyWhatItCannotCarry) {
    for (const auto& m : vda_samples::filled()) {
        const auto back = throughWriter(*m, VdaVersion::v2);
        ASSERT_NE(back, nullptr);
        // The sample is reduced only after it was written, so the writer has to deal with the full
        // version 3 content itself.
        asVersionTwo(*m);
        EXPECT_TRUE(sameMessage(*m, *back)) << m->topic().toStdString() << "\n"
                                            << Vda5050Writer(VdaVersion::v3).toJson(*back).dump() << "\n"
                                            << Vda5050Writer(VdaVersion::v3).toJson(*m).dump();
    }
}

TEST(Vda5050RoundTrip, VersionTwoMapsTheChangedValuesBack) {
    VdaState s;
    s.operatingMode = QStringLiteral("TEACH_IN");
    // Unlike the action statuses, this mode has a version 2 word of its own, so the way back is
    // exact.
    auto back = throughWriter(s, VdaVersion::v2);
    EXPECT_EQ(static_cast<VdaState&>(*back).operatingMode, QStringLiteral("TEACH_IN"));
    VdaConnection c;
    c.connectionState = QStringLiteral("CONNECTION_BROKEN");
    back = throughWriter(c, VdaVersion::v2);
    EXPECT_EQ(static_cast<VdaConnection&>(*back).connectionState, QStringLiteral("CONNECTION_BROKEN"));
    // Written as held by version 3, read as held.
    s.operatingMode = QStringLiteral("STARTUP");
    back = throughWriter(s, VdaVersion::v2);
    // Version 2 has no STARTUP, so the mode comes back as AUTOMATIC and the difference is lost.
    EXPECT_EQ(static_cast<VdaState&>(*back).operatingMode, QStringLiteral("AUTOMATIC"));
}

TEST(Vda5050RoundTrip, ReadMessagesWriteBackTheirOtherFields) {
    const Json input = Json::parse(R"({"headerId": 3, "timestamp": "2024-03-05T07:08:09.987Z", "version": "2.1.0",
        "manufacturer": "m", "serialNumber": "s", "orderId": "o", "orderUpdateId": 0, "zoneSetId": "zs",
        "nodes": [], "edges": [], "vendorKey": {"a": [1, 2]}})");
    const auto order = Vda5050Reader::read(u"order", input);
    // Other fields are written after the known ones, so zoneSetId moves from before nodes to
    // behind edges. The time is cut, not rounded: .987 becomes .98.
    EXPECT_EQ(Vda5050Writer(VdaVersion::v2).toJson(*order).dump(),
              R"({"headerId":3,"timestamp":"2024-03-05T07:08:09.98Z","version":"2.1.0","manufacturer":"m",)"
              R"("serialNumber":"s","orderId":"o","orderUpdateId":0,"nodes":[],"edges":[],"zoneSetId":"zs",)"
              R"("vendorKey":{"a":[1,2]}})");
}

// Every value of every written message replaced, one at a time, by each
// value of another type: the reader still gives a message of the topic, and
// a key it did not touch (the manufacturer) is read as before.
TEST(Vda5050RoundTrip, ReaderTakesAnyValueAnywhere) {
    const std::vector<Json> replacements{Json(), Json("x"), Json(1e300), Json(-1), Json(true), Json::object(),
                                         Json::array({1, "a", nullptr})};
    std::size_t reads = 0;
    for (const auto& m : vda_samples::filled()) {
        const Json written = Vda5050Writer(VdaVersion::v3).toJson(*m);
        // Gives one JSON pointer for each innermost value, so single values are replaced, not
        // whole filled objects or lists.
        const Json flat = written.flatten();
        for (const auto& [pointer, value] : flat.items()) {
            for (const Json& replacement : replacements) {
                // Starts from the undamaged message each time, so exactly one value is wrong per
                // read.
                Json damaged = written;
                damaged[Json::json_pointer(pointer)] = replacement;
                const auto back = Vda5050Reader::read(m->topic(), damaged);
                ASSERT_NE(back, nullptr) << pointer;
                EXPECT_EQ(back->topic(), m->topic());
                if (pointer != "/manufacturer") {
                    EXPECT_EQ(back->header.manufacturer, m->header.manufacturer) << pointer;
                }
                ++reads;
            }
        }
    }
    // Shows that the loops really ran; with no samples or no pointers the test would otherwise
    // pass without a check.
    EXPECT_GT(reads, 1000u);
}

}  // namespace vda5050_round_trip_test
