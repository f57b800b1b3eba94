/*
 * Turns a message of the model into the JSON object of protocol version 2 or 3. `toJson` writes
 * the header, picks the section for the message's class, and appends the fields the model does not
 * know. The sections are methods of `Writing`, which holds the version and chooses key names,
 * leaves out what version 2 lacks, and maps values to their nearest version 2 word. Objects are
 * put together with `Obj`, which appends without checking for duplicates, so the order of the
 * calls is the order of the keys in the output.
 */
#include "app/protocol/vda5050/vda5050_writer.h"

#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_time_text.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <initializer_list>
#include <string_view>

namespace {

using Json = ordered_json;

// Declared ahead because `Obj::addIf` calls it and is defined before it.
Json str(const QString& s);

// An object built key by key. Every key is new (the orders below never
// repeat one), so entries are appended without a look-up.
class Obj {
public:
    // Room for the keys of the larger records, so that adding them does not
    // grow the entry list step by step.
    explicit Obj(std::size_t keys = 8) : _json(Json::object()) {
        // The object type is a vector of pairs underneath; the cast reaches that vector, where
        // room can be reserved.
        static_cast<Json::object_t::Container&>(_json.get_ref<Json::object_t&>()).reserve(keys);
    }

    // Appends straight to the vector. A key added twice would appear twice in the output, so a
    // caller that cannot rule this out must ask `has` first. The reference returned allows chained
    // calls.
    Obj& add(std::string_view key, Json value) {
        static_cast<Json::object_t::Container&>(_json.get_ref<Json::object_t&>())
            .emplace_back(std::string(key), std::move(value));
        return *this;
    }
    // An empty optional leaves the key out altogether; it does not write null.
    template <typename T>
    Obj& addIf(const char* key, const std::optional<T>& value) {
        if (value) add(key, Json(*value));
        return *this;
    }
    // For a QString the compiler prefers this overload to the template, which sends the text
    // through `str`.
    Obj& addIf(const char* key, const std::optional<QString>& value) {
        if (value) add(key, str(*value));
        return *this;
    }
    // Goes through the entries one by one. That is why `add` does not call it; `toJson` needs it
    // for keys that come from outside.
    bool has(std::string_view key) const {
        for (const auto& entry : _json.get_ref<const Json::object_t&>()) {
            if (entry.first == key) return true;
        }
        return false;
    }
    // Moves the object out, so the builder must not be used afterwards.
    Json take() { return std::move(_json); }

private:
    Json _json;
};

// UTF-8 text; ASCII, the usual case, is copied without a detour.
Json str(const QString& s) {
    // One byte per UTF-16 unit is enough only for ASCII. At the first unit of 0x80 or more the
    // buffer is given up and the whole text converted: "A1" is copied as two bytes, while "ä"
    // (0xE4) takes the other way and also ends up as two.
    std::string out(std::size_t(s.size()), '\0');
    const char16_t* units = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (units[i] >= 0x80) return Json(s.toStdString());
        out[std::size_t(i)] = char(units[i]);
    }
    return Json(std::move(out));
}

Json strList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(str(s));
    return out;
}

// Compares exactly and returns a value that is not in the table unchanged, so words unknown to the
// writer, and those both versions share, pass through.
QString mappedTo(const QString& value, std::initializer_list<std::pair<const char16_t*, const char16_t*>> table) {
    for (const auto& [from, to] : table) {
        if (value == QStringView(from)) return QString::fromUtf16(to);
    }
    return value;
}

// An empty vector gives an empty list, not an absent key; where the key should be missing, the
// caller tests for empty first.
template <typename T, typename F>
Json list(const std::vector<T>& items, F writeOne) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(items.size());
    for (const T& item : items) out.push_back(writeOne(item));
    return out;
}

// Holds nothing but the version, so one instance can write any number of parts. The methods for
// nested parts return a finished value; those for messages add to the object that already has the
// header.
class Writing {
public:
    explicit Writing(VdaVersion version) : _v3(version == VdaVersion::v3), _version(version) {}

