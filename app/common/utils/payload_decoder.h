#pragma once

#include "app/common/utils/enum_names.h"

// How the viewer decodes a payload. `automatic` is written "auto".
enum class PayloadDecoder { automatic, text, hex, base64, gzip, messagePack, cbor };

inline constexpr EnumNames<PayloadDecoder, 7> kPayloadDecoderNames({{
    {PayloadDecoder::automatic, "auto"},
    {PayloadDecoder::text, "text"},
    {PayloadDecoder::hex, "hex"},
    {PayloadDecoder::base64, "base64"},
    {PayloadDecoder::gzip, "gzip"},
    {PayloadDecoder::messagePack, "messagePack"},
    {PayloadDecoder::cbor, "cbor"},
}});
