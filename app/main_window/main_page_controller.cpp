/*
 * Decides what the main page shows and which commands it accepts, and passes work between the tabs
 * through services found in the registry. A menu command goes through runInFront, which asks
 * inFront and commandEnabled before it switches the tab or starts the command on the attached
 * providers. A discovery request travels through the documentation service and comes back as its
 * event, which selects the tab. The quit and newsletter questions run as coroutines nobody waits
 * for and answer with signals.
 */
#include "app/main_window/main_page_controller.h"

#include "app/common/utils/diagnostics.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/project/local_store.h"
#include "app/project/project_manager.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "app/recorder/widgets/recording_menu.h"
#include "app/shell/app_providers.h"
#include "app/shell/project_commands.h"
#include "app/shell/project_viewmodel.h"
#include "app/shell/yes_no_question.h"
#include "app/simulator/engine/simulator.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <algorithm>

namespace {

// Commands outside this list count as enabled without a project, so a new command that works on
// the open project has to be added here.
bool needsProject(const QString& command) {
    return command == QStringLiteral("saveProject") || command == QStringLiteral("closeProject") ||
           command == QStringLiteral("editProjectSettings");
}

}  // namespace

MainPageController::MainPageController(QObject* parent) : QObject(parent) {
    // The recorder screens' request to discover a recording shows the
    // documentation tab.
    if (auto* documentation = ServiceRegistry::instance().find<DocumentationService>()) {
        connect(documentation, &DocumentationService::discoverRequestedEvent, this,
                [this] { setCurrentTab(kDocumentationTab); });
    }
}

MainPageController::~MainPageController() {
    // The view model is a child object, deleted later by QObject's destructor; it is disposed
    // first, while this controller is still whole.
    if (_viewModel) _viewModel->dispose();
}

MessageViewerViewmodel* MainPageController::viewModel() {
    if (!_viewModel) _viewModel = new MessageViewerViewmodel(this);
    return _viewModel;
}

void MainPageController::connectRecorder(RecorderPageState* recorder) {
    if (!recorder || !recorder->ready()) return;
    auto& registry = ServiceRegistry::instance();
    if (registry.find<Simulator>()) {
        recorder->viewmodel()->libraryActions()->setSimulationAdder(
            [](const RecordingInfo& recording, const PlaybackOptions& options) {
                // Looked up on each use: the registry outlives the page, not
                // necessarily this service.
                Simulator* simulator = ServiceRegistry::instance().find<Simulator>();
                if (!simulator) throw StateError(QStringLiteral("The simulator is not available"));
                return simulator->addRecordedDevice(recording, options).name;
            });
    }
    if (registry.find<DocumentationService>()) recorder->menu()->setDiscoverAvailable(true);
}

void MainPageController::connectDocumentation(DocumentationPageState* documentation) {
    if (!documentation || !documentation->ready()) return;
    documentation->viewmodel()->setSimulator(ServiceRegistry::instance().find<Simulator>());
}

QString MainPageController::addToSimulation(RecorderPageState* recorder) {
    if (!recorder || !recorder->ready()) return {};
    const QString name = recorder->viewmodel()->libraryActions()->addToSimulation();
    if (!name.isEmpty()) setCurrentTab(kSimulatorTab);
    return name;
}

void MainPageController::requestDiscover(const QString& recordingId) {
    if (auto* documentation = ServiceRegistry::instance().find<DocumentationService>()) {
        documentation->requestDiscover(recordingId);
    }
}

QObject* MainPageController::providers() const { return _providers; }

void MainPageController::setProviders(QObject* providers) {
    // An object of another type casts to null and detaches the current providers, as null itself
    // does; project commands then stop running, while tab commands go on.
    auto* app = qobject_cast<AppProviders*>(providers);
    if (_providers == app) return;
    _providers = app;
    Q_EMIT providersChanged();
}

void MainPageController::setCurrentTab(int index) {
    // Limited before the comparison: 7 becomes 3, and if tab 3 already shows, no signal is sent.
    index = std::clamp(index, kTopicViewerTab, kDocumentationTab);
    if (index == _currentTab) return;
    _currentTab = index;
    Q_EMIT currentTabChanged();
}

// Without providers there is no dialog to ask about, so the page counts as in front and tab
// commands work.
bool MainPageController::inFront() const { return !_providers || !_providers->dialogOpen(); }

bool MainPageController::commandEnabled(const QString& command) const {
    if (!needsProject(command)) return true;
    return _providers && _providers->project()->isProjectOpen();
}

bool MainPageController::runInFront(const QString& command) {
    if (!inFront() || !commandEnabled(command)) return false;
    if (command.startsWith(QStringLiteral("tab:"))) {
        bool ok = false;
        // "tab:2" gives 2; "tab:x" cannot be parsed and answers false; "tab:9" is limited to 3 by
        // setCurrentTab and still answers true.
        const int index = command.mid(4).toInt(&ok);
        if (!ok) return false;
        setCurrentTab(index);
        return true;
    }
    if (!_providers) return false;
    _providers->commands()->start(command);
    return true;
}

QCoro::Task<bool> MainPageController::mayQuit() {
    auto& projects = ServiceRegistry::instance().get<ProjectManager>();
    // The guard lives in this coroutine's frame, so it stays valid until its answer has arrived.
    QuitGuard guard(projects, _recorder, [](const QString& message) { return askYesNo(message); });
    co_return co_await guard.mayQuit();
}

void MainPageController::requestQuit() {
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would end with the temporary lambda. The QPointer turns null if the page is
    // deleted during the wait, hence the checks after co_await.
    [](QPointer<MainPageController> self) -> QCoro::Task<> {
        try {
            const bool allowed = co_await self->mayQuit();
            if (self && allowed) Q_EMIT self->quitAllowed();
        } catch (const std::exception& e) {
            // The application stays; the user sees why.
            if (self && self->_providers) self->_providers->showError(QString::fromUtf8(e.what()));
        }
    }(this);
}

void MainPageController::offerNewsletter() {
    [](QPointer<MainPageController> self) -> QCoro::Task<> {
        try {
            const bool doNotShow = co_await LocalStore().getNewsletterSignupDoNotShow();
            if (self && !doNotShow) Q_EMIT self->newsletterOffered();
        } catch (const std::exception& e) {
            // A failed read ends without the offer, so a user who declined it earlier is not asked
            // again by mistake.
            writeDiagnostic(QStringLiteral("The newsletter offer could not read its flag: %1").arg(QString::fromUtf8(e.what())));
        }
    }(this);
}
