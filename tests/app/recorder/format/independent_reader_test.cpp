// Files of our writer, read by a reader of ours written separately in Python
// from the byte layout alone (recording_check.py).

#include "app/recorder/format/recorded_properties.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "recording_test_files.h"
#include "run_task.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace independent_reader_test {

using namespace recording_test;
using test_support::runTask;

// Runs the script named by RECORDING_CHECK_SCRIPT on path and parses its standard output as JSON.
// The checks are EXPECT and not ASSERT because gtest's ASSERT macros need a function that returns
// void. If the output is not JSON, the parse throws, which fails the calling test.
ordered_json checkWithPython(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(RECORDING_CHECK_SCRIPT), path});
    EXPECT_TRUE(python.waitForFinished(60'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return ordered_json::parse(python.readAllStandardOutput().toStdString());
}

// Varies each field by a different divisor of i, so that flags, property sets and payload kinds
// meet in many combinations. The count of 2,345 also reaches past the seek entries for messages
// 1000 and 2000.
std::vector<RecordedMessage> sampleMessages() {
    std::vector<RecordedMessage> out;
    MqttMessageProperties full;
    full.contentType = QStringLiteral("application/json; charset=ü");
    full.responseTopic = QStringLiteral("reply/here");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    full.correlationData = QByteArray("\x00\xff\x10 corr", 8);
    full.messageExpiryInterval = 3600;
    full.payloadFormatUtf8 = true;
    // Unsorted and with "b" twice, so that a writer or reader that sorted or merged the keys would
    // be noticed.
    full.userProperties = {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")},
                           {QStringLiteral("b"), QStringLiteral("3")}};
    full.subscriptionIdentifiers = {4, 5};
    MqttMessageProperties emptyType;
    // Present but empty, which still counts as content and has to be stored.
    emptyType.contentType = QString();
    MqttMessageProperties onlyIds;
    onlyIds.subscriptionIdentifiers = {1};
    for (int i = 0; i < 2345; ++i) {
        RecordedMessage m = message(qint64(i) * 997, QStringLiteral("plant/%1/temp").arg(i % 7), QByteArray::number(i * 3));
        m.qos = MqttQos(i % 4);
        m.retain = i % 5 == 0;
        m.snapshot = i < 10;
        // Later lines win: message 143 (11 times 13) ends with emptyType and message 0 with
        // onlyIds. Message 11 meets just the first condition, so the checks by index further down
        // can rely on the full set there.
        if (i % 11 == 0) m.properties = full;
        if (i % 13 == 0) m.properties = emptyType;
        if (i % 17 == 0) m.properties = onlyIds;
        if (i % 19 == 0) {
            // Stores 0 to 2 bytes of a payload declared as 1000 long: message 19 keeps one byte,
            // message 38 two.
            m.payload = QByteArray(i % 3, '\xAB');
            m.payloadLength = 1000;
            m.truncated = true;
        }
        if (i == 7) m.payload = QByteArray("\x00\x01\x02 binary \xff", 13), m.payloadLength = 13;
        if (i == 8) m.payload.clear(), m.payloadLength = 0;
        out.push_back(m);
    }
    return out;
}

TEST(IndependentReader, ValidatesEveryRecordOfOurFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("check.mqttrec"));
    const std::vector<RecordedMessage> messages = sampleMessages();
    auto writer = runTask(RecordingWriter::start(IoRecordingFile::create(path, QStringLiteral("check.mqttrec")), sampleHeader()));
    for (size_t i = 0; i < messages.size(); ++i) {
        writer->addMessage(messages[i]);
        // True for i = 0, 500, 1000, 1500 and 2000, which makes the five markers expected below.
        if (i % 500 == 0) writer->addMarker({messages[i].offsetMicros, QStringLiteral("reconnected")});
        if (writer->needsFlush()) runTask(writer->flush());
    }
    runTask(writer->finish(0, QStringLiteral("check")));

    const ordered_json found = checkWithPython(path);
    ASSERT_TRUE(found.contains("messages"));
    EXPECT_EQ(found["header"], ordered_json::parse(sampleHeader().toJson().dump()));
    // Asserted, since the loop below indexes the found messages by the positions of the written
    // ones.
    ASSERT_EQ(found["messages"].size(), messages.size());
    EXPECT_EQ(found["markers"].size(), 5u);
    EXPECT_EQ(found["footer"]["seekIndex"].size(), 3u);
    for (size_t i = 0; i < messages.size(); ++i) {
        const RecordedMessage& m = messages[i];
        const ordered_json& f = found["messages"][i];
        EXPECT_EQ(f["offsetMicros"], m.offsetMicros) << i;
        EXPECT_EQ(QString::fromStdString(f["topic"]), m.topic) << i;
        EXPECT_EQ(f["qos"], int(m.qos) & 3) << i;
        EXPECT_EQ(f["retain"], m.retain) << i;
        EXPECT_EQ(f["snapshot"], m.snapshot) << i;
        EXPECT_EQ(f["truncated"], m.truncated) << i;
        EXPECT_EQ(f["payloadLength"], m.payloadLength) << i;
        // The script reports payloads as hex, because JSON text cannot carry arbitrary bytes.
        EXPECT_EQ(QByteArray::fromStdString(f["payload"]), m.payload.toHex()) << i;
        if (RecordedProperties::hasContent(m.properties)) {
            ordered_json expected = RecordedProperties::toJson(*m.properties);
            // Our own JSON form holds correlation data as Base64 while the script prints hex, so
            // this one member is replaced before comparing.
            if (m.properties->correlationData) expected["correlationData"] = m.properties->correlationData->toHex().toStdString();
            EXPECT_EQ(f["properties"], ordered_json::parse(expected.dump())) << i;
        } else {
            EXPECT_TRUE(f["properties"].is_null()) << i;
        }
    }
    const ordered_json& user = found["messages"][11]["properties"]["userProperties"];
    EXPECT_EQ(user.dump(), R"([["b","2"],["a","1"],["b","3"]])");
    EXPECT_EQ(found["messages"][11]["properties"]["correlationData"], "00ff1020636f7272");
}

// Abandoning leaves the file without a footer, and recovery then has to add one that the script
// accepts.
TEST(IndependentReader, RecoveredFilesPassToo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recovered.mqttrec"));
    auto writer = runTask(RecordingWriter::start(IoRecordingFile::create(path, QStringLiteral("recovered.mqttrec")), sampleHeader()));
    const std::vector<RecordedMessage> messages = sampleMessages();
    for (const RecordedMessage& m : messages) writer->addMessage(m);
    runTask(writer->abandon());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The last record is a message ending in a four-byte checksum. Taking three bytes off
        // breaks that record alone, hence one message fewer below.
        ASSERT_TRUE(f.resize(f.size() - 3));
    }
    auto reader = runTask(RecordingReader::open(IoRecordingFile::open(path, QStringLiteral("recovered.mqttrec"))));
    runTask(reader->recover(QStringLiteral("recovered")));
    // Closed before the script opens the same path from another process.
    runTask(reader->close());
    const ordered_json found = checkWithPython(path);
    EXPECT_EQ(found["messages"].size(), messages.size() - 1);
    ASSERT_EQ(found["markers"].size(), 1u);
    EXPECT_EQ(found["markers"][0]["kind"], "recovered");
    EXPECT_EQ(found["footer"]["recovered"], true);
}

}  // namespace independent_reader_test
