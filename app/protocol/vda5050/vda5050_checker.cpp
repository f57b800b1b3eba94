/*
 * Checks a stream of parsed VDA5050 messages for protocol violations and returns what it finds.
 * Each message goes through check, which compares its header with the topic and then applies the
 * rules for its type, updating a record kept per robot. That record holds the last state, the
 * requests, the recent orders and the cancellations, so findings depend on messages being passed
 * in the order they arrived. Violations that consist of something not arriving can't be seen in a
 * message, so tick has to be called regularly to look for overdue states and responses.
 */
#include "app/protocol/vda5050/vda5050_checker.h"

#include "app/protocol/vda5050/vda5050_profile.h"
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_visualization.h"

#include <QStringBuilder>
#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>

namespace {

// Codes are literals, which cost no allocation: a tick may raise thousands
// of findings.
const std::array<QString, 12>& vdaRuleCodes() {
    // The position in this array is the rule's enum value, so the codes must stay in the order of
    // the Vda5050Rule enumerators.
    static const std::array<QString, 12> codes{
        QStringLiteral("vda5050.headerDiffers"),          QStringLiteral("vda5050.headerIdOutOfOrder"),
        QStringLiteral("vda5050.headerIdGap"),            QStringLiteral("vda5050.timestampSkew"),
        QStringLiteral("vda5050.responseWithoutRequest"), QStringLiteral("vda5050.visualizationAheadOfState"),
        QStringLiteral("vda5050.orderStructure"),         QStringLiteral("vda5050.duplicateActionId"),
        QStringLiteral("vda5050.orderUpdate"),            QStringLiteral("vda5050.orderUpdateContent"),
        QStringLiteral("vda5050.heartbeatMissing"),       QStringLiteral("vda5050.unansweredRequest"),
    };
    // Fails to compile when a rule is added behind unansweredRequest without extending the array.
    // It can't notice two codes that are swapped.
    static_assert(std::size_t(Vda5050Rule::unansweredRequest) + 1 == 12, "one code per rule");
    return codes;
}

// The key is the request id for the two rules about requests and stays empty for the others.
ProtocolFinding vdaFinding(Vda5050Rule rule, ProtocolSeverity severity, QString message, QString key = {}) {
    return ProtocolFinding{Vda5050Checker::code(rule), severity, std::move(message), std::move(key)};
}

// Whether `b` follows `a` directly; false at the top of the range.
bool follows(qint64 a, qint64 b) { return a != std::numeric_limits<qint64>::max() && b == a + 1; }

// A decimal integer with an optional sign, as its sign and its digits
// without leading zeros, so that integers of any size compare without
// being converted; none when the text is not an integer.
struct IntegerText {
    bool negative = false;
    // A view into the caller's text, which must outlive this struct.
    QStringView digits;
    bool operator==(const IntegerText& o) const { return negative == o.negative && digits == o.digits; }
};

// For example " +007" gives the digits "7" without the negative flag, while "1a" gives none.
std::optional<IntegerText> integerText(QStringView text) {
    text = text.trimmed();
    IntegerText result;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        result.negative = text[0] == u'-';
        text = text.mid(1);
    }
    // Reached with nothing left for empty text and for a lone sign, neither of which is an
    // integer.
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    while (text.size() > 1 && text[0] == u'0') text = text.mid(1);
    // Makes "-0" equal to "0".
    if (text == u"0") result.negative = false;
    result.digits = text;
    return result;
}

// A missing field gives a null view, which compares equal to an empty string. The view points into
// match and is valid only as long as its fields are.
QStringView fieldOf(const ProtocolTopic& match, const QString& name) {
    const QString* value = match.fields.find(name);
    return value ? QStringView(*value) : QStringView();
}

}  // namespace

QString Vda5050Checker::code(Vda5050Rule rule) { return vdaRuleCodes()[std::size_t(rule)]; }

std::vector<QString> Vda5050Checker::codes() { return {vdaRuleCodes().begin(), vdaRuleCodes().end()}; }

// ---------------------------------------------------------------- robots

