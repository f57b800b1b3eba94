/*
 * Passes a quit request through two gates in order, the running recording and then the changed
 * project; a refusal at either ends the coroutine with false, so a declined recording question
 * leaves the project untouched.
 */
#include "app/shell/quit_guard.h"

#include "app/project/project_manager.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QVariantList>

QuitGuard::QuitGuard(ProjectManager& projects, Recorder recorder, Question ask)
    : _projects(projects), _recorder(std::move(recorder)), _ask(std::move(ask)) {}

QCoro::Task<bool> QuitGuard::mayQuit() {
    const std::optional<QString> recording =
        _recorder.runningRecordingName ? _recorder.runningRecordingName() : std::nullopt;
    if (recording) {
        const QString message =
            VlmTranslator::instance().t(QStringLiteral("recorder.closeapp.confirm"), QVariantList{*recording});
        std::optional<bool> answer;
        if (_ask) answer = co_await _ask(message);
        // An empty answer, from a cancel or because `_ask` is not set, also compares unequal to
        // true and so refuses the quit just as a no does.
        if (answer != true) co_return false;
        if (_recorder.stop) co_await _recorder.stop();
    }
    if (_projects.hasProjectChanged()) {
        const bool closed = co_await _projects.closeProject();
        if (!closed) co_return false;
    }
    co_return true;
}
