// The broker information and statistics dialogs, opened from the
// application bar of the window while it is connected to mosquitto.

#include "main_window_fixture.h"

#include "app/shell/broker_info_viewmodel.h"
#include "app/shell/broker_stats_viewmodel.h"

#include <QPointer>

namespace broker_dialogs_test {

using test_support::runTask;
using test_support::waitUntil;

class BrokerDialogs : public MainWindow {
protected:
    // mosquitto publishing its system topics every second.
    static void SetUpTestSuite() {
        test_support::MosquittoBroker::Options options;
        options.extraConfig = "sys_interval 1\n";
        startSharedBroker(options);
    }

    // Opens a project on the suite's broker and connects it with the
    // application bar's button.
    std::shared_ptr<Project> connectWith(const QString& name, MqttProtocolVersion version) {
        auto project = brokerProject(name);
        project->mqttSettings.protocolVersion = version;
        open(project);
        click(item("connectButton"));
        EXPECT_TRUE(waitUntil([&] { return adapter->isConnected(); }));
        settle();
        return project;
    }

    void openFrom(const char* button) {
        ASSERT_TRUE(itemEnabled(item(button))) << button;
        click(item(button));
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        settle(300);
    }
    void closeWithOk() {
        QQuickItem* ok = part("okButton");
        ASSERT_NE(ok, nullptr);
        // OK has the focus as the dialog opens.
        EXPECT_TRUE(ok->hasActiveFocus());
        click(ok);
        ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    }

    // The texts of the label and value of each row that a repeater made.
    static QList<std::pair<QString, QString>> shownRows(QQuickItem* repeater) {
        QList<std::pair<QString, QString>> rows;
        const int count = repeater->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            if (!row || row->childItems().size() < 2) return {};
            rows.append({row->childItems().at(0)->property("text").toString(),
                         row->childItems().at(1)->property("text").toString()});
        }
        return rows;
    }
    // The topic list's rows as the screen holds them.
    int listed() const { return part("topicList")->property("count").toInt(); }
};

TEST_F(BrokerDialogs, InformationShowsWhatTheBrokerSaidForEachProtocol) {
    struct Case {
        MqttProtocolVersion version;
        QString protocol;
        // The 3.1.1 acknowledgement carries the reason code only; mosquitto's
        // MQTT 5 acknowledgement brings its properties too.
        bool exactlyTwoRows;
    };
    const auto& tr = VlmTranslator::instance();
    for (const Case& c : {Case{MqttProtocolVersion::v311, QStringLiteral("MQTT 3.1.1"), true},
                          Case{MqttProtocolVersion::v5, QStringLiteral("MQTT 5"), false}}) {
        SCOPED_TRACE(c.protocol.toStdString());
        connectWith(QStringLiteral("info-") + QString::number(int(c.version)), c.version);
        openFrom("brokerInfoButton");
        EXPECT_EQ(dialog()->property("title").toString(), tr.t(QStringLiteral("brokerinfodialog.title")));

        auto* repeater = part("brokerInfoRows");
        ASSERT_NE(repeater, nullptr);
        const auto rows = shownRows(repeater);
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows.at(0), std::make_pair(tr.t(QStringLiteral("brokerinfodialog.protocol.label")), c.protocol));
        EXPECT_EQ(rows.at(1), std::make_pair(tr.t(QStringLiteral("brokerinfodialog.reasoncode.label")),
                                             *adapter->brokerInfo()->reasonCode));
        if (c.exactlyTwoRows) {
            EXPECT_EQ(rows.size(), 2);
        } else {
            EXPECT_GT(rows.size(), 2);
            // Every row of the record is on screen, in its order.
            QList<std::pair<QString, QString>> expected;
            for (const auto& row : BrokerInfoViewmodel::rowsOf(*adapter->brokerInfo())) expected.append({row.label, row.value});
            EXPECT_EQ(rows, expected);
            shoot(QStringLiteral("broker-info-dialog"));
        }
        closeWithOk();
        ASSERT_TRUE(runTask(manager->closeProject()));
        ASSERT_TRUE(waitUntil([&] { return !adapter->isConnected(); }));
    }
}

TEST_F(BrokerDialogs, StatisticsReceiveTheBrokersSystemTopicsUntilTheDialogCloses) {
    connectWith(QStringLiteral("stats"), MqttProtocolVersion::v5);
    openFrom("brokerStatsButton");
    EXPECT_EQ(dialog()->property("title").toString(), VlmTranslator::instance().t(QStringLiteral("brokerstatsdialog.title")));
    QPointer<BrokerStatsViewmodel> vm = qvariant_cast<BrokerStatsViewmodel*>(body()->property("viewmodel"));
    ASSERT_NE(vm, nullptr);

    // The dialog connects by itself once it is open, and the first value
    // that comes is the broker's version.
    auto* status = part("statsStatus");
    ASSERT_TRUE(waitUntil([&] { return vm->state() == BrokerStatsState::receiving; }, 15000));
    EXPECT_EQ(status->property("text").toString(), VlmTranslator::instance().t(QStringLiteral("brokerstatsdialog.receiving")));
    auto* summary = part("statsSummary");
    auto* summaryRows = part("summaryRows");
    ASSERT_NE(summaryRows, nullptr);
    ASSERT_TRUE(waitUntil([&] { return summary->isVisible() && shownRows(summaryRows).size() >= 5; }, 15000));
    const auto rows = shownRows(summaryRows);
    EXPECT_EQ(rows.first().first, VlmTranslator::instance().t(QStringLiteral("brokerstatsdialog.version.label")));
    EXPECT_TRUE(rows.first().second.startsWith(QStringLiteral("mosquitto version "))) << rows.first().second.toStdString();

    // The list holds every topic counted in its header; the filter ignores case.
    ASSERT_TRUE(waitUntil([&] { return listed() > 5 && listed() == vm->topicCount(); }));
    EXPECT_EQ(part("topicCount")->property("text").toString(),
              QStringLiteral("%1 topics").arg(vm->topicCount()));
    QQuickItem* filter = part("topicFilterField");
    filter->setProperty("text", QStringLiteral("BROKER/VERSION"));
    ASSERT_TRUE(waitUntil([&] { return listed() == 1; }));
    filter->setProperty("text", QString());
    ASSERT_TRUE(waitUntil([&] { return listed() == vm->topicCount(); }));
    shoot(QStringLiteral("broker-stats-dialog"));

    // Closing the dialog closes its side connection.
    const QByteArray sysClient = "ui-stats-sys-";
    const auto sysClientGone = [&] {
        for (const QByteArray& line : _broker->log().split('\n'))
            if (line.contains("DISCONNECT from " + sysClient) ||
                (line.contains("Client " + sysClient) && (line.contains("disconnected") || line.contains("closed its connection"))))
                return true;
        return false;
    };
    EXPECT_FALSE(sysClientGone());
    closeWithOk();
    EXPECT_TRUE(waitUntil(sysClientGone)) << _broker->log().right(2000).toStdString();
    EXPECT_TRUE(adapter->isConnected());
}

}  // namespace broker_dialogs_test
