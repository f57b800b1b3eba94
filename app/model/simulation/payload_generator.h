#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// How the payloads of a generated topic, a Sparkplug B metric or a template
// field are made. A configuration is an immutable value: it is shared through
// `GeneratorPtr` (a pointer to const) and never changed once made; an editor
// makes a new one.

enum class GeneratorType { randomString, randomNumber, counter, boolean, valueList, randomWalk, wave, timestamp, gpsTrack, randomImage, template_ };

// The key of each kind in the JSON form ("bool" for the boolean kind).
inline constexpr EnumNames<GeneratorType, 11> kGeneratorTypeKeys({{
    {GeneratorType::randomString, "randomString"},
    {GeneratorType::randomNumber, "randomNumber"},
    {GeneratorType::counter, "counter"},
    {GeneratorType::boolean, "bool"},
    {GeneratorType::valueList, "valueList"},
    {GeneratorType::randomWalk, "randomWalk"},
    {GeneratorType::wave, "wave"},
    {GeneratorType::timestamp, "timestamp"},
    {GeneratorType::gpsTrack, "gpsTrack"},
    {GeneratorType::randomImage, "randomImage"},
    {GeneratorType::template_, "template"},
}});

namespace GeneratorTypes {
// The first kind whose key equals the value; none for any other value, also
// for one that is no text.
std::optional<GeneratorType> fromKey(const ordered_json& value);
}  // namespace GeneratorTypes

enum class PickOrder { random, sequential };
inline constexpr EnumNames<PickOrder, 2> kPickOrderNames({{{PickOrder::random, "random"}, {PickOrder::sequential, "sequential"}}});

enum class WaveShape { sine, square, triangle, sawtooth };
inline constexpr EnumNames<WaveShape, 4> kWaveShapeNames({{
    {WaveShape::sine, "sine"},
    {WaveShape::square, "square"},
    {WaveShape::triangle, "triangle"},
    {WaveShape::sawtooth, "sawtooth"},
}});

enum class TimestampFormat { iso8601, epochMillis, epochSeconds, pattern };
inline constexpr EnumNames<TimestampFormat, 4> kTimestampFormatNames({{
    {TimestampFormat::iso8601, "iso8601"},
    {TimestampFormat::epochMillis, "epochMillis"},
    {TimestampFormat::epochSeconds, "epochSeconds"},
    {TimestampFormat::pattern, "pattern"},
}});

enum class GpsMode { wander, route };
inline constexpr EnumNames<GpsMode, 2> kGpsModeNames({{{GpsMode::wander, "wander"}, {GpsMode::route, "route"}}});

enum class GpsFormat { latLon, json };
inline constexpr EnumNames<GpsFormat, 2> kGpsFormatNames({{{GpsFormat::latLon, "latLon"}, {GpsFormat::json, "json"}}});

class PayloadGenerator;
using GeneratorPtr = std::shared_ptr<const PayloadGenerator>;

class PayloadGenerator {
public:
    virtual ~PayloadGenerator() = default;

    virtual GeneratorType type() const = 0;
    // "type" first, then the kind's fields in their order, nulls included.
    ordered_json toJson() const;
    static ordered_json toJsonStatic(const PayloadGenerator& generator) { return generator.toJson(); }

    // Throws FormatException "Unknown generator type …" for a missing, null
    // or unknown "type", TypeError for a value of the wrong JSON type and
    // ArgumentError for an unknown enumeration name.
    static GeneratorPtr fromJson(const ordered_json& json);
    // The kind's configuration with every field at its default; the example
    // template for `template_`.
    static GeneratorPtr defaultOf(GeneratorType type);

    // Equal JSON forms.
    bool equals(const PayloadGenerator& other) const { return toJson() == other.toJson(); }

protected:
    virtual void writeFields(ordered_json& json) const = 0;
};

// The texts that a generator writing text or numbers puts before and after
// each value ("prefix" and "postfix" of its JSON form, always its last keys).
struct TextAffixes {
    QString prefix;
    QString postfix;

    // The value with the prefix before and the postfix after it.
    QString around(const QString& value) const { return prefix + value + postfix; }

protected:
    void writeAffixes(ordered_json& json) const;
    void readAffixes(const ordered_json& json);
};

