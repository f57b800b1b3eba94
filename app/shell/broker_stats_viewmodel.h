#pragma once

#include "app/mqtt/sys_monitor.h"
#include "app/shell/broker_stats_state.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class ProjectManager;

// The broker statistics dialog: the broker's own "$SYS/" topics, read live
// over a side connection of the dialog's own (through a SysMonitor), as a
// summary of well-known values and a filtered list of every system topic.
//
// While messages stream in, listeners hear at most one notice per 300 ms
// after the first message, and the last change always within 300 ms. When
// nothing arrives within 12 s of connecting, the state says so.
class BrokerStatsViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    // "connecting", "waiting", "receiving", "noData" or "failed".
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(QString topicFilter READ topicFilter WRITE setTopicFilter NOTIFY changed)
    // Maps of "topic" and "value".
    Q_PROPERTY(QVariantList topics READ topicRows NOTIFY changed)
    Q_PROPERTY(int topicCount READ topicCount NOTIFY changed)
    // Maps of "label" (translated) and "value" (as shown).
    Q_PROPERTY(QVariantList summary READ summaryRows NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kNoDataTimeout{12'000};
    static constexpr std::chrono::milliseconds kNoticeInterval{300};

    // Takes the project manager from the service registry unless one is given.
    explicit BrokerStatsViewmodel(ProjectManager* projectManager = nullptr, QObject* parent = nullptr);
    ~BrokerStatsViewmodel() override;

    // Connects the monitor with the open project's broker settings. Never
    // fails: a failure becomes the `failed` state with its message. Ends
    // once the first connect has finished.
    QCoro::Task<> start();
    // The same for the screen, which does not wait for it.
    Q_INVOKABLE void startFromScreen();

    BrokerStatsState state() const { return _state; }
    QString stateName() const { return kBrokerStatsStateNames.name(_state); }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    QString errorMessageText() const { return _errorMessage.value_or(QString()); }

    QString topicFilter() const { return _topicFilter; }
    void setTopicFilter(const QString& filter);

    // The system topics received so far with their last values, in topic
    // order, those whose topic contains the trimmed filter (ignoring case).
    QList<std::pair<QString, QString>> topics() const;
    // Every system topic received so far, whatever the filter.
    int topicCount() const { return static_cast<int>(_monitor->values().size()); }
    // The summary items that have a value, in their order, with the value
    // as received.
    QList<std::pair<SysSummaryItem, QString>> summary() const;

    QVariantList topicRows() const;
    QVariantList summaryRows() const;

    // The value as the summary shows it: a per-minute value that is a
    // number grouped in thousands with at most one decimal, inside
    // "brokerstatsdialog.perminute"; any other value as received.
    static QString summaryValueText(const SysSummaryItem& item, const QString& value);
    // The translation key of a summary item's label.
    static QString labelKey(const SysSummaryItem& item);

    SysMonitor& monitor() const { return *_monitor; }
    // Tests wait less than the dialog does.
    void setNoDataTimeout(std::chrono::milliseconds timeout) { _noDataTimer.setInterval(timeout); }

    // Stops both timers before the monitor and its side connection close, so
    // that nothing reaches a disposed view model.
    void dispose() override;

private:
    void _onMonitorChanged();

    ProjectManager* _projectManager;
    std::unique_ptr<SysMonitor> _monitor;
    BrokerStatsState _state = BrokerStatsState::connecting;
    std::optional<QString> _errorMessage;
    QString _topicFilter;
    QTimer _noDataTimer;
    QTimer _noticeTimer;
    bool _closed = false;
    QMetaObject::Connection _monitorChanged;
};
