/*
 * Keeps the fleet behind the fleet view and answers what its panels ask: the map to show, the
 * selected robot and the sorted table. fleet() builds the fleet from the host's buffer when none
 * exists, and add() only extends one that does, so the cost arises when something reads it.
 * Dropping it destroys the robots, so Vehicle pointers handed out earlier must not be used after
 * drop(). The selection is not stored here but worked out from the host's selected message.
 */
#include "app/protocol/widgets/fleet_live_view.h"

#include "app/protocol/widgets/live_view_host.h"

#include <algorithm>

FleetLiveView::FleetLiveView(LiveViewHost& host, QObject* parent) : VlmChangeNotifier(parent), _host(host) {}

FleetLiveView::~FleetLiveView() = default;

void FleetLiveView::setShown(bool shown) {
    _shown = shown;
    if (!shown) drop();
}

void FleetLiveView::drop() { _fleetState.reset(); }

void FleetLiveView::add(const ReceivedMqttMessagePtr& message) {
    // Without a fleet there is nothing to extend; one built later starts from the buffer.
    if (!_fleetState) return;
    const auto match = _host.registry().match(message->topic);
    // Topics that match no profile, or the profile of another protocol, do not belong to this
    // fleet.
    if (!match || !match->profile || match->profile->id() != QLatin1String("vda5050")) return;
    _fleetState->add(*match, _host.protocolDataOnce(message), message->receivedOn, message);
}

FleetLiveView::Fleet& FleetLiveView::fleet() {
    if (!_fleetState) {
        auto fleet = std::make_unique<Fleet>();
        const auto& buffer = _host.messageBuffer();
        const auto& registry = _host.registry();
        // Walks the buffer newest first and decodes only what shows, and
        // caches none of it (see LiveViewHost::protocolDataOnce).
        fleet->addAll(
            buffer.length(), [&](qsizetype i) { return registry.match(buffer.at(i)->topic); },
            [&](qsizetype i) { return _host.protocolDataOnce(buffer.at(i)); },
            [&](qsizetype i) { return buffer.at(i)->receivedOn; }, [&](qsizetype i) { return buffer.at(i); });
        // Stored only after addAll() has finished, so a half filled fleet is never visible through
        // hasFleetState().
        _fleetState = std::move(fleet);
        // Marks the name ranks of an earlier fleet as stale, since their keys point to robots that
        // are gone.
        ++_fleetGeneration;
    }
    return *_fleetState;
}

DateTime FleetLiveView::statsReference() const { return _host.statsReference(); }

std::optional<QString> FleetLiveView::selectedRobot() {
    const ReceivedMqttMessagePtr& selected = _host.selectedMessage();
    if (!selected) return std::nullopt;
    const auto match = _host.registry().match(selected->topic);
    // A topic can match and still belong to no robot of the fleet, so the key counts only when the
    // fleet knows it. This lookup builds the fleet if there is none.
    if (!match || !fleet().vehicle(match->key)) return std::nullopt;
    return match->key;
}

void FleetLiveView::selectRobot(const Vehicle& vehicle) {
    // An absent message becomes a null pointer, so that the steps below can try the next source in
    // turn: state, visualization, connection.
    ReceivedMqttMessagePtr message = vehicle.stateMessage.value_or(nullptr);
    if (!message)
        message = _host.messageBuffer().getLastMessageForTopic(QString(vehicle.key + QStringLiteral("/visualization")));
    if (!message) message = vehicle.connectionMessage.value_or(nullptr);
    _host.selectMessage(std::move(message));
}

std::optional<QString> FleetLiveView::fleetMap() {
    const std::vector<QString> maps = fleet().maps();
    const auto known = [&maps](const QString& id) { return std::find(maps.begin(), maps.end(), id) != maps.end(); };
    // A chosen map the fleet does not know is passed over but not forgotten, so it applies again
    // once the fleet has it, for example after a rebuild.
    if (_fleetMap && known(*_fleetMap)) return _fleetMap;
    if (const auto key = selectedRobot()) {
        if (const Vehicle* vehicle = fleet().vehicle(*key))
            if (const VdaPosition* p = vehicle->position(); p && known(p->mapId)) return p->mapId;
    }
    if (maps.empty()) return std::nullopt;
    return maps.front();
}

void FleetLiveView::setFleetMap(const std::optional<QString>& mapId) {
    _fleetMap = mapId;
    notifyListeners();
}

void FleetLiveView::setShowZones(bool show) {
    _showZones = show;
    notifyListeners();
}

void FleetLiveView::setShowFleetLegend(bool show) {
    _showFleetLegend = show;
    notifyListeners();
}

