#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_topic.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// What a robot is doing, as the fleet shows it. The fleet table sorts its
// status column in this order.
enum class VehicleStatus { offline, connectionBroken, hibernating, error, warning, driving, idle, unknown };

inline constexpr EnumNames<VehicleStatus, 8> kVehicleStatusNames({{
    {VehicleStatus::offline, "offline"},
    {VehicleStatus::connectionBroken, "connectionBroken"},
    {VehicleStatus::hibernating, "hibernating"},
    {VehicleStatus::error, "error"},
    {VehicleStatus::warning, "warning"},
    {VehicleStatus::driving, "driving"},
    {VehicleStatus::idle, "idle"},
    {VehicleStatus::unknown, "unknown"},
}});

// One point of a robot's recent way, in metres on its map.
struct TrailPoint {
    QString mapId;
    double x = 0;
    double y = 0;

    bool operator==(const TrailPoint&) const = default;
};

// The parts of the fleet that do not depend on the message record type.
namespace fleet_detail {

// The message of a topic word that the fleet keeps, read from a payload
// with a VDA 5050 header; none for anything else.
std::unique_ptr<VdaMessage> readTaken(const ProtocolTopic& topic, const ProtocolData& payload);
// A number never handed out before in this process, larger than every
// number handed out before.
quint64 nextRevision();
// "FATAL" 3, "CRITICAL" 2, "URGENT" 1, any other text 0.
int errorRank(const QString& level);
// The level of the first error of the highest rank, or none.
std::optional<QString> highestErrorLevel(const std::vector<VdaError>& errors);
VehicleStatus status(const VdaConnection* connection, const VdaState* state);
int openRequests(const VdaState& state);
// Whether the topic belongs to the VDA 5050 profile.
bool isVda5050(const ProtocolTopic& topic);
bool hasHeader(const ProtocolData& payload);

// The kinds of message the fleet takes.
enum class TakenKind : quint8 { none, connection, state, visualization, order, zoneSet };
TakenKind takenKind(const QString& messageType);
// The message of a kind read from a JSON object.
std::unique_ptr<VdaMessage> read(TakenKind kind, const ordered_json& object);

}  // namespace fleet_detail

// One robot of the fleet, with the last message of each kind it sent and
// the record of the received message beside its connection and state.
template <typename M>
struct VehicleState {
    static constexpr qint64 kStaleMicros = 35'000'000;
    static constexpr std::size_t kTrailLength = 200;

    // Moved, never copied, when the fleet's storage grows: a fleet of
    // thousands of robots would otherwise be copied whole as one arrives
    // (the trail's deque does not promise a move without allocating).
    VehicleState() = default;
    VehicleState(const VehicleState&) = default;
    VehicleState(VehicleState&&) noexcept = default;
    VehicleState& operator=(const VehicleState&) = default;
    VehicleState& operator=(VehicleState&&) noexcept = default;

    QString key;
    QString manufacturer;
    QString serialNumber;
    // Changes whenever the robot takes a message, and differs between the
    // robots of any two fleets: a row drawn from one revision stays right
    // while the revision stays the same.
    quint64 revision = 0;
    // The last non-empty header version of any message taken.
    QString version;
    std::optional<VdaConnection> connection;
    std::optional<M> connectionMessage;
    std::optional<VdaState> state;
    std::optional<M> stateMessage;
    std::optional<DateTime> stateTime;
    std::optional<VdaVisualization> visualization;
    std::optional<DateTime> visualizationTime;
    std::optional<VdaOrder> order;
    // Oldest first, at most kTrailLength points (a deque: the oldest point
    // leaves on every new one once the trail is full).
    std::deque<TrailPoint> trail;

    // manufacturer, " ", serialNumber: made once when the robot is made, as
    // the table sorts by it at every refresh.
    QString fullName;

    QString name() const { return fullName.isEmpty() ? manufacturer + QLatin1Char(' ') + serialNumber : fullName; }
    VehicleStatus status() const {
        return fleet_detail::status(connection ? &*connection : nullptr, state ? &*state : nullptr);
    }
    std::optional<QString> highestErrorLevel() const {
        return state ? fleet_detail::highestErrorLevel(state->errors) : std::nullopt;
    }
    static bool isErrorLevel(const QString& level) {
        return level == QLatin1String("FATAL") || level == QLatin1String("CRITICAL");
    }

