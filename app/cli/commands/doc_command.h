#pragma once

#include "app/cli/broker_options.h"
#include "app/cli/cli_command.h"
#include "app/cli/recording_arguments.h"
#include "app/documentation/check_service.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/export/asyncapi_importer.h"
#include "app/model/documentation/topic_documentation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

// One completion signal of a long-running doc command: the service's event
// handlers complete it at most once.
class DocRunWait : public QObject {
    Q_OBJECT
public:
    bool done() const { return _done; }
    void complete() {
        if (_done) return;
        _done = true;
        Q_EMIT completed();
    }

Q_SIGNALS:
    void completed();

private:
    bool _done = false;
};

// What the four doc commands share: the option naming the saved project,
// its loading, and the writing of a documentation as an AsyncAPI file.
class DocProjectOption {
public:
    explicit DocProjectOption(CliCommand& command) : _command(command) {}

    // Registers "project"; each doc command calls it first.
    void addProjectOption();
    // The project that "project" names: usage error without it, exit 3
    // when no saved project has that name.
    QCoro::Task<Project> loadProject() const;
    // Writes the documentation as AsyncAPI (JSON for a path ending in
    // ".json" in any case, else YAML) with examples and observed facts and
    // without the broker; returns the absolute path. A failed write leaves
    // an existing file whole and ends with exit 1.
    QString writeDocumentation(const TopicDocumentation& documentation, const QString& path, const Project& project) const;

    // Writes the text to the path made absolute, replacing the file only
    // once it is complete; exit 1 "Cannot write <path>: <reason>" otherwise.
    // Never over a recording (see `refuseRecording`).
    static QString writeText(const QString& path, const QByteArray& bytes);
    // Exit 4 "<path> is a recording: documentation is never written over
    // one." when the path leads to a recording (through links too).
    static void refuseRecording(const QString& path);

private:
    CliCommand& _command;
};

// "doc": discover, check, export and import the documentation of a project.
class DocCommand : public CliCommand {
public:
    explicit DocCommand(CliContext& context);
};

// "doc export": one of the six export formats to standard output or a file.
class DocExportCommand : public CliCommand {
public:
    explicit DocExportCommand(CliContext& context);
    QCoro::Task<int> run() override;

private:
    DocProjectOption _project;
};

// "doc import": compares an AsyncAPI file or the VDA 5050 preset with the
// saved documentation, prints the plan and writes the merged result.
class DocImportCommand : public CliCommand {
public:
    explicit DocImportCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

    ImportedDocumentation _readFile(const QString& path) const;
    QCoro::Task<ImportedDocumentation> _readPreset(QString preset) const;

private:
    DocProjectOption _project;
};

// "doc discover": one discovery on the broker or a recording.
class DocDiscoverCommand : public CliCommand {
public:
    explicit DocDiscoverCommand(CliContext& context);
    QCoro::Task<int> run() override;

    DiscoverySettings _settings() const;
    void _printResult(const DiscoveryResult& result) const;

private:
    DocProjectOption _project;
    BrokerOptions _broker;
    RecordingArguments _recordings;
};

// "doc check": the conformance check on the broker.
class DocCheckCommand : public CliCommand {
public:
    explicit DocCheckCommand(CliContext& context);
    QCoro::Task<int> run() override;

    int _report(const CheckService& service) const;

private:
    DocProjectOption _project;
    BrokerOptions _broker;
};
