// The connection settings of a run, and connecting against a real broker.

#include "cli_test_support.h"
#include "app/mqtt/mqtt_trace.h"
#include "mosquitto_broker.h"

#include <gtest/gtest.h>

namespace broker_options_test {

using namespace cli_test;

// A "record" command parsed from `args`, inside a runner, for settings tests.
struct Parsed {
    // Parses without running the command, so the settings can be checked with no broker. The
    // environment goes into the context before RecordCommand is built from it.
    explicit Parsed(const QStringList& args, QMap<QString, QString> env = {}) {
        context.environment = std::move(env);
        auto owned = std::make_unique<RecordCommand>(context);
        // The plain pointer is taken before the move, because `owned` is null once the runner has
        // the command.
        command = owned.get();
        runner.addCommand(std::move(owned));
        QStringList all{"record"};
        all += args;
        results = runner.parse(all);
        // The command is handed a plain pointer to the results, so the member below must keep them
        // alive while settings() is used.
        command->setResults(results->command(), results.get());
    }
    MqttSettings settings(const std::optional<MqttSettings>& project = std::nullopt) const {
        return command->broker.connectionSettings(project);
    }

    // Declared before the runner, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    CliContext context;
    CliCommandRunner runner{context, "ombrix", "Run Ombrix from the command line.", 2};
    RecordCommand* command = nullptr;
    std::unique_ptr<CliArgResults> results;
};

// Host, port, TLS and protocol version all differ from the defaults that DefaultsWithoutProject
// expects, so a test can tell a kept project value from a default.
MqttSettings projectSettings() {
    MqttSettings s(QStringLiteral("plant.local"), QStringLiteral("plant"), 8883, QStringLiteral("op"),
                   QStringLiteral("project-secret"));
    s.useSsl = true;
    s.clientCertificatePath = QStringLiteral("/p/client.crt");
    s.clientKeyPath = QStringLiteral("/p/client.key");
    s.clientKeyPassword = QStringLiteral("project-key-secret");
    s.protocolVersion = MqttProtocolVersion::v5;
    return s;
}

// A broker that knows one user, alice, and refuses anonymous clients.
test_support::MosquittoBroker::Options aliceOnly() {
    test_support::MosquittoBroker::Options options;
    options.username = QStringLiteral("alice");
    options.password = QStringLiteral("S3ntinel-pw-4711");
    return options;
}

TEST(BrokerOptions, DefaultsWithoutProject) {
    const MqttSettings s = Parsed({}).settings();
    EXPECT_EQ(s.hostname, "");
    EXPECT_EQ(s.port, 1883);
    EXPECT_FALSE(s.useSsl);
    EXPECT_FALSE(s.useWebSockets);
    EXPECT_EQ(s.protocolVersion, MqttProtocolVersion::v311);
    EXPECT_TRUE(s.cleanStart);
    // Without a project or a variable the user name and password are absent, which is not the same
    // as empty.
    EXPECT_EQ(s.username, std::nullopt);
    EXPECT_EQ(s.password, std::nullopt);
    EXPECT_TRUE(QRegularExpression("^ombrix-cli-[0-9a-f]{4}$").match(s.clientId).hasMatch()) << s.clientId.toStdString();
}

TEST(BrokerOptions, ProjectSettingsWithOptionsOnTop) {
    const MqttSettings project = projectSettings();
    MqttSettings s = Parsed({}).settings(project);
    EXPECT_EQ(s.hostname, "plant.local");
    EXPECT_EQ(s.password, "project-secret");
    // The project's client id "plant" is the stem, and "-cli-" with four hexadecimal digits
    // follows, as in "plant-cli-0a1f".
    EXPECT_TRUE(QRegularExpression("^plant-cli-[0-9a-f]{4}$").match(s.clientId).hasMatch());
    // The suffix is drawn anew per run.
    QSet<QString> ids;
    // Four hexadecimal digits give 65536 suffixes, so two of the 20 draws may coincide; the test
    // therefore asks for more than one distinct id, not for 20.
    for (int i = 0; i < 20; ++i) ids.insert(Parsed({}).settings(project).clientId);
    EXPECT_GT(ids.size(), 1);

    s = Parsed({"--host", "other", "--port", "1884", "--client-id", "me", "--username", "u", "--no-tls"})
            .settings(project);
    EXPECT_EQ(s.hostname, "other");
    EXPECT_EQ(s.port, 1884);
    // An id given as an option is used as it stands, without a suffix.
    EXPECT_EQ(s.clientId, "me");
    EXPECT_EQ(s.username, "u");
    EXPECT_FALSE(s.useSsl);
    // No option names the protocol version, so the project's value stays although other settings
    // were replaced.
    EXPECT_EQ(s.protocolVersion, MqttProtocolVersion::v5);
}

TEST(BrokerOptions, WebSocketSchemes) {
    struct Case {
        QStringList args;
        QString host;
        bool webSocket;
        bool tls;
    };
    for (const Case& c : std::vector<Case>{
             {{"--host", "wss://broker:443/mqtt"}, "broker:443/mqtt", true, true},
             {{"--host", "WS://Broker/Path"}, "Broker/Path", true, false},
             {{"--host", "wss://b", "--no-tls"}, "b", true, false},
             {{"--no-tls", "--host", "wss://b"}, "b", true, false},
             {{"--host", "ws://b", "--tls"}, "b", true, true},
             {{"--host", "mqtt.example"}, "mqtt.example", false, false},
         }) {
        const MqttSettings s = Parsed(c.args).settings();
        EXPECT_EQ(s.hostname, c.host) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.useWebSockets, c.webSocket) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.useSsl, c.tls) << c.args.join(' ').toStdString();
    }
}

