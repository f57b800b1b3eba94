/*
 * Checks which rows the broker information view model makes from a connection's record, and in
 * which order. Two tests connect an adapter to a real mosquitto broker and let the view model take
 * the record through the connection view model; the last one fills records by hand and calls
 * rowsOf directly, which needs no broker. The expected texts are English, so the translator's
 * table has to be loaded before rows are built.
 */
#include "app/mqtt/mqtt_adapter.h"
#include "app/shell/broker_info_viewmodel.h"
#include "app/shell/mqtt_connection_viewmodel.h"

#include "qt_print.h"
#include "run_task.h"
#include "shared_broker.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <gtest/gtest.h>

namespace broker_info_viewmodel_test {

using test_support::runTask;

using Row = BrokerInfoViewmodel::Row;

// Fills the translator singleton, which the whole test process shares, from the fallback locale's
// asset. The fixture calls it in SetUp; the test without a fixture has to call it itself.
void loadEnglish() {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()), VlmTranslator::fallbackLocale());
}

// (label, value) as the dialog shows them.
QList<std::pair<QString, QString>> shown(const QList<Row>& rows) {
    // The label key is left out here, so a test that cares about it has to look at the rows
    // themselves.
    QList<std::pair<QString, QString>> out;
    for (const Row& row : rows) out.append({row.label, row.value});
    return out;
}

class InfoBroker : public test_support::SharedBroker<InfoBroker> {
protected:
    void SetUp() override {
        SharedBroker::SetUp();
        loadEnglish();
    }
    // Each test passes its own client id, since an MQTT broker drops an existing connection when
    // another client arrives with the same id.
    MqttSettings settings(const QString& clientId, MqttProtocolVersion version) const {
        MqttSettings s(test_support::MosquittoBroker::host(), clientId, _broker->tcpPort());
        s.protocolVersion = version;
        return s;
    }
};

TEST_F(InfoBroker, AnMqtt311ConnectionShowsTheProtocolAndTheReasonCode) {
    MqttAdapter adapter;
    MqttConnectionViewmodel connection(&adapter);
    runTask(adapter.connect(settings(QStringLiteral("info-311"), MqttProtocolVersion::v311)));
    BrokerInfoViewmodel vm;
    vm.takeFrom(&connection);
    // The whole list is compared, so a row for a value that the 3.1.1 acknowledgement does not
    // carry would fail here.
    EXPECT_EQ(shown(vm.rows()), (QList<std::pair<QString, QString>>{{"Protocol", "MQTT 3.1.1"},
                                                                     {"Reason code", "Connection accepted (0x00)"}}));
    EXPECT_EQ(vm.rowMaps().size(), 2);
    runTask(adapter.disconnect());
}

TEST_F(InfoBroker, AnMqtt5ConnectionShowsWhatMosquittoSaid) {
    MqttAdapter adapter;
    MqttConnectionViewmodel connection(&adapter);
    runTask(adapter.connect(settings(QStringLiteral("info-5"), MqttProtocolVersion::v5)));
    // Reading an empty optional is undefined, so the test stops here if the connection left no
    // record.
    ASSERT_TRUE(connection.brokerInfo().has_value());
    // A copy, so the comparison below does not depend on what the connection does with its record
    // later.
    const BrokerInfo info = *connection.brokerInfo();
    BrokerInfoViewmodel vm;
    vm.takeFrom(&connection);
    const QList<Row> rows = vm.rows();
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0].value, QStringLiteral("MQTT 5"));
    EXPECT_EQ(rows[1].labelKey, QStringLiteral("brokerinfodialog.reasoncode.label"));
    // Whatever the broker sent beyond that has a row, and nothing else does.
    for (const Row& row : rows) EXPECT_NE(row.label, row.labelKey) << "untranslated " << row.labelKey.toStdString();
    // The exact rows depend on what this mosquitto sends, so they are compared with those made
    // from the same record instead of with fixed texts.
    EXPECT_EQ(rows, BrokerInfoViewmodel::rowsOf(info));
    runTask(adapter.disconnect());

    // A later disconnect does not empty the dialog that took the record.
    vm.takeFrom(&connection);
    // takeFrom ran a second time, now on a closed connection, and the rows must equal those taken
    // while it was open.
    EXPECT_EQ(vm.rows(), rows);
}

