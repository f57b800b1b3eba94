// libFuzzer target for the payload tools of the message viewer. Any bytes
// go through every decoding mode, the CBOR and MessagePack readers, gunzip,
// Base64, JSON recognition, the hex dump and the JSON path reader; the
// input cut in two gives two documents to compare. A decoder may refuse
// its input only with a FormatException; nothing may crash, hang or read
// out of bounds, and the results must agree with one another.
#include "app/common/utils/compact_json.h"
#include "app/common/utils/json_diff.h"
#include "app/common/utils/json_path.h"
#include "app/common/utils/payload_decoding.h"
#include "app/common/utils/utf8_text.h"
#include "vlm_kit/src/service/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void failCheck(const char* what) {
    std::fprintf(stderr, "payload fuzzer: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) failCheck(what);
}

template <typename Decode>
std::optional<ordered_json> tryDecode(Decode decode) {
    try {
        return decode();
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

template <typename Run>
void refusedOnlyAsFormat(Run run) {
    try {
        run();
    } catch (const FormatException&) {
    }
}

void checkDecodeModes(const QByteArray& payload) {
    const PayloadDecoder decoders[] = {PayloadDecoder::automatic, PayloadDecoder::text,        PayloadDecoder::hex,
                                       PayloadDecoder::base64,    PayloadDecoder::gzip,        PayloadDecoder::messagePack,
                                       PayloadDecoder::cbor};
    for (const PayloadDecoder decoder : decoders) {
        const DecodedPayload d = PayloadDecoding::decode(payload, decoder);
        if (d.error) {
            check(!d.isJson && !d.json, "a failed decoding gives JSON");
            // Any other exception than a format error is a fault of the decoder.
            check(!d.error->startsWith(QStringLiteral("The payload can't be decoded")), "an unexpected exception");
        } else {
            check(d.isJson == d.json.has_value(), "isJson disagrees with the value");
        }
        const ordered_json comparable = d.comparable();
        check(JsonDiff::equal(comparable, comparable), "a value differs from itself");
        if (d.json) (void)CompactJson::write(*d.json);  // not the text: megabytes of escapes after a gzip bomb
    }
}

// The first byte picks the decoders of the two documents and the second
// where the rest is cut.
ordered_json documentOf(const QByteArray& bytes, int decoder) {
    std::optional<ordered_json> v;
    switch (decoder % 4) {
    case 0: v = PayloadDecoding::recognizeJson(bytes); break;
    case 1: v = tryDecode([&] { return PayloadDecoding::toJsonCompatible(PayloadDecoding::decodeCbor(bytes)); }); break;
    case 2: v = tryDecode([&] { return PayloadDecoding::decodeMessagePack(bytes); }); break;
    default: v = tryDecode([&] { return PayloadDecoding::decodeCbor(bytes); }); break;  // byte strings kept
    }
    return v ? std::move(*v) : ordered_json(Utf8Text::toValidUtf8(Utf8Text::view(bytes)));
}

void checkDiff(const ordered_json& a, const ordered_json& b) {
    const bool equal = JsonDiff::equal(a, b);
    check(equal == JsonDiff::equal(b, a), "equal is not symmetric");
    check(JsonDiff::equal(a, a) && JsonDiff::equal(b, b), "a value differs from itself");
    check(JsonDiff::compare(a, a).empty(), "compare finds changes in equal values");
    const std::vector<JsonChange> changes = JsonDiff::compare(a, b);
    check(changes.empty() == equal, "compare disagrees with equal");
    for (const JsonChange& c : changes) {
        check(JsonPath::parse(c.path.toString()) == c.path, "a change's path does not read back");
        const ordered_json* before = c.path.evaluate(a);
        const ordered_json* after = c.path.evaluate(b);
        check(c.oldValue.has_value() == (c.kind != JsonChangeKind::added), "a change's old value");
        check(c.newValue.has_value() == (c.kind != JsonChangeKind::removed), "a change's new value");
        if (c.oldValue) check(before && JsonDiff::equal(*before, *c.oldValue), "a change's old value is elsewhere");
        if (c.newValue) check(after && JsonDiff::equal(*after, *c.newValue), "a change's new value is elsewhere");
        if (c.kind == JsonChangeKind::added) check(!before, "an added value was there before");
        if (c.kind == JsonChangeKind::removed) check(!after, "a removed value is still there");
        if (c.kind == JsonChangeKind::changed) check(!JsonDiff::equal(*before, *after), "a changed value is equal");
    }
    for (const JsonDiffSide side : {JsonDiffSide::old, JsonDiffSide::current}) {
        for (const bool showMissing : {false, true}) {
            bool marked = false;
            for (const JsonDiffLine& l : JsonDiff::lines(a, b, side, showMissing)) marked = marked || l.kind.has_value();
            if (equal) check(!marked, "lines mark equal values");
            if (!equal && showMissing) check(marked, "lines mark nothing of different values");
            for (const JsonDiffLine& l : JsonDiff::lines(a, a, side, showMissing)) check(!l.kind, "lines mark a value against itself");
        }
    }
}

void checkJsonPath(const QByteArray& bytes, const ordered_json& document) {
    const std::optional<JsonPath> path = JsonPath::tryParse(QString::fromUtf8(bytes));
    if (!path) return;
    check(JsonPath::parse(path->toString()) == *path, "a path does not read back");
    (void)path->evaluate(document);
    ordered_json copy = document;
    (void)path->replaceIn(copy, [](const ordered_json&) { return ordered_json(1); });
    copy = document;
    (void)path->removeIn(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    checkDecodeModes(payload);

    // decode() has run every decoder; CBOR's byte strings before they become texts.
    refusedOnlyAsFormat([&] { (void)CompactJson::write(PayloadDecoding::decodeCbor(payload)); });
    (void)PayloadDecoding::isUtf8(payload);
    (void)PayloadDecoding::hexDump(payload, size > 0 ? 1 + data[0] % 32 : 16);

    if (size < 2) return 0;
    const QByteArray rest = payload.mid(2);
    const qsizetype cut = rest.size() * data[1] / 255;
    const ordered_json a = documentOf(rest.left(cut), data[0]);
    const ordered_json b = documentOf(rest.mid(cut), data[0] >> 2);
    checkDiff(a, b);
    checkJsonPath(rest.left(cut), b);
    return 0;
}
