/*
 * Keeps the current, default and chosen folder of a dialog and notifies after changes; the outcome
 * is read through result.
 */
#include "app/recorder/widgets/recordings_folder_viewmodel.h"

#include "app/widgets/file_dialogs.h"

#include <QPointer>

RecordingsFolderViewmodel::RecordingsFolderViewmodel(QObject* parent) : VlmChangeNotifier(parent) {}

void RecordingsFolderViewmodel::setCurrent(const QString& folder) {
    // Compared before _current is overwritten: with both at A, setting B moves the choice along,
    // while a choice of C stays.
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
    if (!_error.isEmpty()) {
        _error.clear();
        notifyListeners();
    }
    FileDialogs::chooseFolderFor(
        this, _dialogs, title,
        [this](const QString& picked) {
            // The picker can answer after disposal; such an answer is dropped.
            if (disposed()) return;
            _folder = picked;
            notifyListeners();
        },
        [this](const QString& reason) {
            if (disposed()) return;
            _error = reason;
            notifyListeners();
        });
}

void RecordingsFolderViewmodel::takeDefault() {
    _folder = _default;
    notifyListeners();
}
