#include "app/protocol/widgets/fleet_table_model.h"

#include "app/common/utils/double_text.h"
#include "app/protocol/widgets/fleet_style.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

QString t(const QString& key) { return VlmTranslator::instance().t(key); }

// Characters of a number in a table cell.
constexpr int kNumberWidth = 8;

}  // namespace

FleetTableModel::FleetTableModel(QObject* parent) : QAbstractListModel(parent) {}

int FleetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QHash<int, QByteArray> FleetTableModel::roleNames() const {
    return {{RowRole, QByteArrayLiteral("row")}, {AgeRole, QByteArrayLiteral("age")}};
}

QVariant FleetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    if (role != RowRole && role != AgeRole) return {};
    const QString& key = _rows[std::size_t(index.row())].key;
    const Vehicle* vehicle = _vehicleAt(index.row());
    // The fleet may have been dropped (another view mode) before the next
    // update removes the rows: then the row shows its key alone.
    Vehicle placeholder;
    if (!vehicle) {
        placeholder.key = key;
        placeholder.serialNumber = key;
        vehicle = &placeholder;
    }
    if (role == AgeRole) return ageOf(*vehicle, _reference);
    return rowOf(*vehicle, vehicle == &placeholder || _oneMaker, _selected && *_selected == key);
}

const FleetTableModel::Vehicle* FleetTableModel::_vehicleAt(int row) const {
    if (row < 0 || row >= int(_rows.size()) || !_fleetView || !_fleetView->hasFleetState()) return nullptr;
    return _fleetView->fleet().vehicle(_rows[std::size_t(row)].key);
}

QString FleetTableModel::keyAt(int row) const {
    return row >= 0 && row < int(_rows.size()) ? _rows[std::size_t(row)].key : QString();
}

QVariantMap FleetTableModel::rowAt(int row) const {
    if (row < 0 || row >= int(_rows.size())) return {};
    QVariantMap out = data(index(row), RowRole).toMap();
    out.insert(data(index(row), AgeRole).toMap());
    return out;
}

QString FleetTableModel::tooltip(int row, int column) const {
    return data(index(row), RowRole).toMap().value(QStringLiteral("tooltips")).toStringList().value(column);
}