    // The newest of the state's and the visualization's values (equal
    // receive times give the state's), or nullptr.
    const VdaPosition* position() const {
        const VdaPosition* fromState = state && state->position ? &*state->position : nullptr;
        const VdaPosition* fromVisualization =
            visualization && visualization->position ? &*visualization->position : nullptr;
        if (!fromVisualization) return fromState;
        if (!fromState || !stateTime) return fromVisualization;
        return _visualizationIsNewer() ? fromVisualization : fromState;
    }
    const VdaPlannedPath* plannedPath() const {
        return _newer(state && state->plannedPath ? &*state->plannedPath : nullptr,
                      visualization && visualization->plannedPath ? &*visualization->plannedPath : nullptr);
    }
    const VdaIntermediatePath* intermediatePath() const {
        return _newer(state && state->intermediatePath ? &*state->intermediatePath : nullptr,
                      visualization && visualization->intermediatePath ? &*visualization->intermediatePath : nullptr);
    }

    int openRequests() const { return state ? fleet_detail::openRequests(*state) : 0; }
    // Microseconds since the last state, or none without one.
    std::optional<qint64> stateAge(const DateTime& now) const {
        if (!stateTime) return std::nullopt;
        return now.microsecondsSince(*stateTime);
    }
    bool isStale(const DateTime& now) const {
        const auto age = stateAge(now);
        return age && *age > kStaleMicros;
    }

    void addTrail(const std::optional<VdaPosition>& position) {
        if (!position) return;
        if (!trail.empty()) {
            const TrailPoint& last = trail.back();
            if (last.mapId == position->mapId && last.x == position->x && last.y == position->y) return;
        }
        trail.push_back(TrailPoint{position->mapId, position->x, position->y});
        if (trail.size() > kTrailLength) trail.pop_front();
    }

private:
    bool _visualizationIsNewer() const {
        return visualizationTime && stateTime && visualizationTime->isAfter(*stateTime);
    }
    template <typename T>
    const T* _newer(const T* fromState, const T* fromVisualization) const {
        if (!fromVisualization) return fromState;
        if (!fromState) return fromVisualization;
        return _visualizationIsNewer() ? fromVisualization : fromState;
    }
};

// The live picture of the VDA 5050 robots one viewer has seen, and of the
// zone sets of every map. `M` is the received-message record kept beside a
// robot's connection and state (the viewer keeps ReceivedMqttMessagePtr).
template <typename M>
class FleetState {
public:
    using Vehicle = VehicleState<M>;

    // Takes a message of a robot ("connection", "state", "visualization",
    // "order") or a zone set; false, and nothing changed, for anything else.
    // An order never creates a robot; a zone set belongs to none.
    bool add(const ProtocolTopic& topic, const ProtocolData& payload, const DateTime& received, const M& message) {
        std::unique_ptr<VdaMessage> read = fleet_detail::readTaken(topic, payload);
        if (!read) return false;
        if (auto* zoneSet = dynamic_cast<VdaZoneSetMessage*>(read.get())) {
            const QString mapId = zoneSet->zoneSet.mapId;
            const QString zoneSetId = zoneSet->zoneSet.zoneSetId;
            InsertionOrderedMap<VdaZoneSet>* onMap = _zoneSets.find(mapId);
            if (!onMap) {
                _zoneSets.insert(mapId, {});
                onMap = _zoneSets.find(mapId);
            }
            onMap->insert(zoneSetId, std::move(zoneSet->zoneSet));
            _zoneRevision = fleet_detail::nextRevision();
            return true;
        }
        Vehicle* vehicle = _vehicles.find(topic.key);
        if (!vehicle) {
            if (dynamic_cast<VdaOrder*>(read.get())) return false;
            Vehicle created;
            created.key = topic.key;
            created.manufacturer = topic.fields.value(QStringLiteral("manufacturer")).value_or(QString());
            created.serialNumber = topic.fields.value(QStringLiteral("serialNumber")).value_or(QString());
            created.fullName = created.manufacturer + QLatin1Char(' ') + created.serialNumber;
            _vehicles.insert(topic.key, std::move(created));
            vehicle = _vehicles.find(topic.key);
        }
        if (!read->header.version.isEmpty()) vehicle->version = read->header.version;
        if (auto* connection = dynamic_cast<VdaConnection*>(read.get())) {
            vehicle->connection = std::move(*connection);
            vehicle->connectionMessage = message;
        } else if (auto* state = dynamic_cast<VdaState*>(read.get())) {
            vehicle->state = std::move(*state);
            vehicle->stateMessage = message;
            vehicle->stateTime = received;
            vehicle->addTrail(vehicle->state->position);
        } else if (auto* visualization = dynamic_cast<VdaVisualization*>(read.get())) {
            vehicle->visualization = std::move(*visualization);
            vehicle->visualizationTime = received;
            vehicle->addTrail(vehicle->visualization->position);
        } else if (auto* order = dynamic_cast<VdaOrder*>(read.get())) {
            vehicle->order = std::move(*order);
        }
        vehicle->revision = fleet_detail::nextRevision();
        return true;
    }

