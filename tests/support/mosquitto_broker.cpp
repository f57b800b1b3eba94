/*
 * Runs a real mosquitto process for tests. Starting it first makes a short-lived CA and leaf
 * certificates, then the optional password and access files, and last a configuration with ten
 * listeners that combine plain TCP, TLS and WebSocket with different certificates. The steps are
 * tied together by files in one temporary folder, each reading what an earlier one wrote, so their
 * order matters. Whether the broker is up, and whether it has acknowledged a subscription, is read
 * from its log, which keeps growing over restarts.
 */
#include "mosquitto_broker.h"

#include "run_task.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace test_support {

// Port 0 lets the system choose. The server closes on return, so the number is free but not
// reserved, and another process can take it before the caller binds it. 0 means that listening
// failed.
int freeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

MosquittoBroker::MosquittoBroker(Options options) : _options(std::move(options)), _dir(std::make_unique<QTemporaryDir>()) {}

// Runs before the members are destroyed, so mosquitto has been stopped by the time its temporary
// folder is removed.
MosquittoBroker::~MosquittoBroker() { stop(); }

// Runs a tool to its end inside the temporary folder, which is why callers can pass bare names
// such as "ca.key". A failed start, more than 30 seconds, a crash and a non-zero exit code all
// count as failure.
bool MosquittoBroker::run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(_dir->path());
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        _error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// The CA must come first, because `leaf` signs with ca.key. Keys are written without a passphrase
// (-nodes), so mosquitto can load them unattended.
bool MosquittoBroker::generateCertificates() {
    const QString openssl = QStringLiteral("openssl");
    auto write = [this](const QString& name, const QByteArray& text) {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    if (!write("server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n")) return false;
    if (!write("other.ext", "subjectAltName=DNS:other-host.example\n")) return false;
    if (!write("client.ext", "extendedKeyUsage=clientAuth\n")) return false;
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1")};
    // CA
    if (!run(openssl, QStringList{"req", "-x509", "-nodes", "-days", "2", "-subj", "/CN=Ombrix Test CA", "-keyout", "ca.key", "-out", "ca.crt"} + ec)) return false;
    // Leaf certificates signed by the CA.
    auto leaf = [&](const QString& name, const QString& cn, const QString& ext) {
        return run(openssl, QStringList{"req", "-new", "-nodes", "-subj", "/CN=" + cn, "-keyout", name + ".key", "-out", name + ".csr"} + ec) &&
               run(openssl, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
                             "-extfile", ext, "-out", name + ".crt"});
    };
    if (!leaf("server", "localhost", "server.ext")) return false;
    // The server's request once more, valid for one day in 2000: only
    // `openssl ca` takes dates in the past.
    if (!write("ca.cnf", "[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = ca-index.txt\nserial = ca-serial.txt\n"
                         "new_certs_dir = .\ndefault_md = sha256\npolicy = any_name\nunique_subject = no\n"
                         "[any_name]\ncommonName = supplied\n") ||
        !write("ca-index.txt", "")) {
        return false;
    }
    // Signs server.csr again, so expired.crt belongs to server.key and needs no key of its own.
    // The dates read YYMMDDHHMMSSZ: 000101000000Z is midnight on 1 January 2000. -batch keeps
    // openssl from waiting for a confirmation, and -rand_serial spares a serial file.
    if (!run(openssl, {"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-rand_serial", "-notext",
                       "-startdate", "000101000000Z", "-enddate", "000102000000Z", "-extfile", "server.ext", "-in", "server.csr",
                       "-out", "expired.crt"})) {
        return false;
    }
    if (!leaf("other", "other-host.example", "other.ext")) return false;
    if (!leaf("client", "ombrix-test-client", "client.ext")) return false;
    // The same key under a passphrase, so it still matches client.crt.
    if (!run(openssl, {"pkey", "-in", "client.key", "-aes256", "-passout", "pass:" + encryptedClientKeyPassword(), "-out", "client-encrypted.key"})) return false;
    QFile cert(path("client.crt")), key(path("client.key"));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return false;
    return write("client-combined.pem", cert.readAll() + key.readAll());
}

