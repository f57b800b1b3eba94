/*
 * Assembles protobuf wire bytes field by field, so a test states exactly what a reader will
 * receive. Each method appends to one buffer and returns the same object, so fields appear in the
 * order of the calls, repeats included. A nested message is built as its own object first, because
 * its length has to precede its bytes.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <initializer_list>

// Builds protobuf bytes by hand for the reader's tests, independent of the
// writer under test: Pb().varint(1, 5).message(2, Pb().text(1, "a")).
class Pb {
public:
    // Writes seven bits at a time, lowest first, with the top bit set while more follow: 300
    // becomes AC 02. Zero still gives one byte.
    static QByteArray varintBytes(quint64 v) {
        QByteArray out;
        while (v >= 0x80) {
            out.append(char(v | 0x80));
            v >>= 7;
        }
        out.append(char(v));
        return out;
    }

    // The low three bits hold the wire type, so field 1 with type 2 becomes 0A.
    Pb& key(quint64 field, int wire) {
        _bytes += varintBytes((field << 3) | quint64(wire));
        return *this;
    }
    Pb& varint(quint64 field, quint64 v) {
        key(field, 0);
        _bytes += varintBytes(v);
        return *this;
    }
    Pb& bytes(quint64 field, const QByteArray& data) {
        key(field, 2);
        _bytes += varintBytes(quint64(data.size()));
        _bytes += data;
        return *this;
    }
    Pb& text(quint64 field, const QString& s) { return bytes(field, s.toUtf8()); }
    Pb& message(quint64 field, const Pb& inner) { return bytes(field, inner._bytes); }
    // Copies the float as it lies in memory, which is the wire order on a little-endian host.
    Pb& fixed32(quint64 field, float f) {
        key(field, 5);
        _bytes.append(reinterpret_cast<const char*>(&f), 4);
        return *this;
    }
    Pb& fixed64(quint64 field, double d) {
        key(field, 1);
        _bytes.append(reinterpret_cast<const char*>(&d), 8);
        return *this;
    }
    // Adds neither key nor length, so a test can also append truncated or malformed input.
    Pb& raw(const QByteArray& data) {
        _bytes += data;
        return *this;
    }

    const QByteArray& bytes() const { return _bytes; }
    operator QByteArray() const { return _bytes; }

private:
    QByteArray _bytes;
};

inline QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(hex); }