    // Takes messages 0 … count − 1 with the same result as `add` on each in
    // that order, for a fleet built afresh from a buffer: it looks at the
    // messages newest first and decodes and reads only those that show in
    // the result (each robot's last message of every kind, its version and
    // the positions of its trail), besides the first of each robot, which
    // places it among the vehicles. `topicAt(i)` gives the message's match
    // as a std::optional<ProtocolTopic>, `dataAt(i)` its decoded payload,
    // `timeAt(i)` its receive time and `recordAt(i)` its record. A fleet that
    // is not empty takes the messages one by one.
    template <typename TopicAt, typename DataAt, typename TimeAt, typename RecordAt>
    void addAll(qsizetype count, TopicAt topicAt, DataAt dataAt, TimeAt timeAt, RecordAt recordAt) {
        if (!_vehicles.isEmpty() || !_zoneSets.isEmpty()) {
            for (qsizetype i = 0; i < count; ++i)
                if (const std::optional<ProtocolTopic> topic = topicAt(i)) add(*topic, dataAt(i), timeAt(i), recordAt(i));
            return;
        }
        struct Robot {
            ProtocolTopic topic;
            qsizetype created = -1;  // the message that makes the vehicle
            Vehicle vehicle;
            bool connection = false, state = false, visualization = false, order = false, version = false;
            std::vector<TrailPoint> newestFirst;
        };
        using Kind = fleet_detail::TakenKind;
        std::vector<Robot> robots;
        QHash<QString, int> robotIndex;
        std::vector<int> robotOf(std::size_t(count), -1);
        std::vector<Kind> kindOf(std::size_t(count), Kind::none);
        std::vector<qsizetype> zoneSets;

        // Oldest first, by topic alone: each message's robot and kind, and
        // the first message of each robot that `add` would take.
        for (qsizetype i = 0; i < count; ++i) {
            const std::optional<ProtocolTopic> topic = topicAt(i);
            if (!topic || !fleet_detail::isVda5050(*topic)) continue;
            const Kind kind = fleet_detail::takenKind(topic->messageType);
            if (kind == Kind::none) continue;
            if (kind == Kind::zoneSet) {
                zoneSets.push_back(i);
                continue;
            }
            int r = robotIndex.value(topic->key, -1);
            if (r < 0) {
                r = int(robots.size());
                robotIndex.insert(topic->key, r);
                robots.emplace_back().topic = *topic;
            }
            robotOf[std::size_t(i)] = r;
            kindOf[std::size_t(i)] = kind;
            if (robots[std::size_t(r)].created < 0 && kind != Kind::order && fleet_detail::hasHeader(dataAt(i)))
                robots[std::size_t(r)].created = i;
        }

        // Newest first: what each robot shows.
        for (qsizetype i = count - 1; i >= 0; --i) {
            const int r = robotOf[std::size_t(i)];
            if (r < 0) continue;
            Robot& robot = robots[std::size_t(r)];
            const Kind kind = kindOf[std::size_t(i)];
            // Nothing before the robot was made is taken, orders included.
            if (robot.created < 0 || i < robot.created || (kind == Kind::order && i == robot.created)) continue;
            const bool trailOpen = robot.newestFirst.size() < Vehicle::kTrailLength;
            const bool needed = !robot.version || (kind == Kind::connection && !robot.connection) ||
                                (kind == Kind::state && (!robot.state || trailOpen)) ||
                                (kind == Kind::visualization && (!robot.visualization || trailOpen)) ||
                                (kind == Kind::order && !robot.order);
            if (!needed) continue;
            const ProtocolData& data = dataAt(i);
            if (!fleet_detail::hasHeader(data)) continue;
            std::unique_ptr<VdaMessage> read = fleet_detail::read(kind, std::get<ordered_json>(data));
            if (!robot.version && !read->header.version.isEmpty()) {
                robot.vehicle.version = read->header.version;
                robot.version = true;
            }
            const auto addTrail = [&robot](const std::optional<VdaPosition>& p) {
                if (!p || robot.newestFirst.size() >= Vehicle::kTrailLength) return;
                if (!robot.newestFirst.empty()) {
                    const TrailPoint& newer = robot.newestFirst.back();
                    if (newer.mapId == p->mapId && newer.x == p->x && newer.y == p->y) return;
                }
                robot.newestFirst.push_back(TrailPoint{p->mapId, p->x, p->y});
            };
            switch (kind) {
            case Kind::connection:
                if (!robot.connection) {
                    robot.vehicle.connection = std::move(static_cast<VdaConnection&>(*read));
                    robot.vehicle.connectionMessage = recordAt(i);
                    robot.connection = true;
                }
                break;
            case Kind::state: {
                auto& state = static_cast<VdaState&>(*read);
                addTrail(state.position);
                if (!robot.state) {
                    robot.vehicle.state = std::move(state);
                    robot.vehicle.stateMessage = recordAt(i);
                    robot.vehicle.stateTime = timeAt(i);
                    robot.state = true;
                }
                break;
            }
            case Kind::visualization: {
                auto& visualization = static_cast<VdaVisualization&>(*read);
                addTrail(visualization.position);
                if (!robot.visualization) {
                    robot.vehicle.visualization = std::move(visualization);
                    robot.vehicle.visualizationTime = timeAt(i);
                    robot.visualization = true;
                }
                break;
            }
            case Kind::order:
                if (!robot.order) {
                    robot.vehicle.order = std::move(static_cast<VdaOrder&>(*read));
                    robot.order = true;
                }
                break;
            default:
                break;
            }
        }

        // The vehicles in the order they were made, then the zone sets.
        std::vector<Robot*> made;
        for (Robot& robot : robots)
            if (robot.created >= 0) made.push_back(&robot);
        std::sort(made.begin(), made.end(), [](const Robot* a, const Robot* b) { return a->created < b->created; });
        for (Robot* robot : made) {
            Vehicle& v = robot->vehicle;
            v.key = robot->topic.key;
            v.manufacturer = robot->topic.fields.value(QStringLiteral("manufacturer")).value_or(QString());
            v.serialNumber = robot->topic.fields.value(QStringLiteral("serialNumber")).value_or(QString());
            v.fullName = v.manufacturer + QLatin1Char(' ') + v.serialNumber;
            v.trail.assign(robot->newestFirst.rbegin(), robot->newestFirst.rend());
            v.revision = fleet_detail::nextRevision();
            const QString key = v.key;  // the value is moved before the key would be read
            _vehicles.insert(key, std::move(v));
        }
        for (const qsizetype i : zoneSets) add(*topicAt(i), dataAt(i), timeAt(i), recordAt(i));
    }