TEST(BrokerOptions, PasswordsComeOnlyFromTheEnvironment) {
    const MqttSettings project = projectSettings();
    // The variable replaces the password that the project already holds.
    EXPECT_EQ(Parsed({}, {{"OMBRIX_PASSWORD", "env-secret"}}).settings(project).password, "env-secret");
    // An empty variable is a password too.
    EXPECT_EQ(Parsed({}, {{"OMBRIX_PASSWORD", ""}}).settings(project).password, "");
    EXPECT_EQ(Parsed({}, {{"OMBRIX_KEY_PASSWORD", "k"}}).settings(project).clientKeyPassword, "k");
    // With the variable unset, the project's own key password is kept.
    EXPECT_EQ(Parsed({}).settings(project).clientKeyPassword, "project-key-secret");
    EXPECT_EQ(Parsed({}, {{"OMBRIX_PASSWORD", "x"}}).settings().password, "x");
}

TEST(BrokerOptions, CertificatesAndKeys) {
    const MqttSettings project = projectSettings();
    // A new certificate alone also drops the project's key, since a private key fits only its own
    // certificate. The reverse differs: `--key` alone keeps the project's certificate.
    MqttSettings s = Parsed({"--cert", "/c.pem"}).settings(project);
    EXPECT_EQ(s.clientCertificatePath, "/c.pem");
    EXPECT_EQ(s.clientKeyPath, std::nullopt);
    s = Parsed({"--cert", "/c.pem", "--key", "/k.pem", "--ca-cert", "/ca.pem"}).settings(project);
    EXPECT_EQ(s.clientKeyPath, "/k.pem");
    EXPECT_EQ(s.caCertificatePath, "/ca.pem");
    s = Parsed({"--key", "/k.pem"}).settings(project);
    EXPECT_EQ(s.clientCertificatePath, "/p/client.crt");
    EXPECT_EQ(s.clientKeyPath, "/k.pem");
    // A key needs a certificate from somewhere; with neither an option nor a project to supply
    // one, this is a usage error.
    EXPECT_THROW(Parsed({"--key", "/k.pem"}).settings(), CliUsageException);
    MqttSettings noCert = project;
    // This sets the optional to a null string instead of clearing it, and that too must count as
    // having no certificate.
    noCert.clientCertificatePath = QString();
    EXPECT_THROW(Parsed({"--key", "/k.pem"}).settings(noCert), CliUsageException);
}

