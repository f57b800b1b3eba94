/*
 * Answers the command bar's questions from the recorder view model and passes its commands on. The
 * state getters keep no copy: they ask the view model at each call, and `changed`, forwarded from
 * the view model and its library actions, tells QML to read them again. Commands that run as tasks
 * go through runShowingFailure, which sends an exception to the page's error callback. The view
 * model is held by plain pointer, so it must outlive this object's use of it.
 */
#include "app/recorder/widgets/recorder_command_state.h"

#include "app/recorder/engine/playback_service.h"
#include "app/model/recording/recorder_config.h"
#include "app/recorder/widgets/recorder_format.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "vlm_kit/src/service/errors.h"

#include <QPointer>
#include <exception>

namespace {

// Runs work that nobody awaits; a failure shows as an error of the page.
void runShowingFailure(RecorderViewmodel* viewModel, QCoro::Task<> task) {
    // The task and the guarded pointer are parameters, not captures: a coroutine keeps its
    // parameters in its own frame, while captures would die with this temporary closure at the end
    // of the statement.
    [](QCoro::Task<> work, QPointer<RecorderViewmodel> vm) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            const QString text = errorMessageOf(std::current_exception());
            // The view model may be deleted or disposed while the work is pending; the failure
            // then shows nowhere.
            if (vm && !vm->disposed()) RecorderNotices::showText(vm->notices.onError, text);
        }
    }(std::move(task), QPointer<RecorderViewmodel>(viewModel));
}

}  // namespace

RecorderCommandState::RecorderCommandState(RecorderViewmodel& viewModel, QObject* parent)
    : QObject(parent), _viewModel(&viewModel) {
    connect(&viewModel, &VlmChangeNotifier::changed, this, &RecorderCommandState::changed);
    // The library actions signal on their own; without this connection the simulation button would
    // keep its old state when only they change.
    connect(viewModel.libraryActions(), &RecordingLibraryActions::changed, this, &RecorderCommandState::changed);
}

bool RecorderCommandState::recordEnabled() const { return _viewModel->canRecord(); }

QString RecorderCommandState::recordTooltip() const {
    return _viewModel->projectName() ? QStringLiteral("recorder.record.tooltip") : QStringLiteral("recorder.record.noproject.tooltip");
}

bool RecorderCommandState::recorderActive() const { return _viewModel->isRecording(); }

bool RecorderCommandState::saveFlightEnabled() const { return _viewModel->canSaveFlight(); }

QString RecorderCommandState::saveFlightLabel() const {
    return _viewModel->isSaveScheduled() ? QStringLiteral("recorder.saveflight.saving") : QStringLiteral("recorder.saveflight.button");
}

QString RecorderCommandState::saveFlightTooltip() const {
    return _viewModel->isSaveScheduled() ? QStringLiteral("recorder.saveflight.scheduled.tooltip")
                                         : QStringLiteral("recorder.saveflight.tooltip");
}

bool RecorderCommandState::playEnabled() const { return _viewModel->canPlay(); }

// Asks for a connection only when a recording is selected; with nothing selected the ordinary text
// stays.
QString RecorderCommandState::playTooltip() const {
    return _viewModel->selected() && !_viewModel->isConnected() ? QStringLiteral("recorder.connectfirst.tooltip")
                                                                : QStringLiteral("recorder.play.tooltip");
}

bool RecorderCommandState::pauseEnabled() const { return _viewModel->playbackState() == PlaybackState::playing; }

// True in every state but stopped, so wider than pauseEnabled, which needs playing.
bool RecorderCommandState::stopPlaybackEnabled() const { return _viewModel->playbackState() != PlaybackState::stopped; }

bool RecorderCommandState::speedEnabled() const { return _viewModel->selected().has_value(); }

QStringList RecorderCommandState::speedLabels() {
    QStringList labels;
    for (double speed : kSpeeds) labels << RecorderFormat::speed(speed);
    return labels;
}

// Compares doubles exactly, which works for a speed kept unchanged from kSpeeds: 2 gives index 4
// and 0 ("Max") gives 8. A speed such as 3 gives -1.
int RecorderCommandState::speedIndex() const {
    for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
        if (kSpeeds[i] == _viewModel->options().speed) return int(i);
    }
    return -1;
}

bool RecorderCommandState::loop() const { return _viewModel->options().loop; }

bool RecorderCommandState::addToSimulationShown() const { return _viewModel->libraryActions()->simulationAvailable(); }

bool RecorderCommandState::addToSimulationEnabled() const { return _viewModel->libraryActions()->canAddToSimulation(); }

QString RecorderCommandState::addToSimulationTooltip() const {
    return _viewModel->projectName() ? QStringLiteral("recorder.addtosimulation.tooltip")
                                     : QStringLiteral("recorder.record.noproject.tooltip");
}

bool RecorderCommandState::menuEnabled() const { return _viewModel->selected() && !_viewModel->liveSelected(); }

bool RecorderCommandState::playbackWouldBeRecorded() const { return _viewModel->playbackWouldBeRecorded(); }

void RecorderCommandState::stopRecording() {
    // The view model is passed as a parameter because the closure is gone once this statement
    // ends, while the coroutine may still be waiting.
    runShowingFailure(_viewModel, [](RecorderViewmodel* vm) -> QCoro::Task<> { co_await vm->stopRecording(); }(_viewModel));
}

void RecorderCommandState::addBookmark() { _viewModel->addBookmark(); }

void RecorderCommandState::saveFlight() { _viewModel->saveFlightRecording(); }

void RecorderCommandState::play() { runShowingFailure(_viewModel, _viewModel->play()); }

void RecorderCommandState::pause() { _viewModel->pause(); }

void RecorderCommandState::stopPlayback() { runShowingFailure(_viewModel, _viewModel->stopPlayback()); }

void RecorderCommandState::step() { runShowingFailure(_viewModel, _viewModel->step()); }

void RecorderCommandState::chooseSpeed(int index) {
    // An index of -1, which speedIndex gives for an unlisted speed, stops here, before the cast
    // would turn it into a huge unsigned one.
    if (index < 0 || index >= int(kSpeeds.size())) return;
    runShowingFailure(_viewModel, _viewModel->setSpeed(kSpeeds[std::size_t(index)]));
}

void RecorderCommandState::toggleLoop() { runShowingFailure(_viewModel, _viewModel->toggleLoop()); }

void RecorderCommandState::startRecording(const QString& configJson) {
    // RecordViewmodel::saveJson gives empty text for an invalid form; nothing starts then and no
    // error shows.
    if (configJson.isEmpty()) return;
    RecorderConfig config;
    try {
        // An exception from parsing or reading arises before any task exists, so it is reported
        // here and no recording starts.
        config = RecorderConfig::fromJson(ordered_json::parse(configJson.toStdString()));
    } catch (...) {
        RecorderNotices::showText(_viewModel->notices.onError, errorMessageOf(std::current_exception()));
        return;
    }
    runShowingFailure(_viewModel, _viewModel->startRecording(std::move(config)));
}
