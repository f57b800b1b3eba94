/*
 * Checks the payload generators for GPS tracks, folder images and text templates, first alone and
 * then through a real broker. A test fills in a generator's settings, turns them into an instance
 * with createGeneratorInstance and a context, and compares what next() returns. Settings are
 * checked when the instance is created, while position, counter and file order live in the
 * instance and move on with each sample, so the order of the calls matters. The last test
 * publishes two such payloads through mosquitto and compares the received bytes with the sent
 * ones.
 */
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/geo_math.h"

#include "mosquitto_broker.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace track_image_template_test {

using test_support::MosquittoBroker;

// The same time is passed for every sample. What moves a track is the second argument of next(),
// the microseconds since the previous sample.
const DateTime kStart = DateTime::fromMicrosecondsSinceEpoch(1714564800'000000, true);

// The random source is shared, not copied: a test that keeps the context can see how much the
// generator has drawn from it. Equal seeds give equal runs. The instance number is what {n} in a
// template becomes.
GeneratorContext context(std::uint64_t seed = 1, qint64 instance = 3) {
    GeneratorContext c;
    c.random = std::make_shared<RandomSource>(seed);
    c.instanceNumber = instance;
    c.deviceName = QStringLiteral("Dev");
    c.startTime = kStart;
    return c;
}

// Returns the message so that it can be compared as a whole. If nothing is thrown the text is "(no
// error)", which matches none of the expected messages. Exceptions of other types are not caught.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const GeneratorException& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

// Does not check the points: too few of them are passed on as they are, since the refusal by
// createGeneratorInstance is part of what is tested.
std::shared_ptr<GpsTrackGenerator> route(std::vector<GpsPoint> points, double speed) {
    auto g = std::make_shared<GpsTrackGenerator>();
    g->mode = GpsMode::route;
    g->waypoints = std::move(points);
    g->speedMps = speed;
    return g;
}

TEST(GpsTrack, Routes) {
    const GpsPoint a{48.0, 11.0}, b{48.0, 11.01};
    // Used as the speed too, so one second of driving is exactly one leg. The route is closed:
    // after one second the position is B, after two it is A again.
    const double ab = GeoMath::distance(a, b);
    // Driving the length A–B twice comes back where it started; once lands
    // on the far side of the route.
    auto instance = createGeneratorInstance(route({a, b}, ab), context());
    // No time has passed, so the first sample is the first waypoint itself.
    const GeneratedValue first = instance->next(kStart, 0);
    const GeneratedValue half = instance->next(kStart, 1'000'000);
    const GeneratedValue whole = instance->next(kStart, 1'000'000);
    EXPECT_EQ(whole.text, first.text);
    EXPECT_NE(half.text, first.text);

    // All waypoints are the same, so the route has length zero and no leg to drive along. The
    // position must stay put instead of becoming an invalid number.
    auto same = createGeneratorInstance(route({a, a, a}, 10), context());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(same->next(kStart, 1'000'000).text, QStringLiteral("48.000000,11.000000"));
    // Speed 0 keeps the start position however much time goes by.
    auto still = createGeneratorInstance(route({a, b}, 0), context());
    const auto start = still->next(kStart, 0).text;
    EXPECT_EQ(still->next(kStart, 5'000'000).text, start);

    // Two equal points pin the position, so only the rounding to two decimals is tested: 48.137154
    // becomes 48.14 and 11.576124 becomes 11.58.
    auto munich = route({{48.137154, 11.576124}, {48.137154, 11.576124}}, 1);
    munich->decimals = 2;
    const GeneratedValue latLon = createGeneratorInstance(munich, context())->next(kStart, 0);
    EXPECT_EQ(latLon.text, QStringLiteral("48.14,11.58"));
    munich->format = GpsFormat::json;
    // The settings object was changed, so a new instance is created for the second format.
    const GeneratedValue json = createGeneratorInstance(munich, context())->next(kStart, 0);
    EXPECT_EQ(json.text, QStringLiteral("{\"lat\":48.14,\"lon\":11.58}"));
    // The fields lat and lon carry the rounded numbers as text and are the same in both formats,
    // so a template can refer to them whatever the format is.
    for (const GeneratedValue* v : {&latLon, &json}) {
        EXPECT_EQ(v->field(QStringLiteral("lat")), QStringLiteral("48.14"));
        EXPECT_EQ(v->field(QStringLiteral("lon")), QStringLiteral("11.58"));
    }
    // Refused on creation, before any sample is taken.
    EXPECT_EQ(errorOf([] { createGeneratorInstance(route({{1, 2}}, 1), context()); }), "A GPS route needs at least 2 waypoints");
}

TEST(GpsTrack, Wander) {
    auto centre = std::make_shared<GpsTrackGenerator>();
    // With no room to move, each of the samples is the default centre.
    centre->radiusMeters = 0;
    auto instance = createGeneratorInstance(centre, context());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(instance->next(kStart, 1'000'000).text, QStringLiteral("48.137154,11.576124"));

    // Within the radius (and a little for the flat approximation), always.
    auto area = std::make_shared<GpsTrackGenerator>();
    // 300 m per sample over 2000 samples is a path of up to 600 km, so the walk meets its boundary
    // if the radius is much smaller than that.
    area->speedMps = 300;
    auto wanderer = createGeneratorInstance(area, context(8));
    for (int i = 0; i < 2000; ++i) {
        const GeneratedValue v = wanderer->next(kStart, 1'000'000);
        // The position is read back from the text fields, so the rounding of the output is part of
        // what is checked.
        const GpsPoint p{v.field(QStringLiteral("lat"))->toDouble(), v.field(QStringLiteral("lon"))->toDouble()};
        ASSERT_LE(GeoMath::distance(p, {area->centerLat, area->centerLon}), area->radiusMeters * 1.01) << i;
    }

    // A centre at a pole stays finite, its longitudes within [-180, 180).
    auto pole = std::make_shared<GpsTrackGenerator>();
    // At the pole a degree of longitude has no length, so turning metres into degrees would divide
    // by zero. The centre's longitude of 179.9 also lies so close to 180 that small steps east
    // must wrap around.
    pole->centerLat = 90;
    pole->centerLon = 179.9;
    auto polar = createGeneratorInstance(pole, context(4));
    for (int i = 0; i < 10'000; ++i) {
        const GeneratedValue v = polar->next(kStart, 1'000'000);
        const double lat = v.field(QStringLiteral("lat"))->toDouble();
        const double lon = v.field(QStringLiteral("lon"))->toDouble();
        // The upper end is excluded: a longitude that rounds up to 180 in the printed text has to
        // appear as -180 instead.
        ASSERT_TRUE(std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && lon >= -180 && lon < 180)
            << v.text->toStdString();
    }
}

// A folder with two usable images, a.jpg and b.PNG, and three entries that the listing must leave
// out. Each test gets a new folder, so it may delete or rewrite files freely.
class ImageFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write(QStringLiteral("a.jpg"), QByteArray("JPEG-A"));
        write(QStringLiteral("b.PNG"), QByteArray("\x89PNG-B", 6));
        write(QStringLiteral("c.txt"), QByteArray("text"));
        // The extension fits, but 600'000 bytes are more than the generator's default size limit
        // lets through.
        write(QStringLiteral("d.jpg"), QByteArray(600'000, 'd'));
        // A directory whose name looks like an image, to show that the extension alone does not
        // make an entry usable.
        QDir(dir.path()).mkdir(QStringLiteral("sub.jpg"));
    }
    // Opening for writing truncates, so calling it again with the same name replaces the content.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::shared_ptr<RandomImageGenerator> images(PickOrder order = PickOrder::sequential) {
        auto g = std::make_shared<RandomImageGenerator>();
        g->folderPath = dir.path();
        // Written with spaces and in capitals on purpose: " .JPG " must find a.jpg and ".png" must
        // find b.PNG, so both sides are compared trimmed and without regard to case.
        g->extensions = {QStringLiteral(" .JPG "), QStringLiteral(".png")};
        g->order = order;
        return g;
    }
    QTemporaryDir dir;
};