void FleetTableModel::update(FleetLiveView* fleetView) {
    _last = {};
    if (_fleetView != fleetView) {
        // Another fleet: its robots are others.
        beginResetModel();
        _fleetView = fleetView;
        _rows.clear();
        _selected.reset();
        endResetModel();
    }
    std::vector<const Vehicle*> vehicles;
    if (fleetView && !fleetView->fleet().isEmpty()) vehicles = fleetView->sortedVehicles();
    std::set<QString> makers;
    for (const Vehicle* v : vehicles) {
        makers.insert(v->manufacturer);
        if (makers.size() > 1) break;
    }
    const bool oneMaker = makers.size() == 1;
    const std::optional<QString> selected = fleetView && !vehicles.empty() ? fleetView->selectedRobot() : std::nullopt;
    const DateTime reference = fleetView ? fleetView->statsReference() : DateTime();

    QHash<QString, int> wanted;  // key → its row in the new order
    wanted.reserve(qsizetype(vehicles.size()));
    for (std::size_t i = 0; i < vehicles.size(); ++i) wanted.insert(vehicles[i]->key, int(i));

    // 1. Rows of robots the fleet no longer holds go, in runs from the end.
    for (int end = int(_rows.size()); end > 0;) {
        if (wanted.contains(_rows[std::size_t(end - 1)].key)) {
            --end;
            continue;
        }
        int begin = end - 1;
        while (begin > 0 && !wanted.contains(_rows[std::size_t(begin - 1)].key)) --begin;
        beginRemoveRows({}, begin, end - 1);
        _rows.erase(_rows.begin() + begin, _rows.begin() + end);
        endRemoveRows();
        _last.removed += end - begin;
        end = begin;
    }

    // 2. The rows that stay take their new order among themselves: a sort of
    // the rows, so the screen keeps its delegates and reads them again.
    std::vector<int> wantedAt(_rows.size());  // row → its place in the new order
    for (std::size_t i = 0; i < _rows.size(); ++i) wantedAt[i] = wanted.value(_rows[i].key);
    bool inOrder = true;
    for (std::size_t i = 1; i < _rows.size() && inOrder; ++i) inOrder = wantedAt[i - 1] < wantedAt[i];
    if (!inOrder) {
        const QList<QPersistentModelIndex> noParents;
        Q_EMIT layoutAboutToBeChanged(noParents, QAbstractItemModel::VerticalSortHint);
        // The places are distinct: the rows fall into them in one pass.
        std::vector<int> byPlace(vehicles.size(), -1);
        for (std::size_t i = 0; i < _rows.size(); ++i) byPlace[std::size_t(wantedAt[i])] = int(i);
        std::vector<int> newRowOf(_rows.size());
        std::vector<Row> sorted;
        sorted.reserve(_rows.size());
        for (const int old : byPlace) {
            if (old < 0) continue;
            newRowOf[std::size_t(old)] = int(sorted.size());
            sorted.push_back(std::move(_rows[std::size_t(old)]));
        }
        _rows = std::move(sorted);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from)
            to.append(index.row() < int(newRowOf.size()) ? this->index(newRowOf[std::size_t(index.row())]) : QModelIndex());
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged(noParents, QAbstractItemModel::VerticalSortHint);
        _last.reordered = true;
    }

    // 3. New robots come in at their places, in runs.
    for (std::size_t i = 0; i < vehicles.size();) {
        if (i < _rows.size() && _rows[i].key == vehicles[i]->key) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // A run of keys that are not rows yet: every row that stays is in
        // order, so the run ends where the next existing row's key comes.
        const QString next = i < _rows.size() ? _rows[i].key : QString();
        while (end < vehicles.size() && (i >= _rows.size() || vehicles[end]->key != next)) ++end;
        beginInsertRows({}, int(i), int(end) - 1);
        std::vector<Row> run;
        run.reserve(end - i);
        for (std::size_t k = i; k < end; ++k) run.push_back(Row{vehicles[k]->key, vehicles[k]->revision});
        _rows.insert(_rows.begin() + std::ptrdiff_t(i), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        endInsertRows();
        _last.inserted += int(end - i);
        i = end;
    }

    // 4. Rows whose robot took a message or whose selection changed change;
    // all do when the texts of every row change (one maker or several, the
    // ages), in one report.
    Q_ASSERT(_rows.size() == vehicles.size());
    const bool makersChanged = oneMaker != _oneMaker;
    _last.agesMoved = !(reference == _reference) && !_rows.empty();
    const std::optional<QString> wasSelected = _selected;
    _oneMaker = oneMaker;
    _selected = selected;
    _reference = reference;
    std::vector<bool> changed(_rows.size(), makersChanged);
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        Row& row = _rows[i];
        const quint64 revision = vehicles[i]->revision;
        if (row.revision != revision) {
            row.revision = revision;
            changed[i] = true;
        }
        if (wasSelected != selected && ((wasSelected && *wasSelected == row.key) || (selected && *selected == row.key)))
            changed[i] = true;
    }
    _reportChanged(changed, _last.agesMoved);
    if (_last.inserted || _last.removed || _last.changed || _last.reordered || _last.agesMoved) {
        ++_revision;
        Q_EMIT revisionChanged();
    }
}

void FleetTableModel::_reportChanged(const std::vector<bool>& changed, bool agesMoved) {
    static const QList<int> rowRoles{RowRole};
    static const QList<int> ageRoles{AgeRole};
    _last.changed = int(std::count(changed.begin(), changed.end(), true));
    if (changed.empty()) return;
    std::vector<std::pair<int, int>> runs;  // first and last row of each run of changed rows
    for (std::size_t i = 0; i < changed.size();) {
        if (!changed[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < changed.size() && changed[end]) ++end;
        runs.emplace_back(int(i), int(end) - 1);
        i = end;
    }
    // Each report costs the screen a pass of its own: past a few runs, one
    // report from the first changed row to the last (the screen reads again
    // only the rows it shows).
    if (runs.size() > kMaxChangeReports) runs = {{runs.front().first, runs.back().second}};
    for (const auto& [first, last] : runs) Q_EMIT dataChanged(index(first), index(last), rowRoles);
    // One report for every row: the screen reads it again for the rows it shows.
    if (agesMoved) Q_EMIT dataChanged(index(0), index(int(changed.size()) - 1), ageRoles);
}

QString FleetTableModel::numberText(double value, int decimals) {
    return QString::fromStdString(DoubleText::boundedText(value, decimals, kNumberWidth));
}

QString FleetTableModel::formatAge(qint64 micros) {
    const qint64 seconds = micros / 1'000'000;
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" s");
    if (seconds / 60 < 60) return QString::number(seconds / 60) + QStringLiteral(" min");
    return QString::number(seconds / 3600) + QStringLiteral(" h");
}

