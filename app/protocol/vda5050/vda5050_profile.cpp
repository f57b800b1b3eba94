/*
 * Turns one VDA 5050 message into an interpretation for display: titled sections, a one-line
 * summary, a severity level and values to chart. A topic is first matched by its last levels;
 * `interpret` then has the payload read into a typed message and passes it to a builder, which
 * appends sections in display order and adds details from the robot's last state or responses. The
 * builder refers to its inputs without owning them and gives up its results at the end, so it
 * serves one message. Numbers pass through one text path that rounds on the exact decimal digits
 * and trims trailing zeros, and raw JSON values through another that writes them without quotes.
 */
#include "app/protocol/vda5050/vda5050_profile.h"

#include "app/common/utils/double_text.h"
#include "app/protocol/vda5050/vda5050_checker.h"
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_time_text.h"
#include "app/protocol/vda5050/vda_topic.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace {

// Matches one topic level made of a lower-case "v" and digits: "v2" and "v10" pass, "V2", "v" and
// "v2.0" do not. The pattern is built on first use and shared by later calls.
const QRegularExpression& majorLevel() {
    // Anchored at both ends ("$" alone would let a final line break pass).
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("v[0-9]+")));
    return pattern;
}

// The size is passed along, so a zero byte inside the string does not cut the text short.
QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// Times are written in the v3 form whatever version the message has, so all messages show them
// alike.
QString timeText(const DateTime& time) { return utf8(VdaTimeText::format(time, VdaVersion::v3)); }