    Json time(const DateTime& t) const { return Json(VdaTimeText::format(t, _version)); }

    // Picks between two key names. Both must be string literals or live as long, since the pointer
    // is passed on as it is.
    const char* desc(const char* v3Key, const char* v2Key) const { return _v3 ? v3Key : v2Key; }

    Json nodePosition(const VdaNodePosition& p) const {
        Obj o;
        o.add("x", p.x).add("y", p.y).addIf("theta", p.theta).add("mapId", str(p.mapId));
        return o.take();
    }

    Json action(const VdaAction& a) const {
        Obj o;
        o.add("actionType", str(a.actionType)).add("actionId", str(a.actionId));
        o.addIf(desc("actionDescriptor", "actionDescription"), a.descriptor);
        // Version 2 gets "SOFT" where the model says "SINGLE"; other blocking types are written as
        // they are.
        o.add("blockingType", str(_v3 ? a.blockingType : mappedTo(a.blockingType, {{u"SINGLE", u"SOFT"}})));
        if (!a.parameters.empty()) {
            o.add("actionParameters", list(a.parameters, [](const VdaActionParameter& p) {
                      Obj po;
                      // A parameter without a value still gets its "value" key, set to null.
                      po.add("key", str(p.key)).add("value", p.value.value_or(Json()));
                      return po.take();
                  }));
        }
        // Dropped without a trace in version 2.
        if (_v3) o.addIf("retriable", a.retriable);
        return o.take();
    }

    Json actions(const std::vector<VdaAction>& items) const {
        return list(items, [this](const VdaAction& a) { return action(a); });
    }

    Json node(const VdaNode& n) const {
        Obj o;
        o.add("nodeId", str(n.nodeId)).add("sequenceId", n.sequenceId);
        o.addIf(desc("nodeDescriptor", "nodeDescription"), n.descriptor);
        o.add("released", n.released);
        if (n.nodePosition) o.add("nodePosition", nodePosition(*n.nodePosition));
        // Written even when empty, unlike the parameters of an action.
        o.add("actions", actions(n.actions));
        return o.take();
    }

    // The id of the first node whose sequence id is `sequenceId`, else "".
    static QString nodeAt(const VdaOrder& order, qint64 sequenceId) {
        for (const VdaNode& n : order.nodes) {
            if (n.sequenceId == sequenceId) return n.nodeId;
        }
        return QString();
    }

    // Takes the whole order because version 2 names the end nodes of an edge, and these may have
    // to be looked up among the order's nodes.
    Json edge(const VdaEdge& e, const VdaOrder& order) const {
        Obj o;
        o.add("edgeId", str(e.edgeId)).add("sequenceId", e.sequenceId);
        o.addIf(desc("edgeDescriptor", "edgeDescription"), e.descriptor);
        o.add("released", e.released);
        if (_v3) {
            o.addIf("maximumSpeed", e.maximumSpeed);
        } else {
            // When the edge does not name its nodes, they are found by their neighbouring sequence
            // ids: edge 3 starts at node 2 and ends at node 4. If the order has no such node, the
            // id is written as "".
            o.add("startNodeId", str(e.startNodeId ? *e.startNodeId : nodeAt(order, e.sequenceId - 1)));
            o.add("endNodeId", str(e.endNodeId ? *e.endNodeId : nodeAt(order, e.sequenceId + 1)));
            o.addIf("maxSpeed", e.maximumSpeed);
        }
        o.add("actions", actions(e.actions));
        return o.take();
    }

    // Like `node`, but without the actions.
    Json nodeState(const VdaNodeState& n) const {
        Obj o;
        o.add("nodeId", str(n.nodeId)).add("sequenceId", n.sequenceId);
        o.addIf(desc("nodeDescriptor", "nodeDescription"), n.descriptor);
        o.add("released", n.released);
        if (n.nodePosition) o.add("nodePosition", nodePosition(*n.nodePosition));
        return o.take();
    }

