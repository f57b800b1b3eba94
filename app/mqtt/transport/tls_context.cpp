/*
 * Builds TLS configurations from the system's roots, the bundled CA and the files named in the
 * settings. forConnection() asks of() first and falls back to defaultFor(); both require peer
 * verification and add the bundled CA only for the matching host. The helpers throw small local
 * error types, which _load() turns into a service exception naming the file. The bundled CA is
 * process-wide state, filled at its first use.
 */
#include "app/mqtt/transport/tls_context.h"

#include "app/common/utils/diagnostics.h"
#include "app/service/service_error.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace {

// Two fields, because "tried and not found" (loaded, no pem) must differ from "not tried yet".
struct BundledCa {
    bool loaded = false;
    std::optional<QByteArray> pem;
};

BundledCa& bundled() {
    static BundledCa state;
    return state;
}

void loadBundledOnce() {
    BundledCa& state = bundled();
    if (state.loaded) return;
    // Set before the reading, so that a failure counts as tried and its diagnostic is not
    // repeated.
    state.loaded = true;
    QFile file(TlsContext::kBundledCaPath);
    if (!file.open(QIODevice::ReadOnly)) {
        writeDiagnostic(QStringLiteral("MQTT: cannot load the bundled CA certificate of %1 [%2]; a TLS connection to it needs "
                                       "its CA as the project's CA certificate file")
                            .arg(TlsContext::kPublicTestBrokerHost, file.errorString()));
        return;
    }
    const QByteArray pem = file.readAll();
    // Parsed only as a check; the raw bytes are kept, and callers parse them again.
    if (QSslCertificate::fromData(pem, QSsl::Pem).isEmpty()) {
        writeDiagnostic(QStringLiteral("MQTT: cannot load the bundled CA certificate of %1 [no PEM certificate in %2]; a TLS "
                                       "connection to it needs its CA as the project's CA certificate file")
                            .arg(TlsContext::kPublicTestBrokerHost, TlsContext::kBundledCaPath));
        return;
    }
    state.pem = pem;
}

// A failure of the TLS layer while reading a file; the text ends the message.
struct TlsFileError {
    QString text;
};

// A failure of the file system; the text is the system's message.
struct FileSystemError {
    QString text;
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemError{file.errorString()};
    return file.readAll();
}

QList<QSslCertificate> readCertificates(const QString& path) {
    const QList<QSslCertificate> certs = QSslCertificate::fromData(readFile(path), QSsl::Pem);
    // Qt returns an empty list, not an error, for a file without PEM certificates, so emptiness
    // has to be tested.
    if (certs.isEmpty()) throw TlsFileError{QStringLiteral("no PEM certificate found")};
    for (const auto& c : certs) {
        if (c.isNull()) throw TlsFileError{QStringLiteral("unreadable certificate")};
    }
    return certs;
}

QSslKey readKey(const QString& path, const std::optional<QString>& password) {
    const QByteArray pem = readFile(path);
    // Matches the end of the PEM header line, and so fits "BEGIN PRIVATE KEY-----", "BEGIN RSA
    // PRIVATE KEY-----" and "BEGIN ENCRYPTED PRIVATE KEY-----" alike.
    if (!pem.contains("PRIVATE KEY-----")) throw TlsFileError{QStringLiteral("no PEM private key found")};
    const QByteArray pass = password ? password->toUtf8() : QByteArray();
    // QSslKey must be told the algorithm and is null when it does not fit, so each is tried in
    // turn and the first that parses wins.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa, QSsl::Dh}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey, pass);
        if (!key.isNull()) return key;
    }
    // Looked at only after every attempt has failed, to choose the message. An empty password
    // counts as none given.
    const bool encrypted = pem.contains("ENCRYPTED");
    if (encrypted && pass.isEmpty()) throw TlsFileError{QStringLiteral("the private key is encrypted and no password was given")};
    if (encrypted) throw TlsFileError{QStringLiteral("wrong password for the private key")};
    throw TlsFileError{QStringLiteral("unreadable private key")};
}

}  // namespace

