/*
 * Turns one decoded JSON object into the typed message that belongs to a topic's type word.
 * Reading starts in read, which finds the word's row in the table of kinds, runs that row's
 * builder, then fills the header and gathers the keys the row does not know into otherFields. The
 * builders look values up with at and pick, build nested lists through records, and convert with
 * the Vda5050Reader helpers, which answer missing or unsuitable values with a default or with none
 * instead of an error. Version 2 key names and a few version 2 values are turned into their
 * version 3 form on the way. The shared state is two empty JSON values and the table, created on
 * first use and constant from then on.
 */
#include "app/protocol/vda5050/vda5050_reader.h"

#include "app/common/utils/double_text.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_time_text.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

namespace {

using Json = ordered_json;

// Static, so that _map and read can return or bind a reference to it that stays valid after the
// call.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// The list counterpart of emptyObject, which _list hands out when there is no list to refer to.
const Json& emptyList() {
    static const Json empty = Json::array();
    return empty;
}

// The value under `key`, or nullptr; nothing for a value that is no object.
const Json* at(const Json& object, std::string_view key) {
    // The type test has to come first: get_ref throws when the value is of another type.
    if (!object.is_object()) return nullptr;
    // Compares the keys one by one in document order and stops at the first match. The pointer
    // returned aims into the object, so it is good only while that object lives unchanged.
    for (const auto& entry : object.get_ref<const Json::object_t&>()) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

// The version 3 key, else (absent or null) the version 2 key.
const Json* pick(const Json& object, std::string_view v3Key, std::string_view v2Key) {
    const Json* value = at(object, v3Key);
    // Only absence or null leads to the old key; a value of the wrong type still wins.
    // {"maximumSpeed": null, "maxSpeed": 1.5} gives 1.5, but {"maximumSpeed": [], "maxSpeed": 1.5}
    // gives the list, which the converters then read as no speed. The result may itself point to a
    // JSON null, so callers must cope with both nullptr and null.
    if (value == nullptr || value->is_null()) value = at(object, v2Key);
    return value;
}

// The size is passed along, so a text holding a zero character is not cut short there.
QString utf8Text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// "true" for booleans, digits for numbers: what the text rules give.
std::optional<QString> scalarText(const Json& value) {
    // The text is fetched by reference to save a copy of the std::string; the is_string test
    // guards get_ref, which throws on other types.
    if (value.is_string()) return utf8Text(value.get_ref<const std::string&>());
    if (value.is_number()) return utf8Text(Vda5050Reader::numberText(value));
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, objects and lists have no scalar text. The callers decide what that means: _str takes
    // its fallback, _optStr an empty text.
    return std::nullopt;
}

// A decimal integer with an optional sign; none for anything else and for
// a value beyond 64 bits.
std::optional<qint64> integerOfText(std::string_view s) {
    // std::from_chars accepts a leading minus but no plus, so the plus is taken off by hand: "+7"
    // gives 7. The test two lines down then has to refuse "+-7", which would otherwise be read as
    // -7.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end is compared too: "12a" and "4.0" give none. "9223372036854775808" is one past the
    // largest qint64 and fails through the error code.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A real truncated toward zero; 0 when not finite or beyond 64 bits.
qint64 truncated(double d) {
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ on purpose: -2^63 itself fits into a qint64, +2^63 does not. Converting a
    // double outside this range is undefined behaviour, so the test must stay ahead of the cast.
    // -2.9 becomes -2.
    if (!std::isfinite(d) || d >= limit || d < -limit) return 0;
    return qint64(d);
}

// Applies readOne to the objects of a list, in their order. Elements of other types are dropped,
// so [{…}, 5, {…}] gives two records and an index in the result need not match the index in the
// JSON. A missing value or one that is no list gives an empty vector.
template <typename T, typename F>
std::vector<T> records(const Json* value, F readOne) {
    std::vector<T> out;
    if (value == nullptr || !value->is_array()) return out;
    out.reserve(value->size());
    for (const Json& element : *value) {
        if (element.is_object()) out.push_back(readOne(element));
    }
    return out;
}

// Replaces a value that equals a table entry as a whole, case included; any other value passes
// unchanged. The first match returns at once, so replacements do not chain.
QString mappedFrom(QString value, std::initializer_list<std::pair<const char16_t*, const char16_t*>> table) {
    for (const auto& [from, to] : table) {
        if (value == QStringView(from)) return QString::fromUtf16(to);
    }
    return value;
}

using R = Vda5050Reader;

// A missing x or y reads as 0.0, while a missing theta stays none, so "no orientation given" can
// be told from an orientation of 0.
VdaNodePosition nodePosition(const Json& o) {
    VdaNodePosition p;
    p.x = R::_double(at(o, "x"));
    p.y = R::_double(at(o, "y"));
    p.theta = R::_optDouble(at(o, "theta"));
    p.mapId = R::_str(at(o, "mapId"));
    return p;
}

// Being an object is all that counts here: "nodePosition": {} gives a position at 0, 0 with an
// empty mapId, whereas null or a text gives none.
std::optional<VdaNodePosition> optionalNodePosition(const Json* v) {
    if (v == nullptr || !v->is_object()) return std::nullopt;
    return nodePosition(*v);
}

VdaActionParameter actionParameter(const Json& o) {
    VdaActionParameter p;
    p.key = R::_str(at(o, "key"));
    // The value is handed over as JSON and not through _str, so a number, list or object keeps its
    // type. Without the key, p.value stays as constructed.
    if (const Json* value = at(o, "value")) p.value = *value;
    return p;
}

VdaAction action(const Json& o) {
    VdaAction a;
    a.actionId = R::_str(at(o, "actionId"));
    a.actionType = R::_str(at(o, "actionType"));
    a.blockingType = R::_str(at(o, "blockingType"));
    // The version 3 name is asked first: with "actionDescriptor" null and "actionDescription"
    // "Lift" the descriptor is "Lift".
    a.descriptor = R::_optStr(pick(o, "actionDescriptor", "actionDescription"));
    a.parameters = records<VdaActionParameter>(at(o, "actionParameters"), actionParameter);
    // Kept optional so that an action that says nothing about retrying differs from one that says
    // false.
    a.retriable = R::_optBool(at(o, "retriable"));
    return a;
}

VdaNode node(const Json& o) {
    VdaNode n;
    n.nodeId = R::_str(at(o, "nodeId"));
    n.sequenceId = R::integer(at(o, "sequenceId"));
    n.released = R::_bool(at(o, "released"));
    n.descriptor = R::_optStr(pick(o, "nodeDescriptor", "nodeDescription"));
    n.nodePosition = optionalNodePosition(at(o, "nodePosition"));
    n.actions = records<VdaAction>(at(o, "actions"), action);
    return n;
}

VdaEdge edge(const Json& o) {
    VdaEdge e;
    e.edgeId = R::_str(at(o, "edgeId"));
    e.sequenceId = R::integer(at(o, "sequenceId"));
    e.released = R::_bool(at(o, "released"));
    e.descriptor = R::_optStr(pick(o, "edgeDescriptor", "edgeDescription"));
    e.startNodeId = R::_optStr(at(o, "startNodeId"));
    e.endNodeId = R::_optStr(at(o, "endNodeId"));
    e.maximumSpeed = R::_optDouble(pick(o, "maximumSpeed", "maxSpeed"));
    e.actions = records<VdaAction>(at(o, "actions"), action);
    return e;
}

// Reads the same keys as node except for the actions, which are not looked at here.
VdaNodeState nodeState(const Json& o) {
    VdaNodeState n;
    n.nodeId = R::_str(at(o, "nodeId"));
    n.sequenceId = R::integer(at(o, "sequenceId"));
    n.released = R::_bool(at(o, "released"));
    n.descriptor = R::_optStr(pick(o, "nodeDescriptor", "nodeDescription"));
    n.nodePosition = optionalNodePosition(at(o, "nodePosition"));
    return n;
}

VdaEdgeState edgeState(const Json& o) {
    VdaEdgeState e;
    e.edgeId = R::_str(at(o, "edgeId"));
    e.sequenceId = R::integer(at(o, "sequenceId"));
    e.released = R::_bool(at(o, "released"));
    e.descriptor = R::_optStr(pick(o, "edgeDescriptor", "edgeDescription"));
    return e;
}

std::optional<VdaPosition> position(const Json* v) {
    if (v == nullptr || !v->is_object()) return std::nullopt;
    const Json& o = *v;
    VdaPosition p;
    p.x = R::_double(at(o, "x"));
    p.y = R::_double(at(o, "y"));
    // Unlike in nodePosition, a missing theta becomes 0.0 here.
    p.theta = R::_double(at(o, "theta"));
    p.mapId = R::_str(at(o, "mapId"));
    // True only for a JSON true under the key that pick settles on; if both keys are missing the
    // position counts as not localized.
    p.localized = R::_bool(pick(o, "localized", "positionInitialized"));
    p.localizationScore = R::_optDouble(at(o, "localizationScore"));
    p.deviationRange = R::_optDouble(at(o, "deviationRange"));
    return p;
}

// The three components are independent: {"vx": 0.5} gives a velocity with vx 0.5 and neither vy
// nor omega, and {} gives one with all three absent.
std::optional<VdaVelocity> velocity(const Json* v) {
    if (v == nullptr || !v->is_object()) return std::nullopt;
    VdaVelocity out;
    out.vx = R::_optDouble(at(*v, "vx"));
    out.vy = R::_optDouble(at(*v, "vy"));
    out.omega = R::_optDouble(at(*v, "omega"));
    return out;
}

VdaActionState actionState(const Json& o) {
    VdaActionState s;
    s.actionId = R::_str(at(o, "actionId"));
    s.actionType = R::_optStr(at(o, "actionType"));
    s.actionStatus = R::_str(at(o, "actionStatus"));
    s.descriptor = R::_optStr(pick(o, "actionDescriptor", "actionDescription"));
    s.result = R::_optStr(pick(o, "actionResult", "resultDescription"));
    return s;
}

// Takes an object and not a pointer, because state passes the result of _map. Without any power
// supply in the message this runs on the empty object and yields a charge of 0.0, not charging,
// and none for the other four values.
VdaPowerSupply powerSupply(const Json& o) {
    VdaPowerSupply p;
    p.stateOfCharge = R::_double(pick(o, "stateOfCharge", "batteryCharge"));
    p.charging = R::_bool(at(o, "charging"));
    p.batteryVoltage = R::_optDouble(at(o, "batteryVoltage"));
    p.batteryCurrent = R::_optDouble(at(o, "batteryCurrent"));
    p.batteryHealth = R::_optDouble(at(o, "batteryHealth"));
    p.range = R::_optDouble(pick(o, "range", "reach"));
    return p;
}

VdaReference reference(const Json& o) {
    return VdaReference{R::_str(at(o, "referenceKey")), R::_str(at(o, "referenceValue"))};
}

VdaError error(const Json& o) {
    VdaError e;
    e.errorType = R::_str(at(o, "errorType"));
    e.errorLevel = R::_str(at(o, "errorLevel"));
    e.errorDescription = R::_optStr(at(o, "errorDescription"));
    e.errorHint = R::_optStr(at(o, "errorHint"));
    e.errorReferences = records<VdaReference>(at(o, "errorReferences"), reference);
    return e;
}

VdaInfo info(const Json& o) {
    VdaInfo i;
    i.infoType = R::_str(at(o, "infoType"));
    i.infoLevel = R::_str(at(o, "infoLevel"));
    i.descriptor = R::_optStr(pick(o, "infoDescriptor", "infoDescription"));
    i.infoReferences = records<VdaReference>(at(o, "infoReferences"), reference);
    return i;
}

VdaSafetyState safetyState(const Json& o) {
    VdaSafetyState s;
    // "NONE" stands in when both keys are missing or null, and also for an object or a list. A
    // text that is present is taken as it is, an empty one included.
    s.activeEmergencyStop = R::_str(pick(o, "activeEmergencyStop", "eStop"), QStringLiteral("NONE"));
    s.fieldViolation = R::_bool(at(o, "fieldViolation"));
    return s;
}

// The values are matched to the members by position, and all three are texts, so swapping two of
// them would still compile. The same care applies to the other records returned in braces.
VdaMapInfo mapInfo(const Json& o) {
    return VdaMapInfo{R::_str(at(o, "mapId")), R::_str(at(o, "mapVersion")), R::_str(at(o, "mapStatus"))};
}

VdaZoneSetInfo zoneSetInfo(const Json& o) {
    return VdaZoneSetInfo{R::_str(at(o, "zoneSetId")), R::_str(at(o, "mapId")), R::_str(at(o, "zoneSetStatus"))};
}

VdaZoneRequest zoneRequest(const Json& o) {
    return VdaZoneRequest{R::_str(at(o, "requestId")), R::_str(at(o, "requestType")), R::_str(at(o, "zoneId")),
                          R::_str(at(o, "zoneSetId")), R::_str(at(o, "requestStatus"))};
}

VdaEdgeRequest edgeRequest(const Json& o) {
    return VdaEdgeRequest{R::_str(at(o, "requestId")), R::_str(at(o, "requestType")), R::_str(at(o, "edgeId")),
                          R::integer(at(o, "sequenceId")), R::_str(at(o, "requestStatus"))};
}

VdaPoint point(const Json& o) { return VdaPoint{R::_double(at(o, "x")), R::_double(at(o, "y"))}; }

VdaPathPoint pathPoint(const Json& o) {
    VdaPathPoint p;
    p.x = R::_double(at(o, "x"));
    p.y = R::_double(at(o, "y"));
    p.theta = R::_optDouble(at(o, "theta"));
    // A missing or unreadable time gives a default-constructed DateTime, not none.
    p.eta = R::_time(at(o, "eta"));
    return p;
}

std::optional<VdaPlannedPath> plannedPath(const Json* v) {
    if (v == nullptr || !v->is_object()) return std::nullopt;
    VdaPlannedPath p;
    // The chain needs no checks of its own: without "trajectory" _map gives the empty object, at
    // gives nullptr on it, and records turns that into an empty vector.
    p.controlPoints = records<VdaPoint>(at(R::_map(at(*v, "trajectory")), "controlPoints"), point);
    p.traversedNodes = R::_strList(at(*v, "traversedNodes"));
    return p;
}

std::optional<VdaIntermediatePath> intermediatePath(const Json* v) {
    if (v == nullptr || !v->is_object()) return std::nullopt;
    VdaIntermediatePath p;
    // An object without a "polyline" still gives a path, with no points in it; none is kept for a
    // value that is no object.
    p.polyline = records<VdaPathPoint>(at(*v, "polyline"), pathPoint);
    return p;
}

VdaFactsheetAction factsheetAction(const Json& o) {
    VdaFactsheetAction a;
    a.actionType = R::_str(at(o, "actionType"));
    a.actionScopes = R::_strList(at(o, "actionScopes"));
    a.pauseAllowed = R::_bool(at(o, "pauseAllowed"));
    a.cancelAllowed = R::_bool(at(o, "cancelAllowed"));
    return a;
}

VdaZone zone(const Json& o) {
    VdaZone z;
    z.zoneId = R::_str(at(o, "zoneId"));
    z.zoneType = R::_str(at(o, "zoneType"));
    z.zoneDescriptor = R::_optStr(at(o, "zoneDescriptor"));
    z.vertices = records<VdaPoint>(at(o, "vertices"), point);
    // Collects whatever the lines above did not read. The four names tested must match the keys
    // read there: one left out would be stored twice, in its own member and in otherFields.
    for (const auto& [key, value] : o.get_ref<const Json::object_t&>()) {
        if (key == "zoneId" || key == "zoneType" || key == "zoneDescriptor" || key == "vertices") continue;
        z.otherFields[key] = value;
    }
    return z;
}

VdaResponse response(const Json& o) {
    VdaResponse r;
    r.requestId = R::_str(at(o, "requestId"));
    r.grantType = R::_str(pick(o, "grantType", "responseType"));
    const Json* expiry = at(o, "leaseExpiry");
    // Assigned only for a value that is there and not null. One that is there but cannot be read
    // as a time is still assigned, as a default-constructed DateTime.
    if (expiry != nullptr && !expiry->is_null()) r.leaseExpiry = R::_time(expiry);
    return r;
}

// ---- messages -------------------------------------------------------------

std::unique_ptr<VdaMessage> order(const Json& o) {
    // As in the other builders, just the body is filled; read adds the header and the remaining
    // keys after the builder returns.
    auto m = std::make_unique<VdaOrder>();
    m->orderId = R::_str(at(o, "orderId"));
    m->orderUpdateId = R::integer(at(o, "orderUpdateId"));
    m->nodes = records<VdaNode>(at(o, "nodes"), node);
    m->edges = records<VdaEdge>(at(o, "edges"), edge);
    return m;
}

std::unique_ptr<VdaMessage> instantActions(const Json& o) {
    auto m = std::make_unique<VdaInstantActions>();
    // The list itself has two names, and both are in this kind's known keys so that neither
    // reaches otherFields.
    m->actions = records<VdaAction>(pick(o, "actions", "instantActions"), action);
    return m;
}

std::unique_ptr<VdaMessage> state(const Json& o) {
    auto m = std::make_unique<VdaState>();
    m->orderId = R::_str(at(o, "orderId"));
    m->orderUpdateId = R::integer(at(o, "orderUpdateId"));
    m->lastNodeId = R::_str(at(o, "lastNodeId"));
    m->lastNodeSequenceId = R::integer(at(o, "lastNodeSequenceId"));
    m->nodeStates = records<VdaNodeState>(at(o, "nodeStates"), nodeState);
    m->edgeStates = records<VdaEdgeState>(at(o, "edgeStates"), edgeState);
    m->position = position(pick(o, "mobileRobotPosition", "agvPosition"));
    m->velocity = velocity(at(o, "velocity"));
    // Loads stay JSON instead of becoming records. The pointers from _maps aim into o and are used
    // up within this loop.
    for (const Json* load : R::_maps(at(o, "loads"))) m->loads.push_back(*load);
    m->driving = R::_bool(at(o, "driving"));
    m->paused = R::_optBool(at(o, "paused"));
    m->newBaseRequest = R::_optBool(at(o, "newBaseRequest"));
    m->distanceSinceLastNode = R::_optDouble(at(o, "distanceSinceLastNode"));
    m->actionStates = records<VdaActionState>(at(o, "actionStates"), actionState);
    // _map lets a message without a supply through as an empty object, so powerSupply always runs.
    // The same holds for safetyState below, whose emergency stop then reads "NONE".
    m->powerSupply = powerSupply(R::_map(pick(o, "powerSupply", "batteryState")));
    // "TEACHIN" becomes "TEACH_IN"; other modes, unknown ones included, pass unchanged.
    m->operatingMode = mappedFrom(R::_str(at(o, "operatingMode")), {{u"TEACHIN", u"TEACH_IN"}});
    m->errors = records<VdaError>(at(o, "errors"), error);
    m->information = records<VdaInfo>(at(o, "information"), info);
    m->safetyState = safetyState(R::_map(at(o, "safetyState")));
    m->maps = records<VdaMapInfo>(at(o, "maps"), mapInfo);
    m->instantActionStates = records<VdaActionState>(at(o, "instantActionStates"), actionState);
    m->zoneActionStates = records<VdaActionState>(at(o, "zoneActionStates"), actionState);
    m->zoneSets = records<VdaZoneSetInfo>(at(o, "zoneSets"), zoneSetInfo);
    m->zoneRequests = records<VdaZoneRequest>(at(o, "zoneRequests"), zoneRequest);
    m->edgeRequests = records<VdaEdgeRequest>(at(o, "edgeRequests"), edgeRequest);
    m->plannedPath = plannedPath(at(o, "plannedPath"));
    m->intermediatePath = intermediatePath(at(o, "intermediatePath"));
    m->zoneSetId = R::_optStr(at(o, "zoneSetId"));
    return m;
}

std::unique_ptr<VdaMessage> visualization(const Json& o) {
    auto m = std::make_unique<VdaVisualization>();
    m->position = position(pick(o, "mobileRobotPosition", "agvPosition"));
    m->velocity = velocity(at(o, "velocity"));
    const Json* reference = at(o, "referenceStateHeaderId");
    // integer would give 0 for a missing value and would also accept a text, so the test for a
    // number comes first. With "12" as a text the member stays unset.
    if (reference != nullptr && reference->is_number()) m->referenceStateHeaderId = R::integer(reference);
    m->plannedPath = plannedPath(at(o, "plannedPath"));
    m->intermediatePath = intermediatePath(at(o, "intermediatePath"));
    return m;
}

std::unique_ptr<VdaMessage> connection(const Json& o) {
    auto m = std::make_unique<VdaConnection>();
    m->connectionState = mappedFrom(R::_str(at(o, "connectionState")), {{u"CONNECTIONBROKEN", u"CONNECTION_BROKEN"}});
    return m;
}

std::unique_ptr<VdaMessage> factsheet(const Json& o) {
    auto m = std::make_unique<VdaFactsheet>();
    // These four references point either into o or at the shared empty object. A missing section
    // therefore needs no branch: the lookups in it find nothing and each member gets its default.
    const Json& type = R::_map(at(o, "typeSpecification"));
    const Json& physical = R::_map(at(o, "physicalParameters"));
    // Goes down two levels; if "protocolLimits" or "timing" is missing, timing is the empty object
    // and both intervals read as 0.0.
    const Json& timing = R::_map(at(R::_map(at(o, "protocolLimits")), "timing"));
    const Json& features = R::_map(at(o, "protocolFeatures"));
    m->seriesName = R::_str(at(type, "seriesName"));
    m->seriesDescription = R::_optStr(at(type, "seriesDescription"));
    // Two steps: pick settles the key name, then the table settles the value. "agvKinematic":
    // "DIFF" ends as "DIFFERENTIAL", and an empty text stays empty.
    m->kinematics = mappedFrom(R::_str(pick(type, "mobileRobotKinematics", "agvKinematic")),
                           {{u"DIFF", u"DIFFERENTIAL"},
                            {u"OMNI", u"OMNIDIRECTIONAL"},
                            {u"THREEWHEEL", u"THREE_WHEEL"}});
    m->robotClass = R::_str(pick(type, "mobileRobotClass", "agvClass"));
    m->maximumLoadMass = R::_double(pick(type, "maximumLoadMass", "maxLoadMass"));
    m->localizationTypes = R::_strList(at(type, "localizationTypes"));
    m->navigationTypes = R::_strList(at(type, "navigationTypes"));
    // mappedFrom takes its own copy of the text, so assigning the result back to the same element
    // is fine.
    for (QString& t : m->navigationTypes) t = mappedFrom(t, {{u"AUTONOMOUS", u"FREELY_NAVIGATING"}});
    m->minimumSpeed = R::_double(pick(physical, "minimumSpeed", "speedMin"));
    m->maximumSpeed = R::_double(pick(physical, "maximumSpeed", "speedMax"));
    m->maximumAcceleration = R::_double(pick(physical, "maximumAcceleration", "accelerationMax"));
    m->maximumDeceleration = R::_double(pick(physical, "maximumDeceleration", "decelerationMax"));
    m->minimumHeight = R::_double(pick(physical, "minimumHeight", "heightMin"));
    m->maximumHeight = R::_double(pick(physical, "maximumHeight", "heightMax"));
    m->width = R::_double(at(physical, "width"));
    m->length = R::_double(at(physical, "length"));
    m->minimumOrderInterval = R::_double(pick(timing, "minimumOrderInterval", "minOrderInterval"));
    m->minimumStateInterval = R::_double(pick(timing, "minimumStateInterval", "minStateInterval"));
    m->actions = records<VdaFactsheetAction>(pick(features, "mobileRobotActions", "agvActions"), factsheetAction);
    return m;
}

std::unique_ptr<VdaMessage> zoneSetMessage(const Json& o) {
    auto m = std::make_unique<VdaZoneSetMessage>();
    // Without a "zoneSet" object the message is still built, with empty ids and no zones.
    const Json& z = R::_map(at(o, "zoneSet"));
    m->zoneSet.zoneSetId = R::_str(at(z, "zoneSetId"));
    m->zoneSet.mapId = R::_str(at(z, "mapId"));
    m->zoneSet.zoneSetDescriptor = R::_optStr(at(z, "zoneSetDescriptor"));
    m->zoneSet.zones = records<VdaZone>(at(z, "zones"), zone);
    return m;
}

std::unique_ptr<VdaMessage> responses(const Json& o) {
    auto m = std::make_unique<VdaResponses>();
    m->responses = records<VdaResponse>(at(o, "responses"), response);
    return m;
}

using KeySet = std::unordered_set<std::string_view>;

// Adds the five header keys to a kind's own, as header reads them for all kinds. The set holds
// views and not copies, and it lives as long as the static table, so the names must be string
// literals or equally long-lived.
KeySet keys(std::initializer_list<std::string_view> own) {
    KeySet set{"headerId", "timestamp", "version", "manufacturer", "serialNumber"};
    set.insert(own.begin(), own.end());
    return set;
}

// One row per message type. The known keys must cover what the builder reads at the top level,
// under both the version 3 and the version 2 name; a key left out would appear in its typed member
// and again in otherFields. A new message type needs a builder and a row in kinds.
struct MessageKind {
    std::u16string_view word;
    std::unique_ptr<VdaMessage> (*build)(const Json&);
    KeySet known;
};

// The lambda runs once, at the first call, and the list is only read afterwards, so the references
// to its rows stay valid.
const std::vector<MessageKind>& kinds() {
    static const std::vector<MessageKind> list = [] {
        std::vector<MessageKind> k;
        k.push_back({u"order", order, keys({"orderId", "orderUpdateId", "nodes", "edges"})});
        k.push_back({u"instantActions", instantActions, keys({"actions", "instantActions"})});
        k.push_back({u"state", state,
                     keys({"maps", "zoneSets", "orderId", "orderUpdateId", "zoneSetId", "lastNodeId",
                           "lastNodeSequenceId", "nodeStates", "edgeStates", "plannedPath", "intermediatePath",
                           "mobileRobotPosition", "agvPosition", "velocity", "loads", "driving", "paused",
                           "newBaseRequest", "zoneRequests", "edgeRequests", "distanceSinceLastNode", "actionStates",
                           "instantActionStates", "zoneActionStates", "powerSupply", "batteryState", "operatingMode",
                           "errors", "information", "safetyState"})});
        k.push_back({u"visualization", visualization,
                     keys({"referenceStateHeaderId", "plannedPath", "intermediatePath", "mobileRobotPosition",
                           "agvPosition", "velocity"})});
        k.push_back({u"connection", connection, keys({"connectionState"})});
        k.push_back({u"factsheet", factsheet,
                     keys({"typeSpecification", "physicalParameters", "protocolLimits", "protocolFeatures"})});
        k.push_back({u"zoneSet", zoneSetMessage, keys({"zoneSet"})});
        k.push_back({u"responses", responses, keys({"responses"})});
        return k;
    }();
    return list;
}

// Gives keys without a typed member their version 3 name: "agvGeometry" is stored as
// "mobileRobotGeometry". For other keys the view points into the argument, so key must outlive it;
// read copies the view into a std::string at once.
std::string_view renamed(const std::string& key) {
    if (key == "agvGeometry") return "mobileRobotGeometry";
    if (key == "vehicleConfig") return "mobileRobotConfiguration";
    return key;
}

}  // namespace

std::unique_ptr<VdaMessage> Vda5050Reader::read(QStringView word, const ordered_json& object) {
    // A value that is no object is read as an empty one, so a known word gives a message full of
    // defaults rather than nullptr.
    const Json& o = object.is_object() ? object : emptyObject();
    for (const MessageKind& kind : kinds()) {
        // The comparison is exact, case included: "zoneSet" matches, "zoneset" does not.
        if (word != QStringView(kind.word.data(), qsizetype(kind.word.size()))) continue;
        std::unique_ptr<VdaMessage> message = kind.build(o);
        message->header = header(o);
        // Goes over the top level only. Unknown keys inside nested objects are not collected here;
        // zone keeps its own.
        for (const auto& [key, value] : o.get_ref<const Json::object_t&>()) {
            if (kind.known.contains(key)) continue;
            // A repeated resulting key keeps its first place and its last value.
            message->otherFields[std::string(renamed(key))] = value;
        }
        return message;
    }
    // Reached only when no row has the word, so callers can take nullptr to mean an unknown
    // message type.
    return nullptr;
}

// Cannot fail: missing texts are empty, a missing headerId is 0 and a missing timestamp is a
// default-constructed DateTime. Whether the header is there at all has to be tested elsewhere.
VdaHeader Vda5050Reader::header(const ordered_json& object) {
    VdaHeader h;
    h.headerId = integer(at(object, "headerId"));
    h.timestamp = _time(at(object, "timestamp"));
    h.version = _str(at(object, "version"));
    h.manufacturer = _str(at(object, "manufacturer"));
    h.serialNumber = _str(at(object, "serialNumber"));
    return h;
}

VdaVersion Vda5050Reader::versionOf(const ordered_json& object, std::optional<VdaVersion> fallback) {
    // Goes through _str, so a version given as a number is parsed too: the JSON number 2.0 arrives
    // as the text "2.0". A missing version arrives as an empty text.
    const QString version = _str(at(object, "version"));
    if (const std::optional<VdaVersion> parsed = VdaVersion::parse(QStringView(version))) return *parsed;
    return fallback.value_or(VdaVersion::v3);
}

std::string Vda5050Reader::numberText(const ordered_json& number) {
    // The value must be a number. is_number_integer is also true for unsigned values, so these are
    // singled out first; read as signed, 18446744073709551615 would come out as -1.
    if (number.is_number_integer() && number.is_number_unsigned()) {
        return std::to_string(number.get<std::uint64_t>());
    }
    if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
    const double d = number.get<double>();
    char buffer[64];
    // Without a precision to_chars writes the shortest digits that read back as the same double,
    // so 0.1 stays "0.1", and it ignores the locale. That form takes far fewer than 64 characters,
    // which is why the error code is not looked at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string out(buffer, result.ptr);
    if (out.find_first_of(".en") == std::string::npos) out += ".0";  // 5 -> "5.0"; "1e+21", "inf", "nan" stay
    return out;
}

// The fallback covers a missing value, null, an object and a list. An empty text is a value of its
// own and does not trigger it.
QString Vda5050Reader::_str(const ordered_json* value, const QString& fallback) {
    if (value == nullptr) return fallback;
    if (std::optional<QString> t = scalarText(*value)) return *std::move(t);
    return fallback;
}

std::optional<QString> Vda5050Reader::_optStr(const ordered_json* value) {
    // Three outcomes follow: none for missing or null, the text for a scalar, and an empty text
    // for something present that has no scalar form.
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (std::optional<QString> t = scalarText(*value)) return t;
    return QString();  // an object or a list
}

qint64 Vda5050Reader::integer(const ordered_json* value) {
    if (value == nullptr) return 0;
    if (value->is_string()) return integerOfText(value->get_ref<const std::string&>()).value_or(0);
    // Has to come before the signed test, which would also accept unsigned values and wrap large
    // ones to negative numbers. 9223372036854775807 is the largest value kept; one more gives 0.
    if (value->is_number_unsigned()) {
        const std::uint64_t u = value->get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // A real is cut, not rounded: 4.9 gives 4. The text "4.9", by contrast, is no integer for
    // integerOfText and gives 0.
    if (value->is_number_float()) return truncated(value->get<double>());
    return 0;
}

std::optional<double> Vda5050Reader::_optDouble(const ordered_json* value) {
    if (value == nullptr) return std::nullopt;
    std::optional<double> d;
    if (value->is_string()) {
        d = DoubleText::parse(value->get_ref<const std::string&>());
    } else if (value->is_number()) {
        // Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
        d = value->get<double>();
    }
    // Applies to both branches, so callers, _double included, can count on a finite number.
    if (d && !std::isfinite(*d)) return std::nullopt;
    return d;
}

// Suits members where missing may read as 0.0; where the difference matters the builders call
// _optDouble.
double Vda5050Reader::_double(const ordered_json* value) { return _optDouble(value).value_or(0.0); }

bool Vda5050Reader::_bool(const ordered_json* value) {
    // No conversion takes place: the text "true" and the number 1 both give false.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<bool> Vda5050Reader::_optBool(const ordered_json* value) {
    if (value == nullptr || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

DateTime Vda5050Reader::_time(const ordered_json* value) {
    if (value == nullptr) return DateTime();
    std::optional<DateTime> t;
    if (value->is_string()) {
        t = VdaTimeText::parse(value->get_ref<const std::string&>());
    } else if (value->is_number()) {
        // Numbers are turned into text first, so both forms pass through the same parser:
        // 1700000000000 goes in as "1700000000000", while a real keeps its point, as in "5.0".
        t = VdaTimeText::parse(numberText(*value));
    }
    return t.value_or(DateTime());
}

// Returns a reference to the caller's value or to the shared empty list, without copying; the
// caller has to keep the value alive while using it.
const ordered_json& Vda5050Reader::_list(const ordered_json* value) {
    return value != nullptr && value->is_array() ? *value : emptyList();
}

const ordered_json& Vda5050Reader::_map(const ordered_json* value) {
    return value != nullptr && value->is_object() ? *value : emptyObject();
}

// The pointers aim at elements of the given list and become invalid when that list is changed or
// destroyed. Elements that are no objects are left out, as in records.
std::vector<const ordered_json*> Vda5050Reader::_maps(const ordered_json* value) {
    std::vector<const ordered_json*> out;
    for (const Json& element : _list(value)) {
        if (element.is_object()) out.push_back(&element);
    }
    return out;
}

QStringList Vda5050Reader::_strList(const ordered_json* value) {
    QStringList out;
    const Json& list = _list(value);
    out.reserve(qsizetype(list.size()));
    // Elements are converted, not filtered, so length and order are kept: ["a", null, 3] gives
    // "a", an empty text and "3".
    for (const Json& element : list) out.push_back(_str(&element));
    return out;
}