    Json edgeState(const VdaEdgeState& e) const {
        Obj o;
        o.add("edgeId", str(e.edgeId)).add("sequenceId", e.sequenceId);
        o.addIf(desc("edgeDescriptor", "edgeDescription"), e.descriptor);
        o.add("released", e.released);
        return o.take();
    }

    // Unlike in `nodePosition`, theta is written unconditionally here.
    Json position(const VdaPosition& p) const {
        Obj o;
        o.add("x", p.x).add("y", p.y).add("theta", p.theta).add("mapId", str(p.mapId));
        o.add(_v3 ? "localized" : "positionInitialized", p.localized);
        o.addIf("localizationScore", p.localizationScore).addIf("deviationRange", p.deviationRange);
        return o.take();
    }

    // With none of the three values set, this gives an empty object.
    Json velocity(const VdaVelocity& v) const {
        Obj o;
        o.addIf("vx", v.vx).addIf("vy", v.vy).addIf("omega", v.omega);
        return o.take();
    }

    Json actionState(const VdaActionState& s) const {
        Obj o;
        o.add("actionId", str(s.actionId)).addIf("actionType", s.actionType);
        o.addIf(desc("actionDescriptor", "actionDescription"), s.descriptor);
        // Two states are folded into others for version 2: "PAUSED" goes out as "RUNNING" and
        // "RETRIABLE" as "FAILED". The difference cannot be read back from the message.
        o.add("actionStatus", str(_v3 ? s.actionStatus
                                      : mappedTo(s.actionStatus, {{u"PAUSED", u"RUNNING"}, {u"RETRIABLE", u"FAILED"}})));
        o.addIf(_v3 ? "actionResult" : "resultDescription", s.result);
        return o.take();
    }

    Json actionStates(const std::vector<VdaActionState>& items) const {
        return list(items, [this](const VdaActionState& s) { return actionState(s); });
    }

    // The same figures under other names, with no conversion of units. The battery current is left
    // out for version 2.
    Json powerSupply(const VdaPowerSupply& p) const {
        Obj o;
        o.add(_v3 ? "stateOfCharge" : "batteryCharge", p.stateOfCharge);
        o.addIf("batteryVoltage", p.batteryVoltage);
        if (_v3) o.addIf("batteryCurrent", p.batteryCurrent);
        o.addIf("batteryHealth", p.batteryHealth);
        o.add("charging", p.charging);
        o.addIf(_v3 ? "range" : "reach", p.range);
        return o.take();
    }

    // Static, so that it can be handed to `list` as a plain function.
    static Json reference(const VdaReference& r) {
        Obj o;
        o.add("referenceKey", str(r.referenceKey)).add("referenceValue", str(r.referenceValue));
        return o.take();
    }

    Json error(const VdaError& e) const {
        Obj o;
        o.add("errorType", str(e.errorType));
        if (!e.errorReferences.empty()) o.add("errorReferences", list(e.errorReferences, reference));
        o.addIf("errorDescription", e.errorDescription).addIf("errorHint", e.errorHint);
        // The four levels of the model become two in version 2: "URGENT" joins "WARNING" and
        // "CRITICAL" joins "FATAL", which themselves pass unchanged.
        o.add("errorLevel",
              str(_v3 ? e.errorLevel : mappedTo(e.errorLevel, {{u"URGENT", u"WARNING"}, {u"CRITICAL", u"FATAL"}})));
        return o.take();
    }

    Json info(const VdaInfo& i) const {
        Obj o;
        o.add("infoType", str(i.infoType));
        if (!i.infoReferences.empty()) o.add("infoReferences", list(i.infoReferences, reference));
        o.addIf(desc("infoDescriptor", "infoDescription"), i.descriptor);
        o.add("infoLevel", str(i.infoLevel));
        return o.take();
    }

    Json safetyState(const VdaSafetyState& s) const {
        Obj o;
        // Just the key depends on the version; the value is written as the model holds it.
        o.add(_v3 ? "activeEmergencyStop" : "eStop", str(s.activeEmergencyStop));
        o.add("fieldViolation", s.fieldViolation);
        return o.take();
    }

