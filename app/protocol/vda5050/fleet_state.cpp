/*
 * Decides which VDA 5050 messages the fleet keeps, has them read into records, and derives a
 * robot's status, highest error level and open request count from those records. A single message
 * goes through `readTaken`, which checks topic and payload before reading. A bulk load makes the
 * same checks itself with `isVda5050`, `takenKind` and `hasHeader`, then calls `read`, so both
 * paths must accept the same five message types.
 */
#include "app/protocol/vda5050/fleet_state.h"

#include "app/protocol/vda5050/vda5050_profile.h"
#include "app/protocol/vda5050/vda5050_reader.h"

#include <atomic>

namespace fleet_detail {

// The atomic increment gives concurrent callers distinct numbers. The first is 1, so 0 is never
// handed out.
quint64 nextRevision() {
    static std::atomic<quint64> last{0};
    return ++last;
}

std::unique_ptr<VdaMessage> readTaken(const ProtocolTopic& topic, const ProtocolData& payload) {
    if (!isVda5050(topic)) return nullptr;
    const QString& type = topic.messageType;
    if (type != QLatin1String("connection") && type != QLatin1String("state") &&
        type != QLatin1String("visualization") && type != QLatin1String("order") && type != QLatin1String("zoneSet"))
        return nullptr;
    // `std::get` throws if the payload holds another alternative, so this test must come before
    // it.
    if (!Vda5050Profile::hasHeader(payload)) return nullptr;
    return Vda5050Reader::read(type, std::get<ordered_json>(payload));
}

int errorRank(const QString& level) {
    if (level == QLatin1String("FATAL")) return 3;
    if (level == QLatin1String("CRITICAL")) return 2;
    if (level == QLatin1String("URGENT")) return 1;
    return 0;
}

std::optional<QString> highestErrorLevel(const std::vector<VdaError>& errors) {
    const VdaError* highest = nullptr;
    // The strict comparison keeps the earliest of equal ranks: ranks 1, 3, 3 pick the second
    // error. The first error is taken whatever its rank, so a list of unranked levels still yields
    // one.
    for (const auto& e : errors)
        if (!highest || errorRank(e.errorLevel) > errorRank(highest->errorLevel)) highest = &e;
    if (!highest) return std::nullopt;
    return highest->errorLevel;
}

// The connection is asked first, so an offline robot shows as offline whatever its last state
// said. Any other connection text leaves the decision to the state.
VehicleStatus status(const VdaConnection* connection, const VdaState* state) {
    if (connection) {
        const QString& c = connection->connectionState;
        if (c == QLatin1String("OFFLINE")) return VehicleStatus::offline;
        if (c == QLatin1String("CONNECTION_BROKEN")) return VehicleStatus::connectionBroken;
        if (c == QLatin1String("HIBERNATING")) return VehicleStatus::hibernating;
    }
    if (!state) return VehicleStatus::unknown;
    if (!state->errors.empty()) {
        // "URGENT" and unranked levels both end as `warning`.
        const QString level = highestErrorLevel(state->errors).value_or(QString());
        return level == QLatin1String("FATAL") || level == QLatin1String("CRITICAL") ? VehicleStatus::error
                                                                                      : VehicleStatus::warning;
    }
    // A robot that reports driving while paused counts as idle; an absent `paused` means not
    // paused.
    return state->driving && !state->paused.value_or(false) ? VehicleStatus::driving : VehicleStatus::idle;
}

int openRequests(const VdaState& state) {
    int open = 0;
    for (const auto& r : state.zoneRequests)
        if (r.requestStatus == QLatin1String("REQUESTED")) ++open;
    for (const auto& r : state.edgeRequests)
        if (r.requestStatus == QLatin1String("REQUESTED")) ++open;
    return open;
}

bool hasHeader(const ProtocolData& payload) { return Vda5050Profile::hasHeader(payload); }

TakenKind takenKind(const QString& messageType) {
    if (messageType == QLatin1String("connection")) return TakenKind::connection;
    if (messageType == QLatin1String("state")) return TakenKind::state;
    if (messageType == QLatin1String("visualization")) return TakenKind::visualization;
    if (messageType == QLatin1String("order")) return TakenKind::order;
    if (messageType == QLatin1String("zoneSet")) return TakenKind::zoneSet;
    return TakenKind::none;
}

// Checks neither topic nor header: the caller must have done both.
std::unique_ptr<VdaMessage> read(TakenKind kind, const ordered_json& object) {
    switch (kind) {
    case TakenKind::connection: return Vda5050Reader::read(u"connection", object);
    case TakenKind::state: return Vda5050Reader::read(u"state", object);
    case TakenKind::visualization: return Vda5050Reader::read(u"visualization", object);
    case TakenKind::order: return Vda5050Reader::read(u"order", object);
    case TakenKind::zoneSet: return Vda5050Reader::read(u"zoneSet", object);
    case TakenKind::none: break;
    }
    return nullptr;
}

// Goes by the profile's class; a null profile gives false.
bool isVda5050(const ProtocolTopic& topic) {
    return dynamic_cast<const Vda5050Profile*>(topic.profile.get()) != nullptr;
}

}  // namespace fleet_detail