// Only a count of exactly 1 takes the singular, so 0 gives "0 actions".
QString plural(qint64 count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

QString joined(const QStringList& parts) { return parts.join(QStringLiteral(" | ")); }

// The JSON object a context lookup gave, or nullptr for anything else; it
// points into `data`, which must outlive it.
const ordered_json* objectOf(const std::optional<ProtocolData>& data) {
    // Both an empty lookup and data of another kind end in nullptr, so callers need one test
    // before they use the object.
    if (!data) return nullptr;
    const auto* json = std::get_if<ordered_json>(&*data);
    return json != nullptr && json->is_object() ? json : nullptr;
}

// The interpretation of one message, built section by section.
class VdaBuilder {
public:
    // Keeps references to all three arguments; they must live until `build` has returned.
    VdaBuilder(const ProtocolTopic& topic, const VdaMessage& message, const InterpretationContext& context)
        : _topic(topic), _message(message), _context(context) {}

    // The header section comes first, then those of the message type, then the unknown fields. The
    // first cast that fits picks the method, which appends its sections, may raise the level and
    // returns the summary. A message of none of these types keeps an empty summary.
    std::shared_ptr<const Interpretation> build() {
        _header();
        QString summary;
        if (const auto* m = dynamic_cast<const VdaOrder*>(&_message))
            summary = _order(*m);
        else if (const auto* m = dynamic_cast<const VdaInstantActions*>(&_message))
            summary = _instantActions(*m);
        else if (const auto* m = dynamic_cast<const VdaState*>(&_message))
            summary = _state(*m);
        else if (const auto* m = dynamic_cast<const VdaVisualization*>(&_message))
            summary = _visualization(*m);
        else if (const auto* m = dynamic_cast<const VdaConnection*>(&_message))
            summary = _connection(*m);
        else if (const auto* m = dynamic_cast<const VdaFactsheet*>(&_message))
            summary = _factsheet(*m);
        else if (const auto* m = dynamic_cast<const VdaZoneSetMessage*>(&_message))
            summary = _zoneSet(m->zoneSet);
        else if (const auto* m = dynamic_cast<const VdaResponses*>(&_message))
            summary = _responses(*m);
        // Fields the reader did not map to a member are shown as raw JSON, so that nothing the
        // robot sent goes unseen.
        if (!_message.otherFields.empty()) {
            RawSection other;
            other.id = QStringLiteral("other");
            other.title = QStringLiteral("Other fields");
            other.data = _message.otherFields;
            _sections.emplace_back(std::move(other));
        }
        // Sections and chart values are moved out, which leaves the builder without them; a second
        // `build` on the same object would not give the same result.
        auto result = std::make_shared<Interpretation>();
        result->version = _message.header.version;
        result->summary = std::move(summary);
        result->level = _level;
        result->sections = std::move(_sections);
        result->chartValues = std::move(_chartValues);
        return result;
    }

private:
    static KeyValueSection keyValues(const char* id, const char* title) {
        KeyValueSection s;
        s.id = QLatin1String(id);
        s.title = QLatin1String(title);
        return s;
    }
    // Id, title and column names are read as Latin-1 and so must be plain ASCII here; a character
    // such as "θ" belongs in a label given to `add`, which reads UTF-8.
    static TableSection table(const char* id, const char* title, std::initializer_list<const char*> columns) {
        TableSection s;
        s.id = QLatin1String(id);
        s.title = QLatin1String(title);
        for (const char* c : columns) s.columns.push_back(QLatin1String(c));
        return s;
    }
    // The level marks this one value. It does not change the level of the whole interpretation;
    // that takes a call to `_raise`.
    static void add(KeyValueSection& s, const char* label, QString value,
                    InterpretationLevel level = InterpretationLevel::none) {
        s.values.push_back(InterpretedValue{QString::fromUtf8(label), std::move(value), level, std::nullopt});
    }
    // Keeps the worse of the two levels, so the order in which findings are raised does not matter
    // and a later warning cannot hide an error.
    void _raise(InterpretationLevel level) { _level = worseOf(_level, level); }
    // Each name appears once: a second value under the same name replaces the first and keeps its
    // place. The list is short enough for a linear search, and unlike a hash it keeps the order in
    // which values were added.
    void _chart(const QString& name, double value) {
        for (auto& entry : _chartValues) {
            if (entry.first == name) {
                entry.second = value;
                return;
            }
        }
        _chartValues.emplace_back(name, value);
    }
    // The key is the message's own topic without its last level, so this names another topic of
    // the same robot: the key "fleet/v2/maker/r1" and the type "state" give
    // "fleet/v2/maker/r1/state".
    QString _lastTopic(const char* type) const { return _topic.key + QLatin1Char('/') + QLatin1String(type); }

    void _header() {
        const VdaHeader& h = _message.header;
        auto s = keyValues("header", "Header");
        add(s, "Version", h.version);
        add(s, "Header id", QString::number(h.headerId));
        add(s, "Timestamp", timeText(h.timestamp));
        add(s, "Manufacturer", h.manufacturer);
        add(s, "Serial number", h.serialNumber);
        _sections.emplace_back(std::move(s));
    }

    static QString actionTypes(const std::vector<VdaAction>& actions) {
        QStringList types;
        for (const auto& a : actions) types << a.actionType;
        return types.join(QStringLiteral(", "));
    }

    // Builds the route by walking the nodes in sequence order and placing after each node the edge
    // numbered one higher. In VDA 5050, nodes and edges share one sequence, for example node 0,
    // edge 1, node 2.
    QString _order(const VdaOrder& order) {
        // Pointers are sorted rather than nodes, which leaves the order as received and copies
        // nothing. The sort is stable, so nodes with equal sequence ids stay in message order.
        std::vector<const VdaNode*> nodes;
        for (const auto& n : order.nodes) nodes.push_back(&n);
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const VdaNode* a, const VdaNode* b) { return a->sequenceId < b->sequenceId; });
        // Should two edges carry the same sequence id, the later one replaces the earlier one in
        // this index.
        QHash<qint64, const VdaEdge*> edgeBySequence;
        for (const auto& e : order.edges) edgeBySequence.insert(e.sequenceId, &e);

        auto route = table("route", "Route", {"Sequence", "Kind", "Id", "Released", "Position / speed", "Actions"});
        for (const VdaNode* n : nodes) {
            // Stays empty for a node without a position, which the protocol allows.
            QString where;
            if (n->nodePosition)
                where = Vda5050Profile::_n(n->nodePosition->x, 2) + QStringLiteral(", ") +
                        Vda5050Profile::_n(n->nodePosition->y, 2);
            // The last argument flags the row when the node is not released, which sets the
            // horizon apart from the base.
            route.rows.push_back(InterpretedRow{{QString::number(n->sequenceId), QStringLiteral("node"), n->nodeId,
                                                 yesNo(n->released), where, actionTypes(n->actions)},
                                                InterpretationLevel::none, !n->released});
            // The edge after the node; an id at the top of the range has none.
            if (n->sequenceId == std::numeric_limits<qint64>::max()) continue;
            // Node 4 looks up edge 5. The hash gives a null pointer for a missing key, as after
            // the last node of the route, and then no row is added.
            if (const VdaEdge* e = edgeBySequence.value(n->sequenceId + 1)) {
                QString speed;
                if (e->maximumSpeed)
                    speed = QStringLiteral("max ") + Vda5050Profile::_n(*e->maximumSpeed, 2) + QStringLiteral(" m/s");
                route.rows.push_back(InterpretedRow{{QString::number(e->sequenceId), QStringLiteral("edge"), e->edgeId,
                                                     yesNo(e->released), speed, actionTypes(e->actions)},
                                                    InterpretationLevel::none, !e->released});
            }
        }

        // Pairs an action with the text of where it happens. The pointer leads into the order's
        // own nodes and edges, which outlive this list.
        struct Placed {
            QString place;
            const VdaAction* action;
        };
        // Collected apart from the route: first the actions of the nodes in sequence order, then
        // those of the edges in message order. The size of this list is also the action count in
        // the summary.
        std::vector<Placed> actions;
        for (const VdaNode* n : nodes)
            for (const auto& a : n->actions) actions.push_back({QStringLiteral("node ") + n->nodeId, &a});
        for (const auto& e : order.edges)
            for (const auto& a : e.actions) actions.push_back({QStringLiteral("edge ") + e.edgeId, &a});

        auto head = keyValues("order", "Order");
        add(head, "Order id", order.orderId);
        add(head, "Order update id", QString::number(order.orderUpdateId));
        _sections.emplace_back(std::move(head));
        _sections.emplace_back(std::move(route));
        if (!actions.empty()) {
            auto list = table("actions", "Actions", {"Where", "Type", "Id", "Blocking", "Parameters"});
            for (const auto& p : actions)
                list.rows.push_back(InterpretedRow{{p.place, p.action->actionType, p.action->actionId,
                                                    p.action->blockingType, _parameters(p.action->parameters)}});
            _sections.emplace_back(std::move(list));
        }

        // Released nodes form the base and the rest the horizon, so one count gives both numbers.
        const qint64 released = std::count_if(order.nodes.begin(), order.nodes.end(),
                                              [](const VdaNode& n) { return n.released; });
        const qint64 count = qint64(order.nodes.size());
        // With 3 nodes, 2 of them released, and 1 action, update 2 of order "A" reads "order A#2 |
        // 3 nodes (2 base, 1 horizon) | 1 action".
        return joined({QStringLiteral("order ") + order.orderId + QLatin1Char('#') + QString::number(order.orderUpdateId),
                       QString::number(count) + QStringLiteral(" nodes (") + QString::number(released) +
                           QStringLiteral(" base, ") + QString::number(count - released) + QStringLiteral(" horizon)"),
                       plural(qint64(actions.size()), "action", "actions")});
    }

    // The summary lists the action types in message order and repeats a type that occurs twice.
    // Without actions the table has no rows and the summary is empty.
    QString _instantActions(const VdaInstantActions& message) {
        auto list = table("actions", "Actions", {"Type", "Id", "Blocking", "Parameters"});
        QStringList types;
        for (const auto& a : message.actions) {
            list.rows.push_back(InterpretedRow{{a.actionType, a.actionId, a.blockingType, _parameters(a.parameters)}});
            types << a.actionType;
        }
        _sections.emplace_back(std::move(list));
        return types.join(QStringLiteral(", "));
    }

    // Any level other than these two, including one this code does not know, counts as a warning,
    // so a reported error never passes without a mark.
    static InterpretationLevel errorLevelOf(const QString& level) {
        return level == QLatin1String("FATAL") || level == QLatin1String("CRITICAL") ? InterpretationLevel::error
                                                                                     : InterpretationLevel::warning;
    }

    // The level of the whole message comes from the reported errors alone. An emergency stop, a
    // field violation or a failed action marks its own row. Sections appear in the order in which
    // they are appended, so errors, if there are any, come right after the header.
    QString _state(const VdaState& state) {
        for (const auto& e : state.errors) _raise(errorLevelOf(e.errorLevel));
        if (!state.errors.empty()) {
            auto errors = table("errors", "Errors", {"Level", "Type", "Description", "Hint"});
            for (const auto& e : state.errors)
                errors.rows.push_back(InterpretedRow{
                    {e.errorLevel, e.errorType, e.errorDescription.value_or(QString()), e.errorHint.value_or(QString())},
                    errorLevelOf(e.errorLevel)});
            _sections.emplace_back(std::move(errors));
        }

        const VdaPowerSupply& power = state.powerSupply;
        auto status = keyValues("status", "Status");
        add(status, "Operating mode", state.operatingMode);
        add(status, "Driving", yesNo(state.driving));
        // Optional fields get a row only when the robot sent them; a missing value is not shown as
        // "no" or 0.
        if (state.paused) add(status, "Paused", yesNo(*state.paused));
        // Anything but exactly "NONE" is marked as an error, so an unexpected value stands out
        // too.
        const QString& stop = state.safetyState.activeEmergencyStop;
        add(status, "Emergency stop", stop,
            stop == QLatin1String("NONE") ? InterpretationLevel::none : InterpretationLevel::error);
        add(status, "Field violation", yesNo(state.safetyState.fieldViolation),
            state.safetyState.fieldViolation ? InterpretationLevel::warning : InterpretationLevel::none);
        add(status, "State of charge", Vda5050Profile::_n(power.stateOfCharge, 1) + QStringLiteral(" %"));
        if (power.batteryVoltage) add(status, "Battery voltage", Vda5050Profile::_n(*power.batteryVoltage, 2) + QStringLiteral(" V"));
        if (power.batteryCurrent) add(status, "Battery current", Vda5050Profile::_n(*power.batteryCurrent, 2) + QStringLiteral(" A"));
        add(status, "Charging", yesNo(power.charging));
        if (power.range) add(status, "Range", Vda5050Profile::_n(*power.range, 0) + QStringLiteral(" m"));
        if (state.newBaseRequest) add(status, "New base request", yesNo(*state.newBaseRequest));
        _sections.emplace_back(std::move(status));

        // The chart gets the unrounded numbers, while the rows above hold rounded text. The names
        // serve as keys in `_chart`, so each quantity needs its own, with the unit in it.
        _chart(QStringLiteral("State of charge %"), power.stateOfCharge);
        if (power.batteryVoltage) _chart(QStringLiteral("Battery voltage V"), *power.batteryVoltage);
        if (power.batteryCurrent) _chart(QStringLiteral("Battery current A"), *power.batteryCurrent);

        _position(state.position, state.velocity);

        // The row shows all remaining nodes and, in brackets, the released ones: 5 nodes of which
        // 3 are released read "5 (3 released)".
        const qint64 releasedNodes = std::count_if(state.nodeStates.begin(), state.nodeStates.end(),
                                                   [](const VdaNodeState& n) { return n.released; });
        auto order = keyValues("order", "Order");
        add(order, "Order id", state.orderId);
        add(order, "Order update id", QString::number(state.orderUpdateId));
        add(order, "Last node",
            state.lastNodeId + QStringLiteral(" (") + QString::number(state.lastNodeSequenceId) + QLatin1Char(')'));
        add(order, "Nodes to go",
            QString::number(state.nodeStates.size()) + QStringLiteral(" (") + QString::number(releasedNodes) +
                QStringLiteral(" released)"));
        add(order, "Edges to go", QString::number(state.edgeStates.size()));
        if (state.distanceSinceLastNode)
            add(order, "Distance since last node", Vda5050Profile::_n(*state.distanceSinceLastNode, 2) + QStringLiteral(" m"));
        _sections.emplace_back(std::move(order));

        _actionTable("actions", "Actions", state.actionStates);
        _actionTable("instantActions", "Instant actions", state.instantActionStates);
        _actionTable("zoneActions", "Zone actions", state.zoneActionStates);
        // Adds the requests table at this point and also returns how many requests are still open;
        // the summary below needs that number.
        const qint64 openRequests = _requests(state);
        _paths(state.plannedPath, state.intermediatePath);

        if (!state.loads.empty()) {
            auto loads = table("loads", "Loads", {"Load id", "Type", "Position"});
            for (const auto& load : state.loads) {
                // Loads are kept as raw JSON, so each lookup has to allow for an entry that is not
                // an object or lacks the key; both give an empty cell. A nested value such as a
                // position is written out by `_jsonText`.
                auto field = [&load](const char* key) {
                    if (!load.is_object()) return QString();
                    const auto it = load.find(key);
                    return it == load.end() ? QString() : Vda5050Profile::_jsonText(*it);
                };
                loads.rows.push_back(InterpretedRow{{field("loadId"), field("loadType"), field("loadPosition")}});
            }
            _sections.emplace_back(std::move(loads));
        }
        if (!state.information.empty()) {
            auto info = table("information", "Information", {"Level", "Type", "Description"});
            for (const auto& i : state.information)
                info.rows.push_back(InterpretedRow{{i.infoLevel, i.infoType, i.descriptor.value_or(QString())}});
            _sections.emplace_back(std::move(info));
        }

        QStringList parts{_message.header.serialNumber, state.operatingMode};
        QString motion = state.driving ? QStringLiteral("DRIVING") : QStringLiteral("STOPPED");
        // A robot that does not report `paused` is treated as not paused here, while the status
        // section leaves the row out.
        if (state.paused.value_or(false)) motion += QStringLiteral("/PAUSED");
        parts << motion;
        parts << Vda5050Profile::_n(power.stateOfCharge, 0) + QStringLiteral(" %") +
                     (power.charging ? QStringLiteral(" charging") : QString());
        // With an order, the part reads for example "order A#2 at n4, 3 nodes to go"; the count is
        // dropped once no node remains. Without an order, only the last node is named.
        if (!state.orderId.isEmpty()) {
            QString at = QStringLiteral("order ") + state.orderId + QLatin1Char('#') +
                         QString::number(state.orderUpdateId) + QStringLiteral(" at ") + state.lastNodeId;
            if (!state.nodeStates.empty())
                at += QStringLiteral(", ") + plural(qint64(state.nodeStates.size()), "node", "nodes") +
                      QStringLiteral(" to go");
            parts << at;
        } else {
            parts << QStringLiteral("at ") + state.lastNodeId;
        }
        if (!state.errors.empty()) parts << plural(qint64(state.errors.size()), "error", "errors");
        if (openRequests > 0)
            parts << QString::number(openRequests) + QStringLiteral(" open ") +
                         QLatin1String(openRequests == 1 ? "request" : "requests");
        return joined(parts);
    }

    // Shares `_position` and `_paths` with the state, so both message types show the same rows and
    // feed the same chart names.
    QString _visualization(const VdaVisualization& vis) {
        _position(vis.position, vis.velocity);
        _paths(vis.plannedPath, vis.intermediatePath);
        if (vis.referenceStateHeaderId) {
            QString note = QString::number(*vis.referenceStateHeaderId);
            // The lookup result is held in a local variable because `objectOf` returns a pointer
            // into it; passing the temporary directly would leave `last` dangling.
            const std::optional<ProtocolData> lastData = _context.lastData(_lastTopic("state"));
            if (const ordered_json* last = objectOf(lastData)) {
                // The id stands without a remark when there is no last state to compare with, or
                // when that state has no header id.
                const auto it = last->find("headerId");
                if (it != last->end()) {
                    const bool same = Vda5050Reader::integer(&*it) == *vis.referenceStateHeaderId;
                    note += same ? QStringLiteral(" (the last state)") : QStringLiteral(" (an older state)");
                }
            }
            auto reference = keyValues("reference", "Based on");
            add(reference, "State header id", note);
            _sections.emplace_back(std::move(reference));
        }
        QStringList parts;
        // The angle arrives in radians and is shown in whole degrees: 1.5708 becomes 90°.
        if (vis.position)
            parts << QStringLiteral("x ") + Vda5050Profile::_n(vis.position->x, 2) + QStringLiteral(" y ") +
                         Vda5050Profile::_n(vis.position->y, 2) + QStringLiteral(" θ ") +
                         Vda5050Profile::_n(vis.position->theta * 180 / std::numbers::pi, 0) + QStringLiteral("°");
        if (vis.velocity) parts << Vda5050Profile::_n(speedOf(*vis.velocity), 2) + QStringLiteral(" m/s");
        if (vis.position) parts << vis.position->mapId;
        return joined(parts);
    }

    // Here the state sets both the mark on its row and the level of the whole message. States
    // other than the two named, "ONLINE" among them, stay without a level.
    QString _connection(const VdaConnection& connection) {
        const QString& state = connection.connectionState;
        const InterpretationLevel level = state == QLatin1String("CONNECTION_BROKEN") ? InterpretationLevel::error
                                          : state == QLatin1String("OFFLINE")         ? InterpretationLevel::warning
                                                                                      : InterpretationLevel::none;
        _raise(level);
        auto s = keyValues("connection", "Connection");
        add(s, "State", state, level);
        _sections.emplace_back(std::move(s));
        return state;
    }

    // Gives three sections, of which the actions table is added even when it has no rows.
    // Everything in the factsheet beyond the fields read here can appear only among the other
    // fields.
    QString _factsheet(const VdaFactsheet& f) {
        const QString comma = QStringLiteral(", ");
        auto type = keyValues("type", "Type");
        add(type, "Series", f.seriesName);
        if (f.seriesDescription) add(type, "Description", *f.seriesDescription);
        add(type, "Kinematics", f.kinematics);
        add(type, "Class", f.robotClass);
        add(type, "Maximum load", Vda5050Profile::_n(f.maximumLoadMass, 1) + QStringLiteral(" kg"));
        add(type, "Localization", f.localizationTypes.join(comma));
        add(type, "Navigation", f.navigationTypes.join(comma));
        _sections.emplace_back(std::move(type));

        auto physical = keyValues("physical", "Physical parameters");
        add(physical, "Speed",
            Vda5050Profile::_n(f.minimumSpeed, 2) + QStringLiteral(" to ") + Vda5050Profile::_n(f.maximumSpeed, 2) +
                QStringLiteral(" m/s"));
        add(physical, "Acceleration", Vda5050Profile::_n(f.maximumAcceleration, 2) + QStringLiteral(" m/s²"));
        add(physical, "Deceleration", Vda5050Profile::_n(f.maximumDeceleration, 2) + QStringLiteral(" m/s²"));
        add(physical, "Height",
            Vda5050Profile::_n(f.minimumHeight, 2) + QStringLiteral(" to ") + Vda5050Profile::_n(f.maximumHeight, 2) +
                QStringLiteral(" m"));
        add(physical, "Size",
            Vda5050Profile::_n(f.width, 2) + QStringLiteral(" × ") + Vda5050Profile::_n(f.length, 2) + QStringLiteral(" m"));
        _sections.emplace_back(std::move(physical));

        auto actions = table("robotActions", "Actions", {"Type", "Scopes"});
        for (const auto& a : f.actions) actions.rows.push_back(InterpretedRow{{a.actionType, a.actionScopes.join(comma)}});
        _sections.emplace_back(std::move(actions));

        return joined({f.seriesName, f.kinematics,
                       QStringLiteral("max ") + Vda5050Profile::_n(f.maximumSpeed, 2) + QStringLiteral(" m/s")});
    }

    // Takes the zone set itself, not the message around it, and raises no level.
    QString _zoneSet(const VdaZoneSet& zoneSet) {
        auto head = keyValues("zoneSet", "Zone set");
        add(head, "Zone set id", zoneSet.zoneSetId);
        add(head, "Map", zoneSet.mapId);
        if (zoneSet.zoneSetDescriptor) add(head, "Descriptor", *zoneSet.zoneSetDescriptor);
        _sections.emplace_back(std::move(head));

        auto zones = table("zones", "Zones", {"Id", "Type", "Descriptor", "Vertices", "Parameters"});
        for (const auto& z : zoneSet.zones) {
            // The fields of a zone that have no member of their own are listed as "key=value", so
            // parameters of any zone type show up without code for that type.
            QStringList parameters;
            for (const auto& [key, value] : z.otherFields.items())
                parameters << utf8(key) + QLatin1Char('=') + Vda5050Profile::_jsonText(value);
            zones.rows.push_back(InterpretedRow{{z.zoneId, z.zoneType, z.zoneDescriptor.value_or(QString()),
                                                 QString::number(z.vertices.size()),
                                                 parameters.join(QStringLiteral(", "))}});
        }
        _sections.emplace_back(std::move(zones));
        return QStringLiteral("zone set ") + zoneSet.zoneSetId + QStringLiteral(" | ") + zoneSet.mapId +
               QStringLiteral(" | ") + QString::number(zoneSet.zones.size()) + QStringLiteral(" zones");
    }

    // The counterpart of `_requests`: it looks up the robot's last state to say what each answered
    // request was about. The names are a help only; without a state the table is complete except
    // for its last column.
    QString _responses(const VdaResponses& message) {
        QHash<QString, QString> names;
        const std::optional<ProtocolData> lastData = _context.lastData(_lastTopic("state"));
        if (const ordered_json* last = objectOf(lastData)) {
            // The stored state is plain JSON and is read again here. The cast also covers a failed
            // read, since casting a null pointer gives null.
            const auto read = Vda5050Reader::read(u"state", *last);
            if (const auto* state = dynamic_cast<const VdaState*>(read.get())) {
                // Request ids key the names, so an edge request with the same id as a zone request
                // would replace it.
                for (const auto& r : state->zoneRequests)
                    names.insert(r.requestId, r.requestType + QStringLiteral(" zone ") + r.zoneId);
                for (const auto& r : state->edgeRequests)
                    names.insert(r.requestId, r.requestType + QStringLiteral(" edge ") + r.edgeId);
            }
        }
        auto responses = table("responses", "Responses", {"Request", "Grant", "Lease expiry", "Request in the state"});
        QStringList summary;
        for (const auto& r : message.responses) {
            // A refused or withdrawn grant is a warning for its row and for the whole message;
            // other grant types leave the level as it is.
            const bool refused = r.grantType == QLatin1String("REJECTED") || r.grantType == QLatin1String("REVOKED");
            const InterpretationLevel level = refused ? InterpretationLevel::warning : InterpretationLevel::none;
            _raise(level);
            // An unknown request id gives a null string, and a response without a lease expiry an
            // empty one, so both show as blank cells.
            responses.rows.push_back(InterpretedRow{
                {r.requestId, r.grantType, r.leaseExpiry ? timeText(*r.leaseExpiry) : QString(), names.value(r.requestId)},
                level});
            summary << r.requestId + QLatin1Char(' ') + r.grantType;
        }
        _sections.emplace_back(std::move(responses));
        return summary.join(QStringLiteral(", "));
    }

    // A parameter without a value is written as "key=null", the same text as for a JSON null.
    static QString _parameters(const std::vector<VdaActionParameter>& parameters) {
        QStringList parts;
        for (const auto& p : parameters)
            parts << p.key + QLatin1Char('=') + (p.value ? Vda5050Profile::_jsonText(*p.value) : QStringLiteral("null"));
        return parts.join(QStringLiteral(", "));
    }

    // Sums the straight distances between neighbouring points: (0,0), (3,4), (3,10) gives 5 + 6 =
    // 11. For a planned path these are the control points, so the result is the length of their
    // polygon and not of the curve. The loop starts at 1, so no point or a single point gives 0.
    template <typename Point>
    static double _length(const std::vector<Point>& points) {
        double length = 0;
        for (std::size_t i = 1; i < points.size(); ++i)
            length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        return length;
    }

    // The magnitude of the planar velocity, with a missing component taken as 0: 0.3 and 0.4 give
    // 0.5. It has no sign, so driving backwards shows a positive speed.
    static double speedOf(const VdaVelocity& v) {
        const double vx = v.vx.value_or(0);
        const double vy = v.vy.value_or(0);
        return std::sqrt(vx * vx + vy * vy);
    }

    // Either part may be missing; the section appears if at least one is there. A position that is
    // not localized marks its row as a warning and leaves the message's level unchanged.
    void _position(const std::optional<VdaPosition>& position, const std::optional<VdaVelocity>& velocity) {
        if (!position && !velocity) return;
        auto s = keyValues("position", "Position");
        if (position) {
            add(s, "x", Vda5050Profile::_n(position->x, 3) + QStringLiteral(" m"));
            add(s, "y", Vda5050Profile::_n(position->y, 3) + QStringLiteral(" m"));
            add(s, "θ",
                Vda5050Profile::_n(position->theta, 3) + QStringLiteral(" rad (") +
                    Vda5050Profile::_n(position->theta * 180 / std::numbers::pi, 0) + QStringLiteral("°)"));
            add(s, "Map", position->mapId);
            add(s, "Localized", yesNo(position->localized),
                position->localized ? InterpretationLevel::none : InterpretationLevel::warning);
            if (position->localizationScore)
                add(s, "Localization score", Vda5050Profile::_n(*position->localizationScore, 2));
        }
        if (velocity) add(s, "Velocity", Vda5050Profile::_n(speedOf(*velocity), 2) + QStringLiteral(" m/s"));
        _sections.emplace_back(std::move(s));
        // Charted after the section is done, with the angle in radians, while the summary of a
        // visualization uses degrees.
        if (position) {
            _chart(QStringLiteral("x m"), position->x);
            _chart(QStringLiteral("y m"), position->y);
            _chart(QStringLiteral("θ rad"), position->theta);
            if (position->localizationScore) _chart(QStringLiteral("Localization score"), *position->localizationScore);
        }
        if (velocity) _chart(QStringLiteral("Velocity m/s"), speedOf(*velocity));
    }

    void _paths(const std::optional<VdaPlannedPath>& planned, const std::optional<VdaIntermediatePath>& intermediate) {
        if (!planned && !intermediate) return;
        auto s = keyValues("paths", "Paths");
        if (planned)
            add(s, "Planned path",
                QString::number(planned->controlPoints.size()) + QStringLiteral(" points, ") +
                    Vda5050Profile::_n(_length(planned->controlPoints), 1) + QStringLiteral(" m"));
        if (intermediate)
            add(s, "Intermediate path",
                QString::number(intermediate->polyline.size()) + QStringLiteral(" points, ") +
                    Vda5050Profile::_n(_length(intermediate->polyline), 1) + QStringLiteral(" m"));
        _sections.emplace_back(std::move(s));
    }

    // Serves all three kinds of action states, which differ in id and title only. An empty list
    // adds no section.
    void _actionTable(const char* id, const char* title, const std::vector<VdaActionState>& states) {
        if (states.empty()) return;
        auto s = table(id, title, {"Type", "Id", "Status", "Result"});
        for (const auto& a : states) {
            const InterpretationLevel level = a.actionStatus == QLatin1String("FAILED")      ? InterpretationLevel::error
                                              : a.actionStatus == QLatin1String("RETRIABLE") ? InterpretationLevel::warning
                                                                                             : InterpretationLevel::none;
            s.rows.push_back(InterpretedRow{
                {a.actionType.value_or(QString()), a.actionId, a.actionStatus, a.result.value_or(QString())}, level});
        }
        _sections.emplace_back(std::move(s));
    }

    // Lists the zone and edge requests of the state next to the grants in the robot's last
    // responses message, and returns how many have the status "REQUESTED". Without requests it
    // returns before looking anything up and adds no section.
    qint64 _requests(const VdaState& state) {
        if (state.zoneRequests.empty() && state.edgeRequests.empty()) return 0;
        QHash<QString, QString> grants;
        const std::optional<ProtocolData> lastData = _context.lastData(_lastTopic("responses"));
        if (const ordered_json* last = objectOf(lastData)) {
            const auto read = Vda5050Reader::read(u"responses", *last);
            // If a message answers the same request twice, the later grant replaces the earlier
            // one.
            if (const auto* responses = dynamic_cast<const VdaResponses*>(read.get()))
                for (const auto& r : responses->responses) grants.insert(r.requestId, r.grantType);
        }
        auto s = table("requests", "Requests", {"Request", "Type", "For", "Status", "Last response"});
        qint64 open = 0;
        // Both loops count through this one helper, so zone and edge requests are open under the
        // same condition. Requests in another status are still listed.
        const auto requested = [&open](const QString& status) {
            if (status == QLatin1String("REQUESTED")) ++open;
        };
        for (const auto& r : state.zoneRequests) {
            s.rows.push_back(InterpretedRow{{r.requestId, r.requestType, QStringLiteral("zone ") + r.zoneId,
                                             r.requestStatus, grants.value(r.requestId)}});
            requested(r.requestStatus);
        }
        for (const auto& r : state.edgeRequests) {
            s.rows.push_back(InterpretedRow{{r.requestId, r.requestType, QStringLiteral("edge ") + r.edgeId,
                                             r.requestStatus, grants.value(r.requestId)}});
            requested(r.requestStatus);
        }
        _sections.emplace_back(std::move(s));
        return open;
    }

    const ProtocolTopic& _topic;
    const VdaMessage& _message;
    const InterpretationContext& _context;
    // Filled in display order by the methods above and moved into the result by `build`.
    std::vector<AnyInterpretedSection> _sections;
    std::vector<std::pair<QString, double>> _chartValues;
    InterpretationLevel _level = InterpretationLevel::none;
};

}  // namespace

