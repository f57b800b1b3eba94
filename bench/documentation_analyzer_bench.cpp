// The traffic analyzer on one core with its default settings (schemas
// inferred): `add` for numeric payloads, 1 KiB JSON and 64 KiB JSON objects
// over 1,000 topics, each printed beside nlohmann's bare parse rate of the
// same payloads in the same run; then, each in a child process of its own,
// the resident memory of 100,000 topics with 1 KiB JSON payloads and the
// memory per topic of the inference's worst case: objects keyed by ids on two
// levels (200 ids by 200 ids, each leaf holding 16 distinct strings).
//
// Ends with 1 when the analyzer did not count every message as the format fed
// or a rate misses its target.

#include "app/documentation/engine/documentation_analyzer.h"
#include "process_usage.h"

#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const DateTime t0 = DateTime::utc(2024, 5, 1, 8, 0);
constexpr int kTopics = 1000;

bool failed = false;

RecordedMessage message(const QString& topic, const QByteArray& payload) {
    RecordedMessage m;
    m.topic = topic;
    m.payload = payload;
    m.payloadLength = payload.size();
    return m;
}

// A flat sensor object of about `bytes` bytes: numbers, a state string, a
// timestamp and a nested status, varied by `seed`.
QByteArray jsonObject(int bytes, int seed) {
    std::string out = "{\"ts\":\"2024-05-01T08:00:00Z\",\"state\":\"" + std::string(seed % 3 == 0 ? "run" : "idle") +
                      "\",\"status\":{\"ok\":true,\"code\":" + std::to_string(seed % 7) + "}";
    for (int i = 0; int(out.size()) < bytes - 40; ++i) {
        out += ",\"m" + std::to_string(i) + "\":" + std::to_string((seed * 31 + i * 7) % 1000) + "." +
               std::to_string(i % 10);
    }
    out += "}";
    return QByteArray::fromStdString(out);
}

struct Rates {
    double analyzer = 0;
    double parse = 0;
};

// Feeds `count` messages round-robin over the topics, each topic with its own
// payload, 1 ms apart; then parses the same payloads as often with nlohmann.
Rates run(const std::vector<QByteArray>& payloads, qint64 count, PayloadFormat expected) {
    std::vector<RecordedMessage> messages;
    QStringList topics;
    for (int i = 0; i < kTopics; ++i) {
        topics << QStringLiteral("plant/line%1/dev%2/data").arg(i / 100).arg(i);
        messages.push_back(message(topics.back(), payloads[std::size_t(i) % payloads.size()]));
    }
    DocumentationAnalyzer analyzer(true, DiscoverySource::live);
    QElapsedTimer timer;
    timer.start();
    for (qint64 i = 0; i < count; ++i) {
        RecordedMessage& m = messages[std::size_t(i % kTopics)];
        m.offsetMicros = i * 1000;
        analyzer.add(m, t0.addMicroseconds(m.offsetMicros));
    }
    const double analyzerSeconds = double(timer.nsecsElapsed()) / 1e9;
    analyzer.finish(t0.addMicroseconds(count * 1000));

    const ObservedTopic all = analyzer.observe(topics);
    const QString format = kPayloadFormatNames.name(expected);
    const qint64 counted = all.formats.value(format).value_or(0);
    if (analyzer.messages != count || analyzer.droppedMessages != 0 || counted != count) {
        std::printf("  analyzer counted %lld messages, %lld as %s, of %lld fed\n", (long long)analyzer.messages,
                    (long long)counted, qPrintable(format), (long long)count);
        failed = true;
    }

    qint64 parsed = 0;
    timer.restart();
    for (qint64 i = 0; i < count; ++i) {
        const QByteArray& p = messages[std::size_t(i % kTopics)].payload;
        const ordered_json value = ordered_json::parse(p.constData(), p.constData() + p.size());
        parsed += value.is_discarded() ? 0 : 1;
    }
    const double parseSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (parsed != count) failed = true;
    return {double(count) / analyzerSeconds, double(count) / parseSeconds};
}

void rateCase(const char* name, const std::vector<QByteArray>& payloads, qint64 count, PayloadFormat expected,
              double target) {
    const Rates r = run(payloads, count, expected);
    const bool ok = r.analyzer >= target;
    std::printf("add, %-16s %12.0f messages/s (target >= %.0f)%s   nlohmann parse %12.0f /s  (%lld messages, %lld bytes each)\n",
                name, r.analyzer, target, ok ? "" : "  MISSED", r.parse, (long long)count,
                (long long)payloads.front().size());
    if (!ok) failed = true;
    std::fflush(stdout);
}

