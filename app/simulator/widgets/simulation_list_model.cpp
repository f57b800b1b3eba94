/*
 * Presents the rows computed from the simulator's view model as a Qt list model with one role per
 * row value. A change of the view model runs `refresh`, which computes all rows anew and hands
 * them to `setRows`. A view finds the role numbers through `roleNames` and reads the values
 * through `data`; both go by the position in one shared table of fields. After `detach` the rows
 * stay as they are.
 */
#include "app/simulator/widgets/simulation_list_model.h"

#include "app/simulator/widgets/simulator_viewmodel.h"

#include <QColor>
#include <utility>
#include <vector>

namespace {

// Every value a row may hold, with what a row without it shows.
const std::vector<std::pair<QByteArray, QVariant>>& fields() {
    // The position in this table is the role number: "kind" at 0 is `FirstFieldRole`, "deviceId"
    // at 1 is `FirstFieldRole + 1`. A row value whose name is not listed here can be read only
    // through the "row" role.
    static const std::vector<std::pair<QByteArray, QVariant>> table{
        {"kind", QVariant(QString())},
        {"deviceId", QVariant(QString())},
        {"itemId", QVariant(QString())},
        {"instance", QVariant(int(0))},
        {"name", QVariant(QString())},
        {"instances", QVariant(QString())},
        {"caption", QVariant(QString())},
        {"expanded", QVariant(false)},
        {"selected", QVariant(false)},
        {"kindIcon", QVariant(int(0))},
        {"kindTooltip", QVariant(QString())},
        {"viewerVisible", QVariant(false)},
        {"viewerEnabled", QVariant(false)},
        {"viewerTooltip", QVariant(QString())},
        {"startEnabled", QVariant(false)},
        {"startTooltip", QVariant(QString())},
        {"stopEnabled", QVariant(false)},
        {"icon", QVariant(int(0))},
        {"tone", QVariant(QString())},
        {"iconTooltip", QVariant(QString())},
        {"title", QVariant(QString())},
        {"hint", QVariant(QString())},
        {"hasChip", QVariant(false)},
        {"chipColor", QVariant(QColor(Qt::transparent))},
        {"col3", QVariant(QString())},
        {"col4", QVariant(QString())},
        {"col5", QVariant(QString())},
        {"charging", QVariant(false)},
        {"sent", QVariant(QString())},
        {"detail", QVariant(QString())},
        {"detailHint", QVariant(false)},
        {"detailError", QVariant(false)},
        {"detailSuffix", QVariant(QString())},
        {"detailIcon", QVariant(int(0))},
        {"detailIconTone", QVariant(QString())},
        {"detailIconTooltip", QVariant(QString())},
        {"detailCount", QVariant(QString())},
        {"running", QVariant(false)},
        {"faultEnabled", QVariant(false)},
    };
    return table;
}

}  // namespace

SimulationListModel::SimulationListModel(SimulatorViewmodel& viewmodel, QObject* parent)
    : KeyedListModel<SimulationListRow>(parent), _viewmodel(&viewmodel) {
    _listening = connect(&viewmodel, &VlmChangeNotifier::changed, this, &SimulationListModel::refresh);
    // Fills the list at once, without waiting for the first notification.
    refresh();
}

SimulationListModel::~SimulationListModel() { detach(); }

void SimulationListModel::detach() {
    disconnect(_listening);
    // The null pointer makes a later direct call of `refresh` return early.
    _viewmodel = nullptr;
}

void SimulationListModel::refresh() {
    if (!_viewmodel || _viewmodel->disposed()) return;
    // Taken before `setRows`, so that `countChanged` stays silent when rows were exchanged but
    // their number is the same.
    const int before = rowCount();
    setRows(SimulationRows::of(*_viewmodel));
    if (rowCount() != before) Q_EMIT countChanged();
}

QVariant SimulationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const SimulationListRow& row = _rows[std::size_t(index.row())];
    if (role == KeyRole) return row.key;
    if (role == RowRole) return row.data;
    // Roles below the first field, such as `Qt::DisplayRole`, come out negative and give an empty
    // value.
    const int field = role - FirstFieldRole;
    if (field < 0 || field >= int(fields().size())) return {};
    const auto& [name, empty] = fields()[std::size_t(field)];
    // Rows carry just the values of their kind; a missing one reads as the table's default of the
    // right type.
    return row.data.value(QString::fromLatin1(name), empty);
}

QHash<int, QByteArray> SimulationListModel::roleNames() const {
    QHash<int, QByteArray> names{{KeyRole, "key"}, {RowRole, "row"}};
    for (int i = 0; i < int(fields().size()); ++i) names.insert(FirstFieldRole + i, fields()[std::size_t(i)].first);
    return names;
}