TEST_F(ImageFolder, SequentialPicksAndTypes) {
    auto instance = createGeneratorInstance(images(), context());
    const GeneratedValue a = instance->next(kStart, 0);
    EXPECT_EQ(a.fileName, QStringLiteral("a.jpg"));
    EXPECT_EQ(a.bytes, QByteArray("JPEG-A"));
    EXPECT_EQ(a.contentType, QStringLiteral("image/jpeg"));
    // An image is delivered as bytes only, so there is no text to read.
    EXPECT_FALSE(a.text.has_value());
    const GeneratedValue b = instance->next(kStart, 0);
    EXPECT_EQ(b.fileName, QStringLiteral("b.PNG"));
    EXPECT_EQ(b.contentType, QStringLiteral("image/png"));
    // After b.PNG it starts over with a.jpg, which proves that the text file, the large file and
    // the directory are not in the list.
    EXPECT_EQ(instance->next(kStart, 0).fileName, QStringLiteral("a.jpg"));

    auto random = createGeneratorInstance(images(PickOrder::random), context());
    // Checks only that a random pick stays within the list, not how often each file comes up.
    for (int i = 0; i < 20; ++i) {
        const QString name = *random->next(kStart, 0).fileName;
        EXPECT_TRUE(name == QLatin1String("a.jpg") || name == QLatin1String("b.PNG")) << name.toStdString();
    }
}