// Counts the levels from the end, so a prefix of any depth may stand in front.
// "site/fleet/v2/maker/r1/state" gives the interface name "fleet", the version "v2" and the serial
// number "r1"; "site" appears in the key alone.
std::optional<ProtocolTopic> Vda5050Profile::matchTopic(const QString& topic) const {
    const QStringList levels = topic.split(QLatin1Char('/'));
    const qsizetype n = levels.size();
    // Five levels are needed: interface name, version, manufacturer, serial number and message
    // type. This test must come first, since the indexes below reach back to n - 5.
    if (n < 5) return std::nullopt;
    if (!VdaTopic::words().contains(levels[n - 1])) return std::nullopt;
    if (!majorLevel().match(levels[n - 4]).hasMatch()) return std::nullopt;
    ProtocolTopic match;
    match.profile = weak_from_this().lock();  // none outside a shared pointer: the registry fills it in
    match.messageType = levels[n - 1];
    // Cuts off the message type and the slash before it. All topics of one robot thus share a key,
    // which `_lastTopic` relies on. The prefix stays in, so equal serial numbers under different
    // prefixes remain separate robots.
    match.key = topic.left(topic.size() - levels[n - 1].size() - 1);
    match.fields.insert(QStringLiteral("interfaceName"), levels[n - 5]);
    match.fields.insert(QStringLiteral("majorVersion"), levels[n - 4]);
    match.fields.insert(QStringLiteral("manufacturer"), levels[n - 3]);
    match.fields.insert(QStringLiteral("serialNumber"), levels[n - 2]);
    return match;
}