bool MosquittoBroker::writeConfig() {
    // Each call picks ten new ports, so a further attempt after a clash does not repeat the taken
    // one. A restart skips this method and thereby keeps its ports.
    for (int& port : _ports) port = freeLoopbackPort();
    QByteArray c;
    // As root, mosquitto would switch to its own user, which cannot read the
    // temporary folder.
    if (::geteuid() == 0) c += "user root\n";
    // With per_listener_settings false, the password file, the anonymous setting and the plugin
    // below apply to every listener.
    c += "per_listener_settings false\npersistence false\nlog_dest file " + path("mosquitto.log").toUtf8() +
         "\nlog_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    if (_options.verboseLog) c += "log_type all\n";
    if (usesDynamicSecurity()) {
        c += "plugin " + QByteArray(DYNSEC_PLUGIN) + "\nplugin_opt_config_file " + path("dynsec.json").toUtf8() + "\n";
    }
    c += _options.extraConfig;
    // Without this, a last extra line lacking its newline would run into the allow_anonymous line.
    if (!c.endsWith('\n')) c += '\n';
    if (!_options.username.isEmpty()) {
        c += "allow_anonymous false\npassword_file " + path("passwords").toUtf8() + "\n";
    } else {
        c += "allow_anonymous true\n";
    }
    const QByteArray dir = _dir->path().toUtf8() + '/';
    // mosquitto applies such options to the listener named last, so the text is repeated after
    // each listener line.
    QByteArray perListener = _options.listenerConfig;
    if (!perListener.isEmpty() && !perListener.endsWith('\n')) perListener += '\n';
    auto listener = [&](int port, const char* extra) {
        c += "\nlistener " + QByteArray::number(port) + " 127.0.0.1\n" + extra + perListener;
    };
    auto tlsWith = [&](const char* cert, const char* key) {
        return "cafile " + dir + "ca.crt\ncertfile " + dir + cert + "\nkeyfile " + dir + key + "\n";
    };
    const QByteArray tls = tlsWith("server.crt", "server.key");
    const QByteArray otherHost = tlsWith("other.crt", "other.key");
    const QByteArray expired = tlsWith("expired.crt", "server.key");
    const QByteArray webSockets = "protocol websockets\n";
    const QByteArray requireCertificate = "require_certificate true\n";
    // The indexes must agree with the port accessors of the class: `_ports[3]`, for example, is
    // what mutualTlsPort() returns.
    listener(_ports[0], "");
    listener(_ports[1], webSockets.constData());
    listener(_ports[2], tls.constData());
    listener(_ports[3], (tls + requireCertificate).constData());
    listener(_ports[4], (webSockets + tls).constData());
    listener(_ports[5], otherHost.constData());
    listener(_ports[6], (webSockets + tls + requireCertificate).constData());
    listener(_ports[7], (webSockets + otherHost).constData());
    listener(_ports[8], expired.constData());
    listener(_ports[9], (webSockets + expired).constData());
    QFile f(path("mosquitto.conf"));
    if (!f.open(QIODevice::WriteOnly) || f.write(c) != c.size()) {
        _error = QStringLiteral("cannot write the mosquitto configuration");
        return false;
    }
    return true;
}

// Both stages, the log line and then a connection to each port, share one deadline of 15 seconds.
bool MosquittoBroker::waitUntilAccepting() {
    QDeadlineTimer deadline(15000);
    // mosquitto says it runs once every listener is bound. Until then a port
    // may still answer for another test's broker that took it meanwhile, so
    // the probes below alone could pass for a broker that is about to fail.
    while (log().count(" running\n") <= _runningBefore) {
        if (_process.state() != QProcess::Running) {
            _error = QStringLiteral("mosquitto ended: ") + QString::fromLocal8Bit(log());
            return false;
        }
        if (deadline.hasExpired()) {
            _error = QStringLiteral("mosquitto does not start running: ") + QString::fromLocal8Bit(log());
            return false;
        }
        QThread::msleep(10);
    }
    for (int port : _ports) {
        for (;;) {
            if (_process.state() != QProcess::Running) {
                _error = QStringLiteral("mosquitto ended: ") + QString::fromLocal8Bit(log());
                return false;
            }
            QTcpSocket probe;
            probe.connectToHost(host(), quint16(port));
            if (probe.waitForConnected(200)) {
                probe.abort();
                break;
            }
            // Checked after the probe, so each port gets at least one try even if the log stage
            // used up the time.
            if (deadline.hasExpired()) {
                _error = QStringLiteral("mosquitto does not accept on port %1: ").arg(port) + QString::fromLocal8Bit(log());
                return false;
            }
            QThread::msleep(20);
        }
    }
    return true;
}

