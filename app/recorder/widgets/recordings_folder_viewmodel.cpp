#include "app/recorder/widgets/recordings_folder_viewmodel.h"

#include "app/widgets/file_dialogs.h"

#include <QPointer>

RecordingsFolderViewmodel::RecordingsFolderViewmodel(QObject* parent) : VlmChangeNotifier(parent) {}

void RecordingsFolderViewmodel::setCurrent(const QString& folder) {
    const bool follow = _folder == _current;
    _current = folder;
    if (follow) _folder = folder;
    notifyListeners();
}

void RecordingsFolderViewmodel::setDefaultFolder(const QString& folder) {
    _default = folder;
    notifyListeners();
}

void RecordingsFolderViewmodel::choose(const QString& title) {
    std::shared_ptr<FileDialogs> dialogs = _dialogs ? _dialogs : FileDialogs::current(this);
    [](std::shared_ptr<FileDialogs> files, QString caption, QPointer<RecordingsFolderViewmodel> self) -> QCoro::Task<> {
        std::optional<QString> picked;
        try {
            picked = co_await files->chooseFolder(caption);
        } catch (...) {
            co_return;
        }
        if (!picked || !self || self->disposed()) co_return;
        self->_folder = *picked;
        self->notifyListeners();
    }(std::move(dialogs), title, QPointer<RecordingsFolderViewmodel>(this));
}

void RecordingsFolderViewmodel::takeDefault() {
    _folder = _default;
    notifyListeners();
}
