#include "file_dialogs.h"

#include "app/common/utils/diagnostics.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

std::shared_ptr<FileDialogs>& installedFileDialogs() {
    static std::shared_ptr<FileDialogs> dialogs;
    return dialogs;
}

// The folder the last dialog ended in: the next one starts there.
QString& lastFolder() {
    static QString folder;
    return folder;
}

// Where a dialog starts: the last dialog's folder, else the documents folder.
QString startFolder() {
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir()) return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// "JSON (*.json)" for each extension; every file without.
QStringList nameFilters(const QStringList& extensions) {
    QStringList filters;
    for (const QString& e : extensions) filters << e.toUpper() + QStringLiteral(" (*.") + e + QLatin1Char(')');
    if (filters.isEmpty()) filters << QStringLiteral("* (*)");
    return filters;
}

// The QML engine that made the window's content.
QQmlEngine* engineOf(QQuickWindow* window) {
    if (QQmlEngine* engine = qmlEngine(window)) return engine;
    for (QQuickItem* child : window->contentItem()->childItems()) {
        if (QQmlEngine* engine = qmlEngine(child)) return engine;
    }
    return nullptr;
}

// The shown windows of `engine` (of any engine when null), the active one first.
QList<QQuickWindow*> windowsOf(QQmlEngine* engine) {
    QList<QQuickWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(w);
        if (!quick || !quick->isVisible()) continue;
        if (engine && engineOf(quick) != engine) continue;
        if (quick == QGuiApplication::focusWindow()) windows.prepend(quick);
        else windows.append(quick);
    }
    return windows;
}

// Qt's own file or folder dialog shown in `window` (a popup of the window,
// made when the dialog opens), the one shown last; none for the desktop's.
QObject* quickPopupIn(QQuickWindow* window) {
    QObject* shown = nullptr;
    for (QObject* child : window->children()) {
        if ((child->inherits("QQuickFileDialogImpl") || child->inherits("QQuickFolderDialogImpl")) &&
            child->property("visible").toBool())
            shown = child;
    }
    return shown;
}

// Qt's own dialog is a popup of the window's overlay: it goes in front of
// the popups already there (the dialog that asked for a file among them),
// below the focus frame, and is modal. Its shadow, a shader effect, leaves
// the panel without a background where the window draws without shaders
// (Qt Quick's software renderer): it goes without one.
void inFront(QObject* popup) {
    popup->setProperty("modal", true);
    QQmlProperty elevation(popup, QStringLiteral("Material.elevation"), qmlContext(popup));
    if (elevation.isValid() && QQuickWindow::sceneGraphBackend() == QStringLiteral("software")) elevation.write(0);
    auto* item = qobject_cast<QQuickItem*>(popup->property("contentItem").value<QObject*>());
    QQuickItem* panel = item ? item->parentItem() : nullptr;
    QQuickItem* overlay = panel ? panel->parentItem() : nullptr;
    if (!overlay) return;
    qreal top = 0;
    for (QQuickItem* sibling : overlay->childItems()) {
        if (sibling != panel && sibling->z() < 100000) top = std::max(top, sibling->z());
    }
    popup->setProperty("z", top + 1);
}

// Qt's own dialog draws the highlighted entry's name and details in the
// palette's highlighted text colour, white, on the theme's light highlight:
// they take the text colour, which reads on the highlight in either theme.
void readableHighlight(QObject* popup) {
    auto* palette = popup->property("palette").value<QObject*>();
    if (palette) palette->setProperty("highlightedText", palette->property("text"));
}

// A dialog's title: the one asked for, else one that says what it is for.
QString titleOr(const QString& title, const char* key) {
    return title.isEmpty() ? VlmTranslator::instance().t(QString::fromLatin1(key)) : title;
}

[[noreturn]] void fail(const QString& reason) {
    writeDiagnostic(QStringLiteral("File dialog: ") + reason);
    throw FileDialogError(QStringLiteral("The file dialog could not be opened: ") + reason);
}

}  // namespace

