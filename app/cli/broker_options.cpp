/*
 * Registers the broker options on a command's parser, turns them into connection settings and
 * opens the connection with them. Values are layered: the project's settings or plain defaults
 * come first, then the command line, and passwords come from the environment. The options must be
 * registered before parsing, and checkBrokerOptions applies the port range that connectionSettings
 * does not test again. Errors in the user's input go through the command's usageException, while a
 * failed or interrupted connect becomes a CliException with its own exit code.
 */
#include "app/cli/broker_options.h"

#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/interrupt_stream.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/cli/cli_number.h"
#include "app/common/utils/duration_parser.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QRandomGenerator>
#include <climits>

namespace {

// The parse is limited to the int range, so the narrowing cast cannot lose digits. Whether the
// number is a usable port is left to the caller: 70000 is returned here as it stands.
std::optional<int> portNumber(const QString& text) {
    const std::optional<qint64> value = CliNumber::parseInteger(text, INT_MIN, INT_MAX);
    if (!value) return std::nullopt;
    return int(*value);
}

}  // namespace

void BrokerOptions::addBrokerOptions() {
    CliArgParser& p = _command.argParser();
    p.addOption(QStringLiteral("host"), QString(),
                QStringLiteral("Broker hostname or ws:// / wss:// URL instead of the one of the project."));
    p.addOption(QStringLiteral("port"), QString(), QStringLiteral("Broker port."));
    p.addOption(QStringLiteral("client-id"), QString(),
                QStringLiteral("Client id, by default the one of the project with -cli-<random> appended."));
    p.addOption(QStringLiteral("username"), QString(),
                QStringLiteral("User name. The password is read from OMBRIX_PASSWORD."));
    // No default is given, so flagOrNone can tell "not given" from "turned off" and the project's
    // TLS setting survives when neither form is written.
    p.addFlag(QStringLiteral("tls"), QString(), QStringLiteral("Use TLS, or --no-tls to turn it off."), std::nullopt,
              true);
    p.addOption(QStringLiteral("ca-cert"), QString(),
                QStringLiteral("PEM file of a CA to trust in addition to the system ones."));
    p.addOption(QStringLiteral("cert"), QString(), QStringLiteral("PEM file of the client certificate."));
    p.addOption(QStringLiteral("key"), QString(),
                QStringLiteral("PEM file of the private key, by default read from the certificate file. The key "
                               "password is read from OMBRIX_KEY_PASSWORD."));
}

void BrokerOptions::checkBrokerOptions() const {
    const std::optional<QString> port = _command.argResults().option(QStringLiteral("port"));
    if (!port) return;
    const std::optional<int> value = portNumber(*port);
    // usageException has to leave the method by throwing, since the next line dereferences the
    // value.
    if (!value) _command.usageException(QStringLiteral("--port must be a number."));
    if (*value < 1 || *value > 65535) _command.usageException(QStringLiteral("--port must be a number from 1 to 65535."));
}

MqttSettings BrokerOptions::connectionSettings(const std::optional<MqttSettings>& project) const {
    const CliArgResults& args = _command.argResults();
    const QMap<QString, QString>& env = _command.context().environment;
    MqttSettings s;
    if (project) {
        // Works on a copy, so the overrides below stay out of the project's own settings.
        s = project->copy();
    } else {
        s.hostname = QString();
        s.port = 1883;
        s.clientId = QStringLiteral("ombrix");
    }
    if (const auto host = args.option(QStringLiteral("host"))) {
        const QString lower = host->toLower();
        if (lower.startsWith(QStringLiteral("wss://"))) {
            s.useWebSockets = true;
            s.useSsl = true;
            s.hostname = host->mid(6);
        } else if (lower.startsWith(QStringLiteral("ws://"))) {
            s.useWebSockets = true;
            s.useSsl = false;
            s.hostname = host->mid(5);
        } else {
            // A bare host name replaces just the host; web sockets and TLS stay as the project or
            // the defaults have them.
            s.hostname = *host;
        }
    }
    if (const auto port = args.option(QStringLiteral("port"))) {
        const std::optional<int> value = portNumber(*port);
        if (!value) _command.usageException(QStringLiteral("--port must be a number."));
        s.port = *value;
    }
    if (const auto tls = args.flagOrNone(QStringLiteral("tls"))) s.useSsl = *tls;
    if (const auto user = args.option(QStringLiteral("username"))) s.username = *user;
    // Tests for presence and not for content, so a variable that is set but empty still replaces
    // the project's password.
    if (env.contains(kPasswordVariable)) s.password = env.value(kPasswordVariable);
    if (const auto ca = args.option(QStringLiteral("ca-cert"))) s.caCertificatePath = *ca;
    if (const auto cert = args.option(QStringLiteral("cert"))) {
        s.clientCertificatePath = *cert;
        // The project's key belongs to the certificate being replaced, so it is dropped. Without
        // --key the key is then read from the new certificate file.
        s.clientKeyPath = std::nullopt;
    }
    if (const auto key = args.option(QStringLiteral("key"))) {
        // Runs after --cert has been applied, so a certificate from either source satisfies the
        // check.
        if (!MqttSettings::isSet(s.clientCertificatePath)) {
            _command.usageException(QStringLiteral("--key needs a client certificate, from --cert or the project."));
        }
        s.clientKeyPath = *key;
    }
    if (env.contains(kKeyPasswordVariable)) s.clientKeyPassword = env.value(kKeyPasswordVariable);
    if (const auto id = args.option(QStringLiteral("client-id"))) {
        s.clientId = *id;
    } else {
        // The bound is exclusive, so the suffix runs from 0 to 65535 and fits four hex digits: 255
        // turns ombrix into ombrix-cli-00ff. It makes a clash with another client using the
        // project's id unlikely; a broker drops the older of two connections with the same id.
        const quint32 suffix = QRandomGenerator::global()->bounded(65536u);
        s.clientId += QStringLiteral("-cli-%1").arg(suffix, 4, 16, QLatin1Char('0'));
    }
    return s;
}

