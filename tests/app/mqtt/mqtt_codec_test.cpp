/*
 * Checks an MQTT codec, in protocol levels 3.1.1 and 5, by turning packets into bytes and back and
 * by feeding it hand-made bytes. Data runs from MqttPacketCodec::encode through MqttFrameReader,
 * which cuts appended chunks into frames, to MqttPacketCodec::decode. A frame holds offsets into
 * the reader's current buffer, so each frame is decoded before the next one is asked for. The
 * later tests also pin down memory behaviour: when a payload shares the read buffer, when it is
 * copied, and when waiting bytes are joined.
 */
#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/codec/mqtt_packet.h"

#include <gtest/gtest.h>

namespace mqtt_codec_test {

// Decodes exactly one whole packet from `bytes`.
MqttPacket decodeOne(const QByteArray& bytes, MqttProtocolLevel level) {
    // A packet that is not complete throws the same exception type as a malformed one, so callers
    // that expect MqttMalformedPacket cannot tell the two apart.
    MqttFrameReader reader;
    reader.append(bytes);
    MqttFrame frame;
    if (!reader.next(frame)) throw MqttMalformedPacket(QStringLiteral("incomplete"));
    // Bytes left after the packet are recorded as a test failure, but decoding still goes on.
    EXPECT_EQ(reader.pendingBytes(), 0);
    return MqttPacketCodec::decode(frame, reader.buffer(), level);
}

// Mixes the value kinds a property can have: integers, text, binary and name/value pairs. The
// integer 268435455 is 2^28 - 1, the most that four bytes of seven bits can carry. The name "a" is
// there twice because user properties may repeat, and both values must survive in order.
MqttProperties someProperties() {
    MqttProperties p;
    p.addInteger(MqttPropertyId::payloadFormatIndicator, 1);
    p.addInteger(MqttPropertyId::messageExpiryInterval, 3600);
    p.addString(MqttPropertyId::contentType, QStringLiteral("application/json"));
    // The length is given because the data begins with a null byte; built from the literal alone,
    // the array would be empty.
    p.addBinary(MqttPropertyId::correlationData, QByteArray("\x00\x01\x02", 3));
    p.addInteger(MqttPropertyId::subscriptionIdentifier, 268435455);
    p.addUserProperty(QStringLiteral("a"), QStringLiteral("1"));
    p.addUserProperty(QStringLiteral("a"), QStringLiteral("2 ü"));
    return p;
}

// Builds named sample packets for one protocol level; the names end up in the failure traces.
// Fields that 3.1.1 cannot carry are set only for version 5, since a value dropped by the encoder
// would make the decoded packet differ from the one sent.
std::vector<std::pair<std::string, MqttPacket>> everyPacket(MqttProtocolLevel level) {
    const bool v5 = level == MqttProtocolLevel::v5;
    const MqttProperties props = v5 ? someProperties() : MqttProperties{};
    std::vector<std::pair<std::string, MqttPacket>> out;

    MqttConnectPacket connect;
    connect.protocolLevel = level;
    connect.cleanStart = false;
    connect.keepAlive = 20;
    connect.clientId = QStringLiteral("client-ü");
    connect.username = QStringLiteral("user");
    // Four bytes with a null in the middle, so a password handled as a C string would come back as
    // "p".
    connect.password = QByteArray("p\x00ss", 4);
    MqttConnectWill will;
    will.topic = QStringLiteral("will/topic");
    // 300 is 0x012c, so both bytes of the length prefix are non-zero and swapping or losing one
    // shows.
    will.payload = QByteArray(300, '\0');
    will.qos = 1;
    will.retain = true;
    if (v5) will.properties.addInteger(MqttPropertyId::willDelayInterval, 5);
    connect.will = will;
    if (v5) connect.properties.addInteger(MqttPropertyId::sessionExpiryInterval, 3600);
    out.emplace_back("connect", connect);
    MqttConnectPacket bare;
    bare.protocolLevel = level;
    bare.clientId = QStringLiteral("c");
    out.emplace_back("connect without will or credentials", bare);

    MqttConnackPacket connack;
    connack.sessionPresent = true;
    // The two versions have separate code sets: 3.1.1 refuses with small numbers up to 5, while
    // version 5 failures start at 0x80.
    connack.reasonCode = v5 ? 0x87 : 5;
    if (v5) connack.properties.addString(MqttPropertyId::reasonString, QStringLiteral("no"));
    out.emplace_back("connack", connack);

    MqttPublishPacket publish;
    publish.topic = QStringLiteral("a/b/ü");
    publish.qos = 2;
    // The largest identifier that fits the two-byte field; 0 is not allowed, as the malformed
    // cases check.
    publish.packetId = 65535;
    publish.retain = true;
    publish.dup = true;
    publish.properties = props;
    // Nine bytes: a null, the seven letters and 0xff, which is never valid in UTF-8. The payload
    // must therefore pass through as raw bytes, not as text.
    publish.payload = QByteArray("\x00payload\xff", 9);
    out.emplace_back("publish qos 2", publish);
    MqttPublishPacket publish0;
    publish0.topic = QStringLiteral("t");
    out.emplace_back("publish qos 0 empty payload", publish0);

    // The four acknowledgements share one struct and differ by type. On 3.1.1 they hold just the
    // packet identifier, so the forms with a reason code or properties are added for version 5
    // only.
    for (auto type : {MqttPacketType::puback, MqttPacketType::pubrec, MqttPacketType::pubrel, MqttPacketType::pubcomp}) {
        MqttPublishAckPacket ack{type, 7};
        out.emplace_back(mqttPacketTypeName(type).toStdString(), ack);
        if (v5) {
            MqttPublishAckPacket withCode{type, 8, 0x10};
            out.emplace_back(mqttPacketTypeName(type).toStdString() + " with code", withCode);
            MqttPublishAckPacket withProps{type, 9, 0x80, props};
            out.emplace_back(mqttPacketTypeName(type).toStdString() + " with properties", withProps);
        }
    }

    MqttSubscribePacket subscribe;
    subscribe.packetId = 3;
    subscribe.properties = v5 ? MqttProperties{} : MqttProperties{};
    if (v5) subscribe.properties.addInteger(MqttPropertyId::subscriptionIdentifier, 12);
    // In 3.1.1 the option bits above the QoS are reserved and must be zero, so the extra options
    // are switched on only for version 5.
    subscribe.filters.append({QStringLiteral("a/#"), 2, v5, v5, quint8(v5 ? 2 : 0)});
    subscribe.filters.append({QStringLiteral("$share/g/b/+"), 1});
    out.emplace_back("subscribe", subscribe);

    MqttSubackPacket suback{4, {}, {0x00, 0x01, 0x02, 0x80}};
    if (v5) suback.properties.addString(MqttPropertyId::reasonString, QStringLiteral("why"));
    out.emplace_back("suback", suback);

    MqttUnsubscribePacket unsubscribe{5, {}, {QStringLiteral("a/#"), QStringLiteral("b")}};
    out.emplace_back("unsubscribe", unsubscribe);
    MqttUnsubackPacket unsuback{6};
    // A 3.1.1 UNSUBACK has no body after the packet identifier, so the codes stay empty there;
    // version 5 has one code per filter, here two.
    if (v5) unsuback.reasonCodes = {0x00, 0x11};
    out.emplace_back("unsuback", unsuback);

    out.emplace_back("pingreq", MqttPingPacket{MqttPacketType::pingreq});
    out.emplace_back("pingresp", MqttPingPacket{MqttPacketType::pingresp});
    out.emplace_back("disconnect", MqttDisconnectPacket{});
    // A DISCONNECT with a reason and the whole AUTH packet exist only in version 5; on 3.1.1 an
    // AUTH is rejected as malformed.
    if (v5) {
        MqttDisconnectPacket d{0x8e};
        d.properties.addString(MqttPropertyId::reasonString, QStringLiteral("taken over"));
        out.emplace_back("disconnect with reason", d);
        MqttAuthPacket auth{0x18};
        auth.properties.addString(MqttPropertyId::authenticationMethod, QStringLiteral("SCRAM"));
        out.emplace_back("auth", auth);
    }
    return out;
}

TEST(MqttCodec, EveryPacketTypeSurvivesARoundTripOnBothVersions) {
    for (auto level : {MqttProtocolLevel::v311, MqttProtocolLevel::v5}) {
        for (const auto& [name, packet] : everyPacket(level)) {
            SCOPED_TRACE(name + (level == MqttProtocolLevel::v5 ? " v5" : " v311"));
            const QByteArray bytes = MqttPacketCodec::encode(packet, level);
            const MqttPacket back = decodeOne(bytes, level);
            EXPECT_TRUE(back == packet) << MqttPacketCodec::describe(back).toStdString() << " != "
                                        << MqttPacketCodec::describe(packet).toStdString();
            // Encoding the decoded packet again catches a field that decoding lost but the
            // comparison operator overlooks, as long as the encoder writes it.
            EXPECT_EQ(MqttPacketCodec::encode(back, level), bytes);
        }
    }
}

// Fixes the wire format against literal bytes. A round trip alone would still pass if encoder and
// decoder made the same mistake.
TEST(MqttCodec, KnownBytesOfAConnectAndAPublish) {
    MqttConnectPacket connect;
    connect.clientId = QStringLiteral("c");
    connect.username = QStringLiteral("u");
    connect.password = QByteArray("p");
    // Reads as 10 for CONNECT, 13 for 19 bytes to follow, the name "MQTT" with its length, level
    // 04, flags c2 (username, password, clean start), keep-alive 0014 = 20, then "c", "u" and "p",
    // each after a two-byte length. Clean start and the keep-alive are not set above, so this also
    // pins the struct's defaults.
    EXPECT_EQ(MqttPacketCodec::encode(connect, MqttProtocolLevel::v311).toHex(),
              QByteArray("101300044d51545404c2001400016300017500017"
                         "0"));
    MqttPublishPacket publish;
    publish.topic = QStringLiteral("a");
    publish.qos = 1;
    publish.packetId = 10;
    publish.retain = true;
    publish.payload = "hi";
    // 33 is type 3 with QoS 1 in bits 1 and 2 and retain in bit 0. The seven bytes after the
    // length are 0001 61 for the topic, 000a for the identifier and 6869 for "hi".
    EXPECT_EQ(MqttPacketCodec::encode(publish, MqttProtocolLevel::v311).toHex(), QByteArray("3307000161000a6869"));
}

TEST(MqttCodec, RemainingLengthBoundaries) {
    struct Case {
        int length;
        // The type byte plus the length field, which carries seven bits per byte: 127 needs one
        // length byte and so 2 in all, 128 needs two and so 3.
        int headerBytes;
    };
    for (const Case c : {Case{0, 2}, Case{127, 2}, Case{128, 3}, Case{16383, 3}, Case{16384, 4}, Case{2097151, 4}, Case{2097152, 5}}) {
        SCOPED_TRACE(c.length);
        // A QoS 0 PUBLISH with topic "t": 3 bytes of topic, the rest payload.
        MqttPublishPacket p;
        p.topic = QStringLiteral("t");
        p.payload = QByteArray(c.length - 3 < 0 ? 0 : c.length - 3, 'x');
        // The topic alone takes three bytes, so the row for length 0 cannot be a PUBLISH and is
        // left to the PINGREQ check after the loop.
        if (c.length < 3) continue;
        const QByteArray bytes = MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
        // For length 128 the payload is 125 bytes, the topic 3 and the header 3, which gives 131.
        EXPECT_EQ(bytes.size(), c.length + c.headerBytes);
        const auto back = std::get<MqttPublishPacket>(decodeOne(bytes, MqttProtocolLevel::v311));
        EXPECT_EQ(back.payload.size(), p.payload.size());
    }
    // The empty body too: PINGREQ is two bytes.
    EXPECT_EQ(MqttPacketCodec::encode(MqttPingPacket{MqttPacketType::pingreq}, MqttProtocolLevel::v311), QByteArray("\xc0\x00", 2));
}

TEST(MqttCodec, VariableIntegersAtTheirBoundaries) {
    // Apart from 0, these are the last value of one encoded size and the first of the next, up to
    // the four-byte maximum.
    for (quint32 v : {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 268435455u}) {
        MqttByteWriter w;
        w.writeVariableInt(v);
        // The predicted size must match what was really written, or a length worked out beforehand
        // would not fit the bytes that follow it.
        EXPECT_EQ(w.size(), MqttByteWriter::variableIntSize(v));
        MqttByteReader r(w.bytes());
        EXPECT_EQ(r.readVariableInt(), v);
    }
}

TEST(MqttCodec, PacketsCutAtEveryByteAreReassembled) {
    QByteArray stream;
    QList<MqttPacket> sent;
    for (const auto& [name, packet] : everyPacket(MqttProtocolLevel::v5)) {
        stream += MqttPacketCodec::encode(packet, MqttProtocolLevel::v5);
        sent.append(packet);
    }
    // A chunk of 1 puts a cut between any two bytes, including inside the length field, while 1000
    // can bring several small packets at once.
    for (int chunk : {1, 2, 3, 7, 64, 1000}) {
        SCOPED_TRACE(chunk);
        MqttFrameReader reader;
        QList<MqttPacket> received;
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
            reader.append(stream.mid(pos, chunk));
            // One chunk may complete no packet or several, so the reader is drained after each
            // append.
            MqttFrame frame;
            while (reader.next(frame)) received.append(MqttPacketCodec::decode(frame, reader.buffer(), MqttProtocolLevel::v5));
        }
        EXPECT_TRUE(received == sent);
        EXPECT_EQ(reader.pendingBytes(), 0);
    }
}

