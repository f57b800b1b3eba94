#pragma once

#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>
#include <optional>

// The broker settings of a project. Copies are made through the JSON form.
class MqttSettings {
public:
    MqttSettings() = default;
    MqttSettings(QString hostname, QString clientId, int port, std::optional<QString> username = std::nullopt,
                 std::optional<QString> password = std::nullopt);

    QString hostname;
    QString clientId;
    int port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
    bool useSsl = false;
    bool useWebSockets = false;
    std::optional<QString> caCertificatePath;
    std::optional<QString> clientCertificatePath;
    std::optional<QString> clientKeyPath;
    std::optional<QString> clientKeyPassword;
    MqttProtocolVersion protocolVersion = MqttProtocolVersion::v311;
    bool cleanStart = true;
    qint64 sessionExpiryInterval = 0;

    // True when the text is neither none nor empty: an empty path is no path.
    static bool isSet(const std::optional<QString>& text);
    // A CA file or a client certificate is given; a key path alone does not count.
    bool hasCertificates() const;

    // All fourteen keys, in a fixed order; a none field is written as null.
    ordered_json toJson() const;
    // Throws TypeError for a missing required key or a value of the wrong
    // kind, ArgumentError for an unknown protocol version.
    static MqttSettings fromJson(const ordered_json& json);
    MqttSettings copy() const { return fromJson(toJson()); }

    bool operator==(const MqttSettings&) const = default;
};
