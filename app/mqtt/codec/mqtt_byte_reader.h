#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Reads the MQTT data types from one packet body, front to back. Every read
// checks the bounds and throws MqttMalformedPacket when the body ends early or
// a field is not valid. The reader does not own the bytes: `source` must
// outlive it; binary fields can be taken as slices that share its data.
class MqttByteReader {
public:
    MqttByteReader(const QByteArray& source, qsizetype offset, qsizetype length);
    explicit MqttByteReader(const QByteArray& source) : MqttByteReader(source, 0, source.size()) {}

    quint8 readByte();
    quint16 readUint16();
    quint32 readUint32();
    // Variable byte integer: 1 to 4 bytes, at most 268,435,455.
    quint32 readVariableInt();
    // UTF-8 string with a 2-byte length.
    QString readString();
    // The bytes of a UTF-8 string with a 2-byte length, not yet checked:
    // decodeString checks and converts them.
    QByteArrayView readStringBytes();
    // UTF-8 bytes as a string; throws MqttMalformedPacket for a null
    // character or bytes that are not valid UTF-8.
    static QString decodeString(QByteArrayView bytes);
    // Binary data with a 2-byte length.
    QByteArray readBinary();
    // The rest of the body, as a slice of the source (see takeSlice).
    QByteArray readRemaining();
    // `count` raw bytes, with no length prefix.
    QByteArray readBytes(qsizetype count);

    qsizetype remaining() const { return _end - _pos; }
    bool atEnd() const { return _pos >= _end; }
    qsizetype position() const { return _pos; }

    // Bytes [pos, pos + count) of `source`. A slice at the end of the source
    // that fills at least half of its allocated block shares the storage
    // instead of copying it; any other is copied, so that a message kept for
    // long never holds a larger read buffer alive.
    static QByteArray takeSlice(const QByteArray& source, qsizetype pos, qsizetype count);

private:
    void need(qsizetype count) const;

    const QByteArray& _source;
    const char* _data;
    qsizetype _pos;
    qsizetype _end;
};