// Runs `body` in a child process and returns whether it ended well.
bool inChild(const std::function<bool()>& body) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = body();
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 100,000 topics, two 1 KiB JSON messages each (the second a second later).
bool manyTopics() {
    const long long before = processStatusKb("VmRSS");
    DocumentationAnalyzer analyzer(true, DiscoverySource::live);
    constexpr int topics = int(DocumentationAnalyzer::kMaxTopics);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < topics; ++i) {
            const qint64 offset = qint64(round) * 1000000 + i;
            RecordedMessage m = message(QStringLiteral("plant/line%1/dev%2/data").arg(i / 1000).arg(i),
                                        jsonObject(1024, i + round));
            m.offsetMicros = offset;
            analyzer.add(m, t0.addMicroseconds(offset));
        }
    }
    const long long after = processStatusKb("VmRSS");
    const bool ok = analyzer.topicCount() == topics && analyzer.messages == 2 * topics;
    std::printf("100,000 topics, 1 KiB JSON payloads: resident %.1f MiB (analyzer %.1f MiB, %.1f KiB per topic)%s\n",
                double(after) / 1024, double(after - before) / 1024, double(after - before) / topics,
                ok ? "" : "  WRONG COUNT");
    return ok;
}

// Each payload holds 20 root ids of 20 inner ids (about 9 KB); over 1,600
// payloads every one of the 200 × 200 positions is seen 16 times with a new
// string each time, so each topic ends with the most the inference keeps.
QByteArray keyedById(int k) {
    const int block = k % 10, round = k / 10;
    std::string out = "{";
    for (int r = 0; r < 20; ++r) {
        if (r) out += ",";
        out += "\"node-" + std::to_string(block * 20 + r) + "\":{";
        for (int i = 0; i < 20; ++i) {
            if (i) out += ",";
            out += "\"id-" + std::to_string((round * 20 + i) % 200) + "\":\"v" + std::to_string(round / 10) + "\"";
        }
        out += "}";
    }
    out += "}";
    return QByteArray::fromStdString(out);
}

bool worstCase() {
    constexpr int topics = 4, payloads = 1600;
    std::vector<QByteArray> pool;
    for (int k = 0; k < payloads; ++k) pool.push_back(keyedById(k));
    const long long before = processStatusKb("VmRSS");
    DocumentationAnalyzer analyzer(true, DiscoverySource::live);
    QElapsedTimer timer;
    timer.start();
    for (int t = 0; t < topics; ++t) {
        const QString topic = QStringLiteral("grid/site%1/map").arg(t);
        for (int k = 0; k < payloads; ++k) {
            RecordedMessage m = message(topic, pool[std::size_t(k)]);
            m.offsetMicros = qint64(k) * 1000;
            analyzer.add(m, t0.addMicroseconds(m.offsetMicros));
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long long after = processStatusKb("VmRSS");
    const ObservedTopic one = analyzer.observe({QStringLiteral("grid/site0/map")});
    // 200 root members, each with 200 members, plus the root itself.
    const bool ok = analyzer.messages == topics * payloads && one.fieldPresence.size() == 200 + 200 * 200;
    std::printf("worst case, ids on two levels (%d topics x %d payloads of %lld bytes, %.1f s): %.1f KiB per topic, "
                "%lld schema paths%s\n",
                topics, payloads, (long long)pool.front().size(), seconds, double(after - before) / topics,
                (long long)one.fieldPresence.size(), ok ? "" : "  WRONG COUNT");
    return ok;
}

}  // namespace

// With an argument ("rates", "topics" or "worst") runs that part alone.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const auto runs = [&](const char* part) { return only.empty() || only == part; };
    std::vector<QByteArray> numbers, small, large;
    for (int i = 0; i < kTopics; ++i) {
        numbers.push_back(QByteArray::number(20.0 + (i % 97) * 0.25, 'f', 2));
        small.push_back(jsonObject(1024, i));
    }
    for (int i = 0; i < 16; ++i) large.push_back(jsonObject(64000, i));
    if (runs("rates")) {
        rateCase("numeric", numbers, 4000000, PayloadFormat::number, 2000000);
        rateCase("1 KiB JSON", small, 100000, PayloadFormat::json, 50000);
        rateCase("64 KiB JSON", large, 400, PayloadFormat::json, 1000);
    }
    if (runs("topics") && !inChild(manyTopics)) failed = true;
    if (runs("worst") && !inChild(worstCase)) failed = true;
    return failed ? 1 : 0;
}
