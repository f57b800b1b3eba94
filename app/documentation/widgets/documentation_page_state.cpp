/*
 * Builds the objects behind the documentation tab and wires them together. A view model comes from
 * the registry's services or from the caller; only with one are the findings panel, actions and
 * command state made, and otherwise all of them stay null. The view model's callbacks then leave
 * here as signals.
 */
#include "app/documentation/widgets/documentation_page_state.h"

#include "app/documentation/widgets/documentation_actions.h"
#include "app/documentation/widgets/documentation_command_state.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/documentation/widgets/findings_panel_viewmodel.h"

DocumentationPageState::DocumentationPageState(QObject* parent) : QObject(parent) {
    if (std::optional<DocumentationServices> services = DocumentationServices::fromRegistry()) {
        _viewmodel = new DocumentationViewmodel(*services, this);
        _connect();
    }
}

DocumentationPageState::DocumentationPageState(DocumentationViewmodel* viewmodel, QObject* parent)
    : QObject(parent), _viewmodel(viewmodel) {
    if (_viewmodel) _connect();
}

void DocumentationPageState::_connect() {
    _findings = new FindingsPanelViewmodel(_viewmodel->checkService(), nullptr, this);
    _findings->onSelect = [this](const QString& path) { _viewmodel->selectPath(path); };
    _actions = new DocumentationActions(_viewmodel, this);
    _commands = new DocumentationCommandState(_viewmodel, this);
    _viewmodel->onDiscoveryError = [this](const QString& message) { Q_EMIT errorShown(message); };
    _viewmodel->onCheckError = [this](const QString& message) { Q_EMIT errorShown(message); };
    _viewmodel->onDiscoveryResult = [this](DiscoveryResult&) { Q_EMIT discoveryResultReady(); };
    _viewmodel->onDiscoverRequested = [this](const QString& recordingId) {
        // A request that comes without an open project, or during a discovery or check, is
        // dropped, not queued.
        if (_viewmodel->canDiscover()) Q_EMIT discoverRequested(recordingId);
    };
}

void DocumentationPageState::dispose() {
    // The panel goes first, because its row clicks call into the view model.
    if (_findings) _findings->dispose();
    if (_viewmodel) _viewmodel->dispose();
}