TEST(BrokerOptions, ConnectsAndFailsWithExitCode5) {
    test_support::MosquittoBroker broker(aliceOnly());
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const QString port = QString::number(broker.tcpPort());
    // The connection to this port is expected to fail, which gives the unreachable-broker cases
    // below.
    const QString closed = QString::number(test_support::freeLoopbackPort());
    const QMap<QString, QString> right{{"OMBRIX_PASSWORD", "S3ntinel-pw-4711"},
                                       {"OMBRIX_KEY_PASSWORD", "K3y-sentinel-0815"}};

    Options ok;
    ok.environment = right;
    Result r = run({"record", "--host", "127.0.0.1", "--port", port, "--username", "alice"}, ok);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // No protocol option is given, so the line shows the default version, 3.1.1.
    EXPECT_EQ(r.out, "Connected to 127.0.0.1:" + port + " (MQTT 3.1.1)\n");

    r = run({"record", "--host", "127.0.0.1", "--port", closed}, ok);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.err.startsWith("Cannot connect to MQTT broker: ")) << r.err.toStdString();
    // The failure is reported on standard error alone, so a reader of standard output gets
    // nothing.
    EXPECT_EQ(r.out, "");

    // With JSON output the same failure is one object on one line, and it repeats the exit code.
    // The time changes from run to run, so only the text around it is compared.
    r = run({"-o", "json", "record", "--host", "127.0.0.1", "--port", closed}, ok);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.err.startsWith("{\"event\":\"error\",\"time\":\"")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("\"message\":\"Cannot connect to MQTT broker: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith(",\"exitCode\":5}\n")) << r.err.toStdString();

    // An empty password is a password: it replaces a right one and the
    // broker refuses.
    Options empty;
    empty.environment = {{"OMBRIX_PASSWORD", ""}};
    r = run({"record", "--host", "127.0.0.1", "--port", port, "--username", "alice"}, empty);
    EXPECT_EQ(r.code, 5) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith("Cannot connect to MQTT broker")) << r.err.toStdString();
}

// Looks for each password in both output streams, over accepted, refused and unreachable
// connections. The third command also passes an encrypted client key, which brings the key
// password into play.
TEST(BrokerOptions, NoPasswordInAnyOutput) {
    test_support::MosquittoBroker broker(aliceOnly());
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const QString port = QString::number(broker.tcpPort());
    const QString closed = QString::number(test_support::freeLoopbackPort());
    Options right;
    right.environment = {{"OMBRIX_PASSWORD", "S3ntinel-pw-4711"}, {"OMBRIX_KEY_PASSWORD", "K3y-sentinel-0815"}};
    Options wrong;
    wrong.environment = {{"OMBRIX_PASSWORD", "Wr0ng-sentinel-pw"}, {"OMBRIX_KEY_PASSWORD", "K3y-sentinel-0815"}};
    const QStringList sentinels{"S3ntinel-pw-4711", "Wr0ng-sentinel-pw", "K3y-sentinel-0815"};
    int runs = 0;
    for (const QString& output : {QStringLiteral("text"), QStringLiteral("json")}) {
        for (const Options& options : {right, wrong}) {
            for (const QStringList& args :
                 {QStringList{"record", "--host", "127.0.0.1", "--port", port, "--username", "alice"},
                  QStringList{"record", "--host", "127.0.0.1", "--port", closed, "--username", "alice"},
                  QStringList{"record", "--host", "127.0.0.1", "--port", port, "--username", "alice", "--cert",
                              broker.clientCertificatePath(), "--key", broker.encryptedClientKeyPath(), "--tls"}}) {
                // Verbose output is switched on so that the protocol trace is searched as well.
                const Result r = run(QStringList{"-v", "-o", output} + args, options);
                ++runs;
                for (const QString& secret : sentinels) {
                    EXPECT_FALSE(r.out.contains(secret)) << r.out.toStdString();
                    EXPECT_FALSE(r.err.contains(secret)) << r.err.toStdString();
                }
                // A failed run must say something on standard error; otherwise the searches above
                // would pass on silence.
                EXPECT_FALSE(r.err.isEmpty() && r.code != 0);
            }
        }
    }
    // Two output formats, two environments and three commands make 2 × 2 × 3 = 12 runs; the count
    // shows that no loop was skipped.
    EXPECT_EQ(runs, 12);
}

// --verbose shows the MQTT protocol trace; without it nothing is traced, and
// the trace is off again after a verbose run.
TEST(BrokerOptions, VerboseShowsTheProtocolTrace) {
    // Started with default options, as the runs below give no user name.
    test_support::MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const QStringList args{"record", "--host", "127.0.0.1", "--port", QString::number(broker.tcpPort())};
    const Result verbose = run(QStringList{"--verbose"} + args);
    EXPECT_EQ(verbose.code, 0) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains("MQTT: sent CONNECT")) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains("MQTT: received CONNACK"));
    // The switch is read without naming a run, so one left on would reach later runs. The quiet
    // run comes second for that reason: it would show a trace that had stayed on.
    EXPECT_FALSE(mqttTrace::enabled());
    const Result quiet = run(args);
    EXPECT_EQ(quiet.code, 0);
    EXPECT_FALSE(quiet.err.contains("MQTT: sent")) << quiet.err.toStdString();
}

}  // namespace broker_options_test
