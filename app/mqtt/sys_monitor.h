#pragma once

#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/mqtt/side_connection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <map>
#include <memory>
#include <optional>

// The last text of one broker system topic.
struct SysValue {
    QString text;
};

// One well-known statistic among the system topics: the first of its
// patterns (each anchored at both ends) that matches a topic wins.
class SysSummaryItem {
public:
    SysSummaryItem(QString label, const QStringList& patternTexts, bool perMinute = false);

    QString label;
    QList<QRegularExpression> patterns;
    bool perMinute = false;  // a rate per minute
};

// Collects the broker's "$SYS/" topics over a side connection of its own
// (tag "sys") for the broker statistics: the last text of every system topic
// in topic order, a change event per stored message, and thirteen well-known
// statistics picked from them.
class SysMonitor : public QObject {
    Q_OBJECT
public:
    using AdapterFactory = SideConnection::ConnectionFactory;

    explicit SysMonitor(AdapterFactory adapterFactory = {}, QObject* parent = nullptr);
    ~SysMonitor() override;

    // The thirteen statistics of the summary, in the order shown.
    static const QList<SysSummaryItem>& summaryItems();

    // Connects and subscribes "$SYS/#" (again after every reconnect). Fails
    // with the connection's error; a close meanwhile ends it quietly. The
    // values collected so far stay.
    QCoro::Task<> open(MqttSettings settings);
    void close();

    // The text for a statistic, none when no topic matches.
    std::optional<QString> valueOf(const SysSummaryItem& item) const;
    // Ordered by topic (plain comparison of the characters' codes).
    const std::map<QString, SysValue>& values() const { return _values; }
    SideConnection* sideConnection() const { return _sideConnection.get(); }
    // Side connections of tests reconnect on their own clock.
    void setScheduler(SideConnection::Scheduler scheduler) { _scheduler = std::move(scheduler); }

    // The relay of the side connection's messages: stores the text of a
    // "$SYS/" topic and raises changedEvent; other topics are ignored.
    void _onMessage(const ReceivedMqttMessagePtr& message);

Q_SIGNALS:
    void changedEvent();

private:

    AdapterFactory _adapterFactory;
    std::shared_ptr<SideConnection> _sideConnection;
    std::map<QString, SysValue> _values;
    SideConnection::Scheduler _scheduler;
};
