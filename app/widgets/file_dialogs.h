#pragma once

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

// The system's file dialogs as the screens' view models use them: choose a
// file to open, a path to save to, or a folder. One instance serves the
// program (`current`); tests put a stub in its place.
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

    // The program's dialogs: those set last, else the platform's over the
    // QML engine that `context` lives in.
    static std::shared_ptr<FileDialogs> current(QObject* context = nullptr);

    // Asks `dialogs` (the program's when null) for a folder on behalf of
    // `owner` and hands the chosen one to `picked`, unless the user cancels,
    // the dialog fails or `owner` is gone by then. Returns at once.
    static void chooseFolderFor(QObject* owner, std::shared_ptr<FileDialogs> dialogs, QString title,
                                std::function<void(const QString&)> picked);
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

// The platform's dialogs of QtQuick.Dialogs, made in `engine` for each use.
class QmlFileDialogs : public FileDialogs {
public:
    explicit QmlFileDialogs(QQmlEngine* engine) : _engine(engine) {}

    QCoro::Task<std::optional<PickedFile>> pickFile(QString title, QStringList extensions, bool withData) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString title) override;

private:
    // Opens the dialog of `source` with `properties` and waits for its end;
    // the chosen URL's local path (`urlProperty`), or none.
    QCoro::Task<std::optional<QString>> run(QByteArray source, QVariantMap properties, QByteArray urlProperty);

    QPointer<QQmlEngine> _engine;
};