    const Vehicle* vehicle(const QString& key) const { return _vehicles.find(key); }
    // Every robot, in the order first taken.
    std::vector<const Vehicle*> vehicles() const {
        std::vector<const Vehicle*> out;
        out.reserve(std::size_t(_vehicles.size()));
        for (const auto& entry : _vehicles) out.push_back(&entry.second);
        return out;
    }
    bool isEmpty() const { return _vehicles.isEmpty(); }

    // The map ids of robots, order nodes and zone sets: by the number of
    // robots standing on them, most first, then by id.
    std::vector<QString> maps() const {
        InsertionOrderedMap<int> counts;
        const auto enter = [&counts](const QString& mapId, int add) {
            if (int* count = counts.find(mapId))
                *count += add;
            else
                counts.insert(mapId, add);
        };
        for (const auto& [key, vehicle] : _vehicles) {
            if (const VdaPosition* p = vehicle.position()) enter(p->mapId, 1);
            if (vehicle.order)
                for (const auto& node : vehicle.order->nodes)
                    if (node.nodePosition) enter(node.nodePosition->mapId, 0);
        }
        for (const auto& [mapId, sets] : _zoneSets) enter(mapId, 0);
        std::vector<std::pair<QString, int>> sorted(counts.begin(), counts.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        std::vector<QString> out;
        out.reserve(sorted.size());
        for (auto& entry : sorted) out.push_back(std::move(entry.first));
        return out;
    }

    // Changes whenever a zone set is taken, and differs between any two
    // fleets: a picture of the zones made for one revision stays right
    // while it stays the same.
    quint64 zoneRevision() const { return _zoneRevision; }

    std::vector<VdaZoneSet> zoneSetsOf(const QString& mapId) const {
        std::vector<VdaZoneSet> out;
        if (const auto* sets = _zoneSets.find(mapId))
            for (const auto& entry : *sets) out.push_back(entry.second);
        return out;
    }

    // How far from a map's origin a point may lie, in metres, to be drawn:
    // a robot whose position lies farther out (or is not a number) is left
    // off its map and counted by `offMapCount`, so that one absurd position
    // cannot shrink every other robot to a dot or push them out of view.
    static constexpr double kMaxCoordinate = 1e6;
    static bool isInRange(double x, double y) { return std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate; }

    // The extent of the robots, order nodes and zone vertices on a map, or
    // none when nothing lies on it; points out of range (`isInRange`) are
    // left out.
    std::optional<QRectF> boundsOf(const QString& mapId) const {
        Extent extent;
        for (const auto& [key, vehicle] : _vehicles) {
            if (const VdaPosition* p = vehicle.position(); p && p->mapId == mapId) extent.add(p->x, p->y);
            if (vehicle.order)
                for (const auto& node : vehicle.order->nodes)
                    if (node.nodePosition && node.nodePosition->mapId == mapId)
                        extent.add(node.nodePosition->x, node.nodePosition->y);
        }
        if (const auto* sets = _zoneSets.find(mapId))
            for (const auto& entry : *sets)
                for (const auto& zone : entry.second.zones)
                    for (const auto& vertex : zone.vertices) extent.add(vertex.x, vertex.y);
        return extent.rect();
    }

    // The robots whose position names the map but lies out of range.
    int offMapCount(const QString& mapId) const {
        int n = 0;
        for (const auto& [key, vehicle] : _vehicles)
            if (const VdaPosition* p = vehicle.position(); p && p->mapId == mapId && !isInRange(p->x, p->y)) ++n;
        return n;
    }

    // Whether the topic shows a robot: a VDA 5050 "connection", "state" or
    // "visualization" topic.
    static bool showsRobot(const ProtocolTopic& topic) {
        return fleet_detail::isVda5050(topic) &&
               (topic.messageType == QLatin1String("connection") || topic.messageType == QLatin1String("state") ||
                topic.messageType == QLatin1String("visualization"));
    }

private:
    struct Extent {
        bool any = false;
        double left = 0, top = 0, right = 0, bottom = 0;

        void add(double x, double y) {
            if (!isInRange(x, y)) return;
            if (!any) {
                left = right = x;
                top = bottom = y;
                any = true;
                return;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        std::optional<QRectF> rect() const {
            if (!any) return std::nullopt;
            return QRectF(left, top, right - left, bottom - top);
        }
    };

    InsertionOrderedMap<Vehicle> _vehicles;
    InsertionOrderedMap<InsertionOrderedMap<VdaZoneSet>> _zoneSets;
    quint64 _zoneRevision = fleet_detail::nextRevision();
};
