#pragma once

#include "app/cli/interrupt_stream.h"
#include "app/cli/output.h"
#include "app/cli/output_sink.h"
#include "app/cli/project_source.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/recorder/storage/recording_library.h"

#include <QCoro/QCoroTask>

#include <QMap>
#include <QString>
#include <functional>
#include <memory>

// What every command shares for one run.
class CliContext {
public:
    // Makes one new, unconnected broker connection object per call; commands
    // never share one.
    using ConnectionFactory = std::function<std::unique_ptr<MqttAdapter>()>;

    // The context of a real run: the process's streams, environment and
    // exit, the local store's projects, SIGINT.
    static std::unique_ptr<CliContext> standard(QString version);

    QString version;
    OutputSink stdout;
    OutputSink stderr;
    std::shared_ptr<ProjectSource> projects;
    ConnectionFactory connectionFactory;
    // Each call watches SIGINT anew; the stream raises one event per signal
    // while it exists.
    std::function<std::unique_ptr<InterruptStream>()> interrupts;
    // A new library over the recordings folder of the local store (the
    // platform's default when none is set), read afresh on every call.
    std::function<QCoro::Task<std::shared_ptr<RecordingLibrary>>()> recordings;
    QMap<QString, QString> environment;
    // Ends the process at once with the code (standard streams flushed).
    std::function<void(int)> exit;
    // Chosen by CliApp::run before any command runs.
    std::unique_ptr<Output> out;
    bool verbose = false;
};
