/*
 * Copies the fleet live view's state into plain values for the screen and updates the table model
 * in the same pass. Notifications from the live view arrive through `_listener` and merely arm the
 * single-shot timer; the timer and the user's actions both end in `refresh`, which reads
 * everything anew. Sort, map and selection are written to the live view first and then read back,
 * so the copies here follow it and are not edited directly.
 */
#include "app/protocol/widgets/fleet_viewer_presenter.h"

#include <QTimer>
#include <algorithm>

FleetViewerPresenter::FleetViewerPresenter(QObject* parent)
    : QObject(parent), _table(new FleetTableModel(this)), _pending(new QTimer(this)) {
    _pending->setSingleShot(true);
    _pending->setInterval(0);
    connect(_pending, &QTimer::timeout, this, &FleetViewerPresenter::refresh);
}

void FleetViewerPresenter::setFleetView(FleetLiveView* fleetView) {
    if (_fleetView == fleetView) return;
    _fleetView = fleetView;
    _listener.listen(fleetView, this, &FleetViewerPresenter::_scheduleRefresh);
    refresh();
    // `refresh` emits just when a value of the bar differs, so the new `fleetView` needs a signal
    // of its own.
    Q_EMIT changed();
}

void FleetViewerPresenter::_scheduleRefresh() {
    // A running timer already covers this notification: `refresh` reads the state as it is when
    // the timer fires.
    if (_pending->isActive()) return;
    // At most one refresh per refresh interval of the topic viewer (its
    // statistics tick comes on top of the message flow's refreshes); the
    // presenter's own actions refresh at once.
    const qint64 interval = kRefreshInterval.count();
    // Before the first refresh the clock is invalid and counts as a full interval, which gives a
    // delay of 0. Later, 120 ms after a refresh the wait is 380 ms.
    const qint64 since = _sinceRefresh.isValid() ? _sinceRefresh.elapsed() : interval;
    _pending->start(int(std::max<qint64>(0, interval - since)));
}

void FleetViewerPresenter::refresh() {
    // This run makes a pending one needless, and restarting the clock makes the next notification
    // wait its interval from here, even after a user's action.
    _pending->stop();
    _sinceRefresh.start();
    // The fleet lives only while its view shows: a view on its way out after
    // a switch of view mode builds no new one.
    FleetLiveView* live = _fleetView && !_fleetView->disposed() && _fleetView->shown() ? _fleetView.data() : nullptr;
    const bool isEmpty = !live || live->fleet().isEmpty();
    QStringList maps;
    QString map;
    bool mapHasZones = false;
    int offMap = 0;
    if (live) {
        for (const QString& id : live->fleet().maps()) maps << id;
        map = live->fleetMap().value_or(QString());
        mapHasZones = !map.isEmpty() && !live->fleet().zoneSetsOf(map).empty();
        offMap = map.isEmpty() ? 0 : live->fleet().offMapCount(map);
    }
    const int sortColumn = live ? int(live->fleetSortColumn()) : 0;
    const bool sortAscending = !live || live->fleetSortAscending();
    // With no live view the table drops its rows by a reset. It runs before `changed`, so a
    // handler that calls `rows` finds them in step.
    _table->update(live);
    const bool differs = isEmpty != _isEmpty || maps != _maps || map != _map || mapHasZones != _mapHasZones ||
                         offMap != _offMapCount || sortColumn != _sortColumn || sortAscending != _sortAscending;
    _isEmpty = isEmpty;
    _maps = maps;
    _map = map;
    _mapHasZones = mapHasZones;
    _offMapCount = offMap;
    _sortColumn = sortColumn;
    _sortAscending = sortAscending;
    if (differs) Q_EMIT changed();
}

void FleetViewerPresenter::setMap(const QString& mapId) {
    if (!_fleetView) return;
    _fleetView->setFleetMap(mapId);
    refresh();
}

QStringList FleetViewerPresenter::columns() {
    return {QStringLiteral("robot"),  QStringLiteral("connection"), QStringLiteral("mode"),  QStringLiteral("driving"),
            QStringLiteral("charge"), QStringLiteral("errors"),     QStringLiteral("age"),   QStringLiteral("order"),
            QStringLiteral("requests"), QStringLiteral("version")};
}

QVariantList FleetViewerPresenter::rows() const {
    QVariantList out;
    for (int i = 0; i < _table->rowCount(); ++i) out.append(_table->rowAt(i));
    return out;
}

void FleetViewerPresenter::sortBy(int column) {
    if (!_fleetView) return;
    const auto c = FleetLiveView::FleetColumn(column);
    _fleetView->sortFleet(c, c == _fleetView->fleetSortColumn() ? !_fleetView->fleetSortAscending() : true);
    refresh();
}

void FleetViewerPresenter::selectRow(const QString& key) {
    if (!_fleetView) return;
    // A key the fleet doesn't hold leaves the selection as it was.
    if (const auto* vehicle = _fleetView->fleet().vehicle(key)) _fleetView->selectRobot(*vehicle);
    refresh();
}
