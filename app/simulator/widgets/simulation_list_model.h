#pragma once

#include "app/common/utils/keyed_list_model.h"
#include "app/simulator/widgets/simulation_rows.h"

#include <QHash>
#include <QMetaObject>
#include <QtQml/qqmlregistration.h>

class SimulatorViewmodel;

// The rows of the simulation list for the view: every device's header and,
// while the device is unfolded, its topic, recorded-topic, robot or edge
// node rows. It follows the view model's notifications (at most every
// 500 ms for the live counts): rows come and go only when devices, topics,
// robots or nodes do; a row whose texts changed is reported changed, and
// nothing else is.
//
// Roles: "key", "row" (the row's values, see SimulationRows) and one role
// per value, so that a view's bindings follow only the values that changed.
class SimulationListModel : public KeyedListModel<SimulationListRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the simulator page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, RowRole, FirstFieldRole };

    explicit SimulationListModel(SimulatorViewmodel& viewmodel, QObject* parent = nullptr);
    ~SimulationListModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // Brings the rows to the view model's state.
    void refresh();
    // Stops following the view model.
    void detach();

Q_SIGNALS:
    void countChanged();

private:
    SimulatorViewmodel* _viewmodel;
    QMetaObject::Connection _listening;
};
