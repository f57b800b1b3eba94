/*
 * Wires the shared context of a real run to the process and the local store. Streams, project
 * source and environment are set up at once, while broker connections, interrupt streams and
 * recording libraries are stored as functions that make a new object per call. The output is left
 * unset here and has to be chosen before a command asks for it.
 */
#include "app/cli/cli_context.h"

#include "app/cli/local_store_project_source.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/local_store.h"

#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>

namespace {

// `std::_Exit` skips static destructors and exit handlers and need not flush the C streams, so
// buffered text could be lost without the two flushes.
[[noreturn]] void exitNow(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

std::unique_ptr<CliContext> CliContext::standard(QString version) {
    auto context = std::make_unique<CliContext>();
    context->version = std::move(version);
    context->stdout = OutputSink::standardOutput();
    context->stderr = OutputSink::standardError();
    context->projects = std::make_shared<LocalStoreProjectSource>();
    // The MQTT 3.1.1 session is the broker connection available here.
    context->connectionFactory = &MqttAdapter::create;
    context->interrupts = [] { return std::make_unique<InterruptStream>(); };
    context->recordings = []() -> QCoro::Task<std::shared_ptr<RecordingLibrary>> {
        // The store is a local of the coroutine and so stays alive while the folder is awaited.
        LocalStore store;
        const std::optional<QString> folder = co_await store.getRecordingsFolder();
        co_return std::shared_ptr<RecordingLibrary>(RecordingLibrary::forPlatform(folder));
    };
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This is a snapshot: later changes to the process environment do not show in the context.
    for (const QString& key : env.keys()) context->environment.insert(key, env.value(key));
    context->exit = &exitNow;
    return context;
}
