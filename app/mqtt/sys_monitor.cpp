/*
 * Keeps the latest text of each broker system topic and answers summary statistics from that map.
 * open() builds a side connection, waits for it, then routes its messages to _onMessage, which
 * stores the payload and announces the change. _sideConnection also tells an open() resuming from
 * its wait whether it is still the current one: close() empties it and a later open() puts another
 * in its place.
 */
#include "app/mqtt/sys_monitor.h"

#include "app/mqtt/mqtt_adapter.h"

#include <QPointer>

SysSummaryItem::SysSummaryItem(QString label_, const QStringList& patternTexts, bool perMinute_)
    : label(std::move(label_)), perMinute(perMinute_) {
    for (const QString& text : patternTexts) patterns.append(QRegularExpression(QLatin1Char('^') + text + QLatin1Char('$')));
}

const QList<SysSummaryItem>& SysMonitor::summaryItems() {
    // The texts are regular expressions, so the topic's leading dollar sign is escaped. [^/]+
    // spans exactly one topic level: "$SYS/brokers/a/version" matches, "$SYS/brokers/a/b/version"
    // does not.
    static const QList<SysSummaryItem> items{
        {QStringLiteral("version"), {QStringLiteral("\\$SYS/broker/version"), QStringLiteral("\\$SYS/brokers/[^/]+/version")}},
        {QStringLiteral("uptime"), {QStringLiteral("\\$SYS/broker/uptime"), QStringLiteral("\\$SYS/brokers/[^/]+/uptime")}},
        {QStringLiteral("clientsconnected"), {QStringLiteral("\\$SYS/broker/clients/connected"), QStringLiteral("\\$SYS/broker/clients/active")}},
        {QStringLiteral("clientstotal"), {QStringLiteral("\\$SYS/broker/clients/total")}},
        {QStringLiteral("clientsmaximum"), {QStringLiteral("\\$SYS/broker/clients/maximum")}},
        {QStringLiteral("messagesreceived"), {QStringLiteral("\\$SYS/broker/load/messages/received/1min")}, true},
        {QStringLiteral("messagessent"), {QStringLiteral("\\$SYS/broker/load/messages/sent/1min")}, true},
        {QStringLiteral("bytesreceived"), {QStringLiteral("\\$SYS/broker/load/bytes/received/1min")}, true},
        {QStringLiteral("bytessent"), {QStringLiteral("\\$SYS/broker/load/bytes/sent/1min")}, true},
        {QStringLiteral("subscriptions"), {QStringLiteral("\\$SYS/broker/subscriptions/count")}},
        {QStringLiteral("retained"), {QStringLiteral("\\$SYS/broker/retained messages/count")}},
        {QStringLiteral("stored"), {QStringLiteral("\\$SYS/broker/store/messages/count")}},
        {QStringLiteral("heap"), {QStringLiteral("\\$SYS/broker/heap/current")}},
    };
    return items;
}

SysMonitor::SysMonitor(AdapterFactory adapterFactory, QObject* parent)
    : QObject(parent), _adapterFactory(adapterFactory ? std::move(adapterFactory) : AdapterFactory(&MqttAdapter::create)) {}

SysMonitor::~SysMonitor() { close(); }

QCoro::Task<> SysMonitor::open(MqttSettings settings) {
    QPointer<SysMonitor> self(this);
    close();  // a second open replaces the first connection
    // Let go later: a listener may close the monitor from within an event.
    std::shared_ptr<SideConnection> side(new SideConnection(_adapterFactory), [](SideConnection* s) { s->deleteLater(); });
    if (_scheduler) side->setScheduler(_scheduler);
    _sideConnection = side;
    try {
        co_await side->connect(SideConnection::settingsFor(settings, QStringLiteral("sys")));
    } catch (const SideConnectionClosedError&) {
        co_return;
    } catch (...) {
        // A later open() may have stored its own connection during the wait, so only the one from
        // this call is dropped.
        if (self && _sideConnection == side) _sideConnection.reset();
        throw;
    }
    if (!self || _sideConnection != side) co_return;
    // Connected before listen(), which subscribes at once, so that no early message is missed.
    QObject::connect(side.get(), &SideConnection::messageReceivedEvent, this, &SysMonitor::_onMessage);
    side->listen([](MqttAdapter& adapter) { adapter.subscribeToTopic(MqttSubscription{QStringLiteral("$SYS/#"), MqttQos::atMostOnce}); });
}

void SysMonitor::_onMessage(const ReceivedMqttMessagePtr& message) {
    if (!message->topic.startsWith(QStringLiteral("$SYS/"))) return;
    // fromUtf8 puts U+FFFD in place of malformed sequences.
    _values[message->topic] = SysValue{QString::fromUtf8(message->payload)};
    Q_EMIT changedEvent();
}

std::optional<QString> SysMonitor::valueOf(const SysSummaryItem& item) const {
    // Patterns form the outer loop, so their order beats topic order: with
    // "$SYS/broker/clients/active" at 3 and "$SYS/broker/clients/connected" at 5 the result is 5,
    // although "active" sorts first. Among topics that match the same pattern, the first in map
    // order wins.
    for (const QRegularExpression& pattern : item.patterns) {
        for (const auto& [topic, value] : _values) {
            if (pattern.match(topic).hasMatch()) return value.text;
        }
    }
    return std::nullopt;
}

void SysMonitor::close() {
    if (!_sideConnection) return;
    // Emptied before side->close(), so that an open() woken by it finds itself no longer current.
    std::shared_ptr<SideConnection> side = std::exchange(_sideConnection, nullptr);
    QObject::disconnect(side.get(), nullptr, this, nullptr);
    side->close();
}
