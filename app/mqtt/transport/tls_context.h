#pragma once

#include "app/mqtt/mqtt_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <functional>
#include <optional>

// The TLS trust and client credentials of a connection.
//
// The program comes with the CA certificate of a public test broker. It is
// trusted only on connections to that broker's host, never added to the
// process-wide default trust (which every other TLS connection, HTTPS
// included, uses). When the asset is missing, connections to that broker need
// a CA file like any other private CA.
class TlsContext {
public:
    // The host whose certificates chain to the bundled CA.
    static const QString kPublicTestBrokerHost;
    // The asset path of the bundled CA certificate (PEM).
    static const QString kBundledCaPath;

    // The bundled CA, loaded at the first call: only a TLS connection to the
    // public test broker's host asks for it. A missing or unreadable asset
    // prints one diagnostic line then and is not tried again.
    static std::optional<QByteArray> bundledCa();

    // The configuration of a TLS connection with these settings, or none when
    // they name no CA file and no client certificate (the default trust is
    // used then). Reads the files again at every call. Throws
    // VlmServiceException (MqttCannotConnect) "Cannot load the …" for a file
    // that cannot be read or parsed, and for a key password that does not fit.
    static std::optional<QSslConfiguration> of(const MqttSettings& settings);
    // The same for a connection to `host`, which decides on the bundled CA:
    // a secure WebSocket's host is that of its URL, not the settings' host
    // name with its path.
    static std::optional<QSslConfiguration> of(const MqttSettings& settings, const QString& host);

    // What a TLS or secure WebSocket connection to `host` uses: of() when the
    // settings name certificate files, defaultFor() otherwise.
    static QSslConfiguration forConnection(const MqttSettings& settings, const QString& host);

    // The configuration for a connection without its own files: the system's
    // roots, plus the bundled CA for the public test broker's host.
    static QSslConfiguration defaultFor(const QString& host);

    // Tests only: replaces the bundled CA's bytes (none = no asset).
    static void setBundledCaForTest(std::optional<QByteArray> pem);
    // Tests only: the next bundledCa() loads the asset again.
    static void reloadBundledCaForTest();

private:
    static void _load(const QString& what, const QString& path, const std::function<void()>& action);
};
