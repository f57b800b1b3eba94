#include "app/protocol/widgets/fleet_viewer_presenter.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/protocol/widgets/fleet_style.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QColor>
#include <QVariantMap>
#include <cmath>
#include <set>

namespace {

QString t(const QString& key) { return VlmTranslator::instance().t(key); }

}  // namespace

FleetViewerPresenter::FleetViewerPresenter(QObject* parent) : QObject(parent) {}

void FleetViewerPresenter::setViewModel(MessageViewerViewmodel* viewModel) {
    if (_viewModel == viewModel) return;
    disconnect(_connection);
    _viewModel = viewModel;
    if (viewModel) _connection = connect(viewModel, &VlmChangeNotifier::changed, this, &FleetViewerPresenter::changed);
    Q_EMIT changed();
}

bool FleetViewerPresenter::isEmpty() const { return !_viewModel || _viewModel->fleet().isEmpty(); }

QStringList FleetViewerPresenter::maps() const {
    QStringList out;
    if (!_viewModel) return out;
    for (const QString& id : _viewModel->fleet().maps()) out << id;
    return out;
}

QString FleetViewerPresenter::map() const {
    if (!_viewModel) return {};
    return _viewModel->fleetMap().value_or(QString());
}

void FleetViewerPresenter::setMap(const QString& mapId) {
    if (_viewModel) _viewModel->setFleetMap(mapId);
}

bool FleetViewerPresenter::mapHasZones() const {
    const QString m = map();
    return !m.isEmpty() && !_viewModel->fleet().zoneSetsOf(m).empty();
}

int FleetViewerPresenter::sortColumn() const { return _viewModel ? int(_viewModel->fleetSortColumn()) : 0; }
bool FleetViewerPresenter::sortAscending() const { return !_viewModel || _viewModel->fleetSortAscending(); }

QStringList FleetViewerPresenter::columns() {
    return {QStringLiteral("robot"),  QStringLiteral("connection"), QStringLiteral("mode"),  QStringLiteral("driving"),
            QStringLiteral("charge"), QStringLiteral("errors"),     QStringLiteral("age"),   QStringLiteral("order"),
            QStringLiteral("requests"), QStringLiteral("version")};
}

void FleetViewerPresenter::sortBy(int column) {
    if (!_viewModel) return;
    const auto c = MessageViewerViewmodel::FleetColumn(column);
    _viewModel->sortFleet(c, c == _viewModel->fleetSortColumn() ? !_viewModel->fleetSortAscending() : true);
}

void FleetViewerPresenter::selectRow(const QString& key) {
    if (!_viewModel) return;
    if (const auto* vehicle = _viewModel->fleet().vehicle(key)) _viewModel->selectRobot(*vehicle);
}

QString FleetViewerPresenter::formatAge(qint64 micros) {
    const qint64 seconds = micros / 1'000'000;
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" s");
    if (seconds / 60 < 60) return QString::number(seconds / 60) + QStringLiteral(" min");
    return QString::number(seconds / 3600) + QStringLiteral(" h");
}

QVariantList FleetViewerPresenter::rows() const {
    QVariantList out;
    if (!_viewModel) return out;
    const auto vehicles = _viewModel->sortedVehicles();
    std::set<QString> makers;
    for (const auto* v : vehicles) makers.insert(v->manufacturer);
    const bool oneMaker = makers.size() == 1;
    const auto selected = _viewModel->selectedRobot();
    const DateTime reference = _viewModel->statsReference();
    for (const auto* v : vehicles) {
        QVariantMap row;
        row[QStringLiteral("key")] = v->key;
        row[QStringLiteral("selected")] = selected && *selected == v->key;
        row[QStringLiteral("robot")] = oneMaker ? v->serialNumber : v->name();
        row[QStringLiteral("robotTooltip")] = v->name();
        const std::optional<QString> cs =
            v->connection ? std::optional<QString>(v->connection->connectionState) : std::nullopt;
        row[QStringLiteral("connectionColor")] = FleetStyle::connectionColorOf(cs);
        row[QStringLiteral("connectionText")] = cs && *cs != QLatin1String("ONLINE") ? *cs : QString();
        row[QStringLiteral("connectionTooltip")] = cs ? *cs : t(QStringLiteral("fleetview.noconnection.tooltip"));
        row[QStringLiteral("hasState")] = v->state.has_value();
        if (v->state) {
            const VdaState& s = *v->state;
            row[QStringLiteral("mode")] = s.operatingMode;
            const bool paused = s.paused.value_or(false);
            row[QStringLiteral("drivingIcon")] = paused ? QStringLiteral("pause") : s.driving ? QStringLiteral("play") : QStringLiteral("stop");
            row[QStringLiteral("drivingTooltip")] = t(paused      ? QStringLiteral("fleetview.paused.tooltip")
                                                      : s.driving ? QStringLiteral("fleetview.driving.tooltip")
                                                                  : QStringLiteral("fleetview.standing.tooltip"));
            row[QStringLiteral("drivingActive")] = s.driving && !paused;
            row[QStringLiteral("charging")] = s.powerSupply.charging;
            row[QStringLiteral("charge")] = QString::number(std::round(s.powerSupply.stateOfCharge), 'f', 0) + QStringLiteral(" %");
            row[QStringLiteral("errorCount")] = qsizetype(s.errors.size());
            row[QStringLiteral("order")] = s.orderId.isEmpty()
                                               ? s.lastNodeId
                                               : s.orderId + QLatin1Char('#') + QString::number(s.orderUpdateId) +
                                                     QStringLiteral(" · ") + s.lastNodeId;
        }
        if (const auto level = v->highestErrorLevel()) {
            row[QStringLiteral("errorLevel")] = *level;
            row[QStringLiteral("errorSevere")] = MessageViewerViewmodel::Vehicle::isErrorLevel(*level);
        }
        if (const auto age = v->stateAge(reference)) {
            row[QStringLiteral("age")] = formatAge(*age);
            row[QStringLiteral("ageStale")] = v->isStale(reference);
        }
        // One tooltip per column, empty where the cell has none.
        using Column = MessageViewerViewmodel::FleetColumn;
        QStringList tips(columns().size());
        tips[int(Column::robot)] = row.value(QStringLiteral("robotTooltip")).toString();
        tips[int(Column::connection)] = row.value(QStringLiteral("connectionTooltip")).toString();
        tips[int(Column::driving)] = row.value(QStringLiteral("drivingTooltip")).toString();
        if (v->state && v->state->powerSupply.charging)
            tips[int(Column::charge)] = t(QStringLiteral("fleetview.charging.tooltip"));
        tips[int(Column::errors)] = row.value(QStringLiteral("errorLevel")).toString();
        row[QStringLiteral("tooltips")] = tips;
        const int requests = v->openRequests();
        row[QStringLiteral("requests")] = requests ? QString::number(requests) : QString();
        row[QStringLiteral("version")] = v->version;
        out.append(row);
    }
    return out;
}
