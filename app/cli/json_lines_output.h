#pragma once

#include "app/cli/output.h"
#include "app/cli/output_sink.h"

#include <functional>

// The output for programs: one compact JSON object per line, "event" and
// "time" first, then the event's data. Texts for people are not written;
// "quiet" has no effect here.
class JsonLinesOutput : public Output {
public:
    JsonLinesOutput(OutputSink stdout_, OutputSink stderr_, bool verbose)
        : _stdout(std::move(stdout_)), _stderr(std::move(stderr_)), _verbose(verbose) {}

    void event(const QString& name, const ordered_json& data, const std::optional<QString>& text = std::nullopt,
               OutputLevel level = OutputLevel::info) override;
    void error(const QString& message, const ordered_json& data = ordered_json::object()) override;

    // The line of an event without its line break; `time` is the ISO-8601
    // text put under "time" unless the data has its own.
    static QByteArray line(const QString& name, const ordered_json& data, const QString& time);

    // Tests fix the clock; by default the present moment in UTC.
    std::function<QString()> clock;

private:
    QString now() const;

    OutputSink _stdout;
    OutputSink _stderr;
    bool _verbose;
};