std::shared_ptr<FileDialogs> FileDialogs::current(QObject* context) {
    if (installedFileDialogs()) return installedFileDialogs();
    return std::make_shared<QmlFileDialogs>(context);
}

void FileDialogs::setCurrent(std::shared_ptr<FileDialogs> dialogs) { installedFileDialogs() = std::move(dialogs); }

FileDialogTypedName::FileDialogTypedName(QObject* popup, QObject* field)
    : QObject(popup), _popup(popup), _field(field), _name(field->property("text").toString().trimmed()) {
    const QMetaObject* meta = field->metaObject();
    const QMetaProperty text = meta->property(meta->indexOfProperty("text"));
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("typed()"));
    if (text.hasNotifySignal()) connect(field, text.notifySignal(), this, slot);
    connect(popup, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(moved()));
}

void FileDialogTypedName::typed() {
    const QString name = _field ? _field->property("text").toString().trimmed() : QString();
    // Emptied by the dialog on a change of folder: the name stays.
    if (name.isEmpty()) return;
    _name = name;
    apply();
}

void FileDialogTypedName::moved() {
    // Now and once the dialog has settled in the new folder.
    apply();
    QMetaObject::invokeMethod(this, "apply", Qt::QueuedConnection);
}

void FileDialogTypedName::apply() {
    if (_name.isEmpty() || _popup->property("fileName").toString() == _name) return;
    _popup->setProperty("fileName", _name);
}

QmlFileDialogs::Host QmlFileDialogs::host() const {
    Host host;
    if (auto* item = qobject_cast<QQuickItem*>(_context.data()); item && item->window()) {
        host.window = item->window();
    } else {
        QQmlEngine* engine = _context ? qmlEngine(_context.data()) : nullptr;
        QList<QQuickWindow*> windows = windowsOf(engine);
        // A view model made outside QML: the program's window.
        if (windows.isEmpty() && engine) windows = windowsOf(nullptr);
        if (!windows.isEmpty()) host.window = windows.first();
    }
    if (!host.window) fail(QStringLiteral("there is no window to show it in"));
    host.engine = engineOf(host.window);
    if (!host.engine && _context) host.engine = qmlEngine(_context.data());
    if (!host.engine) fail(QStringLiteral("the window has no QML engine"));
    return host;
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::run(QByteArray source, QVariantMap properties, QByteArray urlProperty) {
    const Host where = host();
    // In front of everything else in the window, the window's other dialogs
    // included, which take no input meanwhile.
    properties.insert(QStringLiteral("modality"), int(Qt::ApplicationModal));
    QQmlComponent component(where.engine);
    component.setData("import QtQuick\nimport QtQuick.Dialogs\n" + source + " {}\n",
                      QUrl(QStringLiteral("qrc:/Ombrix/file_dialog.qml")));
    if (component.isError()) fail(component.errorString().trimmed());
    // What the dialog reports while it is made and opened (a missing part
    // of Qt's own dialogs, a window it cannot be drawn in) tells why it did
    // not show.
    QStringList warnings;
    const QMetaObject::Connection listening =
        QObject::connect(where.engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& errors) {
            for (const QQmlError& e : errors) warnings << e.description().trimmed();
        });
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
    if (!dialog) {
        QObject::disconnect(listening);
        fail(component.errorString().trimmed());
    }
    QQmlEngine::setObjectOwnership(dialog.get(), QQmlEngine::CppOwnership);
    // The window is the dialog's parent: the desktop's dialog stays in front
    // of it, and Qt Quick's is drawn in it.
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(where.window));
    FileDialogEnd end;
    QObject::connect(dialog.get(), SIGNAL(accepted()), &end, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &end, SLOT(reject()));
    // A window closed under the dialog ends it as cancelled.
    QObject::connect(where.window, &QObject::destroyed, &end, &FileDialogEnd::reject);
    QMetaObject::invokeMethod(dialog.get(), "open");
    QObject::disconnect(listening);
    if (!dialog->property("visible").toBool()) {
        warnings.removeAll(QString());
        fail(warnings.isEmpty() ? QStringLiteral("the platform did not show it") : warnings.join(QStringLiteral("; ")));
    }
    // Qt's own dialog, where the desktop has none of its own.
    if (QObject* popup = quickPopupIn(where.window)) {
            inFront(popup);
        readableHighlight(popup);
        auto* name = popup->findChild<QObject*>(QStringLiteral("fileNameTextField"));
        if (name && dialog->property("fileMode").toInt() == 2) new FileDialogTypedName(popup, name);
    }
    const std::optional<bool> accepted = co_await qCoro(&end, &FileDialogEnd::ended);
    if (!accepted.value_or(false)) co_return std::nullopt;
    const QUrl url = dialog->property(urlProperty.constData()).toUrl();
    // Qt's own save dialog gives a name typed into its field as a bare path.
    const bool barePath = url.scheme().isEmpty() && QDir::isAbsolutePath(url.path());
    if (!url.isLocalFile() && !barePath) co_return std::nullopt;
    const QString path = barePath ? url.path() : url.toLocalFile();
    const QFileInfo chosen(path);
    lastFolder() = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
    co_return path;
}