    static Json point(const VdaPoint& p) {
        Obj o;
        o.add("x", p.x).add("y", p.y);
        return o.take();
    }

    Json plannedPath(const VdaPlannedPath& p) const {
        Obj trajectory;
        // Degree 1 makes the curve a line of straight pieces through the control points.
        trajectory.add("degree", 1).add("controlPoints", list(p.controlPoints, point));
        Obj o;
        o.add("trajectory", trajectory.take());
        if (!p.traversedNodes.isEmpty()) o.add("traversedNodes", strList(p.traversedNodes));
        return o.take();
    }

    Json intermediatePath(const VdaIntermediatePath& p) const {
        Obj o;
        o.add("polyline", list(p.polyline, [this](const VdaPathPoint& pp) {
                  Obj po;
                  // The arrival time goes through `time`, so it has the same format as the
                  // header's timestamp.
                  po.add("x", pp.x).add("y", pp.y).addIf("theta", pp.theta).add("eta", time(pp.eta));
                  return po.take();
              }));
        return o.take();
    }

    // ---- messages ----

    void order(Obj& o, const VdaOrder& m) const {
        o.add("orderId", str(m.orderId)).add("orderUpdateId", m.orderUpdateId);
        o.add("nodes", list(m.nodes, [this](const VdaNode& n) { return node(n); }));
        // The order is captured by reference so that `edge` can look up nodes; it outlives the
        // call.
        o.add("edges", list(m.edges, [this, &m](const VdaEdge& e) { return edge(e, m); }));
    }

    void instantActions(Obj& o, const VdaInstantActions& m) const { o.add("actions", actions(m.actions)); }

    void state(Obj& o, const VdaState& m) const {
        // Lists like this one are left out when empty, while the node, edge and action states and
        // the errors further down are written even then.
        if (!m.maps.empty()) {
            o.add("maps", list(m.maps, [](const VdaMapInfo& i) {
                      Obj e;
                      e.add("mapId", str(i.mapId)).add("mapVersion", str(i.mapVersion));
                      e.add("mapStatus", str(i.mapStatus));
                      return e.take();
                  }));
        }
        // Version 2 has no list of zone sets here; it gets the single "zoneSetId" below instead.
        if (_v3 && !m.zoneSets.empty()) {
            o.add("zoneSets", list(m.zoneSets, [](const VdaZoneSetInfo& i) {
                      Obj e;
                      e.add("zoneSetId", str(i.zoneSetId)).add("mapId", str(i.mapId));
                      e.add("zoneSetStatus", str(i.zoneSetStatus));
                      return e.take();
                  }));
        }
        o.add("orderId", str(m.orderId)).add("orderUpdateId", m.orderUpdateId);
        if (!_v3) o.addIf("zoneSetId", m.zoneSetId);
        o.add("lastNodeId", str(m.lastNodeId)).add("lastNodeSequenceId", m.lastNodeSequenceId);
        o.add("nodeStates", list(m.nodeStates, [this](const VdaNodeState& n) { return nodeState(n); }));
        o.add("edgeStates", list(m.edgeStates, [this](const VdaEdgeState& e) { return edgeState(e); }));
        // The paths are skipped for version 2 even when the model has them.
        if (_v3) {
            if (m.plannedPath) o.add("plannedPath", plannedPath(*m.plannedPath));
            if (m.intermediatePath) o.add("intermediatePath", intermediatePath(*m.intermediatePath));
        }
        if (m.position) o.add(_v3 ? "mobileRobotPosition" : "agvPosition", position(*m.position));
        if (m.velocity) o.add("velocity", velocity(*m.velocity));
        if (!m.loads.empty()) o.add("loads", Json(m.loads));
        o.add("driving", m.driving).addIf("paused", m.paused).addIf("newBaseRequest", m.newBaseRequest);
        // Pending requests are written for version 3 alone; a version 2 message says nothing about
        // them.
        if (_v3) {
            if (!m.zoneRequests.empty()) {
                o.add("zoneRequests", list(m.zoneRequests, [](const VdaZoneRequest& r) {
                          Obj e;
                          e.add("requestId", str(r.requestId)).add("requestType", str(r.requestType));
                          e.add("zoneId", str(r.zoneId)).add("zoneSetId", str(r.zoneSetId));
                          e.add("requestStatus", str(r.requestStatus));
                          return e.take();
                      }));
            }
            if (!m.edgeRequests.empty()) {
                o.add("edgeRequests", list(m.edgeRequests, [](const VdaEdgeRequest& r) {
                          Obj e;
                          e.add("requestId", str(r.requestId)).add("requestType", str(r.requestType));
                          e.add("edgeId", str(r.edgeId)).add("sequenceId", r.sequenceId);
                          e.add("requestStatus", str(r.requestStatus));
                          return e.take();
                      }));
            }
        }
        o.addIf("distanceSinceLastNode", m.distanceSinceLastNode);
        if (_v3) {
            o.add("actionStates", actionStates(m.actionStates));
            o.add("instantActionStates", actionStates(m.instantActionStates));
            if (!m.zoneActionStates.empty()) o.add("zoneActionStates", actionStates(m.zoneActionStates));
        } else {
            // Version 2 has one list for every kind of action state.
            Json all = actionStates(m.actionStates);
            // Appended after the order's own states: two order states, one instant and one zone
            // state give a list of four, in that order.
            for (const VdaActionState& s : m.instantActionStates) all.push_back(actionState(s));
            for (const VdaActionState& s : m.zoneActionStates) all.push_back(actionState(s));
            o.add("actionStates", std::move(all));
        }
        o.add(_v3 ? "powerSupply" : "batteryState", powerSupply(m.powerSupply));
        // Modes that version 2 lacks are replaced: "STARTUP" is reported as "AUTOMATIC" and
        // "INTERVENED" as "MANUAL", while "TEACH_IN" just loses its underscore.
        o.add("operatingMode",
              str(_v3 ? m.operatingMode
                      : mappedTo(m.operatingMode,
                               {{u"TEACH_IN", u"TEACHIN"}, {u"STARTUP", u"AUTOMATIC"}, {u"INTERVENED", u"MANUAL"}})));
        o.add("errors", list(m.errors, [this](const VdaError& e) { return error(e); }));
        if (!m.information.empty()) {
            o.add("information", list(m.information, [this](const VdaInfo& i) { return info(i); }));
        }
        o.add("safetyState", safetyState(m.safetyState));
    }

