#include "app/protocol/widgets/fleet_viewer_presenter.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include <QTimer>
#include <algorithm>

FleetViewerPresenter::FleetViewerPresenter(QObject* parent)
    : QObject(parent), _table(new FleetTableModel(this)), _pending(new QTimer(this)) {
    _pending->setSingleShot(true);
    _pending->setInterval(0);
    connect(_pending, &QTimer::timeout, this, &FleetViewerPresenter::refresh);
}

void FleetViewerPresenter::setViewModel(MessageViewerViewmodel* viewModel) {
    if (_viewModel == viewModel) return;
    disconnect(_connection);
    _viewModel = viewModel;
    if (viewModel) _connection = connect(viewModel, &VlmChangeNotifier::changed, this, &FleetViewerPresenter::_scheduleRefresh);
    refresh();
    Q_EMIT changed();
}

void FleetViewerPresenter::_scheduleRefresh() {
    if (_pending->isActive()) return;
    // At most one refresh per refresh interval of the view model (its
    // statistics tick comes on top of the message flow's refreshes); the
    // presenter's own actions refresh at once.
    const qint64 interval = MessageViewerViewmodel::kRefreshInterval.count();
    const qint64 since = _sinceRefresh.isValid() ? _sinceRefresh.elapsed() : interval;
    _pending->start(int(std::max<qint64>(0, interval - since)));
}

void FleetViewerPresenter::refresh() {
    _pending->stop();
    _sinceRefresh.start();
    // The fleet lives only while the view model shows it: a view on its way
    // out after a switch of view mode builds no new one.
    MessageViewerViewmodel* vm =
        _viewModel && !_viewModel->disposed() && _viewModel->topicViewMode() == MessageViewerViewmodel::TopicViewMode::Fleet
            ? _viewModel.data()
            : nullptr;
    const bool isEmpty = !vm || vm->fleet().isEmpty();
    QStringList maps;
    QString map;
    bool mapHasZones = false;
    int offMap = 0;
    if (vm) {
        for (const QString& id : vm->fleet().maps()) maps << id;
        map = vm->fleetMap().value_or(QString());
        mapHasZones = !map.isEmpty() && !vm->fleet().zoneSetsOf(map).empty();
        offMap = map.isEmpty() ? 0 : vm->fleet().offMapCount(map);
    }
    const int sortColumn = vm ? int(vm->fleetSortColumn()) : 0;
    const bool sortAscending = !vm || vm->fleetSortAscending();
    _table->update(vm);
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
    if (!_viewModel) return;
    _viewModel->setFleetMap(mapId);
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
    if (!_viewModel) return;
    const auto c = MessageViewerViewmodel::FleetColumn(column);
    _viewModel->sortFleet(c, c == _viewModel->fleetSortColumn() ? !_viewModel->fleetSortAscending() : true);
    refresh();
}

void FleetViewerPresenter::selectRow(const QString& key) {
    if (!_viewModel) return;
    if (const auto* vehicle = _viewModel->fleet().vehicle(key)) _viewModel->selectRobot(*vehicle);
    refresh();
}