QCoro::Task<std::optional<FileDialogs::PickedFile>> QmlFileDialogs::pickFile(QString title, QStringList extensions,
                                                                            bool withData) {
    Q_UNUSED(withData);  // the desktop's dialog hands over paths only
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), titleOr(title, "filedialog.open.title"));
    properties.insert(QStringLiteral("fileMode"), 0);
    properties.insert(QStringLiteral("nameFilters"), nameFilters(extensions));
    properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(startFolder()));
    const std::optional<QString> path = co_await run(QByteArray("FileDialog"), properties, QByteArray("selectedFile"));
    if (!path) co_return std::nullopt;
    co_return PickedFile{QFileInfo(*path).fileName(), *path, std::nullopt};
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::saveFile(QString title, QString suggestedName, QStringList extensions) {
    const QString folder = startFolder();
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), titleOr(title, "filedialog.save.title"));
    properties.insert(QStringLiteral("fileMode"), 2);
    properties.insert(QStringLiteral("nameFilters"), nameFilters(extensions));
    properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder));
    properties.insert(QStringLiteral("selectedFile"), QUrl::fromLocalFile(folder + QLatin1Char('/') + suggestedName));
    properties.insert(QStringLiteral("acceptLabel"), VlmTranslator::instance().t(QStringLiteral("filedialog.save.button")));
    co_return co_await run(QByteArray("FileDialog"), properties, QByteArray("selectedFile"));
}

void FileDialogs::chooseFolderFor(QObject* owner, std::shared_ptr<FileDialogs> dialogs, QString title,
                                  std::function<void(const QString&)> picked, std::function<void(const QString&)> failed) {
    if (!dialogs) dialogs = current(owner);
    [](std::shared_ptr<FileDialogs> files, QString caption, QPointer<QObject> self,
       std::function<void(const QString&)> done, std::function<void(const QString&)> refused) -> QCoro::Task<> {
        std::optional<QString> folder;
        try {
            folder = co_await files->chooseFolder(caption);
        } catch (...) {
            const QString reason = errorMessageOf(std::current_exception());
            if (self && refused) refused(reason);
            else writeDiagnostic(QStringLiteral("File dialog: ") + reason);
            co_return;
        }
        if (folder && self) done(*folder);
    }(std::move(dialogs), std::move(title), QPointer<QObject>(owner), std::move(picked), std::move(failed));
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::chooseFolder(QString title) {
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), titleOr(title, "filedialog.folder.title"));
    properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(startFolder()));
    properties.insert(QStringLiteral("acceptLabel"), VlmTranslator::instance().t(QStringLiteral("filedialog.folder.button")));
    co_return co_await run(QByteArray("FolderDialog"), properties, QByteArray("selectedFolder"));
}