std::shared_ptr<const Interpretation> Vda5050Profile::interpret(const ProtocolTopic& topic, const ProtocolData& data,
                                                                const InterpretationContext& context) const {
    // Must come before `std::get`, which throws if the data holds something other than JSON; a
    // true result means that it holds a JSON object.
    if (!hasHeader(data)) return nullptr;
    const std::unique_ptr<VdaMessage> message = Vda5050Reader::read(topic.messageType, std::get<ordered_json>(data));
    if (!message) return nullptr;
    // The temporary builder refers to the local message, which lives until `build` has returned.
    return VdaBuilder(topic, *message, context).build();
}

// Each call gives a checker of its own, because a checker remembers header ids, orders and
// requests between messages and must not share them with another stream.
std::unique_ptr<ProtocolChecker> Vda5050Profile::createChecker() const { return std::make_unique<Vda5050Checker>(); }

bool Vda5050Profile::hasHeader(const ProtocolData& data) {
    const auto* json = std::get_if<ordered_json>(&data);
    return json != nullptr && hasHeader(*json);
}

// Tests for the presence of three keys and not for their types, so a null `headerId` passes here
// and is left to the reader. Version and timestamp are not required either.
bool Vda5050Profile::hasHeader(const ordered_json& value) {
    return value.is_object() && value.contains("headerId") && value.contains("manufacturer") &&
           value.contains("serialNumber");
}

