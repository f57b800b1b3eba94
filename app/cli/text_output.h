#pragma once

#include "app/cli/output.h"
#include "app/cli/output_sink.h"

// The output for people: an event's text line on standard output, errors on
// standard error; names and data are not written.
class TextOutput : public Output {
public:
    TextOutput(OutputSink stdout_, OutputSink stderr_, bool quiet, bool verbose)
        : _stdout(std::move(stdout_)), _stderr(std::move(stderr_)), _quiet(quiet), _verbose(verbose) {}

    void event(const QString& name, const ordered_json& data, const std::optional<QString>& text = std::nullopt,
               OutputLevel level = OutputLevel::info) override;
    void error(const QString& message, const ordered_json& data = ordered_json::object()) override;

private:
    OutputSink _stdout;
    OutputSink _stderr;
    bool _quiet;
    bool _verbose;
};
