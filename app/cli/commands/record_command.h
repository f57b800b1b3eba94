#pragma once

#include "app/cli/broker_options.h"
#include "app/cli/cli_command.h"
#include "app/cli/recording_arguments.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/messages/message_condition.h"
#include "app/model/recording/recorder_config.h"
#include "app/model/recording/recorder_filter.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class InterruptStream;

// "record": records a saved project's broker into the recordings library or
// into one file, without a window, until a limit, a condition or Ctrl+C.
class RecordCommand : public CliCommand {
public:
    explicit RecordCommand(CliContext& context);
    QCoro::Task<int> run() override;

    RecorderConfig _config() const;
    RecorderFilter _filter(const QString& text, bool exclude) const;
    std::optional<MessageCondition> _condition(const QString& option) const;
    void _printPlan(const QString& projectName, const MqttSettings& settings, const RecorderConfig& config,
                    const std::optional<QString>& target) const;

    // The local time of day as "HH:mm:ss", as the long-running commands print it.
    static QString timeOfDay();

    BrokerOptions _broker;
    RecordingArguments _recordings;
};

// One run of the record command over its recorder service.
class RecordSession : public QObject {
    Q_OBJECT
public:
    RecordSession(RecordCommand& command, RecorderService& recorder, RecordingLibrary& library, RecorderConfig config,
                  MqttSettings settings, QString projectName, std::chrono::microseconds statsEvery,
                  std::optional<QString> out, bool replace = false);

    QCoro::Task<int> execute();
    QCoro::Task<QString> _place(QString fileName);
    // The messages in a file that could not be finished, read as they are.
    QCoro::Task<qint64> _countMessages(QString fileName);
    static QString _describe(const QString& reason);

    void _onStateChanged();
    void _onSaved(const RecordingFinishedEventArgs& args);
    void _onError(const RecorderErrorEventArgs& args);
    void _onFinished(const RecordingFinishedEventArgs& args);
    void _onInterrupt();
    void _printStats();

Q_SIGNALS:
    void doneEvent();

private:
    Output& out() const { return _command.out(); }
    QString _fileOf(const RecordingInfo& info) const;

    RecordCommand& _command;
    RecorderService& _recorder;
    RecordingLibrary& _library;
    RecorderConfig _config;
    MqttSettings _settings;
    QString _projectName;
    std::chrono::microseconds _statsEvery;
    std::optional<QString> _out;
    bool _replace = false;  // "force": an existing file at `_out` is replaced

    std::optional<RecordingFinishedEventArgs> _done;
    RecorderState _lastState = RecorderState::idle;
    qint64 _lastReceived = 0;
    bool _interrupted = false;
};
