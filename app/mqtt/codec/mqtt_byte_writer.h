#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Writes the MQTT data types, appending to one growing buffer.
class MqttByteWriter {
public:
    MqttByteWriter() = default;
    explicit MqttByteWriter(qsizetype reserve) { _out.reserve(reserve); }

    void writeByte(quint8 value) { _out.append(char(value)); }
    void writeUint16(quint16 value);
    void writeUint32(quint32 value);
    // Variable byte integer; throws ArgumentError above 268,435,455.
    void writeVariableInt(quint32 value);
    // UTF-8 string with a 2-byte length; throws ArgumentError above 65,535 bytes.
    void writeString(const QString& text);
    void writeUtf8(const QByteArray& utf8);
    // Binary data with a 2-byte length.
    void writeBinary(const QByteArray& bytes);
    void writeBytes(const QByteArray& bytes) { _out.append(bytes); }

    qsizetype size() const { return _out.size(); }
    const QByteArray& bytes() const { return _out; }
    QByteArray take() { return std::move(_out); }

    static int variableIntSize(quint32 value);
    static constexpr quint32 kMaxVariableInt = 268435455;

private:
    QByteArray _out;
};
