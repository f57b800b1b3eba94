#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MqttConnectionViewmodel;
class ProjectCommands;
class ProjectViewmodel;

// The logic of the connect button: its state, label and tooltip, what a
// press does, and the connection's failures turned into error messages.
// Each controller made takes over the connection view model's callbacks
// (the button built last wins).
class ConnectButtonController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* providers READ providers WRITE setProviders NOTIFY changed)
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(QString labelKey READ labelKey NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(State)

    explicit ConnectButtonController(QObject* parent = nullptr);
    ConnectButtonController(MqttConnectionViewmodel& connection, ProjectViewmodel& project, ProjectCommands& commands,
                            QObject* parent = nullptr);

    // The application's providers (AppProviders), from which the
    // controller takes the view models and the commands.
    QObject* providers() const { return _providers; }
    void setProviders(QObject* providers);

    int state() const;
    QString labelKey() const;
    QString tooltip() const;
    // Always: a press while connecting cancels the connect.
    bool enabled() const { return true; }

    // Disconnects while connected and cancels a connect under way at once;
    // otherwise connects the open project, first asking for a new project
    // when none is open. Does not wait for the connection.
    Q_INVOKABLE void press();

Q_SIGNALS:
    void changed();
    // A message for an error snack bar, already translated.
    void errorMessage(const QString& text);

private:
    void attach(MqttConnectionViewmodel* connection, ProjectViewmodel* project, ProjectCommands* commands);

    QPointer<QObject> _providers;
    QPointer<MqttConnectionViewmodel> _connection;
    QPointer<ProjectViewmodel> _project;
    QPointer<ProjectCommands> _commands;
    QMetaObject::Connection _connectionChanged;
    QMetaObject::Connection _projectChanged;
};