Vda5050Checker::Request* Vda5050Checker::Device::request(const QString& id) {
    // The index holds positions in requests, not pointers, so both must change together. Use the
    // returned pointer before the next addRequest or forgetRequests, which can move or drop
    // entries.
    const auto it = requestIndex.constFind(id);
    return it == requestIndex.cend() ? nullptr : &requests[std::size_t(*it)];
}

Vda5050Checker::Request& Vda5050Checker::Device::addRequest(const QString& id, const DateTime& time) {
    // Taken before the push, the size is the position the new request is about to get. First and
    // last sighting both start at the given time.
    requestIndex.insert(id, qsizetype(requests.size()));
    requests.push_back(Request{id, time, time, false, false});
    return requests.back();
}

// Age counts from the last sighting, so a request that states keep carrying stays, however old it
// is. Only then can a long wait for a response still be matched.
void Vda5050Checker::Device::forgetRequests(const DateTime& time) {
    const auto stale = [&time](const Request& r) { return time.microsecondsSince(r.lastSeen) > kForgetRequestMicros; };
    if (std::none_of(requests.begin(), requests.end(), stale)) return;
    std::erase_if(requests, stale);
    // Erasing shifts the later requests to lower positions, so the whole index is rebuilt; a stale
    // position would lead to another request.
    requestIndex.clear();
    for (qsizetype i = 0; i < qsizetype(requests.size()); ++i) requestIndex.insert(requests[std::size_t(i)].id, i);
}

Vda5050Checker::Device& Vda5050Checker::_device(const QString& key) {
    // The robots are held through unique_ptr, so the raw pointers in the index and the references
    // handed out stay valid while the vector grows.
    if (Device* known = _robotIndex.value(key)) return *known;
    _robots.push_back(std::make_unique<Device>());
    _robotIndex.insert(key, _robots.back().get());
    return *_robots.back();
}

// ---------------------------------------------------------------- check

std::vector<ProtocolFinding> Vda5050Checker::check(const QString& topic, const ProtocolTopic& match,
                                                   const ProtocolData& data, const QDateTime& time, bool snapshot) {
    return check(topic, match, data, DateTime::fromQDateTime(time), snapshot);
}

