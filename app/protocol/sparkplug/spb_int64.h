#pragma once

#include "app/protocol/sparkplug/spb_value.h"

#include <QtGlobal>

// The 64 bits of a raw varint, as two unsigned 32-bit halves.
struct SpbInt64 {
    quint32 low = 0;   // bits 0 to 31
    quint32 high = 0;  // bits 32 to 63

    // The halves of a signed integer's two's complement form, or of an
    // unsigned integer's 64 bits.
    static constexpr SpbInt64 of(qint64 value) { return ofBits(quint64(value)); }
    static constexpr SpbInt64 of(quint64 value) { return ofBits(value); }
    static constexpr SpbInt64 ofBits(quint64 bits) { return {quint32(bits), quint32(bits >> 32)}; }

    constexpr quint64 bits() const { return (quint64(high) << 32) | low; }

    // The 64 bits as a two's complement signed integer.
    constexpr qint64 signedValue() const { return qint64(bits()); }
    // The 64 bits as an unsigned integer: a signed integer below 2^63, the
    // unsigned alternative from 2^63 on.
    SpbValue unsignedValue() const { return SpbValue::ofUnsigned(bits()); }
    // What every plain integer field (timestamps, aliases, codes, lengths)
    // takes: the same as the signed view.
    constexpr qint64 toInt() const { return signedValue(); }

    constexpr bool operator==(const SpbInt64&) const = default;
};
