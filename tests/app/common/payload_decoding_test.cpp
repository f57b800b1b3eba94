/*
 * Tests how payload bytes become JSON, decompressed bytes, a hex dump or an error message.
 * PayloadDecoding::decode puts a failure into DecodedPayload::error, while gunzip and decodeBase64
 * throw a FormatException, which the small helpers here turn into text. The tools gzip, python3
 * and hexdump serve as the reference, so they must be installed where the tests run. The last test
 * sends random and mutated payloads through five decoders with a fixed seed, so it repeats the
 * same random choices on each run.
 */
#include "app/common/utils/compact_json.h"
#include "app/common/utils/payload_decoding.h"

#include "vlm_kit/src/service/errors.h"

#include <QProcess>
#include <QTemporaryDir>
#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace payload_decoding_test {

using test_support::hex;

// Runs a tool of the system with `input` on standard input; its standard output.
QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    // A missing tool is recorded as a failure and gives empty output, so the caller goes on and
    // its own comparisons may fail too.
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    process.write(input);
    // Signals the end of the input. Without it, a tool that reads standard input to its end, such
    // as gzip, would keep waiting until the timeout.
    process.closeWriteChannel();
    // QProcess passes on the queued input and collects the output during this wait, so a large
    // input does not get stuck behind a full output pipe. The limit is 60 seconds.
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Reading from standard input leaves no file name to store, so the header is the bare ten bytes.
// The tests that damage a byte at a fixed position rely on this.
QByteArray gzipTool(const QByteArray& data) { return runTool(QStringLiteral("gzip"), {QStringLiteral("-c")}, data); }

// The gzip tool cannot write the zlib format, which has a two-byte header and ends in an Adler-32
// checksum, so Python's zlib module supplies it.
QByteArray pythonZlib(const QByteArray& data) {
    return runTool(QStringLiteral("python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))")},
                   data);
}