// A snapshot message updates the robot's record like a live one, but it is exempt from the rules
// on header id order, clock skew and responses without a request, which make sense only for
// messages received as they are sent.
std::vector<ProtocolFinding> Vda5050Checker::check(const QString& topic, const ProtocolTopic& match,
                                                   const ProtocolData& data, const DateTime& time, bool snapshot) {
    std::vector<ProtocolFinding> findings;
    // std::get throws when data holds another alternative, so this test must stay ahead of it.
    if (!Vda5050Profile::hasHeader(data)) return findings;
    const ordered_json& object = std::get<ordered_json>(data);
    const std::unique_ptr<VdaMessage> message = Vda5050Reader::read(match.messageType, object);
    if (!message) return findings;
    // What Vda5050Profile::versionOf gives, from the header already read.
    static const QString majorVersionField = QStringLiteral("majorVersion");
    const QString* major = match.fields.find(majorVersionField);
    // The header's version wins, then the topic's major version, and v3 is assumed when neither
    // can be parsed.
    const VdaVersion version =
        VdaVersion::parse(QStringView(message->header.version))
            .value_or(VdaVersion::parse(major ? std::optional<QStringView>(*major) : std::nullopt).value_or(VdaVersion::v3));
    Device& device = _device(match.key);

    // Runs for every message that could be read, whatever its type, and before the type's own
    // rules, so header findings come first in the result.
    _headerRules(topic, match, message->header, time, snapshot, findings);

    if (const auto* responses = dynamic_cast<const VdaResponses*>(message.get())) {
        for (const auto& response : responses->responses) {
            Request* request = device.request(response.requestId);
            // Without any state from the robot its requests can't be known yet, so an unknown id
            // is reported only once a state has been seen. The id is recorded either way: a
            // repeated response isn't reported again while the record lasts, and a later state
            // carrying the request finds it already answered.
            if (!request) {
                if (!snapshot && device.stateTopic)
                    findings.push_back(vdaFinding(Vda5050Rule::responseWithoutRequest, ProtocolSeverity::warning,
                                               QStringLiteral("Response to ") + response.requestId +
                                                   QStringLiteral(", which the robot never requested"),
                                               response.requestId));
                request = &device.addRequest(response.requestId, time);
            }
            request->answered = true;
        }
    } else if (const auto* connection = dynamic_cast<const VdaConnection*>(message.get())) {
        // Kept for tick, which expects states only from a robot that is online or whose connection
        // is unknown.
        device.connectionState = connection->connectionState;
    } else if (const auto* visualization = dynamic_cast<const VdaVisualization*>(message.get())) {
        // With last state 41, a reference to 42 is reported, while 41 or anything older passes.
        if (version == VdaVersion::v3 && visualization->referenceStateHeaderId && device.stateHeaderId &&
            *device.stateHeaderId < *visualization->referenceStateHeaderId)
            findings.push_back(vdaFinding(Vda5050Rule::visualizationAheadOfState, ProtocolSeverity::warning,
                                       QStringLiteral("Refers to state ") +
                                           QString::number(*visualization->referenceStateHeaderId) +
                                           QStringLiteral(", the last state was ") +
                                           QString::number(*device.stateHeaderId)));
    } else if (const auto* state = dynamic_cast<const VdaState*>(message.get())) {
        // The topic and the time are set together, so tick may read the topic whenever the time is
        // there.
        device.stateTopic = topic;
        device.stateHeaderId = state->header.headerId;
        device.stateOrderId = state->orderId;
        device.stateTime = time;
        // A new state ends the silence, which lets tick report the next one.
        device.silenceReported = false;
        // A request seen for the first time starts its wait for a response here. Later states move
        // only lastSeen, so repeating a request doesn't put off its deadline.
        const auto carried = [&](const QString& id) {
            Request* request = device.request(id);
            if (!request) request = &device.addRequest(id, time);
            request->lastSeen = time;
        };
        for (const auto& r : state->zoneRequests) carried(r.requestId);
        for (const auto& r : state->edgeRequests) carried(r.requestId);
        // Must follow the calls to carried: a request in this state has just been refreshed and
        // survives, even after a long pause between states.
        device.forgetRequests(time);
    } else if (const auto* instant = dynamic_cast<const VdaInstantActions*>(message.get())) {
        const bool cancels = std::any_of(instant->actions.begin(), instant->actions.end(), [](const VdaAction& a) {
            return a.actionType == QLatin1String("cancelOrder");
        });
        // The cancellation is booked on the order accepted last, as recorded by _orderRules. With
        // no order seen yet there is nothing to mark.
        if (cancels && device.lastOrderId) device.cancelledOrders.insert(*device.lastOrderId);
    } else if (const auto* order = dynamic_cast<const VdaOrder*>(message.get())) {
        _orderRules(device, *order, object, version == VdaVersion::v3, findings);
    }
    return findings;
}

