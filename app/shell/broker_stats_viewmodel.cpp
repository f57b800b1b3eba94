/*
 * Opens a monitor on its own connection and presents what it collects as a state, a summary and a
 * filtered topic list. start() leads from connecting to waiting or failed; the first change from
 * the monitor leads to receiving, and a timer to noData if no value came. The values stay in the
 * monitor and are read anew by each getter, so a notice merely tells QML to read again. Once
 * dispose() has set _closed, late timer, monitor and connect results are ignored.
 */
#include "app/shell/broker_stats_viewmodel.h"

#include "app/project/project_manager.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QLocale>
#include <QPointer>
#include <cmath>

BrokerStatsViewmodel::BrokerStatsViewmodel(ProjectManager* projectManager, QObject* parent)
    : VlmChangeNotifier(parent),
      _projectManager(projectManager ? projectManager : &ServiceRegistry::instance().get<ProjectManager>()),
      _monitor(std::make_unique<SysMonitor>()) {
    _monitorChanged = QObject::connect(_monitor.get(), &SysMonitor::changedEvent, this, &BrokerStatsViewmodel::_onMonitorChanged);

    _noDataTimer.setSingleShot(true);
    _noDataTimer.setInterval(kNoDataTimeout);
    QObject::connect(&_noDataTimer, &QTimer::timeout, this, [this] {
        // Values that came in meanwhile make the timeout meaningless. The noData state is not
        // final: a later message still switches to receiving.
        if (_closed || !_monitor->values().empty()) return;
        _state = BrokerStatsState::noData;
        notifyListeners();
    });

    _noticeTimer.setSingleShot(true);
    _noticeTimer.setInterval(kNoticeInterval);
    QObject::connect(&_noticeTimer, &QTimer::timeout, this, [this] { notifyListeners(); });
}

BrokerStatsViewmodel::~BrokerStatsViewmodel() {
    // Skipped when the owner has already disposed the view model, so the teardown runs once.
    if (!_closed) dispose();
}

QCoro::Task<> BrokerStatsViewmodel::start() {
    // The view model can be deleted while the connect is pending. This pointer is tested before
    // any member is touched after the co_await.
    QPointer<BrokerStatsViewmodel> self(this);
    std::optional<QString> error;
    try {
        // The local shared pointer keeps the project and its settings alive while the connect is
        // suspended, even if another project is opened.
        const std::shared_ptr<Project> project = _projectManager->currentProject();
        // Thrown inside the try block, so a missing project ends in the failed state like any
        // other error.
        if (!project) throw StateError(QStringLiteral("No project is open"));
        co_await _monitor->open(project->mqttSettings);
    } catch (const VlmServiceException& e) {
        error = e.message();
    } catch (const VlmError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // Closed while connecting: the outcome no longer matters.
    if (!self || _closed) co_return;
    if (error) {
        _errorMessage = error;
        _state = BrokerStatsState::failed;
        notifyListeners();
        co_return;
    }
    // Messages may arrive before open() returns and have already set receiving; the state must not
    // fall back to waiting then.
    if (_state == BrokerStatsState::connecting) {
        _state = BrokerStatsState::waiting;
        notifyListeners();
    }
    _noDataTimer.start();
}

// The task can be dropped because it starts running at once and start() turns every exception into
// a state.
void BrokerStatsViewmodel::startFromScreen() { start(); }

void BrokerStatsViewmodel::_onMonitorChanged() {
    if (_closed) return;
    // The first message is announced without delay, also when it comes after noData.
    if (_state != BrokerStatsState::receiving) {
        _state = BrokerStatsState::receiving;
        notifyListeners();
        return;
    }
    // Later changes are gathered into one notice at the end of the interval.
    if (!_noticeTimer.isActive()) _noticeTimer.start();
}

void BrokerStatsViewmodel::setTopicFilter(const QString& filter) {
    _topicFilter = filter;
    notifyListeners();
}

QList<std::pair<QString, QString>> BrokerStatsViewmodel::topics() const {
    const QString filter = _topicFilter.trimmed().toLower();
    QList<std::pair<QString, QString>> result;
    for (const auto& [topic, value] : _monitor->values()) {
        // A filter of blanks only is empty after trimming and lets every topic through.
        if (filter.isEmpty() || topic.toLower().contains(filter)) result.append({topic, value.text});
    }
    return result;
}

QList<std::pair<SysSummaryItem, QString>> BrokerStatsViewmodel::summary() const {
    QList<std::pair<SysSummaryItem, QString>> result;
    for (const SysSummaryItem& item : SysMonitor::summaryItems()) {
        if (auto value = _monitor->valueOf(item)) result.append({item, *value});
    }
    return result;
}

QString BrokerStatsViewmodel::labelKey(const SysSummaryItem& item) {
    return QStringLiteral("brokerstatsdialog.") + item.label + QStringLiteral(".label");
}

QString BrokerStatsViewmodel::summaryValueText(const SysSummaryItem& item, const QString& value) {
    if (!item.perMinute) return value;
    QString shown = value;
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (ok && std::isfinite(number)) {
        // Thousands grouped, at most one decimal ("#,##0.#").
        double rounded = std::round(number * 10.0) / 10.0;
        if (rounded == 0.0) rounded = 0.0;  // no "-0"
        // Picks the number of decimals: 1234.56 is rounded to 1234.6 and keeps one, giving
        // "1,234.6" in an English locale, while 12.04 is rounded to 12 and shown as "12".
        const bool whole = std::fmod(rounded, 1.0) == 0.0;
        shown = QLocale(VlmTranslator::instance().localeText()).toString(rounded, 'f', whole ? 0 : 1);
    }
    return VlmTranslator::instance().t(QStringLiteral("brokerstatsdialog.perminute"), QVariantList{shown});
}

QVariantList BrokerStatsViewmodel::topicRows() const {
    QVariantList rows;
    for (const auto& [topic, value] : topics())
        rows.append(QVariantMap{{QStringLiteral("topic"), topic}, {QStringLiteral("value"), value}});
    return rows;
}

QVariantList BrokerStatsViewmodel::summaryRows() const {
    QVariantList rows;
    for (const auto& [item, value] : summary()) {
        rows.append(QVariantMap{{QStringLiteral("label"), VlmTranslator::instance().t(labelKey(item))},
                                {QStringLiteral("value"), summaryValueText(item, value)}});
    }
    return rows;
}

void BrokerStatsViewmodel::dispose() {
    _closed = true;
    _noDataTimer.stop();
    _noticeTimer.stop();
    // Cut before close(), so that a change signalled during closing does not come back here.
    QObject::disconnect(_monitorChanged);
    _monitor->close();
    VlmChangeNotifier::dispose();
}
