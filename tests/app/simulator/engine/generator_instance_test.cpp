/*
 * Pins down what the simulator's payload generators produce, from number formatting and random
 * draws up to complete sequences. A test sets fields on a generator, createGeneratorInstance()
 * turns it into a running instance with a context, and next() is called with times the test
 * chooses, so no clock is involved. Randomness comes from a source seeded by the test, which makes
 * the results repeatable. The seeded sequences are compared with a golden file, so the number and
 * order of draws are part of what is fixed here.
 */
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/generator_number.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace generator_instance_test {

// The digit separator splits seconds from microseconds; `true` asks for UTC, so the machine's time
// zone plays no part.
const DateTime kStart = DateTime::fromMicrosecondsSinceEpoch(1714564800'000000, true);  // 2024-05-01T12:00:00Z

// Makes a new random source at each call, so two contexts with equal seeds yield equal draws and
// no test influences another. The source is held by a shared pointer, which lets a test go on
// drawing from it after the generator did.
GeneratorContext context(std::uint64_t seed) {
    GeneratorContext c;
    c.random = std::make_shared<RandomSource>(seed);
    c.instanceNumber = 7;
    c.deviceName = QStringLiteral("Line/1");
    c.startTime = kStart;
    return c;
}

// `count` samples one second apart, the first one second after the start.
QStringList samples(const GeneratorPtr& g, int count, std::uint64_t seed = 42) {
    // A new instance for each call, so counters, walks and list positions begin afresh even when
    // the same generator is sampled twice.
    auto instance = createGeneratorInstance(g, context(seed));
    QStringList out;
    for (int i = 1; i <= count; ++i) out << instance->next(kStart.addMicroseconds(qint64(i) * 1'000'000), 1'000'000).text.value_or(QString());
    return out;
}

// Returns the concrete type, so that a test can set the fields of that kind before it passes the
// pointer on as a GeneratorPtr.
template <typename G>
std::shared_ptr<G> make() {
    return std::make_shared<G>();
}

TEST(GeneratorNumber, FormatNumber) {
    struct Case {
        qint64 decimals;
        double x;
        const char* expected;
    };
    // Ties go away from zero: 0.125, which binary holds exactly, gives 0.13 and -2.5 gives -3.
    // 0.35, 1.0005 and 9.95 are stored slightly below the tie and round down, while 99.95 is
    // stored slightly above and becomes 100.0. A negative that rounds to zero loses its sign, and
    // a negative number of decimals counts as 0.
    const std::vector<Case> cases{
        {2, -0.001, "0.00"}, {0, 2.5, "3"},    {0, -2.5, "-3"},  {1, 0.25, "0.3"},         {2, 0.125, "0.13"},
        {2, -0.125, "-0.13"}, {0, -0.4, "0"},  {0, 42, "42"},    {-3, 7.5, "8"},           {1, 0.35, "0.3"},  // 0.35 is below a tie
        {3, 1.0005, "1.000"}, {1, 9.95, "9.9"}, {1, 99.95, "100.0"}, {2, 1e21, "1000000000000000000000.00"},
        {25, 0.5, "0.50000000000000000000"},  // shown with 20 decimals at most
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumber(c.decimals, c.x).toStdString(), c.expected) << c.decimals << " " << c.x;
    // The lower-level function keeps the minus sign that formatNumber() drops for the same input.
    EXPECT_EQ(GeneratorNumber::fixed(2, -0.001), QStringLiteral("-0.00"));
    EXPECT_EQ(GeneratorNumber::fixed(0, 0.5), QStringLiteral("1"));
}

TEST(GeneratorInstances, Kinds) {
    auto counter = make<CounterGenerator>();
    counter->resetAfter = 3;
    EXPECT_EQ(samples(counter, 5), (QStringList{"1", "2", "3", "1", "2"}));
    auto endless = make<CounterGenerator>();
    // Zero switches the reset off. From 0.5 in steps of -0.25 the fourth value is -0.25, so the
    // counter passes through zero and goes on.
    endless->resetAfter = 0;
    endless->start = 0.5;
    endless->step = -0.25;
    endless->decimals = 2;
    endless->prefix = QStringLiteral("c=");
    EXPECT_EQ(samples(endless, 4), (QStringList{"c=0.50", "c=0.25", "c=0.00", "c=-0.25"}));

    auto list = make<ValueListGenerator>();
    // The order is set because the expected list depends on it: after C the values begin again at
    // A.
    list->order = PickOrder::sequential;
    EXPECT_EQ(samples(list, 5), (QStringList{"A", "B", "C", "A", "B"}));
    auto empty = make<ValueListGenerator>();
    empty->values.clear();
    EXPECT_EQ(samples(empty, 2), (QStringList{"", ""}));

    auto wave = make<WaveGenerator>();
    wave->periodSeconds = 0;  // one second
    // The samples are one second apart and the period counts as one second, so each falls on the
    // same point of the wave, the peak at 90 degrees.
    wave->phaseDegrees = 90;
    EXPECT_EQ(samples(wave, 2), (QStringList{"1.00", "1.00"}));
    auto square = make<WaveGenerator>();
    square->shape = WaveShape::square;
    auto squareInstance = createGeneratorInstance(square, context(1));
    EXPECT_EQ(squareInstance->next(kStart, 0).text, QStringLiteral("1.00"));
    auto saw = make<WaveGenerator>();
    saw->shape = WaveShape::sawtooth;
    // The sawtooth climbs from -1 to 1 in one period, so after 1 of 4 seconds it stands at -1 + 2
    // * 1/4 = -0.50.
    saw->periodSeconds = 4;
    auto sawInstance = createGeneratorInstance(saw, context(1));
    EXPECT_EQ(sawInstance->next(kStart, 0).text, QStringLiteral("-1.00"));
    EXPECT_EQ(sawInstance->next(kStart.addMicroseconds(1'000'000), 0).text, QStringLiteral("-0.50"));

    auto flat = make<RandomWalkGenerator>();
    flat->min = 5;
    flat->max = 5;
    // The start lies outside the range, which here is a single point, so even the first value must
    // be brought to 5.
    flat->start = 100;
    EXPECT_EQ(samples(flat, 3), (QStringList{"5.0", "5.0", "5.0"}));
    auto swapped = make<RandomWalkGenerator>();
    swapped->min = 40;
    swapped->max = 10;
    // Steps as wide as the whole range from 10 to 40 push the walk against its limits, which must
    // hold although they were given in reverse.
    swapped->volatility = 30;
    for (const QString& s : samples(swapped, 200)) {
        const double v = s.toDouble();
        EXPECT_TRUE(v >= 10 && v <= 40) << s.toStdString();
    }
    // A value beyond a limit is folded back by its excess: 12.5 is 2.5 above 10 and becomes 7.5.
    // For 40 the excess of 30 runs down to 0, up to 10 and down to 0 again. A range without width
    // gives its only value, with no division by the span.
    EXPECT_DOUBLE_EQ(generator_detail::reflect(12.5, 0, 10), 7.5);  // a quarter span above lands a quarter below
    EXPECT_DOUBLE_EQ(generator_detail::reflect(40, 0, 10), 0);       // three spans above lands on low
    EXPECT_DOUBLE_EQ(generator_detail::reflect(-2.5, 0, 10), 2.5);
    EXPECT_DOUBLE_EQ(generator_detail::reflect(3, 4, 4), 4);
}

TEST(GeneratorInstances, RandomStrings) {
    auto g = make<RandomStringGenerator>();
    // The limits are reversed on purpose and must act as 3 to 10. With eight possible lengths, 400
    // samples reach both ends, and the fixed seed makes that repeatable.
    g->minLength = 10;
    g->maxLength = 3;
    qsizetype shortest = 100, longest = 0;
    for (const QString& s : samples(g, 400)) {
        shortest = std::min(shortest, s.size());
        longest = std::max(longest, s.size());
        for (QChar c : s) EXPECT_TRUE(RandomStringGenerator::kDefaultCharSet.contains(c));
    }
    EXPECT_EQ(shortest, 3);
    EXPECT_EQ(longest, 10);

    auto negative = make<RandomStringGenerator>();
    // Negative lengths count as zero, which leaves just the prefix and the postfix.
    negative->minLength = -5;
    negative->maxLength = -1;
    negative->prefix = QStringLiteral("<");
    negative->postfix = QStringLiteral(">");
    EXPECT_EQ(samples(negative, 2), (QStringList{"<>", "<>"}));

    // An empty character set still draws the length: the next draw of the
    // shared source is the one a source seeded alike makes second.
    auto none = make<RandomStringGenerator>();
    none->charSet.clear();
    // Kept in a variable so that its random source can be examined after the generator has drawn
    // from it.
    GeneratorContext c = context(5);
    auto instance = createGeneratorInstance(none, c);
    EXPECT_EQ(instance->next(kStart, 0).text, QString());
    RandomSource twin(5);
    twin.next64();
    EXPECT_EQ(c.random->next64(), twin.next64());

    // A stored length of a billion draws a million characters at most.
    auto huge = make<RandomStringGenerator>();
    huge->minLength = 1'000'000'000;
    huge->maxLength = 1'000'000'000;
    EXPECT_EQ(samples(huge, 1).at(0).size(), 1'000'000);
}

TEST(GeneratorInstances, Timestamps) {
    const DateTime at = DateTime::fromMicrosecondsSinceEpoch(1714564800'000000, true);
    auto iso = make<TimestampGenerator>();
    auto instance = createGeneratorInstance(iso, context(1));
    // Three decimals are written when the microseconds below the millisecond are zero, and six
    // otherwise, as the next check shows: 1234 microseconds give .001234.
    EXPECT_EQ(instance->next(at, 0).text, QStringLiteral("2024-05-01T12:00:00.000Z"));
    EXPECT_EQ(instance->next(at.addMicroseconds(1234), 0).text, QStringLiteral("2024-05-01T12:00:00.001234Z"));
    auto millis = make<TimestampGenerator>();
    millis->format = TimestampFormat::epochMillis;
    // The 999 microseconds are cut off, not rounded up.
    EXPECT_EQ(createGeneratorInstance(millis, context(1))->next(at.addMicroseconds(999), 0).text, QStringLiteral("1714564800000"));
    // One microsecond before the epoch belongs to millisecond -1: the division rounds down, where
    // plain integer division would give 0.
    EXPECT_EQ(createGeneratorInstance(millis, context(1))->next(DateTime::fromMicrosecondsSinceEpoch(-1, true), 0).text, QStringLiteral("-1"));
    auto secs = make<TimestampGenerator>();
    secs->format = TimestampFormat::epochSeconds;
    // Seconds since the epoch do not depend on a time zone, so the result must be the same as with
    // UTC.
    secs->utc = false;
    EXPECT_EQ(createGeneratorInstance(secs, context(1))->next(at.addMicroseconds(999'999), 0).text, QStringLiteral("1714564800"));
    auto pattern = make<TimestampGenerator>();
    pattern->format = TimestampFormat::pattern;
    EXPECT_EQ(createGeneratorInstance(pattern, context(1))->next(at, 0).text, QStringLiteral("2024-05-01 12:00:00"));
    auto names = make<TimestampGenerator>();
    names->format = TimestampFormat::pattern;
    // Text in quotes is copied as it stands, so the letters of "at" are not read as fields. Noon
    // is 12 PM in the twelve-hour form.
    names->pattern = QStringLiteral("EEEE, d MMMM yyyy 'at' h:mm a");
    EXPECT_EQ(createGeneratorInstance(names, context(1))->next(at, 0).text, QStringLiteral("Wednesday, 1 May 2024 at 12:00 PM"));
    auto shortNames = make<TimestampGenerator>();
    shortNames->format = TimestampFormat::pattern;
    shortNames->pattern = QStringLiteral("EEE dd.MMM.yy HH:mm:ss.SSS");
    // One millisecond before noon, so the hour, minute, second and fraction must all borrow
    // correctly.
    EXPECT_EQ(createGeneratorInstance(shortNames, context(1))->next(at.addMicroseconds(-1000), 0).text,
              QStringLiteral("Wed 01.May.24 11:59:59.999"));
}

TEST(GeneratorInstances, Describe) {
    GeneratedValue text;
    text.text = QString(300, QLatin1Char('x'));
    // Describing cuts 300 characters to 200 and adds an ellipsis; the payload checked below keeps
    // all 300.
    EXPECT_EQ(text.describe(), QString(200, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(text.describe(2000), *text.text);
    GeneratedValue image;
    image.bytes = QByteArray(1536, '\0');
    image.fileName = QStringLiteral("a.png");
    // 1536 / 1024 = 1.5, so a KB here is 1024 bytes. Binary content is described by size and file
    // name instead of being printed.
    EXPECT_EQ(image.describe(), QStringLiteral("<binary 1.5 KB> a.png"));
    EXPECT_EQ(image.payload().size(), 1536);
    EXPECT_EQ(text.payload(), QByteArray(300, 'x'));
}

// Every kind's first 100 payloads for seed 42, pinned: a change of a
// generator or of the order of its draws fails here.
TEST(GeneratorInstances, SeededSequencesArePinned) {
    std::vector<std::pair<QString, GeneratorPtr>> kinds;
    // These kinds run with their default settings, so a changed default also alters the pinned
    // text. A new kind has to be added here and to the golden file.
    for (GeneratorType type : {GeneratorType::randomString, GeneratorType::randomNumber, GeneratorType::counter, GeneratorType::boolean,
                               GeneratorType::valueList, GeneratorType::randomWalk, GeneratorType::wave, GeneratorType::timestamp,
                               GeneratorType::gpsTrack, GeneratorType::template_}) {
        kinds.emplace_back(kGeneratorTypeKeys.name(type), PayloadGenerator::defaultOf(type));
    }
    auto noisy = make<WaveGenerator>();
    // Noise makes the wave draw random numbers, which the default wave added above may not show.
    noisy->noise = 0.5;
    noisy->shape = WaveShape::triangle;
    kinds.emplace_back(QStringLiteral("noisyTriangle"), noisy);
    auto route = make<GpsTrackGenerator>();
    route->mode = GpsMode::route;
    route->waypoints = {{48.137, 11.575}, {48.14, 11.58}, {48.135, 11.585}};
    route->speedMps = 50;
    route->format = GpsFormat::json;
    kinds.emplace_back(QStringLiteral("gpsRoute"), route);

    ordered_json actual = ordered_json::object();
    for (const auto& [name, generator] : kinds) {
        ordered_json list = ordered_json::array();
        for (const QString& s : samples(generator, 100)) list.push_back(s);
        actual[name.toStdString()] = std::move(list);
        // Two instances seeded alike, sampled at the same times, agree.
        EXPECT_EQ(samples(generator, 20, 9), samples(generator, 20, 9)) << name.toStdString();
    }
    // Without the environment variable the path begins at the root directory, and the open below
    // fails with that path in the message.
    const QString path = qEnvironmentVariable("OMBRIX_SOURCE_DIR") + QStringLiteral("/tests/app/simulator/engine/seed42.golden.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const ordered_json golden = ordered_json::parse(file.readAll().toStdString());
    // Goes through the golden entries, so a kind that exists only in `actual` would be passed
    // over; the comparison of sizes after the loop catches it. dump(1) puts one value on a line,
    // which makes a difference easy to find.
    for (const auto& [name, list] : golden.items()) EXPECT_EQ(actual[name].dump(1), list.dump(1)) << name;
    EXPECT_EQ(golden.size(), actual.size());
}

TEST(RandomSource, DrawsAreFixedAndUnbiased) {
    RandomSource a(42);
    RandomSource b(42);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.next64(), b.next64());
    // A bound of zero is allowed and gives 0, the same as a bound of 1.
    EXPECT_EQ(a.below(0), 0u);
    EXPECT_EQ(a.below(1), 0u);
    std::array<int, 3> counts{};
    for (int i = 0; i < 30'000; ++i) ++counts[std::size_t(a.below(3))];
    // The standard deviation of such a count is about 82, so 400 is nearly five of them: wide
    // enough for chance, narrow enough to show a bias.
    for (int c : counts) EXPECT_NEAR(c, 10'000, 400);
    for (int i = 0; i < 1000; ++i) {
        const double r = a.real();
        // The upper end is excluded, so scaling by a length can't reach the length itself.
        EXPECT_TRUE(r >= 0 && r < 1);
    }
    std::vector<int> items{1, 2, 3, 4, 5, 6};
    std::vector<int> same = items;
    RandomSource c(3), d(3);
    c.shuffle(items);
    d.shuffle(same);
    EXPECT_EQ(items, same);
    // Sorting after the shuffle proves that it only reorders: no item is lost or doubled.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace generator_instance_test
