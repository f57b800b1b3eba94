#pragma once

// A real mosquitto broker for tests: configuration, certificates and password
// file in a temporary folder, free loopback ports, stopped at the end.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace test_support {

class MosquittoBroker {
public:
    struct Options {
        // With a user name, anonymous clients are refused and this user is
        // the only one in the password file.
        QString username;
        QString password;
        // Topic filters that anonymous clients may not subscribe to: the
        // broker refuses them in its SUBACK (through its dynamic-security
        // plugin; its ACL file only filters deliveries).
        QStringList deniedSubscriptions;
        // Topics that anonymous clients may not publish to (PUBACK or PUBREC
        // "Not authorized" on MQTT 5) and filters they may not unsubscribe
        // from (UNSUBACK "Not authorized").
        QStringList deniedPublishes;
        QStringList deniedUnsubscribes;
        // mosquitto logs every packet it sends and receives (log_type all);
        // waitForSubacks reads that log.
        bool verboseLog = true;
        // Extra configuration lines, written before the listeners.
        QByteArray extraConfig;
        // Extra lines for every listener (such as "max_qos 1").
        QByteArray listenerConfig;
    };

    MosquittoBroker() : MosquittoBroker(Options{}) {}
    explicit MosquittoBroker(Options options);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Generates certificates, writes the configuration, starts mosquitto and
    // waits until every listener accepts. False (with `error()`) on failure.
    bool start();
    void stop();
    // Stops mosquitto and starts it again on the same ports and configuration.
    bool restart();
    QString error() const { return _error; }

    static QString host() { return QStringLiteral("127.0.0.1"); }
    int tcpPort() const { return _ports[0]; }
    int webSocketPort() const { return _ports[1]; }
    int tlsPort() const { return _ports[2]; }
    // TLS that requires a client certificate signed by the CA.
    int mutualTlsPort() const { return _ports[3]; }
    int secureWebSocketPort() const { return _ports[4]; }
    // TLS with a certificate for another host name.
    int otherHostTlsPort() const { return _ports[5]; }
    // Secure WebSocket that requires a client certificate signed by the CA.
    int mutualSecureWebSocketPort() const { return _ports[6]; }
    // Secure WebSocket with a certificate for another host name.
    int otherHostSecureWebSocketPort() const { return _ports[7]; }
    // TLS and secure WebSocket with a certificate for this host, signed by
    // the CA, that expired long ago.
    int expiredTlsPort() const { return _ports[8]; }
    int expiredSecureWebSocketPort() const { return _ports[9]; }

    QString caCertificatePath() const { return path("ca.crt"); }
    QString clientCertificatePath() const { return path("client.crt"); }
    QString clientKeyPath() const { return path("client.key"); }
    QString encryptedClientKeyPath() const { return path("client-encrypted.key"); }
    static QString encryptedClientKeyPassword() { return QStringLiteral("key-secret-31337"); }
    // Certificate and key in one file.
    QString clientCombinedPath() const { return path("client-combined.pem"); }
    QString path(const QString& name) const { return _dir->filePath(name); }
    // What mosquitto wrote to its log (flushed line by line) and its console.
    QByteArray log() const;
    // Waits until the broker has acknowledged `count` subscriptions in all of
    // clients whose id begins with `clientId` (read from the verbose log).
    // Tests wait on this, never on a fixed pause, before traffic that needs
    // the subscription.
    bool waitForSubacks(const QString& clientId, int count = 1, int timeoutMs = 15000) const;

    // Runs mosquitto_sub against this broker (plain TCP) until it has `count`
    // messages or `timeoutSeconds` passed; each output line is
    // "<topic> <qos> <retain> <payload in hex>".
    QProcess* startSubscriber(const QString& topic, int count, int timeoutSeconds = 10) const;
    // mosquitto_sub or mosquitto_pub with "-h", "-p" of the TCP listener (and
    // the first user's credentials) before `args`; started, not awaited.
    QProcess* startClient(const QString& program, const QStringList& args) const;

private:
    bool run(const QString& program, const QStringList& args);
    bool generateCertificates();
    bool writeConfig();
    bool waitUntilAccepting();
    bool launch();
    bool usesDynamicSecurity() const;

    Options _options;
    std::unique_ptr<QTemporaryDir> _dir;
    QProcess _process;
    int _ports[10] = {};
    QString _error;
    qsizetype _runningBefore = 0;  // "running" lines in the log before the last launch
};

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

}  // namespace test_support
