#pragma once

#include "app/cli/cli_exception.h"
#include "app/cli/cli_command.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_settings.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

// The broker options of a command that talks to a broker, the connection
// settings of the run and the connection itself. A command holds one and
// calls addBrokerOptions from its constructor.
class BrokerOptions {
public:
    static inline const QString kPasswordVariable = QStringLiteral("OMBRIX_PASSWORD");
    static inline const QString kKeyPasswordVariable = QStringLiteral("OMBRIX_KEY_PASSWORD");

    explicit BrokerOptions(CliCommand& command) : _command(command) {}

    // "host", "port", "client-id", "username", "tls", "ca-cert", "cert", "key".
    void addBrokerOptions();
    // Usage error "--port must be a number." for a port that is no integer;
    // a port outside 1 to 65535 is refused as well.
    void checkBrokerOptions() const;
    // The settings of this run: the project's (or defaults) with the options
    // and the environment's passwords applied. Passwords never come from the
    // command line.
    MqttSettings connectionSettings(const std::optional<MqttSettings>& project) const;
    // Connects the new connection object; CliException (connectFailed) when
    // that fails. An interrupt signal (Ctrl+C) cancels the connect at once:
    // CliException (interrupted).
    QCoro::Task<> connect(MqttAdapter& connection, MqttSettings settings) const;
    // The error of a connect that an interrupt signal cancelled.
    static CliException interruptedWhileConnecting(const MqttSettings& settings);

    // Usage error "--<name>: <reason>" for a text that is no duration.
    std::chrono::microseconds parseDuration(const QString& text, const QString& name) const;
    std::optional<std::chrono::microseconds> optionalDuration(const QString& name) const;

private:
    CliCommand& _command;
};
