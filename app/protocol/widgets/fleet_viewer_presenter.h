#pragma once

#include "app/protocol/widgets/fleet_live_view.h"
#include "app/protocol/widgets/fleet_table_model.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>

class QTimer;

// What the fleet view shows of the topic viewer's fleet: the robot table
// (a model kept in step row by row), the maps of the bar, the count of the
// robots left off the map and the switches' states. Every choice goes back
// to the fleet live view.
//
// It follows the fleet live view's notifications at most once per refresh
// interval of the topic viewer (500 ms) however many came, its own actions
// (sorting, a row chosen, a map chosen) at once, and tells the screen only
// what changed: `changed` when a value of the bar changed, the table's own
// signals for its rows.
class FleetViewerPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FleetLiveView* fleetView READ fleetView WRITE setFleetView NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(FleetTableModel* table READ table CONSTANT)
    Q_PROPERTY(QStringList maps READ maps NOTIFY changed)
    Q_PROPERTY(QString map READ map WRITE setMap NOTIFY changed)
    Q_PROPERTY(bool hasMap READ hasMap NOTIFY changed)
    Q_PROPERTY(bool mapHasZones READ mapHasZones NOTIFY changed)
    Q_PROPERTY(int offMapCount READ offMapCount NOTIFY changed)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY changed)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY changed)
    Q_PROPERTY(QStringList columns READ columns CONSTANT)

public:
    // The topic viewer's refresh interval under traffic.
    static constexpr std::chrono::milliseconds kRefreshInterval{500};

    explicit FleetViewerPresenter(QObject* parent = nullptr);

    FleetLiveView* fleetView() const { return _fleetView; }
    void setFleetView(FleetLiveView* fleetView);

    bool isEmpty() const { return _isEmpty; }
    FleetTableModel* table() const { return _table; }
    QStringList maps() const { return _maps; }
    QString map() const { return _map; }
    void setMap(const QString& mapId);
    bool hasMap() const { return !_map.isEmpty(); }
    bool mapHasZones() const { return _mapHasZones; }
    // The robots whose position names the shown map but lies out of its range.
    int offMapCount() const { return _offMapCount; }
    int sortColumn() const { return _sortColumn; }
    bool sortAscending() const { return _sortAscending; }
    static QStringList columns();

    // Every row's values, as the table's role "row" gives them.
    QVariantList rows() const;

    // The current sort column flips its direction; any other starts ascending.
    Q_INVOKABLE void sortBy(int column);
    Q_INVOKABLE void selectRow(const QString& key);
    // Brings everything in step with the fleet live view now.
    Q_INVOKABLE void refresh();

    // Whole units cut towards zero: "59 s", "1 min", "59 min", "1 h".
    static QString formatAge(qint64 micros) { return FleetTableModel::formatAge(micros); }

Q_SIGNALS:
    void changed();

private:
    void _scheduleRefresh();

    QPointer<FleetLiveView> _fleetView;
    VlmListenerLink _listener;
    FleetTableModel* _table;
    QTimer* _pending;
    QElapsedTimer _sinceRefresh;
    bool _isEmpty = true;
    QStringList _maps;
    QString _map;
    bool _mapHasZones = false;
    int _offMapCount = 0;
    int _sortColumn = 0;
    bool _sortAscending = true;
};
