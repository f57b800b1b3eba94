#pragma once

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class FileDialogs;

// The recordings folder dialog: the folder chosen so far (at first the
// current one), changed only by choosing one in the system's folder picker
// or by taking the default; saving gives the chosen folder when it differs
// from the current one, nothing otherwise.
class RecordingsFolderViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(QString defaultFolder READ defaultFolder WRITE setDefaultFolder NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(bool canTakeDefault READ canTakeDefault NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit RecordingsFolderViewmodel(QObject* parent = nullptr);

    QString current() const { return _current; }
    void setCurrent(const QString& folder);
    QString defaultFolder() const { return _default; }
    void setDefaultFolder(const QString& folder);
    QString folder() const { return _folder; }
    bool canTakeDefault() const { return _folder != _default; }
    // Why the folder picker could not be shown, until the next choice.
    QString error() const { return _error; }

    // The program's folder picker unless set.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _dialogs = std::move(dialogs); }

    // Opens the folder picker; a picked folder becomes the chosen one while
    // the dialog is open; a picker that cannot be shown sets `error`.
    Q_INVOKABLE void choose(const QString& title);
    Q_INVOKABLE void takeDefault();
    // The chosen folder when it differs from the current one, else empty.
    Q_INVOKABLE QString result() const { return _folder != _current ? _folder : QString(); }

private:
    QString _current;
    QString _default;
    QString _folder;
    QString _error;
    std::shared_ptr<FileDialogs> _dialogs;
};
