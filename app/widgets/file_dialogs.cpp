#include "file_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace {

std::shared_ptr<FileDialogs>& installedFileDialogs() {
    static std::shared_ptr<FileDialogs> dialogs;
    return dialogs;
}

// "JSON (*.json)" for each extension; every file without.
QStringList nameFilters(const QStringList& extensions) {
    QStringList filters;
    for (const QString& e : extensions) filters << e.toUpper() + QStringLiteral(" (*.") + e + QLatin1Char(')');
    if (filters.isEmpty()) filters << QStringLiteral("* (*)");
    return filters;
}

}  // namespace

std::shared_ptr<FileDialogs> FileDialogs::current(QObject* context) {
    if (installedFileDialogs()) return installedFileDialogs();
    return std::make_shared<QmlFileDialogs>(context ? qmlEngine(context) : nullptr);
}

void FileDialogs::setCurrent(std::shared_ptr<FileDialogs> dialogs) { installedFileDialogs() = std::move(dialogs); }

QCoro::Task<std::optional<QString>> QmlFileDialogs::run(QByteArray source, QVariantMap properties, QByteArray urlProperty) {
    if (!_engine) co_return std::nullopt;
    QQmlComponent component(_engine);
    component.setData("import QtQuick.Dialogs\n" + source + " {}\n", QUrl(QStringLiteral("qrc:/Ombrix/file_dialog.qml")));
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
    if (!dialog) co_return std::nullopt;
    FileDialogEnd end;
    QObject::connect(dialog.get(), SIGNAL(accepted()), &end, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &end, SLOT(reject()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    const std::optional<bool> accepted = co_await qCoro(&end, &FileDialogEnd::ended);
    if (!accepted.value_or(false)) co_return std::nullopt;
    const QUrl url = dialog->property(urlProperty.constData()).toUrl();
    if (!url.isLocalFile()) co_return std::nullopt;
    co_return url.toLocalFile();
}

QCoro::Task<std::optional<FileDialogs::PickedFile>> QmlFileDialogs::pickFile(QString title, QStringList extensions,
                                                                            bool withData) {
    Q_UNUSED(withData);  // the desktop's dialog hands over paths only
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("fileMode"), 0);
    properties.insert(QStringLiteral("nameFilters"), nameFilters(extensions));
    const std::optional<QString> path = co_await run(QByteArray("FileDialog"), properties, QByteArray("selectedFile"));
    if (!path) co_return std::nullopt;
    co_return PickedFile{QFileInfo(*path).fileName(), *path, std::nullopt};
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::saveFile(QString title, QString suggestedName, QStringList extensions) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("fileMode"), 2);
    properties.insert(QStringLiteral("nameFilters"), nameFilters(extensions));
    properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder));
    properties.insert(QStringLiteral("selectedFile"), QUrl::fromLocalFile(folder + QLatin1Char('/') + suggestedName));
    co_return co_await run(QByteArray("FileDialog"), properties, QByteArray("selectedFile"));
}

void FileDialogs::chooseFolderFor(QObject* owner, std::shared_ptr<FileDialogs> dialogs, QString title,
                                  std::function<void(const QString&)> picked) {
    if (!dialogs) dialogs = current(owner);
    [](std::shared_ptr<FileDialogs> files, QString caption, QPointer<QObject> self,
       std::function<void(const QString&)> done) -> QCoro::Task<> {
        std::optional<QString> folder;
        try {
            folder = co_await files->chooseFolder(caption);
        } catch (...) {
            co_return;
        }
        if (folder && self) done(*folder);
    }(std::move(dialogs), std::move(title), QPointer<QObject>(owner), std::move(picked));
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::chooseFolder(QString title) {
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    co_return co_await run(QByteArray("FolderDialog"), properties, QByteArray("selectedFolder"));
}