    void visualization(Obj& o, const VdaVisualization& m) const {
        if (_v3) {
            // The key is written in version 3 even without a known state, with 0 in that case.
            o.add("referenceStateHeaderId", m.referenceStateHeaderId.value_or(0));
            if (m.plannedPath) o.add("plannedPath", plannedPath(*m.plannedPath));
            if (m.intermediatePath) o.add("intermediatePath", intermediatePath(*m.intermediatePath));
        }
        // Without a position the key is missing, so a version 2 message may consist of little more
        // than the header.
        if (m.position) o.add(_v3 ? "mobileRobotPosition" : "agvPosition", position(*m.position));
        if (m.velocity) o.add("velocity", velocity(*m.velocity));
    }

    // In version 2 "HIBERNATING" is reported as "OFFLINE", and "CONNECTION_BROKEN" is spelt
    // without the underscore.
    void connection(Obj& o, const VdaConnection& m) const {
        o.add("connectionState",
              str(_v3 ? m.connectionState
                      : mappedTo(m.connectionState,
                               {{u"CONNECTION_BROKEN", u"CONNECTIONBROKEN"}, {u"HIBERNATING", u"OFFLINE"}})));
    }

    void factsheet(Obj& o, const VdaFactsheet& m) const {
        Obj type;
        type.add("seriesName", str(m.seriesName)).addIf("seriesDescription", m.seriesDescription);
        // The two versions differ here in key names and in words, so each has its own branch. The
        // robot class and the localization types keep their words in both.
        if (_v3) {
            type.add("mobileRobotKinematics", str(m.kinematics)).add("mobileRobotClass", str(m.robotClass));
            type.add("maximumLoadMass", m.maximumLoadMass);
            type.add("localizationTypes", strList(m.localizationTypes));
            type.add("navigationTypes", strList(m.navigationTypes));
        } else {
            type.add("agvKinematic", str(mappedTo(m.kinematics, {{u"DIFFERENTIAL", u"DIFF"},
                                                               {u"OMNIDIRECTIONAL", u"OMNI"},
                                                               {u"THREE_WHEEL", u"THREEWHEEL"}})));
            type.add("agvClass", str(m.robotClass)).add("maxLoadMass", m.maximumLoadMass);
            type.add("localizationTypes", strList(m.localizationTypes));
            Json navigation = Json::array();
            for (const QString& t : m.navigationTypes) {
                // Mapped entry by entry, so the list keeps its length and order.
                navigation.push_back(str(mappedTo(t, {{u"FREELY_NAVIGATING", u"AUTONOMOUS"}})));
            }
            type.add("navigationTypes", std::move(navigation));
        }
        o.add("typeSpecification", type.take());

        Obj physical;
        physical.add(_v3 ? "minimumSpeed" : "speedMin", m.minimumSpeed);
        physical.add(_v3 ? "maximumSpeed" : "speedMax", m.maximumSpeed);
        physical.add(_v3 ? "maximumAcceleration" : "accelerationMax", m.maximumAcceleration);
        physical.add(_v3 ? "maximumDeceleration" : "decelerationMax", m.maximumDeceleration);
        physical.add(_v3 ? "minimumHeight" : "heightMin", m.minimumHeight);
        physical.add(_v3 ? "maximumHeight" : "heightMax", m.maximumHeight);
        physical.add("width", m.width).add("length", m.length);
        o.add("physicalParameters", physical.take());

        Obj timing;
        timing.add(_v3 ? "minimumOrderInterval" : "minOrderInterval", m.minimumOrderInterval);
        timing.add(_v3 ? "minimumStateInterval" : "minStateInterval", m.minimumStateInterval);
        Obj limits;
        // No limits for strings and arrays are modelled; the two keys are still written, as empty
        // objects.
        limits.add(_v3 ? "maximumStringLengths" : "maxStringLens", Json::object());
        limits.add(_v3 ? "maximumArrayLengths" : "maxArrayLens", Json::object());
        limits.add("timing", timing.take());
        o.add("protocolLimits", limits.take());

        Json actionList = Json::array();
        for (const VdaFactsheetAction& a : m.actions) {
            Obj ao;
            ao.add("actionType", str(a.actionType));
            Json scopes = Json::array();
            for (const QString& s : a.actionScopes) {
                // Version 2 does not get the scope "ZONE". An action with the scopes "NODE" and
                // "ZONE" keeps "NODE"; one with "ZONE" alone is still listed, with an empty list
                // of scopes.
                if (_v3 || s != u"ZONE") scopes.push_back(str(s));
            }
            ao.add("actionScopes", std::move(scopes));
            if (_v3) ao.add("pauseAllowed", a.pauseAllowed).add("cancelAllowed", a.cancelAllowed);
            actionList.push_back(ao.take());
        }
        Obj features;
        features.add("optionalParameters", Json::array());
        features.add(_v3 ? "mobileRobotActions" : "agvActions", std::move(actionList));
        o.add("protocolFeatures", features.take());

        // Looks up a part that the model keeps as raw JSON and gives an empty object when it is
        // absent, so the keys below are written in either case.
        auto other = [&m](const char* key) {
            const auto it = m.otherFields.find(key);
            return it == m.otherFields.end() ? Json::object() : *it;
        };
        // Looked up under the version 3 name for both versions; only the name written differs.
        // Because these two keys are added here, the loop over the other fields in `toJson` skips
        // them.
        o.add(_v3 ? "mobileRobotGeometry" : "agvGeometry", other("mobileRobotGeometry"));
        o.add("loadSpecification", other("loadSpecification"));
    }

