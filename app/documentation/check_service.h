#pragma once

#include "app/common/utils/clock.h"
#include "app/documentation/side_run_state.h"
#include "app/documentation/engine/conformance_checker.h"
#include "app/model/documentation/topic_documentation.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/side_connection.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

class ProjectManager;

using CheckState = SideRunState;
// "CheckState.running"
QString printedCheckState(CheckState state);

struct CheckErrorEventArgs {
    QString message;
};

// Checks live broker traffic against a topic documentation over a side
// connection of its own (tag "chk"): subscribes the filters the
// documentation calls for, hands every message to a ConformanceChecker and
// runs its stale test once a second. The checker and its findings stay after
// the check stops, until the next start, `clear` or the project's closing.
// One check at a time.
class CheckService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSnapshotWindowMicros = 2'000'000;
    static constexpr qint64 kTickMicros = 1'000'000;

    struct Options {
        SideConnection::ConnectionFactory connectionFactory;  // none: a plain MqttAdapter
        bool reconnect = true;
        // Take the project manager from the service registry (unless given
        // below) and cancel the check when its project closes.
        bool withProjects = true;
        ProjectManager* projectManager = nullptr;
        const Clock* clock = nullptr;  // none: the system clock
    };

    struct StartOptions {
        // None: the open project's.
        std::shared_ptr<const TopicDocumentation> documentation;
        // None: the open project's, as a side connection's copy.
        std::optional<MqttSettings> settings;
        // None: the filters the documentation calls for.
        std::optional<QStringList> filters;
        std::optional<std::chrono::milliseconds> duration;
    };

    explicit CheckService(Options options, QObject* parent = nullptr);
    CheckService() : CheckService(Options{}) {}
    ~CheckService() override;

    // Completes once connected and subscribed. Throws StateError "A check is
    // already running" unless idle, "A check needs a documentation and a
    // broker" without them, ArgumentError "There is nothing to check: no
    // documented topic and no discovery filter"; a failed connect is passed
    // on. A check cancelled or stopped while connecting completes quietly.
    QCoro::Task<> start(StartOptions options);
    // Ends the check with a last stale test and the stopped event; idle: nothing.
    void stop();
    // While idle: drops the checker with its findings (tick event).
    void clear();
    // Empties the findings as of now and restarts the stale clock (tick event).
    void clearFindings();
    // Detaches from the project manager and cancels a check under way,
    // keeping its checker.
    void dispose();

    CheckState state() const { return _state; }
    ConformanceChecker* checker() const { return _checker.get(); }
    QStringList filters() const { return _filters; }
    std::chrono::microseconds elapsed() const;
    int reconnectAttempt() const;
    bool connectionLost() const { return _connectionLost; }
    bool mqtt5() const { return _mqtt5; }

Q_SIGNALS:
    void stateChangedEvent();
    void tickEvent();
    void stoppedEvent();
    void errorEvent(const CheckErrorEventArgs& args);

private:
    void _setState(CheckState state);
    void _subscribe(MqttAdapter& adapter);
    void _onMessage(const ReceivedMqttMessagePtr& message);
    void _onDisconnected();
    void _onTick();
    void _closeConnection();
    void _cancel(bool dropChecker);
    DateTime _now() const;

    SideConnection::ConnectionFactory _connectionFactory;
    bool _reconnect;
    ProjectManager* _projectManager = nullptr;
    QMetaObject::Connection _projectClosedConnection;
    const Clock& _clock;

    CheckState _state = CheckState::idle;
    // The documentation the checker reads; kept alive as long as the checker.
    std::shared_ptr<const TopicDocumentation> _documentation;
    std::shared_ptr<ConformanceChecker> _checker;
    std::shared_ptr<SideConnection> _connection;
    QList<QMetaObject::Connection> _connectionEvents;
    QStringList _filters;
    QStringList _subscribable;  // the filters that pass the filter test
    QStringList _refusedFilters;  // told once per check
    bool _mqtt5 = true;
    std::unique_ptr<Stopwatch> _stopwatch;
    qint64 _subscribedAtMicros = 0;
    std::unique_ptr<ClockTimer> _tickTimer;
    std::unique_ptr<ClockTimer> _durationTimer;
    bool _connectionLost = false;
};

Q_DECLARE_METATYPE(CheckErrorEventArgs)
