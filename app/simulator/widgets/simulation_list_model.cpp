#include "app/simulator/widgets/simulation_list_model.h"

#include "app/simulator/widgets/simulator_viewmodel.h"

SimulationListModel::SimulationListModel(SimulatorViewmodel& viewmodel, QObject* parent)
    : KeyedListModel<SimulationListRow>(parent), _viewmodel(&viewmodel) {
    _listening = connect(&viewmodel, &VlmChangeNotifier::changed, this, &SimulationListModel::refresh);
    refresh();
}

SimulationListModel::~SimulationListModel() { detach(); }

void SimulationListModel::detach() {
    disconnect(_listening);
    _viewmodel = nullptr;
}

void SimulationListModel::refresh() {
    if (!_viewmodel || _viewmodel->disposed()) return;
    const int before = rowCount();
    setRows(SimulationRows::of(*_viewmodel));
    if (rowCount() != before) Q_EMIT countChanged();
}

QVariant SimulationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const SimulationListRow& row = _rows[std::size_t(index.row())];
    switch (role) {
    case KindRole: return row.data.value(QStringLiteral("kind"));
    case KeyRole: return row.key;
    case RowRole: return row.data;
    default: return {};
    }
}

QHash<int, QByteArray> SimulationListModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "key"}, {RowRole, "row"}};
}