    void zoneSet(Obj& o, const VdaZoneSetMessage& m) const {
        const VdaZoneSet& z = m.zoneSet;
        Obj zo;
        zo.add("mapId", str(z.mapId)).add("zoneSetId", str(z.zoneSetId));
        zo.addIf("zoneSetDescriptor", z.zoneSetDescriptor);
        zo.add("zones", list(z.zones, [](const VdaZone& zone) {
                   Obj e;
                   e.add("zoneId", str(zone.zoneId)).add("zoneType", str(zone.zoneType));
                   e.addIf("zoneDescriptor", zone.zoneDescriptor).add("vertices", list(zone.vertices, point));
                   // Taken out of the builder before the extra fields are added, since those may
                   // repeat a key and need the look-up below.
                   Json out = e.take();
                   for (const auto& [key, value] : zone.otherFields.items()) {
                       // The modelled values win: an extra field called "vertices" would not
                       // replace the list written above.
                       if (!out.contains(key)) out[key] = value;
                   }
                   return out;
               }));
        o.add("zoneSet", zo.take());
    }

    void responses(Obj& o, const VdaResponses& m) const {
        o.add("responses", list(m.responses, [this](const VdaResponse& r) {
                  Obj e;
                  e.add("requestId", str(r.requestId)).add("grantType", str(r.grantType));
                  // A response without an expiry has no such key.
                  if (r.leaseExpiry) e.add("leaseExpiry", time(*r.leaseExpiry));
                  return e.take();
              }));
    }

private:
    // Kept beside `_version` because nearly every choice of key tests it; the full version is
    // needed to format times.
    bool _v3;
    VdaVersion _version;
};

}  // namespace