// Gives the reader the object together with the version parsed from the topic's level, or from
// nothing if the topic has no such field. The view points into the topic's own string and is used
// only within this call.
VdaVersion Vda5050Profile::versionOf(const ProtocolTopic& topic, const ordered_json& object) {
    const QString* major = topic.fields.find(QStringLiteral("majorVersion"));
    return Vda5050Reader::versionOf(
        object, VdaVersion::parse(major ? std::optional<QStringView>(*major) : std::optional<QStringView>()));
}

// Writes x with a fixed number of decimals, rounding halves away from zero on the exact value.
// 0.125 with 2 decimals gives "0.13", where printf, which rounds exact ties to even, gives "0.12".
// 1.005 gives "1.00", because the double nearest to it lies slightly below.
QString Vda5050Profile::fixed(double x, int decimals) {
    if (!std::isfinite(x) || std::fabs(x) >= 1e21) return utf8(DoubleText::toText(x));
    // Keeps the digit positions computed below within the text, whatever the caller passes.
    decimals = std::clamp(decimals, 0, 20);
    // Every double below 1e21 has a finite decimal expansion of at most
    // 1074 fraction digits; glibc writes it exactly, so the rounding below
    // sees the true digits.
    int exponent = 0;
    // frexp gives x = m · 2^exponent with m from 0.5 to below 1. A double has 53 significant bits,
    // so its lowest bit is worth at least 2^(exponent - 53), and 53 - exponent fraction digits
    // write it in full.
    std::frexp(x, &exponent);
    // For 2.5 the exponent is 2, which gives 51 digits. The lower bound guarantees one digit
    // beyond the requested ones, which the rounding reads; large numbers, where 53 - exponent is
    // negative, need it. The upper bound keeps the text within the buffer and still exceeds the
    // 1074 digits of the smallest doubles.
    const int exact = std::clamp(53 - exponent, decimals + 1, 1100);
    char buffer[1200];
    // The sign is left out and put back at the end, so that rounding and carrying deal with digits
    // and the point alone.
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", exact, std::fabs(x));
    std::string digits(buffer, std::size_t(std::max(length, 0)));
    const std::size_t point = digits.find('.');
    // The first digit cut off decides alone: since the digits are exact, 5 or more means at least
    // half a unit, and 4 or less means below half.
    const bool up = digits[point + std::size_t(decimals) + 1] >= '5';
    // Without decimals the point goes too, so 2.5 becomes "2" here and "3" after the carry.
    digits.resize(decimals == 0 ? point : point + std::size_t(decimals) + 1);
    if (up) {
        // Carry from the last digit to the left, past the point.
        std::size_t i = digits.size();
        // 9.996 with 2 decimals starts as "9.99": both nines after the point turn to 0, the point
        // is skipped, the leading 9 turns to 0, and the front is reached. The inserted 1 gives
        // "10.00".
        for (;;) {
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                break;
            }
            --i;
            if (digits[i] == '.') continue;
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
    }
    // signbit also sees negative zero, and a small negative number keeps its sign after rounding:
    // -0.001 with 2 decimals gives "-0.00".
    if (std::signbit(x)) digits.insert(digits.begin(), '-');
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

// The short form used in sections and summaries: "1.50" becomes "1.5" and "2.00" becomes "2". A
// text without a point is left alone, or "100" would shrink to "1".
QString Vda5050Profile::_n(double x, int decimals) {
    QString text = fixed(x, decimals);
    if (std::isfinite(x) && text.contains(QLatin1Char('.'))) {
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == QLatin1Char('0')) --end;
        // Drops the point once all decimals are gone, so that "2." does not remain.
        if (end < text.size() && end > 0 && text[end - 1] == QLatin1Char('.')) --end;
        text.truncate(end);
    }
    // Comes after the trimming, which turns "-0.00" into "-0"; a value that rounds to zero is
    // shown without a sign.
    if (text == QLatin1String("-0")) return QStringLiteral("0");
    return text;
}

// Writes a value for reading and not for parsing: strings have no quotes at any depth, and keys
// keep their order. {"a": true, "b": ["c", null]} becomes "{a: true, b: [c, null]}". Arrays and
// objects call this method again for each item, so the depth of the calls follows the nesting of
// the value.
QString Vda5050Profile::_jsonText(const ordered_json& value) {
    switch (value.type()) {
    case ordered_json::value_t::string:
        return utf8(value.get_ref<const std::string&>());
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        // Numbers of all three kinds go through the reader's own text form and not through `_n`,
        // so they are not cut to a fixed number of decimals here.
        return utf8(Vda5050Reader::numberText(value));
    case ordered_json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case ordered_json::value_t::array: {
        QStringList items;
        for (const auto& item : value) items << _jsonText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case ordered_json::value_t::object: {
        QStringList items;
        for (const auto& [key, item] : value.items()) items << utf8(key) + QStringLiteral(": ") + _jsonText(item);
        return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // Covers JSON null as well as the library's binary and discarded kinds, which have no text
    // form of their own here.
    default:
        return QStringLiteral("null");
    }
}
