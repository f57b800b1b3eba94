#include "app/cli/output_sink.h"

#include <cstdio>

OutputSink OutputSink::standardOutput() {
    // Flushed at once: on a pipe, the lines of a long run (its start, its
    // progress) would otherwise reach a script only when the run ends.
    return OutputSink([](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
}

OutputSink OutputSink::standardError() {
    return OutputSink([](const QByteArray& bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr); });
}

OutputSink OutputSink::buffer(QByteArray& buffer) {
    return OutputSink([&buffer](const QByteArray& bytes) { buffer += bytes; });
}

void OutputSink::write(const QString& text) const { writeBytes(text.toUtf8()); }

void OutputSink::writeln(const QString& text) const { writeBytes(text.toUtf8() + '\n'); }

void OutputSink::writeBytes(const QByteArray& bytes) const {
    if (_writer) _writer(bytes);
}
