/*
 * Creates the view model and the list model on top of it, either from given services or, when the
 * simulator, MQTT adapter and project manager are all registered, from the registry. Otherwise
 * both pointers stay null and ready() is false.
 */
#include "app/simulator/widgets/simulator_page_state.h"

#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/widgets/simulation_list_model.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPointer>

SimulatorPageState::SimulatorPageState(QObject* parent) : QObject(parent) {
    const auto& registry = ServiceRegistry::instance();
    const bool registered = registry.isRegistered<Simulator>() && registry.isRegistered<MqttAdapter>() &&
                            registry.isRegistered<ProjectManager>();
    if (registered) build(SimulatorServices::fromRegistry());
}

SimulatorPageState::SimulatorPageState(SimulatorServices services, QObject* parent) : QObject(parent) {
    build(services);
}

SimulatorPageState::~SimulatorPageState() { dispose(); }

void SimulatorPageState::build(SimulatorServices services) {
    _viewmodel = new SimulatorViewmodel(services, this);
    // The view model keeps these callbacks, so they hold a guarded pointer that turns null once
    // this object is destroyed.
    QPointer<SimulatorPageState> self(this);
    _viewmodel->showError = [self](const QString& text) {
        if (self && !self->_viewmodel->disposed()) Q_EMIT self->errorShown(text);
    };
    _viewmodel->showStoppedByDisconnect = [self] {
        if (self && !self->_viewmodel->disposed()) {
            Q_EMIT self->stoppedByDisconnect(
                VlmTranslator::instance().tr(QStringLiteral("simulator.stoppeddisconnected.error")));
        }
    };
    _list = new SimulationListModel(*_viewmodel, this);
}

void SimulatorPageState::dispose() {
    // Runs its work once: the destructor comes here again after an explicit call, and a page that
    // was never built has nothing to dispose.
    if (!_viewmodel || _viewmodel->disposed()) return;
    _list->detach();
    _viewmodel->dispose();
}