CliException BrokerOptions::interruptedWhileConnecting(const MqttSettings& settings) {
    return CliException(CliExitCode::interrupted,
                        QStringLiteral("Interrupted while connecting to ") + CliFormat::broker(settings) + QLatin1Char('.'));
}

// The settings are taken by value so that the coroutine holds its own copy while suspended. The
// connection is a reference and must outlive the awaited task.
QCoro::Task<> BrokerOptions::connect(MqttAdapter& connection, MqttSettings settings) const {
    // Nothing is under way that an interrupt would lose: it ends the connect.
    std::unique_ptr<InterruptStream> interrupts;
    // The context may offer no interrupt source; the connect then runs without a way to cancel it
    // here.
    if (_command.context().interrupts) interrupts = _command.context().interrupts();
    bool interrupted = false;
    if (interrupts) {
        // The handler writes to a local of this coroutine. That works because the stream is a
        // local too: its destruction at the end of the coroutine removes the signal connection.
        // The flag is set before disconnecting, so it is already true when the pending connect
        // fails.
        QObject::connect(interrupts.get(), &InterruptStream::interrupted, &connection, [&connection, &interrupted] {
            interrupted = true;
            connection.disconnect();
        });
    }
    try {
        co_await connection.connect(settings, std::nullopt);
    } catch (const VlmServiceException& e) {
        // Cancelling shows up as an ordinary service failure; the flag tells it from a real one.
        if (interrupted) throw interruptedWhileConnecting(settings);
        throw CliException(CliExitCode::connectFailed, QStringLiteral("Cannot connect to MQTT broker: ") + e.message());
    } catch (const VlmError& e) {
        throw CliException(CliExitCode::connectFailed, QStringLiteral("Cannot connect to MQTT broker: ") + e.message());
    } catch (const std::exception& e) {
        throw CliException(CliExitCode::connectFailed,
                           QStringLiteral("Cannot connect to MQTT broker: ") + QString::fromUtf8(e.what()));
    }
    // A connect that returns without throwing is not taken as proof of a connection, so the state
    // is asked as well.
    if (!connection.isConnected()) {
        throw CliException(CliExitCode::connectFailed, QStringLiteral("Cannot connect to MQTT broker"));
    }
}

std::chrono::microseconds BrokerOptions::parseDuration(const QString& text, const QString& name) const {
    try {
        return DurationParser::parse(text);
    } catch (const FormatException& e) {
        // Both values are filled in by one arg call, so a percent sign followed by a digit in the
        // reason is not taken for a placeholder.
        _command.usageException(QStringLiteral("--%1: %2").arg(name, e.message()));
    }
}

std::optional<std::chrono::microseconds> BrokerOptions::optionalDuration(const QString& name) const {
    const std::optional<QString> value = _command.argResults().option(name);
    // An option that was not given and has no default is no error; the caller chooses what its
    // absence means.
    if (!value) return std::nullopt;
    return parseDuration(*value, name);
}