// The text "(no error)" also serves as an expected result, where a test wants to show that a file
// is accepted.
QString gunzipError(const QByteArray& data) {
    try {
        PayloadDecoding::gunzip(data);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

QString base64Error(const QByteArray& data) {
    try {
        PayloadDecoding::decodeBase64(data);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// "(none)" keeps a payload without JSON apart from one whose JSON is null, which is written as
// null.
std::string jsonText(const DecodedPayload& d) { return d.json ? CompactJson::write(*d.json) : std::string("(none)"); }

const QByteArray kJsonText = QByteArrayLiteral(R"({"temperature": 21.5, "unit": "°C", "samples": [1, 2, 3]})");

TEST(PayloadDecoding, JsonRecognition) {
    struct Case {
        QByteArray payload;
        const char* json;  // nullptr: not JSON
    };
    // Automatic recognition accepts only a list or an object at the top, so 42, "text" and true
    // are refused although they are valid JSON. A repeated key keeps its first position but takes
    // its last value: a, b, a gives a=3 before b=2. A number too large for a double, such as
    // 1e400, makes the whole payload no JSON.
    const std::vector<Case> cases = {
        {"{\"a\":1}", R"({"a":1})"},
        {"  \n[1, 2.0]", "[1,2.0]"},
        {"\xc2\xa0\xef\xbb\xbf{}", "{}"},  // no-break space and byte-order mark before it
        {"[1,2] ", "[1,2]"},
        {"42", nullptr},
        {"\"text\"", nullptr},
        {"true", nullptr},
        {"{bad", nullptr},
        {"[1,2] x", nullptr},
        {"{\"a\":\"\xff\"}", nullptr},  // not UTF-8
        {"", nullptr},
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        // An integer beyond 64 bits becomes a double (read by the second reader).
        {R"([123456789012345678901234567890, {"a":1,"b":2,"a":3}])", R"([1.2345678901234568e+29,{"a":3,"b":2}])"},
        {"[1e400]", nullptr},
    };
    for (const Case& c : cases) {
        const DecodedPayload d = PayloadDecoding::decode(c.payload, PayloadDecoder::automatic);
        EXPECT_EQ(d.isJson, c.json != nullptr) << c.payload.toStdString();
        EXPECT_EQ(jsonText(d), c.json ? c.json : "(none)") << c.payload.toStdString();
        // Not being JSON is an ordinary result, not an error, and the payload bytes stay available
        // unchanged.
        EXPECT_FALSE(d.error.has_value());
        EXPECT_EQ(d.bytes, c.payload);
    }
    // Choosing text or hex does not switch JSON recognition off.
    for (PayloadDecoder decoder : {PayloadDecoder::text, PayloadDecoder::hex}) {
        EXPECT_TRUE(PayloadDecoding::decode("[true]", decoder).isJson);
    }
}

TEST(PayloadDecoding, JsonIntegersAndFloatsStayApart) {
    // The last number is 2^64 - 1, the largest that fits an unsigned 64-bit integer, and it must
    // keep all its digits. 1.0 must stay a float, so that it is written back as 1.0 and not as 1.
    const DecodedPayload d = PayloadDecoding::decode("[1, 1.0, -5, 18446744073709551615]", PayloadDecoder::automatic);
    ASSERT_TRUE(d.isJson);
    EXPECT_TRUE((*d.json)[0].is_number_integer());
    EXPECT_TRUE((*d.json)[1].is_number_float());
    EXPECT_EQ((*d.json)[2].get<int>(), -5);
    EXPECT_EQ(jsonText(d), "[1,1.0,-5,18446744073709551615]");
}

TEST(PayloadDecoding, JsonNestingOf200PassesAnd201IsNoJson) {
    auto nested = [](int levels) {
        return QByteArray(levels, '[') + "1" + QByteArray(levels, ']');
    };
    EXPECT_TRUE(PayloadDecoding::decode(nested(200), PayloadDecoder::automatic).isJson);
    // The innermost of these 201 lists is empty, and that still passes. With a 1 inside it, the
    // same depth is refused below.
    EXPECT_TRUE(PayloadDecoding::decode(QByteArray(201, '[') + QByteArray(201, ']'), PayloadDecoder::automatic).isJson);
    const DecodedPayload deep = PayloadDecoding::decode(nested(201), PayloadDecoder::automatic);
    EXPECT_FALSE(deep.isJson);
    EXPECT_FALSE(deep.error.has_value());
    // The same limits where the second reader decides (an integer beyond 64 bits).
    auto nestedBig = [](int levels) {
        return QByteArray(levels, '[') + "123456789012345678901234567890" + QByteArray(levels, ']');
    };
    EXPECT_TRUE(PayloadDecoding::decode(nestedBig(200), PayloadDecoder::automatic).isJson);
    EXPECT_FALSE(PayloadDecoding::decode(nestedBig(201), PayloadDecoder::automatic).isJson);
    EXPECT_FALSE(PayloadDecoding::decode(nested(300), PayloadDecoder::automatic).isJson);
    // The objects are never closed, so this is no valid JSON at any depth. What counts is that
    // reading 100000 open levels returns at all.
    QByteArray objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(PayloadDecoding::decode(objects, PayloadDecoder::automatic).isJson);  // and no stack overflow
}

TEST(PayloadDecoding, WideObjectsKeepOrderAndLastValues) {
    QByteArray text = "{";
    // Each key occurs twice, 2500 steps apart: k0 is first 0 and then 2500, k2499 first 2499 and
    // then 4999. The result must hold 2500 members with the later values.
    for (int i = 0; i < 5000; ++i) text += "\"k" + QByteArray::number(i % 2500) + "\":" + QByteArray::number(i) + ",";
    // Turns the comma after the last member into the closing brace.
    text.back() = '}';
    const auto v = PayloadDecoding::recognizeJson(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 2500u);
    EXPECT_EQ(v->begin().key(), "k0");
    EXPECT_EQ((*v)["k0"], 2500);
    EXPECT_EQ((*v)["k2499"], 4999);
}

TEST(PayloadDecoding, Base64) {
    struct Case {
        QByteArray payload;
        QByteArray bytes;
    };
    // Padding may be missing or too short: AQ, QQ= and QQ== all decode to one byte. Both alphabets
    // give the same bits, so -__- and +//+ each yield fb ff fe.
    const std::vector<Case> cases = {
        {"eyJhIjoxfQ==", "{\"a\":1}"},
        {"eyJhIjoxfQ", "{\"a\":1}"},                    // unpadded
        {"eyJh\r\n Ijox\tfQ=\n=", "{\"a\":1}"},         // blanks and line breaks anywhere
        {"-__-", hex("fbfffe")},                         // URL-safe alphabet
        {"+//+", hex("fbfffe")},
        {"AQ", hex("01")},
        {"AQI", hex("0102")},
        {"QQ=", "A"},
        {"\xc2\xa0QQ==\xe3\x80\x80", "A"},              // Unicode blanks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PayloadDecoding::decodeBase64(c.payload), c.bytes) << c.payload.toStdString();
    }
    struct Failure {
        QByteArray payload;
        const char* message;
    };
    // A payload with nothing but blanks counts as empty and has its own message. A single symbol
    // holds 6 bits, less than one byte, so A and Q=== fail. Nothing but blanks and padding may
    // follow a padding sign, which rules out QQ==QQ==.
    const std::vector<Failure> failures = {
        {"", "The payload is empty"},
        {" \n\t ", "The payload is empty"},
        {"A", "The payload is no Base64 text"},
        {"abc!", "The payload is no Base64 text"},
        {"QQ==QQ==", "The payload is no Base64 text"},
        {"Q===", "The payload is no Base64 text"},
        {"=QQQ", "The payload is no Base64 text"},
        {"QQ\xff", "The payload is no Base64 text"},
        {"\xff", "The payload is no Base64 text"},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(base64Error(f.payload), QString::fromLatin1(f.message)) << f.payload.toStdString();
    }

    // JSON recognition runs on the decoded bytes, and these replace the payload in the result.
    // When decoding fails, as with !! below, the result keeps the original payload instead.
    const DecodedPayload json = PayloadDecoding::decode("eyJhIjoxfQ", PayloadDecoder::base64);
    EXPECT_TRUE(json.isJson);
    EXPECT_EQ(json.bytes, QByteArray("{\"a\":1}"));
    const DecodedPayload bad = PayloadDecoding::decode("!!", PayloadDecoder::base64);
    EXPECT_FALSE(bad.isJson);
    EXPECT_EQ(bad.error, QStringLiteral("The payload is no Base64 text"));
    EXPECT_EQ(bad.bytes, QByteArray("!!"));
}

TEST(PayloadDecoding, GunzipReadsTheGzipToolAndPythonZlib) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file name in the header (gzip stores it when reading a file).
    QFile file(dir.filePath(QStringLiteral("payload.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kJsonText);
    // The file must be closed before gzip opens it, so that buffered data reaches the disk.
    file.close();
    // The stored file name makes the header longer than ten bytes, so gunzip has to step over it
    // to find the compressed data.
    const QByteArray withName = runTool(QStringLiteral("gzip"), {QStringLiteral("-c"), file.fileName()});
    EXPECT_EQ(PayloadDecoding::gunzip(withName), kJsonText);

    const QByteArray gz = gzipTool(kJsonText);
    EXPECT_EQ(PayloadDecoding::gunzip(gz), kJsonText);
    const DecodedPayload d = PayloadDecoding::decode(gz, PayloadDecoder::gzip);
    EXPECT_TRUE(d.isJson);
    // The result holds the decompressed text with its original blanks, while the JSON below is
    // written without them.
    EXPECT_EQ(d.bytes, kJsonText);
    EXPECT_EQ(jsonText(d), R"({"temperature":21.5,"unit":"°C","samples":[1,2,3]})");

    // gunzip takes the zlib format as well and tells the two apart by the data itself.
    const QByteArray z = pythonZlib(kJsonText);
    EXPECT_EQ(PayloadDecoding::gunzip(z), kJsonText);

    // Empty content and content larger than one output buffer.
    EXPECT_EQ(PayloadDecoding::gunzip(gzipTool(QByteArray())), QByteArray());
    // The growing numbers make about 486,000 bytes that do not shrink to almost nothing, so input
    // and output are both large.
    QByteArray big;
    for (int i = 0; i < 50000; ++i) big += QByteArray::number(i * 7919) + ',';
    EXPECT_EQ(PayloadDecoding::gunzip(gzipTool(big)), big);
    EXPECT_EQ(PayloadDecoding::gunzip(pythonZlib(big)), big);
}

TEST(PayloadDecoding, GunzipFailures) {
    const QByteArray gz = gzipTool(kJsonText);
    const QByteArray z = pythonZlib(kJsonText);
    // Takes the data by value, so gz and z stay intact for the next checks. Changing one bit is
    // enough to break a checksum or a length.
    auto flipped = [](QByteArray data, qsizetype index) {
        data[index] = char(data[index] ^ 0x01);
        return data;
    };
    const QString incomplete = QStringLiteral("The compressed data is damaged or incomplete");
    EXPECT_EQ(gunzipError(gz.left(gz.size() - 1)), incomplete);              // last byte cut
    EXPECT_EQ(gunzipError(gz.left(gz.size() / 2)), incomplete);              // cut in the middle
    // A gzip member ends in four bytes of CRC-32 and four bytes of length. The byte at size - 8 is
    // therefore the first of the checksum, and the last byte belongs to the length.
    EXPECT_EQ(gunzipError(flipped(gz, gz.size() - 8)), incomplete);          // CRC-32
    EXPECT_EQ(gunzipError(flipped(gz, gz.size() - 1)), incomplete);          // length
    EXPECT_EQ(gunzipError(flipped(z, z.size() - 1)), incomplete);            // Adler-32
    EXPECT_EQ(gunzipError(z.left(z.size() - 2)), incomplete);
    EXPECT_EQ(gunzipError(gz + "x"), incomplete);                            // bytes after the trailer
    // The two identifying bytes alone are enough to count as gzip, so the data is called
    // incomplete. With 1f alone, as below, the payload is no gzip at all.
    EXPECT_EQ(gunzipError(hex("1f8b")), incomplete);

    // Not compressed at all.
    const QString noGzip = QStringLiteral("The payload is no gzip or zlib data");
    EXPECT_EQ(gunzipError("hello"), noGzip);
    EXPECT_EQ(gunzipError(hex("1f")), noGzip);
    EXPECT_EQ(gunzipError(QByteArray()), noGzip);
    EXPECT_EQ(gunzipError(hex("7802")), noGzip);  // 0x7802 is no multiple of 31

    // The decompressor's own format errors pass unchanged.
    EXPECT_EQ(gunzipError(hex("1f8b 0800 00000000 0003 07 00000000 00000000")), QStringLiteral("invalid block type"));
    // The third byte names the compression method. It is 9 here, while deflate is 8.
    EXPECT_EQ(gunzipError(hex("1f8b 0900 00000000 0003 0300 00000000 00000000")),
              QStringLiteral("unknown compression method"));
    // f800 is 31 times 2048 and names deflate, so it passes as a zlib header. Its upper four bits
    // then ask for a window larger than the format allows.
    EXPECT_EQ(gunzipError(hex("f800")), QStringLiteral("invalid window size"));
    // A preset dictionary cannot be supplied.
    EXPECT_EQ(gunzipError(hex("78bb 00000001 0300")), QStringLiteral("The compressed data is damaged"));

    // decode does not throw: it hands over the same message in error and keeps the compressed
    // payload as bytes.
    const DecodedPayload d = PayloadDecoding::decode(gz.left(gz.size() - 1), PayloadDecoder::gzip);
    EXPECT_EQ(d.error, incomplete);
    EXPECT_EQ(d.bytes, gz.left(gz.size() - 1));
}

// `cat a.gz b.gz` is a valid gzip file: each member is checked against its
// own output, and the output is the members' outputs in order.
TEST(PayloadDecoding, GunzipReadsEveryMemberOfAGzipFile) {
    const QByteArray second = "second member \x00\xff";
    QByteArray big;
    for (int i = 0; i < 30000; ++i) big += QByteArray::number(i * 7919) + ',';
    struct Case {
        std::vector<QByteArray> members;
    };
    // The cases cover a member without content between others, and large members on both sides of
    // a small one, so that output left over from one member cannot slip into the next unnoticed.
    const std::vector<Case> cases = {
        {{kJsonText, second}},
        {{kJsonText, QByteArray(), second}},  // an empty member in between
        {{big, kJsonText, big}},              // members larger than one output buffer
        {{QByteArray(), QByteArray()}},
    };
    for (const Case& c : cases) {
        QByteArray file, expected;
        for (const QByteArray& m : c.members) {
            // Each member is compressed on its own, with its own header, checksum and length, and
            // then appended as cat would do it.
            file += gzipTool(m);
            expected += m;
        }
        EXPECT_EQ(PayloadDecoding::gunzip(file), expected) << file.toHex().left(64).toStdString();
        // The gzip tool reads the same file the same way.
        EXPECT_EQ(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc")}, file), expected);
    }
    // Neither "[1," nor "2]" is JSON alone. The result is only right if JSON recognition waits
    // until all members are joined.
    const DecodedPayload d = PayloadDecoding::decode(gzipTool("[1,") + gzipTool("2]"), PayloadDecoder::gzip);
    EXPECT_FALSE(d.error.has_value());
    EXPECT_EQ(jsonText(d), "[1,2]");
}

TEST(PayloadDecoding, GunzipRefusesADamagedMember) {
    const QByteArray first = gzipTool(kJsonText);
    const QByteArray second = gzipTool("second member");
    auto flipped = [](QByteArray data, qsizetype index) {
        data[index] = char(data[index] ^ 0x01);
        return data;
    };
    const QString incomplete = QStringLiteral("The compressed data is damaged or incomplete");
    struct Case {
        const char* what;
        QByteArray file;
        const char* message;  // nullptr: any error
    };
    // Each row damages one spot and leaves the other member whole. Position 2 holds the method,
    // position 12 lies behind the ten-byte header in the compressed data, and size - 8 and size -
    // 4 are where the checksum and the length begin. The zlib row appends a complete, empty zlib
    // stream, which is still not allowed after a gzip member.
    const std::vector<Case> cases = {
        {"second CRC-32", first + flipped(second, second.size() - 8), "The compressed data is damaged or incomplete"},
        {"second length", first + flipped(second, second.size() - 4), "The compressed data is damaged or incomplete"},
        {"first CRC-32", flipped(first, first.size() - 8) + second, "The compressed data is damaged or incomplete"},
        {"first length", flipped(first, first.size() - 1) + second, "The compressed data is damaged or incomplete"},
        {"second cut short", first + second.left(second.size() - 1), "The compressed data is damaged or incomplete"},
        {"second cut in its header", first + second.left(5), "The compressed data is damaged or incomplete"},
        {"second's compressed data", first + flipped(second, 12), nullptr},
        {"second's method", first + flipped(second, 2), "unknown compression method"},
        {"bytes after the second", first + second + "x", "The compressed data is damaged or incomplete"},
        {"zlib data after gzip", first + hex("789c030000000001"), "The compressed data is damaged or incomplete"},
    };
    for (const Case& c : cases) {
        const QString error = gunzipError(c.file);
        // What a changed bit inside the compressed data leads to depends on the bits around it, so
        // that row only asks for some error.
        if (c.message) {
            EXPECT_EQ(error, QString::fromLatin1(c.message)) << c.what;
        } else {
            EXPECT_NE(error, QStringLiteral("(no error)")) << c.what;
        }
    }
    // The same member twice is accepted, which shows that the failures above come from the damage
    // and not from there being a second member.
    EXPECT_EQ(gunzipError(first + first), QStringLiteral("(no error)"));
    // A zlib stream has one member only.
    const QByteArray z = pythonZlib(kJsonText);
    EXPECT_EQ(gunzipError(z + z), incomplete);
}

TEST(PayloadDecoding, GunzipStopsAt64MiB) {
    auto zlibOfZeros = [](qsizetype size) {
        const QByteArray zeros(size, '\0');
        // compressBound gives the largest size the result can have. compress2 then overwrites
        // length with the size really used, and the buffer is cut to it. Level 1 keeps the
        // compression of 64 MiB fast.
        uLongf length = compressBound(uLong(size));
        QByteArray out(qsizetype(length), '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(zeros.constData()),
                  uLong(size), 1);
        out.resize(qsizetype(length));
        return out;
    };
    // Exactly the limit must pass, and one byte more must fail, so the limit itself is an allowed
    // size.
    const QByteArray atLimit = zlibOfZeros(PayloadDecoding::kMaxDecompressedSize);
    EXPECT_EQ(PayloadDecoding::gunzip(atLimit).size(), PayloadDecoding::kMaxDecompressedSize);
    const QByteArray beyond = zlibOfZeros(PayloadDecoding::kMaxDecompressedSize + 1);
    EXPECT_LT(beyond.size(), 1000000);  // a small payload that would expand 200-fold
    EXPECT_EQ(gunzipError(beyond), QStringLiteral("The decompressed data is larger than 64 MiB"));

    // The limit holds for the members of a gzip file together.
    auto gzipOfZeros = [](qsizetype size) {
        const QByteArray zeros(size, '\0');
        z_stream zs{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
        // own format.
        deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(qsizetype(deflateBound(&zs, uLong(size))), '\0');
        // next_in is not declared const in every zlib setup, hence the cast; deflate only reads
        // the input.
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(size);
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        // One call with Z_FINISH is enough, because deflateBound sized the output for the whole
        // result.
        deflate(&zs, Z_FINISH);
        out.resize(qsizetype(zs.total_out));
        deflateEnd(&zs);
        return out;
    };
    // Two halves of 32 MiB reach the limit exactly and pass. With one more byte in the second half
    // the sum is over it, although each member alone is far below.
    const qsizetype half = PayloadDecoding::kMaxDecompressedSize / 2;
    EXPECT_EQ(PayloadDecoding::gunzip(gzipOfZeros(half) + gzipOfZeros(half)).size(),
              PayloadDecoding::kMaxDecompressedSize);
    EXPECT_EQ(gunzipError(gzipOfZeros(half) + gzipOfZeros(half + 1)),
              QStringLiteral("The decompressed data is larger than 64 MiB"));
}

TEST(PayloadDecoding, BinaryDecodersGiveJsonWithThePayloadAsBytes) {
    const QByteArray msgpack = hex("81a16101");
    const DecodedPayload m = PayloadDecoding::decode(msgpack, PayloadDecoder::messagePack);
    EXPECT_TRUE(m.isJson);
    EXPECT_EQ(jsonText(m), R"({"a":1})");
    // The binary decoders keep the payload itself as bytes, unlike Base64 and gzip, whose result
    // holds the decoded bytes.
    EXPECT_EQ(m.bytes, msgpack);
    EXPECT_EQ(jsonText(PayloadDecoding::decode(hex("93010203"), PayloadDecoder::messagePack)), "[1,2,3]");

    const DecodedPayload c = PayloadDecoding::decode(hex("a1616101"), PayloadDecoder::cbor);
    EXPECT_EQ(jsonText(c), R"({"a":1})");
    EXPECT_EQ(jsonText(PayloadDecoding::decode(hex("9f01ff"), PayloadDecoder::cbor)), "[1]");
    const DecodedPayload number = PayloadDecoding::decode(hex("01"), PayloadDecoder::cbor);
    EXPECT_TRUE(number.isJson);  // any value counts
    EXPECT_EQ(jsonText(number), "1");
    // A decoded null is a value, so json is set and holds null. That differs from the failure
    // below, where json is empty.
    const DecodedPayload nullValue = PayloadDecoding::decode(hex("f6"), PayloadDecoder::cbor);
    EXPECT_TRUE(nullValue.isJson);
    EXPECT_TRUE(nullValue.json->is_null());

    // 01 is already a complete value, so the 02 behind it is left over and the whole payload is
    // refused.
    const DecodedPayload broken = PayloadDecoding::decode(hex("0102"), PayloadDecoder::cbor);
    EXPECT_FALSE(broken.isJson);
    EXPECT_FALSE(broken.json.has_value());
    EXPECT_EQ(broken.error, QStringLiteral("1 bytes follow the end of the data at byte 1"));
    EXPECT_EQ(PayloadDecoding::decode(hex("ff"), PayloadDecoder::cbor).error, QStringLiteral("Unexpected break at byte 0"));
    EXPECT_EQ(PayloadDecoding::decode(hex("c1"), PayloadDecoder::messagePack).error,
              QStringLiteral("Unknown MessagePack type 0xc1 at byte 0"));
}

// A map whose key is a map whose key is a map … `levels` deep, the
// innermost key "k", every value 1. Each level adds two bytes.
QByteArray nestedKeys(PayloadDecoder decoder, int levels) {
    const bool cbor = decoder == PayloadDecoder::cbor;
    // All map heads come first, then the innermost key, then one value per level: two levels in
    // CBOR are a1 a1 61 6b 01 01, a map whose key is {"k":1}. The hex escapes end before k because
    // k is no hex digit; a letter from a to f would be read as part of the escape.
    return QByteArray(levels, cbor ? '\xa1' : '\x81') + (cbor ? "\x61k" : "\xa1k") + QByteArray(levels, '\x01');
}

// The text of such a map as a key: {{…{"k":1}…:1}:1}.
std::string nestedKeysText(int levels) {
    // Two levels give {{"k":1}:1}: the opening braces, the key, and then one ":1}" per level.
    std::string text(std::size_t(levels), '{');
    text += "\"k\"";
    for (int i = 0; i < levels; ++i) text += ":1}";
    return text;
}

// Keys inside keys decode in time and memory linear in the payload: the
// decoded value's text is a small multiple of the payload, at any depth the
// readers accept. (Escaping each level's text again would double it per
// level: 2^60 bytes at 60 levels.)
TEST(PayloadDecoding, KeysInsideKeysStayLinear) {
    for (const PayloadDecoder decoder : {PayloadDecoder::cbor, PayloadDecoder::messagePack}) {
        for (const int levels : {1, 2, 24, 28, 60, 200}) {
            const QByteArray payload = nestedKeys(decoder, levels);
            const DecodedPayload d = PayloadDecoding::decode(payload, decoder);
            ASSERT_FALSE(d.error.has_value()) << levels << ": " << d.error->toStdString();
            // The outermost map becomes a real object, and only its key is a text, so the expected
            // name has one level less. With a single level, the key is the plain text k.
            const ordered_json expected = levels == 1 ? ordered_json({{"k", 1}})
                                                      : ordered_json({{nestedKeysText(levels - 1), 1}});
            EXPECT_EQ(*d.json, expected) << levels;
            // With 60 levels the payload has 2 * 60 + 2 = 122 bytes and the written JSON 247
            // characters, well under the bound of 366. Doubling per level would break it at once.
            EXPECT_LE(jsonText(d).size(), std::size_t(3 * payload.size())) << levels;
        }
        // 201 levels are too deep for the readers.
        EXPECT_EQ(PayloadDecoding::decode(nestedKeys(decoder, 201), decoder).error,
                  QStringLiteral("The data is nested too deep"));
        // About 1 KiB: a list of eight maps of 60 levels, and 8 KiB of them.
        for (const int count : {8, 64}) {
            // Both heads open a list and lack just the last byte of the count: CBOR's 98 takes one
            // byte, MessagePack's dc takes two, of which 00 is the upper. The next line completes
            // either one, as long as the count fits one byte.
            QByteArray payload = decoder == PayloadDecoder::cbor ? hex("98") : hex("dc00");
            payload += char(count);
            for (int i = 0; i < count; ++i) payload += nestedKeys(decoder, 60);
            const DecodedPayload d = PayloadDecoding::decode(payload, decoder);
            ASSERT_FALSE(d.error.has_value()) << d.error->toStdString();
            ASSERT_EQ(d.json->size(), std::size_t(count));
            // The last element is compared too, so every map before it must have been read to its
            // proper end.
            EXPECT_EQ((*d.json)[std::size_t(count - 1)], ordered_json({{nestedKeysText(59), 1}}));
            EXPECT_LE(jsonText(d).size(), std::size_t(3 * payload.size()));
        }
    }
}

TEST(PayloadDecoding, ComparableIsTheJsonOrTheText) {
    EXPECT_EQ(PayloadDecoding::decode("{\"a\":1}", PayloadDecoder::automatic).comparable(), ordered_json({{"a", 1}}));
    // A byte that is no UTF-8 turns into the replacement character U+FFFD, ef bf bd in UTF-8. 42
    // is not recognized as JSON, so it compares as the text "42" and not as a number.
    EXPECT_EQ(PayloadDecoding::decode("a\xff", PayloadDecoder::automatic).comparable(), ordered_json("a\xef\xbf\xbd"));
    EXPECT_EQ(PayloadDecoding::decode("42", PayloadDecoder::automatic).comparable(), ordered_json("42"));
}

TEST(PayloadDecoding, HexDumpEqualsTheHexdumpTool) {
    QByteArray fixture;
    // Every byte value occurs once, so the text column is checked for printable and unprintable
    // bytes alike.
    for (int i = 0; i < 256; ++i) fixture += char(i);
    fixture += "Hello, MQTT! {\"a\": [1, 2]}\n\t\x7f\x80 end";
    fixture += QByteArray(40, 'A');  // repeated lines, which hexdump would squeeze without -v
    const QByteArray tool = runTool(QStringLiteral("hexdump"), {QStringLiteral("-v"), QStringLiteral("-C")}, fixture);
    // Drop the final line (the closing offset) and the line feed before it.
    QByteArray expected = tool;
    // Removes the final line feed first, so that the last one remaining is the one before the
    // closing offset.
    expected.chop(1);
    expected = expected.left(expected.lastIndexOf('\n'));
    EXPECT_EQ(PayloadDecoding::hexDump(fixture), QString::fromLatin1(expected));
    // One byte, one less than a full line, a full line, and one byte more. These show the padding
    // of a short line and the start of a new one.
    for (int length : {1, 15, 16, 17}) {
        QByteArray part = fixture.mid(60, length);
        QByteArray out = runTool(QStringLiteral("hexdump"), {QStringLiteral("-v"), QStringLiteral("-C")}, part);
        out.chop(1);
        out = out.left(out.lastIndexOf('\n'));
        EXPECT_EQ(PayloadDecoding::hexDump(part), QString::fromLatin1(out)) << length;
    }
}

TEST(PayloadDecoding, HexDumpLayout) {
    EXPECT_EQ(PayloadDecoding::hexDump(QByteArray()), QString());
    const QStringList lines = PayloadDecoding::hexDump(QByteArray("0123456789abcdefg")).split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    // The text column starts after 60 characters, whether the line is full or not. A full line
    // adds 16 characters between two bars, which makes 78, and the line with the single g adds
    // three, which makes 63.
    EXPECT_EQ(lines[0].size(), 78);
    EXPECT_EQ(lines[1].size(), 63);
    EXPECT_EQ(lines[1], QStringLiteral("00000010  67") + QString(45, u' ') + QStringLiteral("   |g|"));
    // The dump stops at 4096 lines of 16 bytes, 65536 bytes in all, so the rest of the 70000 is
    // left out. The last line then starts at 65520, which is 0000fff0.
    EXPECT_EQ(PayloadDecoding::hexDump(QByteArray(70000, 'x')).count(u'\n') + 1, 4096);
    EXPECT_EQ(PayloadDecoding::hexDump(QByteArray(70000, 'x')).split(u'\n').last().left(8), QStringLiteral("0000fff0"));
    // The second argument sets the bytes per line. The wider gap stays in the middle of the line,
    // and a short last line is padded so that the text column still lines up.
    EXPECT_EQ(PayloadDecoding::hexDump(hex("00414243 44"), 4),
              QStringLiteral("00000000  00 41  42 43  |.ABC|\n00000004  44            |D|"));
}

TEST(PayloadDecoding, IsUtf8) {
    struct Case {
        QByteArray bytes;
        bool utf8;
    };
    // The rows sit on the edges of the valid range: f4 8f bf bf is U+10FFFF, the last code point,
    // and f4 90 80 80 is the next one. A byte-order mark is valid, as is an empty payload.
    // Overlong forms, surrogates and lead bytes such as f8 and ff are not.
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii text, long enough for the word loop", true},
        {"\xc3\xbc \xe6\xb0\xb4 \xf0\x90\x85\x91 \xf4\x8f\xbf\xbf", true},
        {"\xef\xbb\xbf", true},
        {"\xc0\x80", false},              // overlong
        {"\xe0\x80\x80", false},          // overlong
        {"\xf0\x80\x80\x80", false},      // overlong
        {"\xed\xa0\x80", false},          // surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xe2\x82", false},              // cut
        {"abcdefgh\x80", false},          // lone continuation after a word
        {"\xf8\x88\x80\x80\x80", false},
        {"\xff", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PayloadDecoding::isUtf8(c.bytes), c.utf8) << c.bytes.toHex().toStdString();
    }
}

// Random and mutated payloads through every decoder: each gives a result
// (maybe an error), none crashes or hangs.
TEST(PayloadDecoding, HostileBytesGiveResultsNotCrashes) {
    std::mt19937 random(20240501);
    const std::vector<QByteArray> seeds = {
        hex("bf6346756ef563416d7421ff"), hex("9f018202039f0405ffff"), hex("c349010000000000000000"),
        hex("82a7636f6d70616374c3a6736368656d6100"), hex("c70cff00000000ffffffffffffffff"),
        gzipTool(kJsonText), pythonZlib(kJsonText), kJsonText, "eyJhIjoxfQ==",
    };
    const PayloadDecoder decoders[] = {PayloadDecoder::automatic, PayloadDecoder::base64, PayloadDecoder::gzip,
                                       PayloadDecoder::messagePack, PayloadDecoder::cbor};
    int errors = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray payload;
        // A third of the rounds use pure noise of 0 to 63 bytes. The others change a valid payload
        // in one to four places, which gets further into the decoders than noise does.
        if (round % 3 == 0) {
            payload.resize(qsizetype(random() % 64));
            for (char& c : payload) c = char(random());
        } else {
            payload = seeds[random() % seeds.size()];
            const int edits = 1 + int(random() % 4);
            // Removals can empty the payload, and the position below is taken modulo its size, so
            // the loop has to stop before that becomes a division by zero.
            for (int e = 0; e < edits && !payload.isEmpty(); ++e) {
                const qsizetype at = qsizetype(random() % std::uint32_t(payload.size()));
                switch (random() % 3) {
                case 0: payload[at] = char(random()); break;
                case 1: payload.remove(at, 1); break;
                default: payload.insert(at, char(random())); break;
                }
            }
        }
        for (PayloadDecoder decoder : decoders) {
            const DecodedPayload d = PayloadDecoding::decode(payload, decoder);
            if (d.error) {
                ++errors;
                EXPECT_FALSE(d.isJson);
                // Each failure must carry a specific message and not one that starts with this
                // general text.
                EXPECT_FALSE(d.error->startsWith(QStringLiteral("The payload can't be decoded"))) << d.error->toStdString();
            }
        }
        // The dump is not compared with anything here; it just has to return for every payload.
        PayloadDecoding::hexDump(payload);
    }
    // The loop makes 15000 decodings. Well over 1000 failures show that the payloads really reach
    // the error paths, so the checks inside the branch above are not skipped.
    EXPECT_GT(errors, 1000);
}

}  // namespace payload_decoding_test
