#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Where the command line writes a stream: the process's standard output or
// standard error, or, in tests, a buffer. Text is written as UTF-8.
class OutputSink {
public:
    using Writer = std::function<void(const QByteArray&)>;

    OutputSink() = default;
    explicit OutputSink(Writer writer) : _writer(std::move(writer)) {}

    static OutputSink standardOutput();
    static OutputSink standardError();
    // Appends everything to `buffer`, which must outlive the sink.
    static OutputSink buffer(QByteArray& buffer);

    void write(const QString& text) const;
    void writeln(const QString& text = {}) const;
    void writeBytes(const QByteArray& bytes) const;

private:
    Writer _writer;
};
