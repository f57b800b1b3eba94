// libFuzzer target for the VDA 5050 readers and the checker. The input is a
// run of messages separated by the byte 0x1e; each message's first byte
// chooses its topic (one of the eight message types, one of four robots,
// version 2 or 3 in the topic) and the rest is its payload. Every message
// goes through the profile (topic match, interpretation, summary), the
// checker (with a tick after each message, time moving by the first byte's
// low bits in seconds) and the reader; what the reader reads is written in
// both versions, and writing what was read back settles after one round.
// Nothing may crash, hang or read out of bounds.
#include "app/common/utils/date_time.h"
#include "app/common/utils/json_text_parser.h"
#include "app/protocol/protocol_checker.h"
#include "app/protocol/vda5050/vda5050_checker.h"
#include "app/protocol/vda5050/vda5050_profile.h"
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "app/protocol/vda5050/vda_topic.h"
#include "tests/fuzz/fuzz_records.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "vda5050 fuzzer: %s\n", what);
    std::abort();
}

// At most this many messages of one input are read: the checker's memory
// is bounded per robot, not per run.
constexpr int kMaxMessages = 64;

void roundTrip(QStringView word, const ordered_json& object) {
    const std::unique_ptr<VdaMessage> message = Vda5050Reader::read(word, object);
    if (!message) return;
    for (const VdaVersion version : {VdaVersion::v2, VdaVersion::v3}) {
        const Vda5050Writer writer(version);
        const ordered_json written = writer.toJson(*message);
        check(written.is_object(), "the writer wrote no object");
        const std::unique_ptr<VdaMessage> again = Vda5050Reader::read(word, written);
        check(again != nullptr, "what the writer wrote does not read");
        const ordered_json rewritten = writer.toJson(*again);
        const std::unique_ptr<VdaMessage> third = Vda5050Reader::read(word, rewritten);
        check(third != nullptr && writer.toJson(*third) == rewritten, "writing what was read back does not settle");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<Vda5050Profile> profile = std::make_shared<Vda5050Profile>();
    const QStringList& words = VdaTopic::words();
    std::unique_ptr<ProtocolChecker> checker = profile->createChecker();
    auto* vdaChecker = static_cast<Vda5050Checker*>(checker.get());

    DateTime time = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz_records::forEachRecord(input, kMaxMessages, [&](std::string_view record) {
        const auto selector = std::uint8_t(record.front());
        const std::string_view payload = record.substr(1);
        const QString& word = words.at(qsizetype(selector % words.size()));
        const QString version = (selector & 0x10) ? QStringLiteral("v2") : QStringLiteral("v3");
        const QString topic = QStringLiteral("uagv/%1/Maker/R%2/%3").arg(version).arg((selector >> 5) & 3).arg(word);
        const std::optional<ProtocolTopic> match = profile->matchTopic(topic);
        check(match.has_value(), "a VDA 5050 topic does not match");

        const std::optional<ordered_json> json = JsonTextParser::parse(payload);
        const ProtocolData protocolData =
            json ? ProtocolData(*json) : ProtocolData(QByteArray(payload.data(), qsizetype(payload.size())));
        try {
            (void)profile->interpret(*match, protocolData);
            (void)profile->summarize(*match, protocolData);
        } catch (const std::exception&) {
            // the screens catch what a profile throws
        }
        time = time.addMicroseconds(qint64(selector & 0x0f) * 1'000'000);
        (void)vdaChecker->check(topic, *match, protocolData, time, (selector & 0x80) != 0);
        (void)vdaChecker->tick(time);
        if (json) roundTrip(word, *json);
    });
    return 0;
}