bool MosquittoBroker::start() {
    if (!_dir->isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!generateCertificates()) return false;
    if (!_options.username.isEmpty()) {
        // mosquitto_passwd without -c updates an existing file, so an empty one has to be there
        // first.
        QFile(path("passwords")).open(QIODevice::WriteOnly);
        if (!run(QStringLiteral("mosquitto_passwd"), {"-b", path("passwords"), _options.username, _options.password})) return false;
    }
    if (usesDynamicSecurity()) {
        QByteArray acls;
        // Appends one rule per topic, with commas between rules across all three calls. A denied
        // "a/#" becomes {"acltype":"subscribePattern","topic":"a/#","priority":0,"allow":false}.
        // Topics are inserted as they are, so they must not contain quotes or backslashes.
        auto deny = [&acls](const char* type, const QStringList& topics) {
            for (const QString& topic : topics) {
                if (!acls.isEmpty()) acls += ',';
                acls += R"({"acltype":")" + QByteArray(type) + R"(","topic":")" + topic.toUtf8() + R"(","priority":0,"allow":false})";
            }
        };
        deny("subscribePattern", _options.deniedSubscriptions);
        deny("publishClientSend", _options.deniedPublishes);
        deny("unsubscribePattern", _options.deniedUnsubscribes);
        // Everything is allowed by default, so only the listed topics are refused. The rules reach
        // clients without a user name through the anonymous group and its one role.
        const QByteArray json = R"({"defaultACLAccess":{"publishClientSend":true,"publishClientReceive":true,"subscribe":true,"unsubscribe":true},)"
                                R"("clients":[],"groups":[{"groupname":"anonymous","roles":[{"rolename":"denied"}],"clients":[]}],)"
                                R"("roles":[{"rolename":"denied","acls":[)" + acls + R"(]}],"anonymousGroup":"anonymous"})";
        QFile f(path("dynsec.json"));
        if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size()) {
            _error = QStringLiteral("cannot write the dynamic-security configuration");
            return false;
        }
    }
    // Ports are taken a moment before mosquitto binds them; retry on a clash.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!writeConfig()) return false;
        if (launch()) return true;
        // A process that started but never became ready must be gone before `_process` can be
        // started again.
        stop();
    }
    return false;
}

// Decides both whether dynsec.json is written and whether the configuration loads the plugin, so
// the two stay in step.
bool MosquittoBroker::usesDynamicSecurity() const {
    return !_options.deniedSubscriptions.isEmpty() || !_options.deniedPublishes.isEmpty() || !_options.deniedUnsubscribes.isEmpty();
}

bool MosquittoBroker::launch() {
    // Counted before the start, so that an earlier launch's line is not taken for this one's: with
    // one line already in the log, the wait lasts until there are two.
    _runningBefore = log().count(" running\n");
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier launches, so a failed attempt can still be read after
    // the next one.
    _process.setStandardOutputFile(path("mosquitto.out"), QIODevice::Append);
    _process.start(QStringLiteral("mosquitto"), {"-c", path("mosquitto.conf")});
    if (!_process.waitForStarted(5000)) {
        _error = QStringLiteral("mosquitto does not start: ") + _process.errorString();
        return false;
    }
    return waitUntilAccepting();
}

// Reuses the certificates and the configuration as they are, so clients can reconnect to the same
// address.
bool MosquittoBroker::restart() {
    stop();
    // The ports were ours a moment ago; a socket in TIME_WAIT may still hold
    // one for a short while.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (launch()) return true;
        stop();
        // Twenty such pauses give a held port about five seconds, on top of the time the launches
        // take.
        QThread::msleep(250);
    }
    return false;
}

// Does nothing when no process runs, so it can be called after any failure. mosquitto gets five
// seconds to end by itself before it is killed.
void MosquittoBroker::stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(2000);
    }
}

// A file that cannot be opened adds nothing, so the log is empty before the first launch. The
// console output follows the log file, so the whole is not in order of time.
QByteArray MosquittoBroker::log() const {
    QByteArray out;
    for (const char* name : {"mosquitto.log", "mosquitto.out"}) {
        QFile f(path(QString::fromLatin1(name)));
        if (f.open(QIODevice::ReadOnly)) out += f.readAll();
    }
    return out;
}

// The caller owns the returned process. It is returned even if the program did not start, so check
// its state. Payloads are printed in hex, which keeps a message with line breaks on one line.
QProcess* MosquittoBroker::startSubscriber(const QString& topic, int count, int timeoutSeconds) const {
    auto* p = new QProcess();
    QStringList args{"-h", host(), "-p", QString::number(tcpPort()), "-t", topic, "-q", "1", "-C", QString::number(count),
                     "-W", QString::number(timeoutSeconds), "-F", "%t %q %r %x"};
    if (!_options.username.isEmpty()) args << "-u" << _options.username << "-P" << _options.password;
    p->start(QStringLiteral("mosquitto_sub"), args);
    p->waitForStarted(5000);
    return p;
}

// The caller owns this process too, and `args` follow the connection options.
QProcess* MosquittoBroker::startClient(const QString& program, const QStringList& args) const {
    auto* p = new QProcess();
    QStringList all{"-h", host(), "-p", QString::number(tcpPort())};
    if (!_options.username.isEmpty()) all << "-u" << _options.username << "-P" << _options.password;
    p->start(program, all + args);
    p->waitForStarted(5000);
    return p;
}

bool MosquittoBroker::waitForSubacks(const QString& clientId, int count, int timeoutMs) const {
    // Matches by prefix over the whole log: "ui" counts lines for "ui-1" and "ui-2", and
    // acknowledgements from before a restart count as well, so `count` has to include them.
    const QByteArray needle = "Sending SUBACK to " + clientId.toUtf8();
    return waitUntil([&] { return log().count(needle) >= count; }, timeoutMs);
}

}  // namespace test_support
