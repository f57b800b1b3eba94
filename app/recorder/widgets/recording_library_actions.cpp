/*
 * Carries out the actions on the recording library: deleting, assigning to a project, saving
 * details, adding to a simulation, and opening or changing the folder. QML calls pass an id, which
 * is looked up in the view model's list, and the resulting task runs detached. Metadata changes
 * pass through _guard, which shows their failures at once; other tasks show the file errors they
 * expect and leave the rest to detach. Deleting and changing the folder both deal with playback
 * first.
 */
#include "recording_library_actions.h"

#include "app/model/project.h"
#include "app/project/local_store.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/widgets/file_dialogs.h"
#include "app/widgets/folder_opener.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QDir>
#include <QPointer>
#include <exception>

RecordingLibraryActions::RecordingLibraryActions(RecorderViewmodel& viewModel, RecorderService& recorder,
                                                 PlaybackService& playback, RecordingLibrary& library,
                                                 ProjectManager& projects, QObject* parent)
    : QObject(parent), _viewModel(&viewModel), _recorder(&recorder), _playback(&playback), _library(&library),
      _projects(&projects) {
    // What is allowed here depends partly on the view model's selection, so its changes are passed
    // on.
    connect(&viewModel, &VlmChangeNotifier::changed, this, &RecordingLibraryActions::changed);
}

bool RecordingLibraryActions::isProjectOpen() const { return _projects->currentProject() != nullptr; }

bool RecordingLibraryActions::canDelete(const RecordingInfo& recording) const {
    return !_playback->isPlayingRecording(recording.header.id);
}

bool RecordingLibraryActions::canAssignToProject(const RecordingInfo& recording) const {
    const auto& project = _projects->currentProject();
    // False without an open project, and also when the recording already belongs to it.
    return project && !recording.belongsTo(project->name);
}

bool RecordingLibraryActions::canAddToSimulation() const {
    return isProjectOpen() && !_viewModel->liveSelected() && _viewModel->selected().has_value();
}

void RecordingLibraryActions::setSimulationAdder(SimulationAdder adder) {
    _addToSimulation = std::move(adder);
    Q_EMIT changed();
}

QString RecordingLibraryActions::addToSimulation() {
    const auto selected = _viewModel->selected();
    // An empty text is returned when no adder is set, when adding is not allowed, and after a
    // failure, which is also shown as an error.
    if (!_addToSimulation || !canAddToSimulation() || !selected) return {};
    try {
        return _addToSimulation(*selected, _viewModel->options());
    } catch (...) {
        RecorderNotices::showText(_viewModel->notices.onError, errorMessageOf(std::current_exception()));
        return {};
    }
}

bool RecordingLibraryActions::canChangeFolder() const {
    const RecorderState state = _recorder->state();
    // Any other recorder state blocks a change of folder; a recording that is already stopping
    // does not.
    return state == RecorderState::idle || state == RecorderState::stopping;
}

std::optional<QString> RecordingLibraryActions::libraryLocation() const { return _library->location(); }

QCoro::Task<> RecordingLibraryActions::deleteRecording(RecordingInfo recording) {
    // Playback has to let go of the recording before its file is deleted.
    co_await _playback->release(recording.header.id);
    try {
        co_await _library->deleteRecording(recording);
    } catch (const FileSystemError& e) {
        QStringList arguments;
        arguments << recording.footer.name << e.message();
        _viewModel->notices.error(QStringLiteral("recorder.delete.error"), arguments);
    }
}

// Takes the action by value so that its captures live in this frame until the awaited run ends.
QCoro::Task<> RecordingLibraryActions::_guard(std::function<QCoro::Task<>()> action) {
    try {
        co_await action();
    } catch (...) {
        RecorderNotices::showText(_viewModel->notices.onError, errorMessageOf(std::current_exception()));
    }
}

QCoro::Task<> RecordingLibraryActions::assignToProject(RecordingInfo recording) {
    std::function<QCoro::Task<>()> action = [this, recording]() -> QCoro::Task<> {
        // Looked up inside the guarded action, so a missing project is shown as an error instead
        // of reaching the caller.
        const auto& project = _projects->currentProject();
        if (!project) throw StateError(QStringLiteral("No project is open"));
        RecordingLibrary::MetadataChange change;
        change.projectName = project->name;
        co_await _library->updateMetadata(recording, change);
    };
    co_await _guard(std::move(action));
}

