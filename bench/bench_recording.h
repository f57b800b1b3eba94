#pragma once

// Recordings for the benchmarks, written through the library as the recorder
// writes one: the recording tools' (100 topics, a JSON payload of about 60
// bytes per message, 100 µs apart) and the discovery's.

#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/recording_library.h"

#include <QCoro/QCoroTask>
#include <vector>

// Writes `count` messages 100 µs apart through the library as the recorder
// writes a recording: `fill(i, message)` sets the i-th message's topic,
// payload and QoS.
template <typename Fill>
QCoro::Task<RecordingInfo> writeRecording(RecordingLibrary& library, QString name, DateTime start, RecordingHeader header,
                                          qint64 count, Fill fill) {
    QCoro::Task<std::unique_ptr<RecordingFile>> creating = library.create(name, start);
    std::unique_ptr<RecordingFile> file = co_await std::move(creating);
    const QString fileName = file->name();
    QCoro::Task<std::unique_ptr<RecordingWriter>> starting = RecordingWriter::start(std::move(file), std::move(header));
    std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
    for (qint64 i = 0; i < count; ++i) {
        RecordedMessage m;
        m.offsetMicros = i * 100;
        fill(i, m);
        m.payloadLength = m.payload.size();
        writer->addMessage(m);
        if (writer->needsFlush()) {
            QCoro::Task<> flushing = writer->flush();
            co_await std::move(flushing);
        }
    }
    QCoro::Task<RecordingFooter> finishing = writer->finish(count * 100, name);
    co_await std::move(finishing);
    library.finishedWriting(fileName);
    QCoro::Task<std::optional<RecordingInfo>> reading = library.read(fileName);
    const std::optional<RecordingInfo> info = co_await std::move(reading);
    co_return *info;
}

inline QCoro::Task<RecordingInfo> writeBenchRecording(RecordingLibrary& library, QString name, DateTime start,
                                                      qint64 count) {
    RecordingHeader header(QStringLiteral("bench"), QStringLiteral("localhost:1883"), QStringLiteral("bench"),
                           {RecorderFilter{QStringLiteral("#"), false, MqttQos::atLeastOnce, {}}},
                           QStringLiteral("00000000-0000-4000-8000-000000000001"), MqttProtocolVersion::v5, start);
    std::vector<QString> topics;
    for (int t = 0; t < 100; ++t) topics.push_back(QStringLiteral("plant/line/%1/sensor").arg(t));
    return writeRecording(library, name, start, std::move(header), count, [topics](qint64 i, RecordedMessage& m) {
        m.qos = MqttQos::atLeastOnce;
        m.topic = topics[std::size_t(i % 100)];
        m.payload = QByteArrayLiteral("{\"temperature\":") + QByteArray::number(20.0 + double(i % 1000) / 100.0) +
                    QByteArrayLiteral(",\"seq\":") + QByteArray::number(i) + QByteArrayLiteral(",\"ok\":true}");
    });
}

// The recording of the discovery benchmarks: `count` messages over `topics`
// topics "site/<t / 100>/dev/<t>/data" in turn, 100 µs apart, each a JSON
// object of exactly 100 bytes ({"temp":…,"state":"run","seq":…,"ok":true,
// "unit":"C","pad":"xx…"}), written through the library as the recorder
// writes one.
inline QCoro::Task<RecordingInfo> writeDiscoveryRecording(RecordingLibrary& library, QString name, DateTime start,
                                                          qint64 count, int topics) {
    RecordingHeader header(QStringLiteral("9.9.9"), QStringLiteral("localhost:1883"), QStringLiteral("bench"), {},
                           QStringLiteral("bench-1"), MqttProtocolVersion::v5, start);
    std::vector<QString> names;
    names.reserve(std::size_t(topics));
    for (int t = 0; t < topics; ++t) names.push_back(QStringLiteral("site/%1/dev/%2/data").arg(t / 100).arg(t));
    return writeRecording(library, name, start, std::move(header), count, [names, topics](qint64 i, RecordedMessage& m) {
        m.topic = names[std::size_t(i % topics)];
        QByteArray payload = "{\"temp\":" + QByteArray::number(20 + i % 17) + ",\"state\":\"run\",\"seq\":" +
                             QByteArray::number(i) + ",\"ok\":true,\"unit\":\"C\"";
        payload += ",\"pad\":\"" + QByteArray(std::max<qsizetype>(0, 100 - payload.size() - 3), 'x') + "\"}";
        m.payload = payload.left(100);
    });
}