void Vda5050Checker::_headerRules(const QString& topic, const ProtocolTopic& match, const VdaHeader& header,
                                  const DateTime& time, bool snapshot, std::vector<ProtocolFinding>& findings) {

    // The header against the topic's levels.
    static const QString manufacturerField = QStringLiteral("manufacturer");
    static const QString serialNumberField = QStringLiteral("serialNumber");
    static const QString majorVersionField = QStringLiteral("majorVersion");
    QStringList differs;
    // A topic without this field yields an empty view, so any non-empty manufacturer in the header
    // then counts as a difference.
    if (QStringView(header.manufacturer) != fieldOf(match, manufacturerField))
        differs << QStringLiteral("manufacturer ") + header.manufacturer;
    if (QStringView(header.serialNumber) != fieldOf(match, serialNumberField))
        differs << QStringLiteral("serial number ") + header.serialNumber;
    const QStringView major = fieldOf(match, majorVersionField);
    // Only the major part is compared: "2.1.0" gives 2 and the topic level "v2" gives 2 as well. A
    // header version that doesn't start with an integer is skipped here, but a readable one
    // differs from a topic level that isn't a number.
    const qsizetype dot = header.version.indexOf(QLatin1Char('.'));
    const auto headerMajor = integerText(dot < 0 ? QStringView(header.version) : QStringView(header.version).left(dot));
    const auto topicMajor = integerText(major.startsWith(u'v') ? major.mid(1) : major);
    if (headerMajor && headerMajor != topicMajor) differs << QStringLiteral("version ") + header.version;
    if (!differs.isEmpty())
        findings.push_back(vdaFinding(Vda5050Rule::headerDiffers, ProtocolSeverity::error,
                                   QStringLiteral("The header says ") + differs.join(QStringLiteral(", ")) +
                                       QStringLiteral(", the topic ") + match.key));

    // Header ids per topic. Ids may be any 64-bit integers: the gap is
    // counted without overflow, as the unsigned difference less one.
    if (snapshot) {
        // Forgetting the id makes the next live message start a new count, so no gap or step back
        // is reported across a snapshot.
        _lastHeaderIds.remove(topic);
    } else {
        const qint64 h = header.headerId;
        auto it = _lastHeaderIds.find(topic);
        if (it == _lastHeaderIds.end()) {
            _lastHeaderIds.insert(topic, h);
        } else {
            const qint64 p = *it;
            *it = h;
            // A repeated id counts as out of order too. The new id has already been stored, so
            // after a restart from 900 to 0 only that one step is reported and 1 follows normally.
            if (p >= h) {
                findings.push_back(vdaFinding(Vda5050Rule::headerIdOutOfOrder, ProtocolSeverity::warning,
                                           QStringLiteral("Header id ") + QString::number(h) + QStringLiteral(" after ") +
                                               QString::number(p) + QStringLiteral(" (a restart?)")));
            } else {
                // From 5 to 8 this is 8 - 5 - 1 = 2 missing ids. The branch guarantees h > p, so
                // the result can't wrap below zero.
                const quint64 missing = quint64(h) - quint64(p) - 1;
                if (missing > 0)
                    findings.push_back(vdaFinding(
                        Vda5050Rule::headerIdGap, ProtocolSeverity::warning,
                        QString::number(missing) +
                            (missing == 1 ? QStringLiteral(" header id is missing between ")
                                          : QStringLiteral(" header ids are missing between ")) +
                            QString::number(p) + QStringLiteral(" and ") + QString::number(h)));
            }
        }
    }

    // The sender's clock against the time of receipt.
    if (!snapshot && header.timestamp.microsecondsSinceEpoch() > 0) {
        const qint64 d = header.timestamp.microsecondsSince(time);
        // Negated as unsigned, because the smallest qint64 has no positive counterpart and
        // negating it as signed would overflow.
        const quint64 magnitude = d < 0 ? quint64(0) - quint64(d) : quint64(d);
        if (magnitude > quint64(kSkewMicros)) {
            // Whole milliseconds first: 1234567 microseconds become 1234, which is passed on as
            // 1.234 seconds.
            const quint64 millis = magnitude / 1000;
            findings.push_back(vdaFinding(Vda5050Rule::timestampSkew, ProtocolSeverity::warning,
                                       QStringLiteral("The timestamp is ") +
                                           Vda5050Profile::fixed(double(millis) / 1000, 1) +
                                           (d < 0 ? QStringLiteral(" s behind the time it was received")
                                                  : QStringLiteral(" s ahead of the time it was received"))));
        }
    }
}

// ---------------------------------------------------------------- orders

