/*
 * Turns the state of the simulator view model into what a command bar shows, and forwards start
 * and stop to it. Getters take a fresh Bar on each read: inputsOf copies the view model's answers
 * into plain Inputs, and describe derives the Bar from those alone. Nothing is cached, so the
 * changed signal is what makes bindings read again.
 */
#include "app/simulator/widgets/simulator_command_state.h"

#include "app/simulator/widgets/simulator_format.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "vlm_kit/src/service/vlm_translator.h"

SimulatorCommandState::SimulatorCommandState(QObject* parent) : QObject(parent) {}

SimulatorCommandState::SimulatorCommandState(SimulatorViewmodel* viewmodel, QObject* parent) : QObject(parent) {
    setViewmodel(viewmodel);
}

void SimulatorCommandState::setViewmodel(SimulatorViewmodel* viewmodel) {
    if (_viewmodel == viewmodel) return;
    // Without this the former view model would go on triggering changed here. On the first call
    // the handle is still empty, and disconnect merely returns false.
    disconnect(_changed);
    _viewmodel = viewmodel;
    if (viewmodel) _changed = connect(viewmodel, &VlmChangeNotifier::changed, this, &SimulatorCommandState::changed);
    Q_EMIT viewmodelChanged();
    Q_EMIT changed();
}

SimulatorCommandState::Bar SimulatorCommandState::describe(const Inputs& in) {
    Bar bar;
    bar.startAllEnabled = in.projectOpen && in.connected && in.hasStoppedWork;
    // The hint to connect first appears just when a project is open without a connection; with no
    // project the ordinary tooltip stays.
    bar.startAllTooltip = in.projectOpen && !in.connected ? QStringLiteral("simulator.connectfirst.tooltip")
                                                          : QStringLiteral("simulator.startall.tooltip");
    bar.stopAllEnabled = in.anyRunning;
    bar.addEnabled = in.projectOpen;
    bar.clearRetainedEnabled = in.projectOpen && in.connected && in.hasRetainedTopics;
    // Strictly above: a rate equal to kHighRate still gets the running caption, for example with
    // arguments "3" and "5" for 3 running of 5 topics.
    bar.rateHigh = in.runningRate > SimulatorViewmodel::kHighRate;
    bar.rateGreyed = !in.projectOpen;
    if (bar.rateHigh) {
        bar.captionKey = QStringLiteral("simulator.ratewarning.label");
    } else {
        bar.captionKey = QStringLiteral("simulator.running.label");
        bar.captionArgs = {QString::number(in.runningCount), QString::number(in.topicCount)};
    }
    return bar;
}

SimulatorCommandState::Inputs SimulatorCommandState::inputsOf(const SimulatorViewmodel& vm) {
    Inputs in;
    in.projectOpen = vm.isProjectOpen();
    in.connected = vm.isConnected();
    in.hasStoppedWork = vm.hasStoppedWork();
    in.anyRunning = vm.isAnyRunning();
    in.hasRetainedTopics = vm.hasRetainedTopics();
    in.runningRate = vm.runningRate();
    in.runningCount = vm.runningCount();
    in.topicCount = vm.topicCount();
    return in;
}

SimulatorCommandState::Bar SimulatorCommandState::bar() const {
    // A null or disposed view model gives default Inputs, so all commands are disabled, the rate
    // is greyed and the caption counts 0 of 0.
    return describe(_viewmodel && !_viewmodel->disposed() ? inputsOf(*_viewmodel) : Inputs{});
}

QString SimulatorCommandState::rateText() const {
    return SimulatorFormat::rate(_viewmodel && !_viewmodel->disposed() ? _viewmodel->runningRate() : 0);
}

QString SimulatorCommandState::caption() const {
    const Bar b = bar();
    return VlmTranslator::instance().tr(b.captionKey, b.captionArgs);
}

void SimulatorCommandState::startAll() {
    // Checks the enabling again, so a call made while the button is disabled does nothing.
    if (_viewmodel && startAllEnabled()) _viewmodel->startAll();
}

void SimulatorCommandState::stopAll() {
    if (_viewmodel) _viewmodel->stopAll();
}
