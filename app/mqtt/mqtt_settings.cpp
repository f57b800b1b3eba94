/*
 * Turns broker settings into a JSON object and back. `copy` runs `toJson` and then `fromJson`, so
 * both must handle the same keys: an optional field left out of either one comes back from a copy
 * with its default value. Reading fills a fresh object field by field, so a throw leaves no
 * existing settings half changed.
 */
#include "app/mqtt/mqtt_settings.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

#include <limits>

MqttSettings::MqttSettings(QString hostname_, QString clientId_, int port_, std::optional<QString> username_,
                           std::optional<QString> password_)
    : hostname(std::move(hostname_)),
      clientId(std::move(clientId_)),
      port(port_),
      username(std::move(username_)),
      password(std::move(password_)) {}

bool MqttSettings::isSet(const std::optional<QString>& text) { return text.has_value() && !text->isEmpty(); }

bool MqttSettings::hasCertificates() const { return isSet(caCertificatePath) || isSet(clientCertificatePath); }

ordered_json MqttSettings::toJson() const {
    ordered_json j = ordered_json::object();
    j["hostname"] = hostname;
    j["clientId"] = clientId;
    j["port"] = port;
    j["username"] = username;
    j["password"] = password;
    j["useSsl"] = useSsl;
    j["useWebSockets"] = useWebSockets;
    j["caCertificatePath"] = caCertificatePath;
    j["clientCertificatePath"] = clientCertificatePath;
    j["clientKeyPath"] = clientKeyPath;
    j["clientKeyPassword"] = clientKeyPassword;
    // Written as a name such as "v5", which `fromJson` looks up in the same table.
    j["protocolVersion"] = kMqttProtocolVersionNames.name(protocolVersion);
    j["cleanStart"] = cleanStart;
    j["sessionExpiryInterval"] = sessionExpiryInterval;
    return j;
}

MqttSettings MqttSettings::fromJson(const ordered_json& json) {
    using namespace json_read;
    requireObject(json, "The broker settings");
    MqttSettings s;
    s.hostname = requireString(json, "hostname");
    s.clientId = requireString(json, "clientId");
    const qint64 port = requireInteger(json, "port");
    // Tested as 64 bits before the value is narrowed, because 2147483648 would not survive the
    // cast to int. Only the int range counts here: 70000 passes.
    if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max()) {
        throw TypeError(QStringLiteral("\"port\" is out of range"));
    }
    s.port = int(port);
    s.username = optionalString(json, "username");
    s.password = optionalString(json, "password");
    s.useSsl = boolOr(json, "useSsl", false);
    s.useWebSockets = boolOr(json, "useWebSockets", false);
    s.caCertificatePath = optionalString(json, "caCertificatePath");
    s.clientCertificatePath = optionalString(json, "clientCertificatePath");
    s.clientKeyPath = optionalString(json, "clientKeyPath");
    s.clientKeyPassword = optionalString(json, "clientKeyPassword");
    // Without a version the member default, v311, stays; a name missing from the table is refused
    // instead of falling back to it.
    if (const auto version = optionalString(json, "protocolVersion")) {
        const auto parsed = kMqttProtocolVersionNames.fromName(*version);
        if (!parsed) {
            throw ArgumentError(QStringLiteral("`%1` is not one of the supported values: %2")
                                    .arg(*version, kMqttProtocolVersionNames.list()));
        }
        s.protocolVersion = *parsed;
    }
    // The fallbacks here and for the expiry interval repeat the member defaults; change them
    // together, or an object without these keys no longer reads as default settings.
    s.cleanStart = boolOr(json, "cleanStart", true);
    s.sessionExpiryInterval = optionalInteger(json, "sessionExpiryInterval").value_or(0);
    return s;
}