std::optional<QString> Vda5050Checker::_structureProblems(const VdaOrder& order, bool version2) {
    // Sorts pointers, so the order itself stays as received and elements may be listed in any
    // sequence.
    std::vector<const VdaNode*> nodes;
    for (const auto& n : order.nodes) nodes.push_back(&n);
    std::stable_sort(nodes.begin(), nodes.end(), [](auto a, auto b) { return a->sequenceId < b->sequenceId; });
    std::vector<const VdaEdge*> edges;
    for (const auto& e : order.edges) edges.push_back(&e);
    std::stable_sort(edges.begin(), edges.end(), [](auto a, auto b) { return a->sequenceId < b->sequenceId; });

    QStringList problems;
    // Compared with 0 rather than 1, since the remainder of a negative odd number is -1.
    if (std::any_of(nodes.begin(), nodes.end(), [](auto n) { return n->sequenceId % 2 != 0; }))
        problems << QStringLiteral("a node has an odd sequence id");
    if (std::any_of(edges.begin(), edges.end(), [](auto e) { return e->sequenceId % 2 == 0; }))
        problems << QStringLiteral("an edge has an even sequence id");
    // The check for nodes also keeps size() - 1 from wrapping around; an order without nodes gets
    // no complaint about its edge count.
    if (!nodes.empty() && edges.size() != nodes.size() - 1)
        problems << QString::number(nodes.size()) + QStringLiteral(" nodes need ") + QString::number(nodes.size() - 1) +
                        QStringLiteral(" edges, there are ") + QString::number(edges.size());

    // Nodes and edges share one numbering, so together they must rise by one without gaps. The
    // first id is free, as an update may begin at 4. A duplicate also fails and reads as a jump
    // from 2 to 2.
    std::vector<qint64> ids;
    for (auto n : nodes) ids.push_back(n->sequenceId);
    for (auto e : edges) ids.push_back(e->sequenceId);
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 1; i < ids.size(); ++i) {
        if (!follows(ids[i - 1], ids[i])) {
            problems << QStringLiteral("the sequence jumps from ") + QString::number(ids[i - 1]) + QStringLiteral(" to ") +
                            QString::number(ids[i]);
            // One break in the sequence is enough; the later ones may only be its consequences.
            break;
        }
    }

    // The released elements must form an unbroken front part. With 0 released, 1 unreleased and 2
    // released, element 2 is reported.
    std::vector<std::pair<qint64, bool>> released;
    for (auto n : nodes) released.emplace_back(n->sequenceId, n->released);
    for (auto e : edges) released.emplace_back(e->sequenceId, e->released);
    std::stable_sort(released.begin(), released.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool unreleasedSeen = false;
    for (const auto& [sequenceId, isReleased] : released) {
        if (!isReleased) {
            unreleasedSeen = true;
        } else if (unreleasedSeen) {
            problems << QStringLiteral("the released element ") + QString::number(sequenceId) +
                            QStringLiteral(" follows an unreleased one");
            break;
        }
    }

    if (version2) {
        // When two nodes share a sequence id, the later one in sorted order replaces the earlier.
        QHash<qint64, QString> nodeAt;
        for (auto n : nodes) nodeAt.insert(n->sequenceId, n->nodeId);
        const auto nodeText = [](const std::optional<QString>& id) { return id ? *id : QStringLiteral("null"); };
        for (auto e : edges) {
            std::optional<QString> before;
            std::optional<QString> after;
            // The guards keep the steps to the neighbouring ids from overflowing at either end of
            // the range.
            if (e->sequenceId != std::numeric_limits<qint64>::min())
                if (const auto it = nodeAt.constFind(e->sequenceId - 1); it != nodeAt.cend()) before = *it;
            if (e->sequenceId != std::numeric_limits<qint64>::max())
                if (const auto it = nodeAt.constFind(e->sequenceId + 1); it != nodeAt.cend()) after = *it;
            // An end is compared only when both the neighbouring node and the edge's own node id
            // are known. An absent neighbour is therefore no mismatch by itself, but appears as
            // "null" in the message if the other end fails.
            if ((before && e->startNodeId && *e->startNodeId != *before) ||
                (after && e->endNodeId && *e->endNodeId != *after)) {
                problems << QStringLiteral("edge ") + e->edgeId + QStringLiteral(" doesn't connect ") + nodeText(before) +
                                QStringLiteral(" and ") + nodeText(after);
                break;
            }
        }
    }
    // All problems of an order are joined into one text, so the caller raises a single finding for
    // them.
    if (problems.isEmpty()) return std::nullopt;
    return problems.join(QStringLiteral("; "));
}