QCoro::Task<> RecordingLibraryActions::saveDetails(RecordingInfo recording, QString name, QString notes) {
    std::function<QCoro::Task<>()> action = [this, recording, name, notes]() -> QCoro::Task<> {
        RecordingLibrary::MetadataChange change;
        // Trimmed here as well, so callers need not pass a trimmed name.
        change.name = name.trimmed();
        change.notes = notes;
        co_await _library->updateMetadata(recording, change);
    };
    co_await _guard(std::move(action));
}

QCoro::Task<> RecordingLibraryActions::openFolder() {
    const std::optional<QString> location = libraryLocation();
    if (!location) co_return;
    // Creates missing parent folders too and succeeds if the folder already exists, so a library
    // not yet used can be opened.
    if (!QDir().mkpath(*location)) throw FileSystemError(QStringLiteral("Cannot create the folder ") + *location);
    const std::shared_ptr<FolderOpener> opener = _opener ? _opener : FolderOpener::current();
    if (!opener->open(*location)) throw FileSystemError(QStringLiteral("No program shows the folder ") + *location);
}

QCoro::Task<> RecordingLibraryActions::changeFolder(QString folder) {
    // Choosing the current folder again does nothing; playback goes on and the selection stays.
    if (std::optional<QString>(folder) == _library->location()) co_return;
    // Playback is stopped before the library leaves the folder it may be playing from.
    co_await _playback->stop();
    try {
        co_await _library->useFolder(folder);
    } catch (const FileSystemError& e) {
        QStringList arguments;
        arguments << folder << e.message();
        _viewModel->notices.error(QStringLiteral("recordingsfolder.error"), arguments);
        // Ends before anything is saved, so the stored setting and the selection stay as they
        // were.
        co_return;
    }
    // The default folder is stored as no choice instead of as a path. Choosing the default gives
    // no value, while choosing /data/rec gives that path.
    const std::optional<QString> stored =
        _library->defaultLocation() == std::optional<QString>(folder) ? std::nullopt : std::optional<QString>(folder);
    if (_saveFolder) {
        co_await _saveFolder(stored);
    } else {
        co_await LocalStore().saveRecordingsFolder(stored.value_or(QString()));
    }
    // The selection belongs to the previous folder, so it is dropped before the new list is
    // loaded.
    _viewModel->clearSelection();
    co_await _viewModel->loadRecordings();
}

QCoro::Task<> RecordingLibraryActions::chooseFolder() {
    const std::shared_ptr<FileDialogs> files = _dialogs ? _dialogs : FileDialogs::current(_viewModel);
    const QString title = VlmTranslator::instance().t(QStringLiteral("recordingsfolder.choose.title"));
    const std::optional<QString> folder = co_await files->chooseFolder(title);
    // No folder from the dialog means nothing changes.
    if (folder) co_await changeFolder(*folder);
}

std::optional<RecordingInfo> RecordingLibraryActions::listed(const QString& id) const {
    for (const RecordingInfo& info : _viewModel->recordings()) {
        // Returns a copy, which stays valid when the list is reloaded while a task is still
        // waiting.
        if (info.header.id == id) return info;
    }
    return std::nullopt;
}

bool RecordingLibraryActions::canDeleteId(const QString& id) const {
    const std::optional<RecordingInfo> info = listed(id);
    return info && canDelete(*info);
}

bool RecordingLibraryActions::canAssignId(const QString& id) const {
    const std::optional<RecordingInfo> info = listed(id);
    return info && canAssignToProject(*info);
}

void RecordingLibraryActions::detach(QCoro::Task<> task) {
    // Both values are parameters so that they live in the coroutine frame; captures would vanish
    // with the temporary closure. If the object is gone when the task fails, the pointer is null
    // and nothing is shown.
    [](QCoro::Task<> t, QPointer<RecordingLibraryActions> self) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (self) RecorderNotices::showText(self->_viewModel->notices.onError, errorMessageOf(std::current_exception()));
        }
    }(std::move(task), this);
}

void RecordingLibraryActions::deleteId(const QString& id) {
    // Playback may have started since the button was enabled, so the permission is checked again.
    // An id no longer listed is ignored.
    if (const std::optional<RecordingInfo> info = listed(id); info && canDelete(*info)) detach(deleteRecording(*info));
}

void RecordingLibraryActions::assignId(const QString& id) {
    if (const std::optional<RecordingInfo> info = listed(id)) detach(assignToProject(*info));
}

void RecordingLibraryActions::saveDetailsOf(const QString& id, const QString& name, const QString& notes) {
    if (const std::optional<RecordingInfo> info = listed(id)) detach(saveDetails(*info, name, notes));
}

void RecordingLibraryActions::showFolder() { detach(openFolder()); }

void RecordingLibraryActions::switchFolder() { detach(chooseFolder()); }
