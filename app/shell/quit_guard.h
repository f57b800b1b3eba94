#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class ProjectManager;

// Answers the platform's request to quit the application: a running
// recording is stopped only after the user agreed, and a changed project is
// closed (asking whether to save it) before the application may end. An
// unchanged project is not closed.
class QuitGuard {
public:
    // The recorder as the guard sees it: the name in the running recording's
    // configuration (empty without one) while the recorder is neither idle
    // nor stopping, none otherwise; and how to stop it.
    struct Recorder {
        std::function<std::optional<QString>()> runningRecordingName;
        std::function<QCoro::Task<>()> stop;
    };
    // A yes/no question with a cancel button: true only for yes.
    using Question = std::function<QCoro::Task<std::optional<bool>>(const QString& message)>;

    QuitGuard(ProjectManager& projects, Recorder recorder, Question ask);

    // True when the application may quit now.
    QCoro::Task<bool> mayQuit();

private:
    ProjectManager& _projects;
    Recorder _recorder;
    Question _ask;
};
