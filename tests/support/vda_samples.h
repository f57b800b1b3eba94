/*
 * Builds fixed VDA 5050 messages, one function per message class on top of small helpers for
 * headers, actions and action states. Each call makes a fresh message that the caller owns, so a
 * test may change its copy without touching another. The header ids run from 1 to 8 in topic
 * order, and names such as "order-1", "n0", "e1" and "zs1" recur across messages, so that a state
 * refers to things the order and the zone set define. filled() and defaults() gather the classes
 * in the same order, so equal indexes hold the same class.
 */
#pragma once

// Messages of every class for the round-trip, writer and schema tests: one
// with defaults only and one with every field set, times on whole
// milliseconds and a header version, so that the version 3 form carries
// everything.

#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <memory>
#include <vector>

namespace vda_samples {

// The id is the one part that differs between samples; time, version, manufacturer and serial
// number are shared. A test that compares headers can therefore tell messages apart by the id
// alone.
inline VdaHeader header(qint64 id) {
    // The 987 is milliseconds, so the time is 07:08:09.987 UTC. A writer or reader that cuts times
    // to whole seconds would lose it and fail a round trip.
    return VdaHeader{id, DateTime::utc(2024, 3, 5, 7, 8, 9, 987), QStringLiteral("3.0.0"),
                     QStringLiteral("Acme"), QStringLiteral("AMR-7")};
}

// Both texts go through fromLatin1, so pass plain ASCII. The type is "pick" for every action made
// here; callers vary just the id and the blocking type.
inline VdaAction action(const char* id, const char* blocking) {
    // The braces give the id and the type and leave the other fields at their defaults; the lines
    // below then fill them one by one.
    VdaAction a{QString::fromLatin1(id), QStringLiteral("pick")};
    a.blockingType = QString::fromLatin1(blocking);
    a.descriptor = QStringLiteral("lift the pallet");
    // The three values cover different JSON kinds: a text, a fraction and an empty object.
    // ordered_json::object() is spelled out because a default-made JSON value is null, which would
    // be written differently.
    a.parameters = {{QStringLiteral("stationType"), ordered_json("high")},
                    {QStringLiteral("height"), ordered_json(1.25)},
                    {QStringLiteral("options"), ordered_json::object()}};
    // Set to true so that the flag shows up in the output as a value the sample chose.
    a.retriable = true;
    return a;
}

// A route of two nodes joined by one edge. Sequence ids count along the route across both lists:
// n0 is 0, e1 is 1 and n2 is 2. Keep that interleaving when adding to it; a further edge would
// take 3 and its end node 4.
inline std::unique_ptr<VdaOrder> order() {
    auto m = std::make_unique<VdaOrder>(header(1));
    m->orderId = QStringLiteral("order-1");
    m->orderUpdateId = 2;
    // The node with its optional parts present: a description, a position and one action.
    VdaNode n0{QStringLiteral("n0"), 0, true, QStringLiteral("start"),
               VdaNodePosition{1.5, -2.0, 0.5, QStringLiteral("hall")}, {action("a1", "SINGLE")}};
    // The sparse counterpart of n0: no description, no position and an empty action list, so one
    // order exercises both the present and the absent form of each.
    VdaNode n2{QStringLiteral("n2"), 2, false, std::nullopt, std::nullopt, {}};
    // No start and end node ids: version 3 has none, version 2 finds them.
    VdaEdge e1{QStringLiteral("e1"), 1, true, QStringLiteral("aisle"), std::nullopt, std::nullopt,
               1.75, {action("a2", "NONE")}};
    // The lists take copies of the local nodes and the edge, so changes to n0, n2 or e1 after this
    // point would not reach the message.
    m->nodes = {n0, n2};
    m->edges = {e1};
    return m;
}

// Two actions of different fullness: i1 comes from action() with all that it sets, i2 has just an
// id and a type and keeps the defaults for the rest.
inline std::unique_ptr<VdaInstantActions> instantActions() {
    auto m = std::make_unique<VdaInstantActions>(header(2));
    // An instant action never blocks.
    m->actions = {action("i1", "NONE"), VdaAction{QStringLiteral("i2"), QStringLiteral("startPause")}};
    return m;
}

// The caller picks the status, so that one sample state can show several: RUNNING for a1, FINISHED
// for i1 and WAITING for z1. The type and the two closing texts are the same for all.
inline VdaActionState actionState(const char* id, const char* status) {
    return VdaActionState{QString::fromLatin1(id), QStringLiteral("pick"), QString::fromLatin1(status),
                          QStringLiteral("lifting"), QStringLiteral("done")};
}

// A state that answers order(): the same order id and update id, n0 as the last node reached, and
// e1 and n2 still ahead. n0 is therefore missing from the node states. Renaming an id in order()
// means renaming it here too.
inline std::unique_ptr<VdaState> state() {
    auto m = std::make_unique<VdaState>(header(3));
    m->orderId = QStringLiteral("order-1");
    m->orderUpdateId = 2;
    m->lastNodeId = QStringLiteral("n0");
    m->lastNodeSequenceId = 0;
    m->nodeStates = {VdaNodeState{QStringLiteral("n2"), 2, false, QStringLiteral("end"),
                                  VdaNodePosition{3, 4, std::nullopt, QStringLiteral("hall")}}};
    m->edgeStates = {VdaEdgeState{QStringLiteral("e1"), 1, true, QStringLiteral("aisle")}};
    m->position = VdaPosition{1.5, -2.0, 0.25, QStringLiteral("hall"), true, 0.9, 0.05};
    m->velocity = VdaVelocity{0.5, 0.0, 0.1};
    // Each inner pair starts with a text, so the JSON library reads the braces as an object with
    // the keys loadId and weight, not as an array of arrays.
    m->loads = {ordered_json{{"loadId", "pallet-1"}, {"weight", 120.5}}};
    m->driving = true;
    m->paused = false;
    m->newBaseRequest = true;
    m->distanceSinceLastNode = 1.25;
    m->actionStates = {actionState("a1", "RUNNING")};
    m->powerSupply = VdaPowerSupply{87.5, true, 48.2, 12.5, 95.0, 3400.0};
    m->operatingMode = QStringLiteral("AUTOMATIC");
    m->errors = {VdaError{QStringLiteral("blocked"), QStringLiteral("WARNING"), QStringLiteral("path blocked"),
                          QStringLiteral("clear the aisle"), {{QStringLiteral("edgeId"), QStringLiteral("e1")}}}};
    m->information = {VdaInfo{QStringLiteral("charging"), QStringLiteral("INFO"), QStringLiteral("at station"),
                              {{QStringLiteral("nodeId"), QStringLiteral("n0")}}}};
    m->safetyState = VdaSafetyState{QStringLiteral("NONE"), false};
    m->maps = {VdaMapInfo{QStringLiteral("hall"), QStringLiteral("1.2"), QStringLiteral("ENABLED")}};
    // i1 is the first action of instantActions(), reported here as finished.
    m->instantActionStates = {actionState("i1", "FINISHED")};
    m->zoneActionStates = {actionState("z1", "WAITING")};
    m->zoneSets = {VdaZoneSetInfo{QStringLiteral("zs1"), QStringLiteral("hall"), QStringLiteral("ENABLED")}};
    // The request ids r1 and r2 are the ones responses() answers. The statuses are not one story,
    // though: r2 is GRANTED here and REJECTED there, so a test must not expect the two samples to
    // agree.
    m->zoneRequests = {VdaZoneRequest{QStringLiteral("r1"), QStringLiteral("ACCESS"), QStringLiteral("z1"),
                                      QStringLiteral("zs1"), QStringLiteral("REQUESTED")}};
    m->edgeRequests = {VdaEdgeRequest{QStringLiteral("r2"), QStringLiteral("CORRIDOR"), QStringLiteral("e1"), 1,
                                      QStringLiteral("GRANTED")}};
    // Two points and, separately, two node ids. visualization() has a path with an empty id list,
    // which covers the other form.
    m->plannedPath = VdaPlannedPath{{{0, 0}, {1.5, 2.5}}, {QStringLiteral("n0"), QStringLiteral("n2")}};
    // The first point has its third value and a time with a fraction, 07:08:10.500; the second
    // leaves the value out and falls on a whole second, 07:08:11. Both shapes of the optional
    // value and of the time are thus written within one list.
    m->intermediatePath = VdaIntermediatePath{{VdaPathPoint{1, 2, 0.5, DateTime::utc(2024, 3, 5, 7, 8, 10, 500)},
                                               VdaPathPoint{2, 3, std::nullopt, DateTime::utc(2024, 3, 5, 7, 8, 11)}}};
    return m;
}

// A lighter relative of state(): it leaves out the last two values of the position and of the
// velocity, so that partly filled structures are covered as well as full ones.
inline std::unique_ptr<VdaVisualization> visualization() {
    auto m = std::make_unique<VdaVisualization>(header(4));
    m->position = VdaPosition{1.5, -2.0, 0.25, QStringLiteral("hall"), true, std::nullopt, std::nullopt};
    m->velocity = VdaVelocity{0.5, std::nullopt, std::nullopt};
    // 3 is the header id that state() uses; change the two together.
    m->referenceStateHeaderId = 3;
    m->plannedPath = VdaPlannedPath{{{0, 0}, {4, 4}}, {}};
    m->intermediatePath = VdaIntermediatePath{{VdaPathPoint{1, 2, std::nullopt, DateTime::utc(2024, 3, 5, 7, 8, 12)}}};
    return m;
}

inline std::unique_ptr<VdaConnection> connection() {
    auto m = std::make_unique<VdaConnection>(header(5));
    m->connectionState = QStringLiteral("ONLINE");
    return m;
}

// Limits come in pairs with the lower one smaller, such as speeds 0.01 and 2 or heights 0.2 and
// 1.9. Whole and fractional numbers are mixed, so both ways of writing a number occur.
inline std::unique_ptr<VdaFactsheet> factsheet() {
    auto m = std::make_unique<VdaFactsheet>(header(6));
    m->seriesName = QStringLiteral("Carrier X");
    m->seriesDescription = QStringLiteral("a small carrier");
    m->kinematics = QStringLiteral("DIFFERENTIAL");
    m->robotClass = QStringLiteral("CARRIER");
    m->maximumLoadMass = 500;
    m->localizationTypes = {QStringLiteral("NATURAL"), QStringLiteral("REFLECTOR")};
    m->navigationTypes = {QStringLiteral("VIRTUAL_LINE_GUIDED"), QStringLiteral("FREELY_NAVIGATING")};
    m->minimumSpeed = 0.01;
    m->maximumSpeed = 2;
    m->maximumAcceleration = 0.5;
    m->maximumDeceleration = 0.75;
    m->minimumHeight = 0.2;
    m->maximumHeight = 1.9;
    m->width = 0.8;
    m->length = 1.2;
    m->minimumOrderInterval = 1;
    m->minimumStateInterval = 0.5;
    m->actions = {VdaFactsheetAction{QStringLiteral("pick"), {QStringLiteral("NODE"), QStringLiteral("INSTANT")}, true, false}};
    // What the model keeps only as other fields: written at their place.
    m->otherFields["mobileRobotGeometry"] = ordered_json{{"envelopes2d", ordered_json::array()}};
    // ordered_json::array makes the one-element list an array explicitly, instead of leaving it to
    // how the library reads nested braces.
    m->otherFields["loadSpecification"] = ordered_json{{"loadPositions", ordered_json::array({"front"})}};
    return m;
}

// The ids "zs1", "z1" and "hall" match those in state(). The outline is a rectangle of 4 by 3
// given by its four corners, without repeating the first corner at the end.
inline std::unique_ptr<VdaZoneSetMessage> zoneSet() {
    auto m = std::make_unique<VdaZoneSetMessage>(header(7));
    VdaZone zone{QStringLiteral("z1"), QStringLiteral("SPEED_LIMIT"), QStringLiteral("slow area"),
                 {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, ordered_json{{"maximumSpeed", 0.5}}};
    m->zoneSet = VdaZoneSet{QStringLiteral("zs1"), QStringLiteral("hall"), QStringLiteral("hall zones"), {zone}};
    return m;
}

// One response has a time and one has none. The time ends in 5 milliseconds, 08:00:00.005, which
// catches a writer that drops leading zeros: ".5" would read back as 500 milliseconds.
inline std::unique_ptr<VdaResponses> responses() {
    auto m = std::make_unique<VdaResponses>(header(8));
    m->responses = {VdaResponse{QStringLiteral("r1"), QStringLiteral("GRANTED"), DateTime::utc(2024, 3, 5, 8, 0, 0, 5)},
                    VdaResponse{QStringLiteral("r2"), QStringLiteral("REJECTED"), std::nullopt}};
    return m;
}

// One filled message of each class, in topic order.
inline std::vector<std::unique_ptr<VdaMessage>> filled() {
    // Filled by push_back because a braced list would have to copy its elements, and a unique_ptr
    // can't be copied. Each pointer is converted to the base class, so deleting through VdaMessage
    // must work for every class added here.
    std::vector<std::unique_ptr<VdaMessage>> all;
    all.push_back(order());
    all.push_back(instantActions());
    all.push_back(state());
    all.push_back(visualization());
    all.push_back(connection());
    all.push_back(factsheet());
    all.push_back(zoneSet());
    all.push_back(responses());
    return all;
}

// One message of each class with every default, in topic order.
inline std::vector<std::unique_ptr<VdaMessage>> defaults() {
    // Keep this order in step with filled(): a new message class belongs at the same place in both
    // lists, or tests that pair them by index compare different classes.
    std::vector<std::unique_ptr<VdaMessage>> all;
    all.push_back(std::make_unique<VdaOrder>());
    all.push_back(std::make_unique<VdaInstantActions>());
    all.push_back(std::make_unique<VdaState>());
    all.push_back(std::make_unique<VdaVisualization>());
    all.push_back(std::make_unique<VdaConnection>());
    all.push_back(std::make_unique<VdaFactsheet>());
    all.push_back(std::make_unique<VdaZoneSetMessage>());
    all.push_back(std::make_unique<VdaResponses>());
    return all;
}

}  // namespace vda_samples