// Judges the order by itself first and then against the last accepted version with the same id.
// Older and repeated updates return early and leave the record untouched; everything else is
// accepted and stored, even with findings, so that later updates are compared with what was sent
// last.
void Vda5050Checker::_orderRules(Device& device, const VdaOrder& order, const ordered_json& object, bool version3,
                                 std::vector<ProtocolFinding>& findings) {
    const QString id = order.orderId;
    const QString update = QString::number(order.orderUpdateId);
    if (const auto problems = _structureProblems(order, !version3))
        findings.push_back(vdaFinding(Vda5050Rule::orderStructure, ProtocolSeverity::error,
                                   QStringLiteral("Order ") + id + QLatin1Char('#') + update + QStringLiteral(": ") +
                                       *problems));

    // Action ids met twice, each once, in the order of their second use.
    QSet<QString> seen;
    QStringList duplicates;
    // The set of seen ids is shared by all calls, so an id used on a node and again on an edge is
    // a duplicate too.
    const auto meet = [&](const std::vector<VdaAction>& actions) {
        for (const auto& a : actions) {
            if (seen.contains(a.actionId)) {
                if (!duplicates.contains(a.actionId)) duplicates << a.actionId;
            } else {
                seen.insert(a.actionId);
            }
        }
    };
    for (const auto& n : order.nodes) meet(n.actions);
    for (const auto& e : order.edges) meet(e.actions);
    if (!duplicates.isEmpty())
        findings.push_back(vdaFinding(Vda5050Rule::duplicateActionId, ProtocolSeverity::error,
                                   QStringLiteral("Action ids used twice in order ") + id + QStringLiteral(": ") +
                                       duplicates.join(QStringLiteral(", "))));

    OrderSeen next;
    next.updateId = order.orderUpdateId;
    const VdaNode* baseEnd = nullptr;
    // The base ends at the released node with the highest sequence id, wherever it is listed.
    // Without a released node the base end stays empty and the next update's starting point isn't
    // checked.
    for (const auto& n : order.nodes)
        if (n.released && (!baseEnd || n.sequenceId > baseEnd->sequenceId)) baseEnd = &n;
    if (baseEnd) {
        next.baseEndNodeId = baseEnd->nodeId;
        next.baseEndSequenceId = baseEnd->sequenceId;
    }
    // A missing key becomes JSON null, which keeps the comparison text well defined.
    const auto part = [&object](const char* key) {
        const auto it = object.find(key);
        return it == object.end() ? ordered_json() : *it;
    };
    // Only nodes and edges go into the text, so a resend with a new header id or timestamp still
    // counts as the same content. ordered_json keeps the members in their received order, so
    // reordering them does make a difference.
    next.content = ordered_json::array({part("nodes"), part("edges")}).dump();

    auto entry = std::find_if(device.orders.begin(), device.orders.end(), [&id](const auto& o) { return o.first == id; });
    if (entry == device.orders.end()) {
        // An order first met at a later update is no error if the robot's last state already names
        // it, as its start may simply have gone unseen. Without any state this can't be told, so
        // nothing is raised.
        if (version3 && order.orderUpdateId != 0 && device.stateOrderId && *device.stateOrderId != id)
            findings.push_back(vdaFinding(Vda5050Rule::orderUpdateContent, ProtocolSeverity::error,
                                       QStringLiteral("Order ") + id + QStringLiteral(" starts with update id ") + update +
                                           QStringLiteral(" instead of 0")));
    } else {
        // Refers into device.orders and is invalid once the entry is erased below, so every
        // comparison with it comes before that.
        const OrderSeen& last = entry->second;
        if (order.orderUpdateId < last.updateId) {
            findings.push_back(vdaFinding(Vda5050Rule::orderUpdate, ProtocolSeverity::error,
                                       QStringLiteral("Order ") + id + QStringLiteral(": update ") + update +
                                           QStringLiteral(" after update ") + QString::number(last.updateId)));
            return;
        }
        // The same update id is a resend: v3 requires equal content, and in either version the
        // first copy remains the reference for later ones.
        if (order.orderUpdateId == last.updateId) {
            if (version3 && next.content != last.content)
                findings.push_back(vdaFinding(Vda5050Rule::orderUpdateContent, ProtocolSeverity::error,
                                           QStringLiteral("Order ") + id + QStringLiteral(": update ") + update +
                                               QStringLiteral(" sent again with another content")));
            return;
        }
        // An update has to begin at the node where the previous base ended, with the same sequence
        // id. If the base ended at node B with id 4, the lowest node must be B with id 4; B with 6
        // or C with 4 is reported.
        const VdaNode* first = nullptr;
        for (const auto& n : order.nodes)
            if (!first || n.sequenceId < first->sequenceId) first = &n;
        if (first && last.baseEndNodeId &&
            (first->nodeId != *last.baseEndNodeId || first->sequenceId != last.baseEndSequenceId))
            findings.push_back(vdaFinding(Vda5050Rule::orderUpdate, ProtocolSeverity::error,
                                       QStringLiteral("Order ") + id + QStringLiteral(": update ") + update +
                                           QStringLiteral(" starts at ") + first->nodeId + QStringLiteral(" (") +
                                           QString::number(first->sequenceId) + QStringLiteral("), the base ended at ") +
                                           *last.baseEndNodeId + QStringLiteral(" (") +
                                           QString::number(last.baseEndSequenceId.value_or(0)) + QLatin1Char(')')));
        // The mark is not cleared here, so each further accepted update of the cancelled order is
        // reported again.
        if (version3 && device.cancelledOrders.contains(id))
            findings.push_back(vdaFinding(Vda5050Rule::orderUpdateContent, ProtocolSeverity::error,
                                       QStringLiteral("Order ") + id +
                                           QStringLiteral(" is updated after it was cancelled")));
        // Erased here and appended again below, which moves the order to the back and keeps the
        // vector sorted from oldest to newest use.
        device.orders.erase(entry);
    }

    // Accept: the order becomes the newest; the oldest beyond the limit go.
    device.orders.emplace_back(id, std::move(next));
    // A later cancelOrder is booked on this id.
    device.lastOrderId = id;
    while (device.orders.size() > std::size_t(kOrdersPerRobot)) {
        // The cancellation goes with the order, or the set would keep ids of orders no longer
        // tracked. An order sent again after that is treated as new.
        device.cancelledOrders.remove(device.orders.front().first);
        device.orders.erase(device.orders.begin());
    }
}

