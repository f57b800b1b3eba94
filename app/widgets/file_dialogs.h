#pragma once

#include "vlm_kit/src/service/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

class QQmlEngine;
class QQuickWindow;

// A file or folder dialog that could not be shown; its message says why.
class FileDialogError : public VlmError {
public:
    using VlmError::VlmError;
};

// The system's file dialogs as the screens' view models use them: choose a
// file to open, a path to save to, or a folder. One instance serves the
// program (`current`); tests put a stub in its place. A dialog that cannot
// be shown throws FileDialogError (the reason also goes to the diagnostics);
// a cancelled one answers none.
class FileDialogs {
public:
    // A file chosen to be opened: its name (the path's last segment), its
    // path and, when the dialog handed them over, its bytes.
    struct PickedFile {
        QString name;
        QString path;
        std::optional<QByteArray> bytes;
    };

    virtual ~FileDialogs() = default;

    // One existing file; `extensions` without dots, empty for any file. With
    // `withData` the bytes may come along (the platform decides); callers
    // read the path when they do not. None when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions, bool withData) = 0;
    // A path to write to, proposing `suggestedName`. None when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                         QStringList extensions) = 0;
    // A folder. None when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title) = 0;

    // The program's dialogs: those set last, else the platform's, shown over
    // the window of `context` (an item's window, else the active window of
    // the QML engine that `context` lives in, else the program's window).
    static std::shared_ptr<FileDialogs> current(QObject* context = nullptr);

    // Asks `dialogs` (the program's when null) for a folder on behalf of
    // `owner` and hands the chosen one to `picked`, unless the user cancels
    // or `owner` is gone by then; a dialog that cannot be shown hands its
    // reason to `failed`. Returns at once.
    static void chooseFolderFor(QObject* owner, std::shared_ptr<FileDialogs> dialogs, QString title,
                                std::function<void(const QString&)> picked,
                                std::function<void(const QString&)> failed = {});
    static void setCurrent(std::shared_ptr<FileDialogs> dialogs);
};

// Tells when a dialog of QtQuick.Dialogs closes, and how.
class FileDialogEnd : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void ended(bool accepted);
public Q_SLOTS:
    void accept() { Q_EMIT ended(true); }
    void reject() { Q_EMIT ended(false); }
};

// Keeps the file of Qt Quick's own save dialog to the name in its name field
// and the folder shown: the dialog itself takes a typed name only once the
// field loses the focus (its Save button stays disabled until then), and
// drops the name when the user goes to another folder.
class FileDialogTypedName : public QObject {
    Q_OBJECT
public:
    // `popup` is the dialog as Qt Quick draws it, `field` its name field.
    FileDialogTypedName(QObject* popup, QObject* field);
public Q_SLOTS:
    void typed();
    void moved();
    void apply();

private:
    QObject* _popup;
    QPointer<QObject> _field;
    QString _name;
};

// The platform's dialogs of QtQuick.Dialogs, made for each use in the QML
// engine of the window they are shown over: the desktop's own dialog where
// the platform has one, else Qt Quick's, drawn in that window.
class QmlFileDialogs : public FileDialogs {
public:
    // `context` chooses the window (see `current`).
    explicit QmlFileDialogs(QObject* context) : _context(context) {}

    QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions, bool withData) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString title) override;

private:
    // Opens the dialog of `source` with `properties` and waits for its end;
    // the chosen URL's local path (`urlProperty`), or none.
    QCoro::Task<std::optional<QString>> run(QByteArray source, QVariantMap properties, QByteArray urlProperty);

    // The window to show a dialog over, and its engine; throws
    // FileDialogError when there is none.
    struct Host {
        QQuickWindow* window = nullptr;
        QQmlEngine* engine = nullptr;
    };
    Host host() const;

    QPointer<QObject> _context;
};