TEST_F(ImageFolder, Failures) {
    auto emptyPath = images();
    // QDir takes an empty path for the current directory, so it has to be refused explicitly. The
    // message then ends after the colon.
    emptyPath->folderPath.clear();
    EXPECT_EQ(errorOf([&] { createGeneratorInstance(emptyPath, context()); }), "Image folder not found: ");
    auto missing = images();
    missing->folderPath = dir.filePath(QStringLiteral("nope"));
    EXPECT_EQ(errorOf([&] { createGeneratorInstance(missing, context()); }), "Image folder not found: " + missing->folderPath.toStdString());
    auto textOnly = images();
    // The folder exists but no file matches, which is reported differently from a missing folder.
    textOnly->extensions = {QStringLiteral(".gif")};
    EXPECT_EQ(errorOf([&] { createGeneratorInstance(textOnly, context()); }), "No usable images in " + dir.path().toStdString());

    // Removed after the listing: that sample fails, the next goes on.
    auto instance = createGeneratorInstance(images(), context());
    // The listing is made on creation and the content is read at each sample, so the file can
    // vanish in between.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("a.jpg"))));
    try {
        instance->next(kStart, 0);
        ADD_FAILURE() << "no error";
    } catch (const GeneratorException& e) {
        EXPECT_EQ(e.error, GeneratorError::imageUnreadable);
        EXPECT_EQ(e.message(), QStringLiteral("Cannot read image ") + dir.filePath(QStringLiteral("a.jpg")));
    }
    // The failed sample has used up its place in the order: the next one is b.PNG and does not try
    // a.jpg again.
    EXPECT_EQ(instance->next(kStart, 0).fileName, QStringLiteral("b.PNG"));
    // Grown past the limit since the listing: refused, not read whole.
    write(QStringLiteral("b.PNG"), QByteArray(500'001, 'b'));
    EXPECT_THROW(instance->next(kStart, 0), GeneratorException);
}

// The fields are an ordered list of name and generator. The template refers to them by name.
std::shared_ptr<TemplateGenerator> templateOf(const QString& text, std::vector<std::pair<QString, GeneratorPtr>> fields) {
    auto t = std::make_shared<TemplateGenerator>();
    t->templateText = text;
    t->fields = std::move(fields);
    return t;
}

TEST(Template, Fill) {
    auto counter = std::make_shared<CounterGenerator>();
    auto braces = std::make_shared<ValueListGenerator>();
    // The field's value itself looks like a placeholder. It must come out as "{n}", because
    // inserted values are not searched again.
    braces->values = {QStringLiteral("{n}")};
    auto t = templateOf(QStringLiteral("{{c}}|{{ c }}|{{ x }}|{{c.lat}}|{n:3}/{device}|{{b}}"),
                        {{QStringLiteral("c"), counter}, {QStringLiteral("b"), braces}, {QStringLiteral("w"), PayloadGenerator::defaultOf(GeneratorType::randomWalk)}});
    auto instance = createGeneratorInstance(t, context(1, 4));
    const GeneratedValue first = instance->next(kStart, 0);
    // Both spellings of c get the same sample, 1. The unknown x stays in the text without its
    // spaces, c has no part called lat and gives nothing, and {n:3} pads instance 4 to 004.
    EXPECT_EQ(first.text, QStringLiteral("1|1|{{x}}||004/Dev|{n}"));
    EXPECT_EQ(first.contentType, QStringLiteral("application/json"));
    EXPECT_EQ(instance->next(kStart, 0).text, QStringLiteral("2|2|{{x}}||004/Dev|{n}"));
    // The JSON content type is tied to this setting. With it off, a new instance sets no content
    // type.
    t->validateJson = false;
    EXPECT_FALSE(createGeneratorInstance(t, context())->next(kStart, 0).contentType.has_value());

    // Every field is sampled once per sample, referred to or not: the
    // unreferenced walk still draws from the shared source.
    auto walkOnly = templateOf(QStringLiteral("{{w.x}}"), {{QStringLiteral("w"), PayloadGenerator::defaultOf(GeneratorType::randomWalk)}});
    GeneratorContext c = context(9);
    auto walker = createGeneratorInstance(walkOnly, c);
    EXPECT_EQ(walker->next(kStart, 0).text, QString());
    // A source with the same seed skips one number and must then agree with the shared one. A walk
    // that drew nothing, or twice, would leave the two out of step.
    RandomSource twin(9);
    twin.next64();
    EXPECT_EQ(c.random->next64(), twin.next64());

    // A template may not be a field of another template. The message names the field at fault, t,
    // although the first field is valid.
    auto nested = templateOf(QStringLiteral("{{t}}"), {{QStringLiteral("a"), counter}, {QStringLiteral("t"), templateOf(QString(), {})}});
    EXPECT_EQ(errorOf([&] { createGeneratorInstance(nested, context()); }), "Template field t cannot use this generator");
    // An error in a field's own settings comes out unchanged, and already on creation.
    auto badRoute = templateOf(QString(), {{QStringLiteral("r"), route({}, 1)}});
    EXPECT_EQ(errorOf([&] { createGeneratorInstance(badRoute, context()); }), "A GPS route needs at least 2 waypoints");
}

// The literal text around references, unknown references and placeholders
// in every arrangement, over samples whose values grow longer.
TEST(Template, TextsOfEveryShape) {
    auto counter = std::make_shared<CounterGenerator>();
    // Starting at 9 makes the second sample one character longer than the first, so leftover text
    // or positions from the previous sample would show.
    counter->start = 9;
    // A template and the texts that successive samples of one instance must give.
    struct Case {
        const char* text;
        QStringList samples;
    };
    // Unknown references keep their place but lose the spaces inside the braces, and an opening
    // "{n" that is not closed stays as it is. With spaces around the dot the text is not taken for
    // a reference and stays unchanged, while {{c.k}} names a known field without that part and
    // becomes empty.
    const std::vector<Case> cases{
        {"", {"", ""}},
        {"plain {n} on {device}", {"plain 4 on Dev", "plain 4 on Dev"}},
        {"{{c}}", {"9", "10", "11"}},
        {"v{{c}}{{ c }}|{{c}}", {"v99|9", "v1010|10"}},
        {"{{y.k}}{n}{{ z }}", {"{{y.k}}4{{z}}", "{{y.k}}4{{z}}"}},
        {"{n{{ y }}} {{c}} {{y}}{n:2}", {"{n{{y}}} 9 {{y}}04", "{n{{y}}} 10 {{y}}04"}},
        {"{{ y . k }} {{c.k}}.", {"{{ y . k }} .", "{{ y . k }} ."}},
    };
    for (const Case& c : cases) {
        // All cases share the counter's settings, yet each begins at 9, because the current count
        // belongs to the instance.
        auto instance = createGeneratorInstance(templateOf(QString::fromUtf8(c.text), {{QStringLiteral("c"), counter}}), context(1, 4));
        for (const QString& expected : c.samples) EXPECT_EQ(instance->next(kStart, 0).text, expected) << c.text;
    }
}

// mosquitto delivers what the generators make byte for byte.
TEST(GeneratorPayloads, MosquittoDeliversThemUnchanged) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    QTemporaryDir dir;
    QByteArray image(300'000, '\0');
    // Covers all byte values, including zeros and line breaks. The second term shifts the pattern
    // so that blocks of 256 bytes differ: byte 0 is 0, but byte 256 is 1792 + 1 = 1793, which
    // leaves 1. A lost or repeated block would be noticed.
    for (int i = 0; i < image.size(); ++i) image[i] = char((i * 7 + i / 251) & 0xFF);
    {
        QFile f(dir.filePath(QStringLiteral("photo.png")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    auto images = std::make_shared<RandomImageGenerator>();
    images->folderPath = dir.path();
    const QByteArray imagePayload = createGeneratorInstance(images, context())->next(kStart, 0).payload();
    const QByteArray templatePayload =
        createGeneratorInstance(PayloadGenerator::defaultOf(GeneratorType::template_), context())->next(kStart, 1'000'000).payload();

    MqttAdapter adapter;
    test_support::runTask(adapter.connect(MqttSettings(MosquittoBroker::host(), QStringLiteral("gen-pub"), broker.tcpPort())));
    MqttAdapterPublisher publisher(adapter);
    const std::vector<std::pair<QString, QByteArray>> cases{{QStringLiteral("gen/image"), imagePayload},
                                                            {QStringLiteral("gen/template"), templatePayload}};
    for (const auto& [topic, payload] : cases) {
        // The part after the slash gives "sub-image" and "sub-template", which serve as client ids
        // and as file names.
        const QString id = QStringLiteral("sub-") + topic.section(QLatin1Char('/'), 1);
        const QString out = dir.filePath(id + QStringLiteral(".bin"));
        const QString expected = dir.filePath(id + QStringLiteral(".expected"));
        {
            QFile f(expected);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(payload);
        }
        // The client ends after one message (-C 1), adds no line break to the payload (-N), which
        // would spoil the comparison, and gives up after 20 seconds (-W).
        std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"), {"-i", id, "-t", topic, "-C", "1", "-N", "-W", "20"}));
        // The message is not retained, so it would be lost if it were published before the broker
        // has confirmed the subscription.
        ASSERT_TRUE(broker.waitForSubacks(id));
        publisher.publish(topic, payload, MqttQos::atLeastOnce, false, std::nullopt);
        ASSERT_TRUE(test_support::waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
        {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(sub->readAllStandardOutput());
        }
        // cmp returns 0 only for identical files. If the program cannot be started, execute()
        // returns a negative value and the check fails too.
        EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {out, expected}), 0) << topic.toStdString();
        if (topic.endsWith(QLatin1String("template"))) {
            // With -e, jq fails on invalid JSON and also when .value is missing, null or false.
            EXPECT_EQ(QProcess::execute(QStringLiteral("jq"), {"-e", ".value", out}), 0);
        }
    }
    adapter.disconnect();
}

}  // namespace track_image_template_test
