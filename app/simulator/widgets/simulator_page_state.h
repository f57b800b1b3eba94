#pragma once

#include "app/simulator/widgets/simulator_viewmodel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class SimulationListModel;
Q_MOC_INCLUDE("app/simulator/widgets/simulation_list_model.h")

// The state of the simulator tab, made once with the tab and kept while
// other tabs are shown: the view model, whose two message callbacks become
// this object's signals (the error dialog of a refused start, the error bar
// of a stop by a lost connection, sent whatever tab is shown, and never
// after the page is gone), and the simulation list's rows.
class SimulatorPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SimulatorViewmodel* viewmodel READ viewmodel CONSTANT)
    Q_PROPERTY(SimulationListModel* list READ list CONSTANT)
    // The simulator's services are registered (not in every test window):
    // the tab is built only then.
    Q_PROPERTY(bool ready READ ready CONSTANT)

public:
    // Takes the services from the registry.
    explicit SimulatorPageState(QObject* parent = nullptr);
    explicit SimulatorPageState(SimulatorServices services, QObject* parent = nullptr);
    ~SimulatorPageState() override;

    SimulatorViewmodel* viewmodel() const { return _viewmodel; }
    SimulationListModel* list() const { return _list; }
    bool ready() const { return _viewmodel != nullptr; }

    // Disposes the view model: no service reaches the page afterwards.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    // A start was refused: the error dialog with this text.
    void errorShown(const QString& text);
    // Everything stopped because the connection was lost: the error bar
    // with this text.
    void stoppedByDisconnect(const QString& text);

private:
    void build(SimulatorServices services);

    SimulatorViewmodel* _viewmodel = nullptr;
    SimulationListModel* _list = nullptr;
};