class RandomStringGenerator final : public PayloadGenerator, public TextAffixes {
public:
    static inline const QString kDefaultCharSet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    qint64 minLength = 3;
    qint64 maxLength = 10;
    QString charSet = kDefaultCharSet;

    GeneratorType type() const override { return GeneratorType::randomString; }
    static std::shared_ptr<RandomStringGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class RandomNumberGenerator final : public PayloadGenerator, public TextAffixes {
public:
    double min = 0;
    double max = 100;
    qint64 decimals = 0;

    GeneratorType type() const override { return GeneratorType::randomNumber; }
    static std::shared_ptr<RandomNumberGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class CounterGenerator final : public PayloadGenerator, public TextAffixes {
public:
    double start = 1;
    double step = 1;
    qint64 decimals = 0;
    std::optional<qint64> resetAfter;  // with N > 0: start again after N payloads

    GeneratorType type() const override { return GeneratorType::counter; }
    static std::shared_ptr<CounterGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class BoolGenerator final : public PayloadGenerator {
public:
    double trueProbability = 0.5;
    QString trueText = QStringLiteral("true");
    QString falseText = QStringLiteral("false");

    GeneratorType type() const override { return GeneratorType::boolean; }
    static std::shared_ptr<BoolGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class ValueListGenerator final : public PayloadGenerator {
public:
    QStringList values{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    PickOrder order = PickOrder::random;

    GeneratorType type() const override { return GeneratorType::valueList; }
    static std::shared_ptr<ValueListGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class RandomWalkGenerator final : public PayloadGenerator, public TextAffixes {
public:
    double start = 20;
    double min = 0;
    double max = 40;
    double volatility = 0.5;  // step size per square root of a second
    qint64 decimals = 1;

    GeneratorType type() const override { return GeneratorType::randomWalk; }
    static std::shared_ptr<RandomWalkGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class WaveGenerator final : public PayloadGenerator, public TextAffixes {
public:
    WaveShape shape = WaveShape::sine;
    double offset = 0;
    double amplitude = 1;
    double periodSeconds = 60;
    double phaseDegrees = 0;
    double noise = 0;
    qint64 decimals = 2;

    GeneratorType type() const override { return GeneratorType::wave; }
    static std::shared_ptr<WaveGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class TimestampGenerator final : public PayloadGenerator {
public:
    TimestampFormat format = TimestampFormat::iso8601;
    QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    bool utc = true;

    GeneratorType type() const override { return GeneratorType::timestamp; }
    static std::shared_ptr<TimestampGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

struct GpsPoint {
    double lat = 0;
    double lon = 0;
    bool operator==(const GpsPoint&) const = default;
};

class GpsTrackGenerator final : public PayloadGenerator {
public:
    GpsMode mode = GpsMode::wander;
    double centerLat = 48.137154;
    double centerLon = 11.576124;
    double radiusMeters = 1000;
    double turnRateDegPerSecond = 15;
    std::vector<GpsPoint> waypoints;
    double speedMps = 10;
    qint64 decimals = 6;
    GpsFormat format = GpsFormat::latLon;

    GeneratorType type() const override { return GeneratorType::gpsTrack; }
    static std::shared_ptr<GpsTrackGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class RandomImageGenerator final : public PayloadGenerator {
public:
    QString folderPath;
    QStringList extensions{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png")};
    PickOrder order = PickOrder::random;

    GeneratorType type() const override { return GeneratorType::randomImage; }
    static std::shared_ptr<RandomImageGenerator> read(const ordered_json& json);

protected:
    void writeFields(ordered_json& json) const override;
};

class TemplateGenerator final : public PayloadGenerator {
public:
    QString templateText;
    // Field name → generator, in insertion order.
    std::vector<std::pair<QString, GeneratorPtr>> fields;
    bool validateJson = true;

    GeneratorType type() const override { return GeneratorType::template_; }
    static std::shared_ptr<TemplateGenerator> read(const ordered_json& json);
    // A JSON object with a random walk "value" and an ISO-8601 "ts".
    static std::shared_ptr<const TemplateGenerator> example();
    // The generator of a field, or nullptr.
    GeneratorPtr field(const QString& name) const;

protected:
    void writeFields(ordered_json& json) const override;
};
