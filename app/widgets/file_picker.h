#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
Q_MOC_INCLUDE(<QQuickItem>)

// The program's file dialogs for the screens that ask for a file themselves
// (the certificate files of the project dialog, the file to publish): the
// same dialogs as the view models' (FileDialogs::current), shown over the
// window of the asking item. Screens read it as the singleton "FilePicker".
class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Asks for one existing file (`extensions` without dots, empty for any)
    // titled `title`; calls `done(path)` when the user picks one, `failed(message)`
    // when the dialog cannot be shown, neither when the user cancels or
    // `context` is gone by then. Returns at once.
    Q_INVOKABLE void pickFile(QQuickItem* context, const QString& title, const QStringList& extensions,
                              const QJSValue& done, const QJSValue& failed);
};
