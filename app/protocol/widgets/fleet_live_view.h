#pragma once

#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/vda5050/fleet_state.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class LiveViewHost;

// The topic viewer's VDA 5050 fleet: built from the buffered messages when
// first asked for, fed with every later message while it lives, and dropped
// when its view goes (it lives only while the fleet view shows), with the
// fleet view's own choices: the map, the zones and legend switches and the
// robot table's sort. The robot that is selected is the selected message's.
//
// Its notifications are its own: the fleet view's panels listen here, not
// to the whole topic viewer.
class FleetLiveView : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")
    Q_PROPERTY(bool showZones READ showZones WRITE setShowZones NOTIFY changed)
    Q_PROPERTY(bool showFleetLegend READ showFleetLegend WRITE setShowFleetLegend NOTIFY changed)

public:
    enum class FleetColumn { robot, connection, mode, driving, charge, errors, age, order, requests, version };
    Q_ENUM(FleetColumn)
    using Fleet = FleetState<ReceivedMqttMessagePtr>;
    using Vehicle = Fleet::Vehicle;
    // The age key of a robot without a state: it sorts as the oldest.
    static constexpr qint64 kNoStateAge = qint64(1) << 40;

    explicit FleetLiveView(LiveViewHost& host, QObject* parent = nullptr);
    ~FleetLiveView() override;

    // Whether the fleet view shows; leaving it drops the fleet.
    bool shown() const { return _shown; }
    void setShown(bool shown);
    // Forgets the fleet; the next reading builds it from the buffer again.
    void drop();
    // Feeds the fleet with a new message while it lives.
    void add(const ReceivedMqttMessagePtr& message);

    // The fleet of the buffered VDA 5050 traffic, built from the buffer on
    // first use.
    Fleet& fleet();
    bool hasFleetState() const { return _fleetState != nullptr; }
    // The key of the robot that the selected message belongs to, or none.
    std::optional<QString> selectedRobot();
    // Selects the robot's last state message; without one its newest
    // visualization message, else its last connection message.
    void selectRobot(const Vehicle& vehicle);
    // The chosen map while the fleet knows it, else the selected robot's
    // map, else the first map, or none.
    std::optional<QString> fleetMap();
    void setFleetMap(const std::optional<QString>& mapId);
    bool showZones() const { return _showZones; }
    void setShowZones(bool show);
    bool showFleetLegend() const { return _showFleetLegend; }
    void setShowFleetLegend(bool show);
    // Every robot, sorted by the fleet sort column, ties by name, the whole
    // order reversed when descending.
    std::vector<const Vehicle*> sortedVehicles();
    void sortFleet(FleetColumn column, bool ascending);
    FleetColumn fleetSortColumn() const { return _fleetSortColumn; }
    bool fleetSortAscending() const { return _fleetSortAscending; }
    // When ages are measured.
    DateTime statsReference() const;

private:
    // Each robot's place in the order of names (equal names share one), of
    // the fleet of `_nameRankFleet` while it holds as many robots.
    const QHash<const Vehicle*, int>& _nameRanks();

    LiveViewHost& _host;
    bool _shown = false;
    std::unique_ptr<Fleet> _fleetState;
    // Counts the fleets built, so that what is worked out of one is not
    // taken for another's.
    quint64 _fleetGeneration = 0;
    QHash<const Vehicle*, int> _nameRankOf;
    quint64 _nameRankFleet = 0;
    std::optional<QString> _fleetMap;
    bool _showZones = true;
    bool _showFleetLegend = true;
    FleetColumn _fleetSortColumn = FleetColumn::robot;
    bool _fleetSortAscending = true;
};