ordered_json Vda5050Writer::toJson(const VdaMessage& message) const {
    const Writing w(version);
    const bool v3 = version == VdaVersion::v3;
    // Room for the largest messages; it is a starting size, not a limit.
    Obj o(40);
    const VdaHeader& h = message.header;
    o.add("headerId", h.headerId).add("timestamp", w.time(h.timestamp));
    // A version text in the header is written as it is; the writer's own version fills in when
    // that text is empty. The keys follow the writer's version in both cases.
    o.add("version", str(h.version.isEmpty() ? version.versionString() : h.version));
    o.add("manufacturer", str(h.manufacturer)).add("serialNumber", str(h.serialNumber));

    // The class of the message decides the section, not a topic word. A message of another class
    // gets just the header and its other fields.
    if (const auto* m = dynamic_cast<const VdaOrder*>(&message)) {
        w.order(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaInstantActions*>(&message)) {
        w.instantActions(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaState*>(&message)) {
        w.state(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaVisualization*>(&message)) {
        w.visualization(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaConnection*>(&message)) {
        w.connection(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaFactsheet*>(&message)) {
        w.factsheet(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaZoneSetMessage*>(&message)) {
        w.zoneSet(o, *m);
    } else if (const auto* m = dynamic_cast<const VdaResponses*>(&message)) {
        w.responses(o, *m);
    }

    // Other fields follow, never replacing a key written above.
    if (message.otherFields.is_object()) {
        for (const auto& [key, value] : message.otherFields.get_ref<const Json::object_t&>()) {
            // A view into the message's key, so renaming it below changes neither the message nor
            // copies any text.
            std::string_view name = key;
            // Renamed before the test for duplicates, which has to see the name that will be
            // written. In a version 2 factsheet "mobileRobotGeometry" becomes "agvGeometry", is
            // found to be there already, and is skipped.
            if (!v3 && name == "mobileRobotGeometry") name = "agvGeometry";
            if (!v3 && name == "mobileRobotConfiguration") name = "vehicleConfig";
            // Also sees the fields added earlier in this loop, so if two of them end up with the
            // same name, the first one stays.
            if (!o.has(name)) o.add(name, value);
        }
    }
    return o.take();
}

// Uses the same formatter and version as the times inside messages, so a text made here matches
// what `toJson` writes for the same time.
QString Vda5050Writer::timestamp(const DateTime& time) const {
    return QString::fromStdString(VdaTimeText::format(time, version));
}