QVariantMap FleetTableModel::ageOf(const Vehicle& v, const DateTime& reference) {
    QVariantMap age;
    const auto micros = v.stateAge(reference);
    age[QStringLiteral("age")] = micros ? formatAge(*micros) : QString();
    age[QStringLiteral("ageStale")] = micros && v.isStale(reference);
    return age;
}

QVariantMap FleetTableModel::rowOf(const Vehicle& v, bool oneMaker, bool selected) {
    using Column = FleetLiveView::FleetColumn;
    QVariantMap row;
    row[QStringLiteral("key")] = v.key;
    row[QStringLiteral("selected")] = selected;
    row[QStringLiteral("robot")] = oneMaker ? v.serialNumber : v.name();
    const std::optional<QString> cs = v.connection ? std::optional<QString>(v.connection->connectionState) : std::nullopt;
    row[QStringLiteral("connectionColor")] = FleetStyle::connectionColorOf(cs);
    row[QStringLiteral("connectionText")] = cs && *cs != QLatin1String("ONLINE") ? *cs : QString();
    row[QStringLiteral("hasState")] = v.state.has_value();
    // Every key is there, so that the screen never reads an undefined value.
    row[QStringLiteral("mode")] = QString();
    row[QStringLiteral("drivingIcon")] = QString();
    row[QStringLiteral("drivingActive")] = false;
    row[QStringLiteral("charging")] = false;
    row[QStringLiteral("charge")] = QString();
    row[QStringLiteral("errorCount")] = 0;
    row[QStringLiteral("order")] = QString();
    row[QStringLiteral("errorLevel")] = QString();
    row[QStringLiteral("errorSevere")] = false;
    QStringList tips(int(Column::version) + 1);
    tips[int(Column::robot)] = v.name();
    tips[int(Column::connection)] = cs ? *cs : t(QStringLiteral("fleetview.noconnection.tooltip"));
    if (v.state) {
        const VdaState& s = *v.state;
        row[QStringLiteral("mode")] = s.operatingMode;
        const bool paused = s.paused.value_or(false);
        row[QStringLiteral("drivingIcon")] = paused ? QStringLiteral("pause") : s.driving ? QStringLiteral("play") : QStringLiteral("stop");
        tips[int(Column::driving)] = t(paused      ? QStringLiteral("fleetview.paused.tooltip")
                                       : s.driving ? QStringLiteral("fleetview.driving.tooltip")
                                                   : QStringLiteral("fleetview.standing.tooltip"));
        row[QStringLiteral("drivingActive")] = s.driving && !paused;
        row[QStringLiteral("charging")] = s.powerSupply.charging;
        if (s.powerSupply.charging) tips[int(Column::charge)] = t(QStringLiteral("fleetview.charging.tooltip"));
        row[QStringLiteral("charge")] = numberText(s.powerSupply.stateOfCharge) + QStringLiteral(" %");
        row[QStringLiteral("errorCount")] = qsizetype(s.errors.size());
        row[QStringLiteral("order")] = s.orderId.isEmpty() ? s.lastNodeId
                                                           : s.orderId + QLatin1Char('#') + QString::number(s.orderUpdateId) +
                                                                 QStringLiteral(" · ") + s.lastNodeId;
    }
    if (const auto level = v.highestErrorLevel()) {
        row[QStringLiteral("errorLevel")] = *level;
        row[QStringLiteral("errorSevere")] = Vehicle::isErrorLevel(*level);
        tips[int(Column::errors)] = *level;
    }
    const int requests = v.openRequests();
    row[QStringLiteral("requests")] = requests ? QString::number(requests) : QString();
    row[QStringLiteral("version")] = v.version;
    row[QStringLiteral("tooltips")] = tips;
    return row;
}
