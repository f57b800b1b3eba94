/*
 * Converts a recording's header between its C++ object and the JSON object in the file's start
 * block. toJson writes every member, and fromJson reads them back one by one into a
 * default-constructed header, so a key that may be absent leaves that member's initial value.
 * fromJson returns only once all its checks have passed and throws otherwise, so no half-filled
 * header gets out. RecordingHeader::copy goes through both, so a member added to only one of them
 * is lost in copies.
 */
#include "app/recorder/format/recording_header.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

// The parameters are not in member order, and the first three are all QString, so swapped
// arguments still compile.
RecordingHeader::RecordingHeader(QString appVersion, QString broker, QString clientId, QList<RecorderFilter> filters,
                                 QString id, MqttProtocolVersion protocol, DateTime startedAt, RecordingOrigin origin,
                                 std::optional<QString> projectName, QStringList sourceRecordingIds)
    : id(std::move(id)),
      startedAt(startedAt),
      filters(std::move(filters)),
      broker(std::move(broker)),
      protocol(protocol),
      clientId(std::move(clientId)),
      projectName(std::move(projectName)),
      appVersion(std::move(appVersion)),
      origin(origin),
      sourceRecordingIds(std::move(sourceRecordingIds)) {}

ordered_json RecordingHeader::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = id;
    json["startedAt"] = startedAt;
    ordered_json filterList = ordered_json::array();
    for (const RecorderFilter& f : filters) filterList.push_back(f.toJson());
    json["filters"] = std::move(filterList);
    json["broker"] = broker;
    json["protocol"] = kMqttProtocolVersionNames.name(protocol);
    json["clientId"] = clientId;
    json["projectName"] = projectName;
    json["appVersion"] = appVersion;
    json["origin"] = kRecordingOriginNames.name(origin);
    ordered_json ids = ordered_json::array();
    for (const QString& s : sourceRecordingIds) ids.push_back(s);
    json["sourceRecordingIds"] = std::move(ids);
    return json;
}

RecordingHeader RecordingHeader::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A recording header");
    RecordingHeader h;
    h.id = json_read::requireString(json, "id");
    h.startedAt = DateTime::parse(json_read::requireString(json, "startedAt"));
    const ordered_json* filters = json_read::find(json, "filters");
    // An empty array passes and means no filters; a missing key throws, unlike
    // "sourceRecordingIds" below.
    if (!filters || !filters->is_array()) throw TypeError(QStringLiteral("\"filters\" must be an array"));
    for (const ordered_json& f : *filters) h.filters.append(RecorderFilter::fromJson(f));
    h.broker = json_read::requireString(json, "broker");
    const std::optional<QString> protocol = json_read::optionalString(json, "protocol");
    // An absent protocol and an unknown name both end as an empty version and share the error
    // below, where the absent one shows as `null`.
    const auto version = protocol ? kMqttProtocolVersionNames.fromName(*protocol) : std::nullopt;
    if (!version) {
        throw ArgumentError(QStringLiteral("`%1` is not one of the supported values: %2")
                                .arg(protocol.value_or(QStringLiteral("null")), kMqttProtocolVersionNames.list()));
    }
    h.protocol = *version;
    h.clientId = json_read::requireString(json, "clientId");
    h.projectName = json_read::optionalString(json, "projectName");
    h.appVersion = json_read::requireString(json, "appVersion");
    // An absent origin keeps the initial RecordingOrigin::live; a name that is present but unknown
    // throws.
    if (const std::optional<QString> origin = json_read::optionalString(json, "origin")) {
        const auto value = kRecordingOriginNames.fromName(*origin);
        if (!value) {
            throw ArgumentError(
                QStringLiteral("`%1` is not one of the supported values: %2").arg(*origin, kRecordingOriginNames.list()));
        }
        h.origin = *value;
    }
    // An absent key leaves the list empty.
    if (const ordered_json* ids = json_read::find(json, "sourceRecordingIds")) {
        if (!ids->is_array()) throw TypeError(QStringLiteral("\"sourceRecordingIds\" must be an array"));
        for (const ordered_json& s : *ids) {
            if (!s.is_string()) throw TypeError(QStringLiteral("\"sourceRecordingIds\" must hold texts"));
            h.sourceRecordingIds.append(s.get<QString>());
        }
    }
    return h;
}