// ---------------------------------------------------------------- tick

std::vector<std::pair<QString, ProtocolFinding>> Vda5050Checker::tick(const QDateTime& now) {
    return tick(DateTime::fromQDateTime(now));
}

// Takes the time from the caller and compares it with the times passed to check, so both must come
// from the same clock. Each finding is paired with the robot's state topic, as no message
// triggered it.
std::vector<std::pair<QString, ProtocolFinding>> Vda5050Checker::tick(const DateTime& now) {
    std::vector<std::pair<QString, ProtocolFinding>> findings;
    for (const auto& robot : _robots) {
        Device& device = *robot;
        // A robot that has sent no connection message counts as connected, so its silence is
        // reported too. Any state other than ONLINE explains the silence.
        const bool connected = !device.connectionState || *device.connectionState == QLatin1String("ONLINE");
        if (device.stateTime && !device.silenceReported && connected &&
            now.microsecondsSince(*device.stateTime) > kSilenceMicros) {
            // One finding per silence; the flag is cleared by the next state.
            device.silenceReported = true;
            findings.emplace_back(*device.stateTopic,
                                  vdaFinding(Vda5050Rule::heartbeatMissing, ProtocolSeverity::error,
                                          QStringLiteral("No state for more than 35 s while the robot is ") %
                                              device.connectionState.value_or(QStringLiteral("connected"))));
        }
        // Comes before the test for a state topic, so that requests recorded from responses alone
        // also age out for robots that never sent a state.
        device.forgetRequests(now);
        if (!device.stateTopic) continue;
        for (auto& request : device.requests) {
            // The wait runs from the first sighting, and a request is due as soon as the limit is
            // reached exactly.
            if (request.answered || request.reported || now.microsecondsSince(request.firstSeen) < kUnansweredMicros)
                continue;
            // Stays set while the request is remembered. One that was forgotten and turns up again
            // starts a new wait and can be reported anew.
            request.reported = true;
            findings.emplace_back(*device.stateTopic,
                                  vdaFinding(Vda5050Rule::unansweredRequest, ProtocolSeverity::warning,
                                          QStringLiteral("Request ") % request.id %
                                              QStringLiteral(" has no response after 10 s"),
                                          request.id));
        }
    }
    return findings;
}
