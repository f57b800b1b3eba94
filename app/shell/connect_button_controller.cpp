/*
 * Derives the connect button's state, label and tooltip from the connection and project view
 * models, and carries out a press. No state is stored: each getter asks the view models, and a
 * change in either is passed on as changed() so that QML reads again. attach() wires up both
 * sources and also installs the callbacks that turn connection failures into translated messages.
 * The view models are held through QPointer, so one that is deleted reads as null.
 */
#include "app/shell/connect_button_controller.h"

#include "app/common/utils/diagnostics.h"
#include "app/shell/app_providers.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/project_commands.h"
#include "app/shell/project_viewmodel.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QVariantList>

namespace {

QString translated(const QString& key, const QVariantList& arguments = {}) {
    // Without arguments the translator gets an invalid QVariant instead of an empty list.
    return VlmTranslator::instance().t(key, arguments.isEmpty() ? QVariant() : QVariant(arguments));
}

}  // namespace

ConnectButtonController::ConnectButtonController(QObject* parent) : QObject(parent) {}

ConnectButtonController::ConnectButtonController(MqttConnectionViewmodel& connection, ProjectViewmodel& project,
                                                 ProjectCommands& commands, QObject* parent)
    : QObject(parent) {
    attach(&connection, &project, &commands);
}

void ConnectButtonController::setProviders(QObject* providers) {
    if (_providers == providers) return;
    _providers = providers;
    // Reading project() and commands() from the providers creates them if this is their first use.
    if (auto* app = qobject_cast<AppProviders*>(providers))
        attach(app->connection(), app->project(), app->commands());
    Q_EMIT changed();
}

void ConnectButtonController::attach(MqttConnectionViewmodel* connection, ProjectViewmodel* project,
                                     ProjectCommands* commands) {
    // Drops the links of an earlier attach; otherwise the old view models would still trigger
    // changed(), or the same one would do so twice.
    disconnect(_connectionChanged);
    disconnect(_projectChanged);
    _connection = connection;
    _project = project;
    _commands = commands;
    // With either view model missing nothing is wired up, and press() does nothing.
    if (!connection || !project) return;
    _connectionChanged = connect(connection, &VlmChangeNotifier::changed, this, &ConnectButtonController::changed);
    _projectChanged = connect(project, &VlmChangeNotifier::changed, this, &ConnectButtonController::changed);
    // The callbacks are stored in the connection view model and can outlive this button, so they
    // reach it through a guarded pointer. Assigning them replaces those of an earlier controller.
    QPointer<ConnectButtonController> self(this);
    connection->onConnectionError = [self](const QString& address, const QString& reason) {
        if (self) Q_EMIT self->errorMessage(translated(QStringLiteral("mqtt.connecting.error"), {address, reason}));
    };
    connection->onConnectionLost = [self](const QString& address, const QString& reason) {
        if (self) Q_EMIT self->errorMessage(translated(QStringLiteral("mqtt.connectionlost.error"), {address, reason}));
    };
    connection->onSubscribeFailed = [self](const QString& topic, const std::optional<QString>& reason) {
        if (!self) return;
        // The reason is optional, and each case has its own text: one takes topic and reason, the
        // other the topic alone.
        Q_EMIT self->errorMessage(reason ? translated(QStringLiteral("mqtt.subscribefailedreason.error"), {topic, *reason})
                                         : translated(QStringLiteral("mqtt.subscribefailed.error"), {topic}));
    };
}

int ConnectButtonController::state() const {
    if (!_connection) return Disconnected;
    // Connecting is tested before connected, so it wins if both should hold.
    if (_connection->isConnecting()) return Connecting;
    if (_connection->isConnected()) return Connected;
    return Disconnected;
}

QString ConnectButtonController::labelKey() const {
    switch (state()) {
    case Connecting: return QStringLiteral("connectbutton.connecting.label");
    case Connected: return QStringLiteral("connectbutton.disconnect.label");
    default: return QStringLiteral("connectbutton.connect.label");
    }
}

QString ConnectButtonController::tooltip() const {
    // Without an open project there is no broker address to name, and a press would first ask for
    // a new project, which this text announces.
    if (!_project || !_project->isProjectOpen()) return translated(QStringLiteral("connectbutton.newproject.tooltip"));
    const QVariantList address{_project->brokerAddress()};
    switch (state()) {
    case Connecting: return translated(QStringLiteral("connectbutton.connecting.tooltip"), address);
    case Connected: return translated(QStringLiteral("connectbutton.disconnect.tooltip"), address);
    default: return translated(QStringLiteral("connectbutton.connect.tooltip"), address);
    }
}

void ConnectButtonController::press() {
    if (!_connection || !_project || !_commands) return;
    // One call serves both cases: it ends a live connection and cancels one still being made.
    if (_connection->isConnected() || _connection->isConnecting()) {
        _connection->disconnect();
        return;
    }
    // The pointers are parameters, not captures, so they live in the coroutine frame and the work
    // can go on after the button is gone. Nothing suspends before the first co_await, so the null
    // checks above still hold at the first use of the project.
    [](QPointer<MqttConnectionViewmodel> connection, QPointer<ProjectViewmodel> project,
       QPointer<ProjectCommands> commands) -> QCoro::Task<> {
        try {
            if (!project->isProjectOpen()) {
                const auto created = co_await commands->editAndOpenProject(commands->context());
                // The user may have cancelled, and the view models may have been deleted while the
                // dialog was open, so all three are checked before going on.
                if (!created || !connection || !project) co_return;
            }
            // Read after the dialog step, so that a project just created is the one whose settings
            // are used.
            const auto open = project->currentProject();
            if (!open) co_return;
            co_await connection->connect(open->mqttSettings);
        } catch (const std::exception& e) {
            // An exception is only written to the diagnostics; messages for the user come from the
            // callbacks set in attach().
            writeDiagnostic(QStringLiteral("Connect failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }(_connection, _project, _commands);
}