TEST(BrokerInfoViewmodelTest, ShowsOnlyTheValuesTheBrokerGave) {
    loadEnglish();
    BrokerInfo v5;
    v5.protocolVersion = MqttProtocolVersion::v5;
    v5.reasonCode = QStringLiteral("Success (0x00)");

    // Each case changes a fresh MQTT 5 record through set and names just the rows this adds after
    // the two fixed ones.
    struct Case {
        const char* name;
        std::function<void(BrokerInfo&)> set;
        QList<std::pair<QString, QString>> extraRows;  // after protocol and reason code
    };
    const Case cases[] = {
        {"nothing more", [](BrokerInfo&) {}, {}},
        {"zero intervals and sizes are left out",
         [](BrokerInfo& i) {
             // Zero counts as not given for these three: the fields are set, yet no row is
             // expected.
             i.sessionExpiryInterval = 0;
             i.maximumPacketSize = 0;
             i.serverKeepAlive = 0;
         },
         {}},
        {"zero maxima are shown",
         [](BrokerInfo& i) {
             // Here zero is a value in its own right and must be told apart from an unset field,
             // which gives no row, as the first case shows.
             i.receiveMaximum = 0;
             i.topicAliasMaximum = 0;
         },
         {{"Receive maximum", "0"}, {"Topic alias maximum", "0"}}},
        {"units",
         [](BrokerInfo& i) {
             i.sessionExpiryInterval = 3600;
             i.maximumPacketSize = 268435455;
             i.serverKeepAlive = 30;
         },
         {{"Session expiry interval", "3600 s"}, {"Maximum packet size", "268435455 B"}, {"Server keep-alive", "30 s"}}},
        {"QoS 3 is no level", [](BrokerInfo& i) { i.maximumQos = 3; }, {}},
        {"QoS 0", [](BrokerInfo& i) { i.maximumQos = 0; }, {{"Maximum QoS", "At most once (0)"}}},
        {"QoS 1", [](BrokerInfo& i) { i.maximumQos = 1; }, {{"Maximum QoS", "At least once (1)"}}},
        {"QoS 2", [](BrokerInfo& i) { i.maximumQos = 2; }, {{"Maximum QoS", "Exactly once (2)"}}},
        {"empty texts are left out",
         [](BrokerInfo& i) {
             i.reasonString = QString();
             i.assignedClientIdentifier = QString();
             i.responseInformation = QString();
             i.serverReference = QString();
         },
         {}},
        {"every row in its order",
         [](BrokerInfo& i) {
             // The fields are set in exactly the reverse of the expected row order, so the rows
             // cannot owe their order to the assignments.
             i.serverReference = QStringLiteral("other:1883");
             i.responseInformation = QStringLiteral("resp/");
             // A false flag still gets a row, reading "No"; an unset one gets none.
             i.sharedSubscriptionAvailable = false;
             i.subscriptionIdentifiersAvailable = true;
             i.wildcardSubscriptionAvailable = true;
             i.serverKeepAlive = 60;
             i.topicAliasMaximum = 10;
             i.receiveMaximum = 20;
             i.maximumPacketSize = 1024;
             i.maximumQos = 1;
             i.assignedClientIdentifier = QStringLiteral("auto-123");
             i.sessionExpiryInterval = 5;
             i.sessionPresent = false;
             i.reasonString = QStringLiteral("Welcome");
         },
         {{"Reason", "Welcome"},
          {"Session present", "No"},
          {"Session expiry interval", "5 s"},
          {"Assigned client id", "auto-123"},
          {"Maximum QoS", "At least once (1)"},
          {"Maximum packet size", "1024 B"},
          {"Receive maximum", "20"},
          {"Topic alias maximum", "10"},
          {"Server keep-alive", "60 s"},
          {"Wildcard subscriptions", "Yes"},
          {"Subscription identifiers", "Yes"},
          {"Shared subscriptions", "No"},
          {"Response information", "resp/"},
          {"Server reference", "other:1883"}}},
        {"user properties as received, repeated names too",
         [](BrokerInfo& i) {
             // The pairs keep their order and both "region" entries, so they must not pass through
             // a map. The second name is also a translation key and still has to appear as
             // received, not as the dialog's title.
             i.userProperties = {{QStringLiteral("region"), QStringLiteral("eu")},
                                 {QStringLiteral("brokerinfodialog.title"), QStringLiteral("not a key")},
                                 {QStringLiteral("region"), QStringLiteral("us")}};
         },
         {{"region", "eu"}, {"brokerinfodialog.title", "not a key"}, {"region", "us"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case keeps one case's values out of the next.
        BrokerInfo info = v5;
        c.set(info);
        QList<std::pair<QString, QString>> expected{{"Protocol", "MQTT 5"}, {"Reason code", "Success (0x00)"}};
        expected += c.extraRows;
        // Comparing complete lists makes a surplus row fail as well as a missing one; this is what
        // proves the cases with no extra rows.
        EXPECT_EQ(shown(BrokerInfoViewmodel::rowsOf(info)), expected);
    }
}

}  // namespace broker_info_viewmodel_test
