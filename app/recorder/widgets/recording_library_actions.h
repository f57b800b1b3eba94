#pragma once

#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class FileDialogs;
class FolderOpener;
class PlaybackService;
class ProjectManager;
class RecorderService;
class RecorderViewmodel;
class RecordingLibrary;

// What the recorder tab does to the recordings library besides the long
// edits: delete a recording (its playback released first), assign it to the
// open project, save its name and notes, show the recordings folder and
// switch to another one. The recorder view model owns it.
class RecordingLibraryActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorder view model")
    Q_PROPERTY(bool isProjectOpen READ isProjectOpen NOTIFY changed)
    Q_PROPERTY(bool canOpenFolder READ canOpenFolder NOTIFY changed)
    Q_PROPERTY(bool canChangeFolder READ canChangeFolder NOTIFY changed)
    Q_PROPERTY(QString libraryLocation READ libraryLocationText NOTIFY changed)
    // A recording can be added to the simulation once the screens above the
    // simulator set how: until then the screens keep the entry hidden.
    Q_PROPERTY(bool simulationAvailable READ simulationAvailable NOTIFY changed)

public:
    // Saves the recordings folder of the next start (none: the default).
    using FolderSaver = std::function<QCoro::Task<>(std::optional<QString>)>;
    // Adds a recording, replayed with these options, to the open project's
    // simulation and answers the new device's name; throws when it cannot.
    using SimulationAdder = std::function<QString(const RecordingInfo&, const PlaybackOptions&)>;

    RecordingLibraryActions(RecorderViewmodel& viewModel, RecorderService& recorder, PlaybackService& playback,
                            RecordingLibrary& library, ProjectManager& projects, QObject* parent = nullptr);

    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _dialogs = std::move(dialogs); }
    void setFolderOpener(std::shared_ptr<FolderOpener> opener) { _opener = std::move(opener); }
    // The local store's, unless set.
    void setFolderSaver(FolderSaver saver) { _saveFolder = std::move(saver); }
    // Set by the screens above the simulator; none hides the entry.
    void setSimulationAdder(SimulationAdder adder);

    bool isProjectOpen() const;
    bool canDelete(const RecordingInfo& recording) const;
    bool canAssignToProject(const RecordingInfo& recording) const;
    bool canAddToSimulation() const;
    bool canOpenFolder() const { return libraryLocation().has_value(); }
    bool canChangeFolder() const;
    std::optional<QString> libraryLocation() const;
    QString libraryLocationText() const { return libraryLocation().value_or(QString()); }
    bool simulationAvailable() const { return bool(_addToSimulation); }

    QCoro::Task<> deleteRecording(RecordingInfo recording);
    QCoro::Task<> assignToProject(RecordingInfo recording);
    QCoro::Task<> saveDetails(RecordingInfo recording, QString name, QString notes);
    // Makes the folder (and its parents) and shows it in the file browser.
    QCoro::Task<> openFolder();
    QCoro::Task<> changeFolder(QString folder);
    // Lets the user pick a folder and switches to it.
    QCoro::Task<> chooseFolder();

    // For the screens, by the selected recording or a listed one's id.
    Q_INVOKABLE bool canDeleteId(const QString& id) const;
    Q_INVOKABLE bool canAssignId(const QString& id) const;
    Q_INVOKABLE void deleteId(const QString& id);
    Q_INVOKABLE void assignId(const QString& id);
    Q_INVOKABLE void saveDetailsOf(const QString& id, const QString& name, const QString& notes);
    Q_INVOKABLE void showFolder();
    Q_INVOKABLE void switchFolder();
    // Adds the selected recording with its playback options to the
    // simulation; answers the new device's name, or an empty text when
    // nothing was added (a failure shows as an error).
    Q_INVOKABLE QString addToSimulation();

    // An action whose failure shows its bare text as an error.
    QCoro::Task<> _guard(std::function<QCoro::Task<>()> action);

Q_SIGNALS:
    void changed();

private:
    std::optional<RecordingInfo> listed(const QString& id) const;
    void detach(QCoro::Task<> task);

    RecorderViewmodel* _viewModel;
    RecorderService* _recorder;
    PlaybackService* _playback;
    RecordingLibrary* _library;
    ProjectManager* _projects;
    std::shared_ptr<FileDialogs> _dialogs;
    std::shared_ptr<FolderOpener> _opener;
    FolderSaver _saveFolder;
    SimulationAdder _addToSimulation;
};