void FleetLiveView::sortFleet(FleetColumn column, bool ascending) {
    _fleetSortColumn = column;
    _fleetSortAscending = ascending;
    notifyListeners();
}

const QHash<const FleetLiveView::Vehicle*, int>& FleetLiveView::_nameRanks() {
    // Must come before the generation is compared, because this call may build a new fleet and
    // raise the number. The first build makes it 1 while _nameRankFleet is still 0, so the empty
    // cache is not taken for a valid one.
    const Fleet& f = fleet();
    const auto vehicles = f.vehicles();
    // The generation catches a new fleet, the count a robot added to the same one.
    if (_nameRankFleet == _fleetGeneration && _nameRankOf.size() == qsizetype(vehicles.size())) return _nameRankOf;
    std::vector<const Vehicle*> byName = vehicles;
    std::stable_sort(byName.begin(), byName.end(), [](const Vehicle* a, const Vehicle* b) { return a->name() < b->name(); });
    _nameRankOf.clear();
    _nameRankOf.reserve(qsizetype(byName.size()));
    int rank = 0;
    for (std::size_t i = 0; i < byName.size(); ++i) {
        // Equal names share the index of the first of them: the names A, B, B, C get the ranks 0,
        // 1, 1, 3.
        if (i > 0 && byName[i]->name() != byName[i - 1]->name()) rank = int(i);
        _nameRankOf.insert(byName[i], rank);
    }
    _nameRankFleet = _fleetGeneration;
    return _nameRankOf;
}

std::vector<const FleetLiveView::Vehicle*> FleetLiveView::sortedVehicles() {
    // Ties and the robot column go by the rank of the name, worked out once
    // while no robot comes: no text is compared for them at each refresh.
    struct Keyed {
        const Vehicle* vehicle;
        int rank = 0;
        QString text;
        double number = 0;
    };
    const FleetColumn column = _fleetSortColumn;
    const bool numeric = column == FleetColumn::driving || column == FleetColumn::charge ||
                         column == FleetColumn::errors || column == FleetColumn::age ||
                         column == FleetColumn::requests;
    const bool byText = !numeric && column != FleetColumn::robot;
    const DateTime reference = statsReference();
    // A reference to the member cache, not a copy. The fleet exists from here on, so the fleet()
    // call below returns the same one and the ranks fit its robots.
    const auto& ranks = _nameRanks();
    std::vector<Keyed> keyed;
    const auto vehicles = fleet().vehicles();
    keyed.reserve(vehicles.size());
    for (const Vehicle* v : vehicles) {
        Keyed k{v, ranks.value(v), {}, 0};
        // Fills the one key the column compares by, text or number. A robot without the data gets
        // a stand-by key: empty text sorts before other text, and a charge of -1 sorts below an
        // empty battery at 0. The robot column needs no key, since the rank decides it.
        switch (column) {
        case FleetColumn::robot: break;
        case FleetColumn::connection: k.text = v->connection ? v->connection->connectionState : QString(); break;
        case FleetColumn::mode: k.text = v->state ? v->state->operatingMode : QString(); break;
        // Sorts by the numeric value of the status, so the order of the VehicleStatus enumerators
        // is the order of the table.
        case FleetColumn::driving: k.number = double(v->status()); break;
        case FleetColumn::charge: k.number = v->state ? v->state->powerSupply.stateOfCharge : -1; break;
        case FleetColumn::errors: k.number = v->state ? double(v->state->errors.size()) : 0; break;
        case FleetColumn::age: {
            const auto age = v->stateAge(reference);
            k.number = age ? double(*age / 1000) : double(kNoStateAge);
            break;
        }
        case FleetColumn::order: k.text = v->state ? v->state->orderId : QString(); break;
        case FleetColumn::requests: k.number = v->openRequests(); break;
        case FleetColumn::version: k.text = v->version; break;
        }
        keyed.push_back(std::move(k));
    }
    const bool ascending = _fleetSortAscending;
    // Compares by the key and, where that ties, by name rank. Descending flips the final result,
    // ties included: two robots at 80 percent with ranks 0 and 2 come as 0, 2 ascending and as 2,
    // 0 descending.
    std::stable_sort(keyed.begin(), keyed.end(), [numeric, byText, ascending](const Keyed& a, const Keyed& b) {
        int c = 0;
        if (numeric)
            c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        else if (byText)
            c = a.text.compare(b.text);
        if (c == 0) c = a.rank < b.rank ? -1 : a.rank > b.rank ? 1 : 0;
        // With equal key and rank both directions give false, so the stable sort keeps such robots
        // in the order of vehicles().
        return ascending ? c < 0 : c > 0;
    });
    std::vector<const Vehicle*> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(k.vehicle);
    return out;
}