const QString TlsContext::kPublicTestBrokerHost = QStringLiteral("test.mosquitto.org");
const QString TlsContext::kBundledCaPath = QStringLiteral(":/assets/cert/public-test-broker.crt");

std::optional<QByteArray> TlsContext::bundledCa() {
    loadBundledOnce();
    return bundled().pem;
}

void TlsContext::setBundledCaForTest(std::optional<QByteArray> pem) {
    // Marked as loaded even for none, or the next bundledCa() would read the asset over the
    // replacement.
    bundled().loaded = true;
    bundled().pem = std::move(pem);
}

void TlsContext::reloadBundledCaForTest() {
    bundled().loaded = false;
    bundled().pem.reset();
}

void TlsContext::_load(const QString& what, const QString& path, const std::function<void()>& action) {
    // The message reads, for example, "Cannot load the CA certificate /etc/ca.pem: no PEM
    // certificate found". Exceptions of other types pass through unchanged.
    const QString prefix = QStringLiteral("Cannot load the ") + what + QLatin1Char(' ') + path + QStringLiteral(": ");
    try {
        action();
    } catch (const FileSystemError& e) {
        throw VlmServiceException(prefix + e.text, ServiceError::MqttCannotConnect);
    } catch (const TlsFileError& e) {
        throw VlmServiceException(prefix + e.text, ServiceError::MqttCannotConnect);
    }
}

QSslConfiguration TlsContext::defaultFor(const QString& host) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Host names are case-insensitive, so the comparison is too.
    if (host.compare(kPublicTestBrokerHost, Qt::CaseInsensitive) == 0) {
        if (const auto pem = bundledCa()) {
            // Adding certificates ends the loading of system roots on demand:
            // name them explicitly.
            config.setCaCertificates(QSslConfiguration::systemCaCertificates() + config.caCertificates() +
                                     QSslCertificate::fromData(*pem, QSsl::Pem));
        }
    }
    return config;
}

std::optional<QSslConfiguration> TlsContext::of(const MqttSettings& settings) { return of(settings, settings.hostname); }

QSslConfiguration TlsContext::forConnection(const MqttSettings& settings, const QString& host) {
    if (auto config = of(settings, host)) return *config;
    return defaultFor(host);
}

std::optional<QSslConfiguration> TlsContext::of(const MqttSettings& settings, const QString& host) {
    // Decided before any file is touched; forConnection() takes the empty result as its cue for
    // defaultFor().
    if (!settings.hasCertificates()) return std::nullopt;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    if (host.compare(kPublicTestBrokerHost, Qt::CaseInsensitive) == 0) {
        if (const auto pem = bundledCa()) trusted += QSslCertificate::fromData(*pem, QSsl::Pem);
    }
    // Replaces the whole list, so it must come before the settings' own CA is added, which extends
    // the system's roots and does not replace them.
    config.setCaCertificates(trusted);
    if (MqttSettings::isSet(settings.caCertificatePath)) {
        const QString path = *settings.caCertificatePath;
        _load(QStringLiteral("CA certificate"), path, [&] { config.addCaCertificates(readCertificates(path)); });
    }
    // Without a client certificate the key path and password are not looked at.
    if (!MqttSettings::isSet(settings.clientCertificatePath)) return config;
    const QString certPath = *settings.clientCertificatePath;
    _load(QStringLiteral("client certificate"), certPath, [&] {
        // The whole file becomes the chain, so intermediate certificates can follow the client's
        // own.
        const QList<QSslCertificate> chain = readCertificates(certPath);
        config.setLocalCertificateChain(chain);
    });
    // Without a key path the key is looked for in the certificate file, as one PEM file can hold
    // both.
    const QString keyPath = MqttSettings::isSet(settings.clientKeyPath) ? *settings.clientKeyPath : certPath;
    const std::optional<QString> password =
        MqttSettings::isSet(settings.clientKeyPassword) ? settings.clientKeyPassword : std::nullopt;
    _load(QStringLiteral("private key"), keyPath, [&] { config.setPrivateKey(readKey(keyPath, password)); });
    return config;
}
