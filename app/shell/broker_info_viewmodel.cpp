/*
 * Turns the record a broker gave on connecting into label and value rows for QML. The record comes
 * in through the constructor, setBrokerInfo or takeFrom, and is the only state held. Rows are
 * built afresh from it on each read, with labels translated at that moment, so replacing the
 * record only has to notify listeners for the table to be read again.
 */
#include "app/shell/broker_info_viewmodel.h"

#include "app/shell/mqtt_connection_viewmodel.h"
#include "vlm_kit/src/service/vlm_translator.h"

namespace {

QString t(const QString& key) { return VlmTranslator::instance().t(key); }

// An absent text and an empty one count the same, so an empty string from the broker gives no row.
bool isSet(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

BrokerInfoViewmodel::BrokerInfoViewmodel(QObject* parent) : VlmChangeNotifier(parent) {}

BrokerInfoViewmodel::BrokerInfoViewmodel(BrokerInfo info, QObject* parent) : VlmChangeNotifier(parent), _info(std::move(info)) {}

BrokerInfoViewmodel::~BrokerInfoViewmodel() = default;

void BrokerInfoViewmodel::setBrokerInfo(BrokerInfo info) {
    _info = std::move(info);
    notifyListeners();
}

void BrokerInfoViewmodel::takeFrom(MqttConnectionViewmodel* connection) {
    if (!connection) return;
    // Listeners are notified only when the connection has a record to hand over.
    if (auto info = connection->brokerInfo()) setBrokerInfo(std::move(*info));
}

QList<BrokerInfoViewmodel::Row> BrokerInfoViewmodel::rowsOf(const BrokerInfo& info) {
    QList<Row> rows;
    // Keeps the key next to its translation, so a row can be identified whatever the language.
    const auto add = [&rows](const QString& key, const QString& value) { rows.append(Row{key, t(key), value}); };
    const auto yesNo = [](bool value) { return t(value ? kYesKey : kNoKey); };

    // Any version other than v5 is shown as 3.1.1.
    add(QStringLiteral("brokerinfodialog.protocol.label"),
        info.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5") : QStringLiteral("MQTT 3.1.1"));
    if (info.reasonCode) add(QStringLiteral("brokerinfodialog.reasoncode.label"), *info.reasonCode);
    if (isSet(info.reasonString)) add(QStringLiteral("brokerinfodialog.reasonstring.label"), *info.reasonString);
    if (info.sessionPresent) add(QStringLiteral("brokerinfodialog.sessionpresent.label"), yesNo(*info.sessionPresent));
    // value_or(0) lets one test drop both an absent value and a zero. An interval of 3600 becomes
    // "3600 s".
    if (info.sessionExpiryInterval.value_or(0) > 0)
        add(QStringLiteral("brokerinfodialog.sessionexpiry.label"), QString::number(*info.sessionExpiryInterval) + QStringLiteral(" s"));
    if (isSet(info.assignedClientIdentifier))
        add(QStringLiteral("brokerinfodialog.assignedclientid.label"), *info.assignedClientIdentifier);
    // The range check guards the index into the three keys: 1 picks the "atleastonce" text, while
    // 3 or -1 gives no row instead of reading outside the array.
    if (info.maximumQos && *info.maximumQos >= 0 && *info.maximumQos <= 2)
        add(QStringLiteral("brokerinfodialog.maximumqos.label"), t(kQosKeys[*info.maximumQos]));
    if (info.maximumPacketSize.value_or(0) > 0)
        add(QStringLiteral("brokerinfodialog.maximumpacketsize.label"), QString::number(*info.maximumPacketSize) + QStringLiteral(" B"));
    // Here and for the topic alias maximum only presence counts, so a 0 sent by the broker is
    // shown as "0".
    if (info.receiveMaximum) add(QStringLiteral("brokerinfodialog.receivemaximum.label"), QString::number(*info.receiveMaximum));
    if (info.topicAliasMaximum)
        add(QStringLiteral("brokerinfodialog.topicaliasmaximum.label"), QString::number(*info.topicAliasMaximum));
    if (info.serverKeepAlive.value_or(0) > 0)
        add(QStringLiteral("brokerinfodialog.serverkeepalive.label"), QString::number(*info.serverKeepAlive) + QStringLiteral(" s"));
    // The test is for presence, not truth: a false from the broker gives a row saying no, and only
    // a missing value leaves the row out.
    if (info.wildcardSubscriptionAvailable)
        add(QStringLiteral("brokerinfodialog.wildcardsubscriptions.label"), yesNo(*info.wildcardSubscriptionAvailable));
    if (info.subscriptionIdentifiersAvailable)
        add(QStringLiteral("brokerinfodialog.subscriptionidentifiers.label"), yesNo(*info.subscriptionIdentifiersAvailable));
    if (info.sharedSubscriptionAvailable)
        add(QStringLiteral("brokerinfodialog.sharedsubscriptions.label"), yesNo(*info.sharedSubscriptionAvailable));
    if (isSet(info.responseInformation))
        add(QStringLiteral("brokerinfodialog.responseinformation.label"), *info.responseInformation);
    if (isSet(info.serverReference)) add(QStringLiteral("brokerinfodialog.serverreference.label"), *info.serverReference);
    // The name goes in as the label without translation. Names that occur twice keep a row each.
    for (const MqttUserPropertyEntry& property : info.userProperties) rows.append(Row{QString(), property.name, property.value});
    return rows;
}

QVariantList BrokerInfoViewmodel::rowMaps() const {
    QVariantList maps;
    for (const Row& row : rows())
        maps.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    return maps;
}