// Large packets are joined as their chunks arrive: packets before, between
// and after them, cut anywhere (the large ones' headers too), and read
// after every chunk or only at the end, come out as they went in.
TEST(MqttCodec, LargePacketsJoinedAsTheyArriveAreReassembled) {
    QList<MqttPacket> sent;
    QByteArray stream;
    // Appends to the byte stream and to the expected list together, so both keep the same order.
    auto publish = [&](const QString& topic, qsizetype size, char fill) {
        MqttPublishPacket p;
        p.topic = topic;
        p.payload = QByteArray(size, fill);
        // The marker breaks the uniform fill. Without it, pieces joined in the wrong order would
        // still give an equal payload.
        p.payload[size / 2] = 'm';
        stream += MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
        sent.append(p);
    };
    publish(QStringLiteral("before"), 10, 'a');
    publish(QStringLiteral("large/1"), 3 * MqttFrameReader::kJoinAsItArrives + 17, 'b');
    publish(QStringLiteral("between"), 10, 'c');
    // The payload is exactly the threshold, and the two-byte length and seven-letter topic take
    // the body 9 bytes past it.
    publish(QStringLiteral("large/2"), MqttFrameReader::kJoinAsItArrives, 'd');
    publish(QStringLiteral("large/3"), 2 * MqttFrameReader::kJoinAsItArrives, 'e');
    publish(QStringLiteral("after"), 10, 'f');
    // The sizes cover a power of two, an odd size that drifts against the packet starts, pieces
    // small enough to split headers, and the whole stream at once.
    for (const qsizetype chunk : {qsizetype(1) << 16, qsizetype(100'003), qsizetype(5), stream.size()}) {
        for (const bool eachChunk : {true, false}) {
            SCOPED_TRACE(QStringLiteral("chunks of %1, read %2").arg(chunk).arg(eachChunk ? "each" : "at the end").toStdString());
            MqttFrameReader reader;
            QList<MqttPacket> received;
            auto readAll = [&] {
                MqttFrame frame;
                while (reader.next(frame)) received.append(MqttPacketCodec::decode(frame, reader.buffer(), MqttProtocolLevel::v311));
            };
            for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
                reader.append(stream.mid(pos, chunk));
                // The last chunk triggers a read in either mode, so with eachChunk off everything
                // is read in a single pass at the end.
                if (eachChunk || pos + chunk >= stream.size()) readAll();
            }
            EXPECT_TRUE(received == sent) << received.size() << " packets";
            EXPECT_EQ(reader.pendingBytes(), 0);
        }
    }
}

TEST(MqttCodec, MalformedInputIsAnErrorNeverACrash) {
    struct Case {
        const char* name;
        QByteArray hex;
        // Rows that name no level run as 3.1.1; version 5 is given where the broken rule concerns
        // properties or retain handling.
        MqttProtocolLevel level = MqttProtocolLevel::v311;
    };
    // Each row is a whole frame with one rule broken, the spaces being only for reading. In
    // "3603000161" the flags 0110 set both QoS bits, while the length 3 and the topic "a" are
    // fine. In the row with a repeated property, 04 is the property length and 0101 follows twice.
    const Case cases[] = {
        {"remaining length of five bytes", "30ffffffff7f"},
        {"reserved packet type 0", "0000"},
        {"PUBLISH at QoS 3", "3603000161"},
        {"PUBLISH at QoS 0 with DUP", "3803000161"},
        {"PUBLISH with packet identifier 0", "320500016100 00"},
        {"PUBLISH topic longer than the packet", "300300ff61"},
        {"PUBLISH topic with invalid UTF-8", "30040002c328"},
        {"PUBLISH topic with a null character", "3004000261 00"},
        {"SUBSCRIBE with flags 0", "800600010001 6100"},
        {"SUBSCRIBE without filter", "82020001"},
        {"SUBSCRIBE with reserved option bits", "8206000100016104"},
        {"PUBREL with flags 0", "60020001"},
        {"PUBACK truncated", "400100"},
        {"PUBACK too long on 3.1.1", "4003000100"},
        {"CONNACK with reserved acknowledge flags", "20020200"},
        {"CONNACK with flags", "21020000"},
        {"PINGRESP with a body", "d00100"},
        {"AUTH on 3.1.1", "f000"},
        {"CONNECT with an unknown protocol name", "100d00044d51545804020014000163"},
        {"CONNECT with the reserved flag", "100d00044d515454040300140001 63"},
        {"CONNECT with will QoS 3", "100d00044d51545404 1e 00140001 63"},
        {"property with an unknown identifier", "3006000161 02 7f 00", MqttProtocolLevel::v5},
        {"property length beyond the packet", "3005000161 09 01", MqttProtocolLevel::v5},
        {"property given twice", "3008000161 04 0101 0101", MqttProtocolLevel::v5},
        {"SUBSCRIBE with retain handling 3", "82070001 00 0001 61 30", MqttProtocolLevel::v5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
        // Since decodeOne throws this type for an incomplete packet too, a new row needs a length
        // byte that matches its body; otherwise it passes without reaching the rule it names.
        EXPECT_THROW(decodeOne(bytes, c.level), MqttMalformedPacket);
    }
}

TEST(MqttCodec, APartialPacketIsNotAPacketYet) {
    MqttFrameReader reader;
    reader.append(QByteArray::fromHex("30"));
    MqttFrame frame;
    EXPECT_FALSE(reader.next(frame));
    // 80 gives 0 with the continuation bit set and 01 adds 1 * 128.
    reader.append(QByteArray::fromHex("8001"));  // remaining length 128, no body yet
    EXPECT_FALSE(reader.next(frame));
    // These bytes would not decode as a PUBLISH, because the topic length would read as 0x7878.
    // The reader only frames by length, so it still reports a packet.
    reader.append(QByteArray(128, 'x'));
    EXPECT_TRUE(reader.next(frame));
    EXPECT_EQ(frame.bodyLength, 128);
}

TEST(MqttCodec, APayloadFillingTheReadSharesItsBytes) {
    MqttPublishPacket p;
    p.topic = QStringLiteral("t");
    p.payload = QByteArray(1000, 'x');
    const QByteArray bytes = MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
    MqttFrameReader reader;
    reader.append(bytes);
    MqttFrame frame;
    ASSERT_TRUE(reader.next(frame));
    const auto back = std::get<MqttPublishPacket>(MqttPacketCodec::decode(frame, reader.buffer(), MqttProtocolLevel::v311));
    EXPECT_EQ(back.payload, p.payload);
    // Equal addresses prove that nothing was copied. The 3 skips the topic's two length bytes and
    // its one letter; at QoS 0 no packet identifier follows.
    EXPECT_EQ(back.payload.constData(), reader.buffer().constData() + frame.bodyOffset + 3);
    EXPECT_EQ(back.payload.constData()[back.payload.size()], '\0');  // terminated like any QByteArray
    // A detached copy does not write into the shared bytes.
    QByteArray changed = back.payload;
    // Writing through the non-const operator detaches first, so only this copy changes.
    changed[0] = 'y';
    EXPECT_EQ(back.payload[0], 'x');
    // The payload is the last 1000 bytes of the packet, so this index is its first byte, the one
    // changed in the copy.
    EXPECT_EQ(bytes[bytes.size() - 1000], 'x');
}

TEST(MqttCodec, TheTraceOfAConnectNeverShowsThePassword) {
    MqttConnectPacket p;
    p.clientId = QStringLiteral("c");
    p.username = QStringLiteral("u");
    p.password = QByteArray("sentinel-pw-4711");
    const QString text = MqttPacketCodec::describe(p);
    EXPECT_FALSE(text.contains(QStringLiteral("sentinel-pw-4711")));
    // The missing sentinel alone would also hold for an empty text; the placeholder shows that the
    // field was reached and masked.
    EXPECT_TRUE(text.contains(QStringLiteral("password=<hidden>")));
}

// The client id, will topic and will payload are handed over at construction, while length and
// write take the packet again and must see credentials that were added afterwards.
TEST(MqttCodec, BinaryWillPayloadHonoursFlagsSetLater) {
    MqttConnectPacket p;
    p.clientId = QStringLiteral("c");
    p.will = MqttConnectWill{QStringLiteral("t"), QByteArray("\x00\x01", 2)};
    BinaryWillPayload payload(p.clientId, p.will->topic, p.will->payload);
    // Each field has a two-byte length in front: 2 + 1 for "c", 2 + 1 for "t" and 2 + 2 for the
    // payload. The username later adds 2 + 4 and the password 2 + 2, 20 bytes in total.
    EXPECT_EQ(payload.length(p), 3 + 3 + 4);
    p.username = QStringLiteral("user");
    p.password = QByteArray("pw");
    EXPECT_EQ(payload.length(p), 3 + 3 + 4 + 6 + 4);
    MqttByteWriter w;
    payload.write(w, p);
    // The order is fixed by the protocol: client id, will topic, will payload, username, password.
    EXPECT_EQ(w.bytes().toHex(), QByteArray("00016300017400020001000475736572 00027077").replace(' ', ""));
}

TEST(MqttCodec, APayloadFillingLittleOfItsReadBufferIsCopied) {
    // A read buffer may hold a few bytes in a block many times their size;
    // a kept payload must not pin that block.
    MqttPublishPacket p;
    p.topic = QStringLiteral("t");
    p.payload = QByteArray(100, 'x');
    const QByteArray bytes = MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
    QByteArray roomy;
    // The packet is 105 bytes in a block of at least 32768, the opposite of the sharing test,
    // where the packet fills its array.
    roomy.reserve(32 * 1024);
    roomy.append(bytes);
    MqttFrameReader reader;
    reader.append(roomy);
    MqttFrame frame;
    ASSERT_TRUE(reader.next(frame));
    const auto back = std::get<MqttPublishPacket>(MqttPacketCodec::decode(frame, reader.buffer(), MqttProtocolLevel::v311));
    EXPECT_EQ(back.payload, p.payload);
    // Compares the allocations themselves, not the contents. The cast only gives access to the
    // data pointer; nothing is written.
    EXPECT_NE(const_cast<QByteArray&>(back.payload).data_ptr().d_ptr(), roomy.data_ptr().d_ptr());
    // At most 200 bytes for a payload of 100, so the copy must not bring the large reserve along
    // either.
    EXPECT_LE(back.payload.capacity(), 2 * back.payload.size());
}

TEST(MqttCodec, PacketsAfterAWaitingPartOneAreReadWhereTheyLie) {
    // A chunk that completes a waiting packet and brings many more: only the
    // packet cut by the boundary is joined; the waiting bytes are not copied
    // again for each chunk, and the rest are read in the chunk itself.
    QByteArray stream;
    for (int i = 0; i < 100; ++i) {
        MqttPublishPacket p;
        p.topic = QStringLiteral("t/%1").arg(i);
        p.payload = QByteArray(500, char('a' + i % 26));
        stream += MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
    }
    MqttFrameReader reader;
    MqttFrame frame;
    // The first packet in pieces of 7 bytes, then the rest in one chunk.
    const qsizetype cut = 300;
    // 300 is not a multiple of 7: 42 full pieces reach 294 and the last holds 6 bytes. Without the
    // min it would run past the cut, and byte 300 would arrive again with the rest.
    for (qsizetype pos = 0; pos < cut; pos += 7) reader.append(stream.mid(pos, std::min<qsizetype>(7, cut - pos)));
    // The first packet is 508 bytes, a 3-byte header and a body of 2 + 3 + 500, so at 300 bytes it
    // is still waiting.
    EXPECT_FALSE(reader.next(frame));
    EXPECT_EQ(reader.pendingBytes(), cut);
    // Kept in a variable so that its address can be compared with the reader's buffer below.
    const QByteArray rest = stream.mid(cut);
    reader.append(rest);
    int count = 0;
    while (reader.next(frame)) {
        const auto p = std::get<MqttPublishPacket>(MqttPacketCodec::decode(frame, reader.buffer(), MqttProtocolLevel::v311));
        EXPECT_EQ(p.topic, QStringLiteral("t/%1").arg(count));
        EXPECT_EQ(p.payload, QByteArray(500, char('a' + count % 26)));
        if (count == 0) {
            // The first packet lies in two chunks and needs a buffer of its own, here 3 + 505 =
            // 508 bytes. The other 99 lie whole in the second chunk, so the buffer must be that
            // chunk itself.
            EXPECT_NE(reader.buffer().constData(), rest.constData());
            EXPECT_EQ(reader.buffer().size(), frame.bodyOffset + frame.bodyLength);  // joined to its exact size
        } else {
            EXPECT_EQ(reader.buffer().constData(), rest.constData());
        }
        ++count;
    }
    EXPECT_EQ(count, 100);
    EXPECT_EQ(reader.pendingBytes(), 0);
}
}  // namespace mqtt_codec_test
