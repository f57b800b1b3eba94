/*
 * Carries payload generators to and from JSON and hands out a default generator for a type.
 * Writing starts in PayloadGenerator::toJson, which puts the type key first and lets the concrete
 * class add its fields; reading starts in PayloadGenerator::fromJson, which picks the concrete
 * class's read by that key. A read starts from a newly built generator and replaces what the JSON
 * gives. Templates hold further generators, so both directions recurse through them.
 */
#include "app/model/simulation/payload_generator.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"
#include "vlm_kit/src/service/errors.h"

namespace {

using json_read::optionalBool;
using json_read::optionalInteger;
using json_read::optionalNumber;
using json_read::optionalString;

// Most callers pass the member's present value as the fallback, so an absent key leaves the
// default as it is.
QString stringOr(const ordered_json& json, const char* key, const QString& fallback) {
    return optionalString(json, key).value_or(fallback);
}

// A list of texts; none when absent or null. An empty array stays empty.
std::optional<QStringList> optionalTextList(const ordered_json& json, const char* key) {
    const ordered_json* v = json_read::find(json, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) {
        throw TypeError(QStringLiteral("\"%1\" must be an array, not %2").arg(QLatin1String(key), QLatin1String(v->type_name())));
    }
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const ordered_json& item : *v) {
        // One item of another kind fails the whole list; it is not skipped, as that would shift or
        // lose values unnoticed.
        if (!item.is_string()) {
            throw TypeError(QStringLiteral("\"%1\" must hold texts, not %2").arg(QLatin1String(key), QLatin1String(item.type_name())));
        }
        out.append(item.get<QString>());
    }
    return out;
}

// Starts from an explicit array, because a default-built JSON value is null: an empty list must be
// written as [] to read back as empty and not as absent.
ordered_json textList(const QStringList& list) {
    ordered_json out = ordered_json::array();
    for (const QString& s : list) out.push_back(s);
    return out;
}

// The static is one object per type T, built at the first call and shared by later ones. Changing
// it through a returned pointer would change the default for all its holders.
template <typename T>
std::shared_ptr<T> sharedDefault() {
    static const auto value = std::make_shared<T>();
    return value;
}

}  // namespace

std::optional<GeneratorType> GeneratorTypes::fromKey(const ordered_json& value) {
    // get_ref throws when the value is not a string, so the kind is tested first; a number or null
    // then counts as an unknown type and the caller words the error.
    if (!value.is_string()) return std::nullopt;
    return kGeneratorTypeKeys.fromName(std::string_view(value.get_ref<const std::string&>()));
}

// The type key is written before the fields so that it leads the object; fromJson finds it by name
// and does not depend on that order.
ordered_json PayloadGenerator::toJson() const {
    ordered_json json = ordered_json::object();
    json["type"] = kGeneratorTypeKeys.name(type());
    writeFields(json);
    return json;
}

GeneratorPtr PayloadGenerator::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A generator");
    const auto typeValue = json.find("type");
    // The end iterator must not be dereferenced, so a missing key is turned into none before
    // fromKey sees a value.
    const std::optional<GeneratorType> type = typeValue == json.end() ? std::nullopt : GeneratorTypes::fromKey(*typeValue);
    if (!type) {
        // Shows the offending value in the message: "abc" appears without quotes, the number 5 as
        // 5, and a missing key reads the same as an explicit null.
        QString text = QStringLiteral("null");
        if (typeValue != json.end()) text = typeValue->is_string() ? typeValue->get<QString>() : QString::fromStdString(typeValue->dump());
        throw FormatException(QStringLiteral("Unknown generator type ") + text);
    }
    // There is no default label, so a compiler can warn when a new enumerator has no case. A new
    // type needs its case here and in defaultOf.
    switch (*type) {
    case GeneratorType::randomString: return RandomStringGenerator::read(json);
    case GeneratorType::randomNumber: return RandomNumberGenerator::read(json);
    case GeneratorType::counter: return CounterGenerator::read(json);
    case GeneratorType::boolean: return BoolGenerator::read(json);
    case GeneratorType::valueList: return ValueListGenerator::read(json);
    case GeneratorType::randomWalk: return RandomWalkGenerator::read(json);
    case GeneratorType::wave: return WaveGenerator::read(json);
    case GeneratorType::timestamp: return TimestampGenerator::read(json);
    case GeneratorType::gpsTrack: return GpsTrackGenerator::read(json);
    case GeneratorType::randomImage: return RandomImageGenerator::read(json);
    case GeneratorType::template_: return TemplateGenerator::read(json);
    }
    // Reached when the value matches none of the cases above; it also keeps the function from
    // ending without a result.
    throw StateError(QStringLiteral("unhandled generator type"));
}

// Repeated calls for one type return the same shared object, except for the template.
GeneratorPtr PayloadGenerator::defaultOf(GeneratorType type) {
    switch (type) {
    case GeneratorType::randomString: return sharedDefault<RandomStringGenerator>();
    case GeneratorType::randomNumber: return sharedDefault<RandomNumberGenerator>();
    case GeneratorType::counter: return sharedDefault<CounterGenerator>();
    case GeneratorType::boolean: return sharedDefault<BoolGenerator>();
    case GeneratorType::valueList: return sharedDefault<ValueListGenerator>();
    case GeneratorType::randomWalk: return sharedDefault<RandomWalkGenerator>();
    case GeneratorType::wave: return sharedDefault<WaveGenerator>();
    case GeneratorType::timestamp: return sharedDefault<TimestampGenerator>();
    case GeneratorType::gpsTrack: return sharedDefault<GpsTrackGenerator>();
    case GeneratorType::randomImage: return sharedDefault<RandomImageGenerator>();
    // Built anew at each call, though the generators inside it are the shared defaults.
    case GeneratorType::template_: return TemplateGenerator::example();
    }
    throw StateError(QStringLiteral("unhandled generator type"));
}

// Prefix and postfix

void TextAffixes::writeAffixes(ordered_json& json) const {
    json["prefix"] = prefix;
    json["postfix"] = postfix;
}

// Missing keys keep the present texts, so this has to run on a newly built generator for them to
// mean the defaults.
void TextAffixes::readAffixes(const ordered_json& json) {
    prefix = stringOr(json, "prefix", prefix);
    postfix = stringOr(json, "postfix", postfix);
}

// Random string

void RandomStringGenerator::writeFields(ordered_json& json) const {
    json["minLength"] = minLength;
    json["maxLength"] = maxLength;
    json["charSet"] = charSet;
    writeAffixes(json);
}

// The pattern of the other reads as well: build with the defaults, then replace field by field.
// The lengths are taken as written, without comparing minLength with maxLength.
std::shared_ptr<RandomStringGenerator> RandomStringGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<RandomStringGenerator>();
    // Falls back on the member itself, so the default stays defined in one place, the class.
    // {"maxLength": 5} changes maxLength and leaves the rest.
    g->minLength = optionalInteger(json, "minLength").value_or(g->minLength);
    g->maxLength = optionalInteger(json, "maxLength").value_or(g->maxLength);
    g->charSet = stringOr(json, "charSet", g->charSet);
    g->readAffixes(json);
    return g;
}

// Random number

void RandomNumberGenerator::writeFields(ordered_json& json) const {
    json["min"] = min;
    json["max"] = max;
    json["decimals"] = decimals;
    writeAffixes(json);
}

std::shared_ptr<RandomNumberGenerator> RandomNumberGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<RandomNumberGenerator>();
    // The bounds are read as floating-point numbers, while decimals has to be an integer.
    g->min = optionalNumber(json, "min").value_or(g->min);
    g->max = optionalNumber(json, "max").value_or(g->max);
    g->decimals = optionalInteger(json, "decimals").value_or(g->decimals);
    g->readAffixes(json);
    return g;
}

// Counter

void CounterGenerator::writeFields(ordered_json& json) const {
    json["start"] = start;
    json["step"] = step;
    json["decimals"] = decimals;
    // Written even when none, as null, so the key is present in the stored form.
    json["resetAfter"] = resetAfter;
    writeAffixes(json);
}

std::shared_ptr<CounterGenerator> CounterGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<CounterGenerator>();
    g->start = optionalNumber(json, "start").value_or(g->start);
    g->step = optionalNumber(json, "step").value_or(g->step);
    g->decimals = optionalInteger(json, "decimals").value_or(g->decimals);
    // Unlike its neighbours it has no fallback: an absent or null key gives none, not a number.
    g->resetAfter = optionalInteger(json, "resetAfter");
    g->readAffixes(json);
    return g;
}

// Boolean

void BoolGenerator::writeFields(ordered_json& json) const {
    // Takes no prefix or postfix, unlike the number generators; such keys in the JSON are ignored
    // on reading.
    json["trueProbability"] = trueProbability;
    json["trueText"] = trueText;
    json["falseText"] = falseText;
}

std::shared_ptr<BoolGenerator> BoolGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<BoolGenerator>();
    g->trueProbability = optionalNumber(json, "trueProbability").value_or(g->trueProbability);
    g->trueText = stringOr(json, "trueText", g->trueText);
    g->falseText = stringOr(json, "falseText", g->falseText);
    return g;
}

// Value list

void ValueListGenerator::writeFields(ordered_json& json) const {
    json["values"] = textList(values);
    // Enumerations are stored by name, so reordering the enumerators does not change the meaning
    // of stored simulations, but renaming an entry in the name table does.
    json["order"] = kPickOrderNames.name(order);
}

std::shared_ptr<ValueListGenerator> ValueListGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<ValueListGenerator>();
    // An absent key keeps the default values, whereas an empty array replaces them with an empty
    // list.
    if (auto list = optionalTextList(json, "values")) g->values = std::move(*list);
    // An absent order falls back on the default, but an unknown name throws ArgumentError.
    g->order = optionalEnum(json, "order", kPickOrderNames).value_or(g->order);
    return g;
}

// Random walk

void RandomWalkGenerator::writeFields(ordered_json& json) const {
    json["start"] = start;
    json["min"] = min;
    json["max"] = max;
    json["volatility"] = volatility;
    json["decimals"] = decimals;
    writeAffixes(json);
}

// The fields are read independently; start is not moved into the range from min to max here.
std::shared_ptr<RandomWalkGenerator> RandomWalkGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<RandomWalkGenerator>();
    g->start = optionalNumber(json, "start").value_or(g->start);
    g->min = optionalNumber(json, "min").value_or(g->min);
    g->max = optionalNumber(json, "max").value_or(g->max);
    g->volatility = optionalNumber(json, "volatility").value_or(g->volatility);
    g->decimals = optionalInteger(json, "decimals").value_or(g->decimals);
    g->readAffixes(json);
    return g;
}

// Wave

void WaveGenerator::writeFields(ordered_json& json) const {
    json["shape"] = kWaveShapeNames.name(shape);
    json["offset"] = offset;
    json["amplitude"] = amplitude;
    json["periodSeconds"] = periodSeconds;
    json["phaseDegrees"] = phaseDegrees;
    json["noise"] = noise;
    json["decimals"] = decimals;
    writeAffixes(json);
}

// Keys may come in any order, since each field is looked up by name; {"periodSeconds": 5} changes
// the period and leaves the rest of the wave at its defaults.
std::shared_ptr<WaveGenerator> WaveGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<WaveGenerator>();
    g->shape = optionalEnum(json, "shape", kWaveShapeNames).value_or(g->shape);
    g->offset = optionalNumber(json, "offset").value_or(g->offset);
    g->amplitude = optionalNumber(json, "amplitude").value_or(g->amplitude);
    g->periodSeconds = optionalNumber(json, "periodSeconds").value_or(g->periodSeconds);
    g->phaseDegrees = optionalNumber(json, "phaseDegrees").value_or(g->phaseDegrees);
    g->noise = optionalNumber(json, "noise").value_or(g->noise);
    g->decimals = optionalInteger(json, "decimals").value_or(g->decimals);
    g->readAffixes(json);
    return g;
}

// Timestamp

void TimestampGenerator::writeFields(ordered_json& json) const {
    json["format"] = kTimestampFormatNames.name(format);
    // Written whatever the format is, so a pattern is kept when the simulation is saved with
    // another format selected.
    json["pattern"] = pattern;
    json["utc"] = utc;
}

std::shared_ptr<TimestampGenerator> TimestampGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<TimestampGenerator>();
    g->format = optionalEnum(json, "format", kTimestampFormatNames).value_or(g->format);
    g->pattern = stringOr(json, "pattern", g->pattern);
    g->utc = optionalBool(json, "utc").value_or(g->utc);
    return g;
}

// GPS track

void GpsTrackGenerator::writeFields(ordered_json& json) const {
    // The centre, radius, waypoints and speed are all written whatever the mode, so switching the
    // mode and saving loses none of them.
    json["mode"] = kGpsModeNames.name(mode);
    json["centerLat"] = centerLat;
    json["centerLon"] = centerLon;
    json["radiusMeters"] = radiusMeters;
    json["turnRateDegPerSecond"] = turnRateDegPerSecond;
    // An explicit array, so that a track without waypoints is written as [] and not as null.
    ordered_json points = ordered_json::array();
    for (const GpsPoint& p : waypoints) {
        ordered_json point = ordered_json::object();
        point["lat"] = p.lat;
        point["lon"] = p.lon;
        points.push_back(std::move(point));
    }
    json["waypoints"] = std::move(points);
    json["speedMps"] = speedMps;
    json["decimals"] = decimals;
    json["format"] = kGpsFormatNames.name(format);
}

std::shared_ptr<GpsTrackGenerator> GpsTrackGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<GpsTrackGenerator>();
    g->mode = optionalEnum(json, "mode", kGpsModeNames).value_or(g->mode);
    g->centerLat = optionalNumber(json, "centerLat").value_or(g->centerLat);
    g->centerLon = optionalNumber(json, "centerLon").value_or(g->centerLon);
    g->radiusMeters = optionalNumber(json, "radiusMeters").value_or(g->radiusMeters);
    g->turnRateDegPerSecond = optionalNumber(json, "turnRateDegPerSecond").value_or(g->turnRateDegPerSecond);
    // Waypoints are appended in list order, not assigned as a whole, so a faithful round trip
    // relies on a new generator starting without any.
    if (const ordered_json* list = json_read::find(json, "waypoints")) {
        if (!list->is_array()) throw TypeError(QStringLiteral("\"waypoints\" must be an array, not %1").arg(QLatin1String(list->type_name())));
        for (const ordered_json& p : *list) {
            json_read::requireObject(p, "A waypoint");
            const ordered_json* lat = json_read::find(p, "lat");
            const ordered_json* lon = json_read::find(p, "lon");
            // The pointers are tested before they are used. Whole numbers pass too: {"lat": 52,
            // "lon": 13} reads as 52.0 and 13.0. One incomplete waypoint fails the whole
            // generator, as skipping it would change the route.
            if (!lat || !lon || !lat->is_number() || !lon->is_number()) {
                throw TypeError(QStringLiteral("A waypoint needs \"lat\" and \"lon\" as numbers"));
            }
            g->waypoints.push_back(GpsPoint{lat->get<double>(), lon->get<double>()});
        }
    }
    g->speedMps = optionalNumber(json, "speedMps").value_or(g->speedMps);
    g->decimals = optionalInteger(json, "decimals").value_or(g->decimals);
    g->format = optionalEnum(json, "format", kGpsFormatNames).value_or(g->format);
    return g;
}

// Random image

void RandomImageGenerator::writeFields(ordered_json& json) const {
    // The path is stored as text; neither writing nor reading looks at the folder, so a simulation
    // still loads where the folder does not exist.
    json["folderPath"] = folderPath;
    json["extensions"] = textList(extensions);
    json["order"] = kPickOrderNames.name(order);
}

std::shared_ptr<RandomImageGenerator> RandomImageGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<RandomImageGenerator>();
    g->folderPath = stringOr(json, "folderPath", g->folderPath);
    // As with the value list, an empty array replaces the default extensions and an absent key
    // keeps them.
    if (auto list = optionalTextList(json, "extensions")) g->extensions = std::move(*list);
    g->order = optionalEnum(json, "order", kPickOrderNames).value_or(g->order);
    return g;
}

// Template

void TemplateGenerator::writeFields(ordered_json& json) const {
    json["template"] = templateText;
    ordered_json all = ordered_json::object();
    // toJson writes nested templates in the same way. Field names have to be unique: for a
    // repeated name the object keeps one key with the later generator, while field() returns the
    // first.
    for (const auto& [name, generator] : fields) all[name.toStdString()] = generator->toJson();
    json["fields"] = std::move(all);
    json["validateJson"] = validateJson;
}

std::shared_ptr<TemplateGenerator> TemplateGenerator::read(const ordered_json& json) {
    auto g = std::make_shared<TemplateGenerator>();
    // A missing text reads as empty, not as the text of example(), since the example's
    // placeholders need its own fields.
    g->templateText = stringOr(json, "template", QString());
    if (const ordered_json* all = json_read::find(json, "fields")) {
        if (!all->is_object()) throw TypeError(QStringLiteral("\"fields\" must be an object, not %1").arg(QLatin1String(all->type_name())));
        // ordered_json yields the entries in stored order, so the fields keep their order over a
        // round trip. A nested generator that does not read throws from here and fails the whole
        // template.
        for (const auto& [name, value] : all->items()) g->fields.emplace_back(QString::fromStdString(name), PayloadGenerator::fromJson(value));
    }
    g->validateJson = optionalBool(json, "validateJson").value_or(true);
    return g;
}

std::shared_ptr<const TemplateGenerator> TemplateGenerator::example() {
    auto g = std::make_shared<TemplateGenerator>();
    // The names in the double braces have to equal the field names added below. {{ts}} stands in
    // quotes to become a JSON text, while {{value}} is bare so that a number stays a number.
    g->templateText = QStringLiteral("{\n  \"value\": {{value}},\n  \"ts\": \"{{ts}}\"\n}");
    g->fields.emplace_back(QStringLiteral("value"), PayloadGenerator::defaultOf(GeneratorType::randomWalk));
    g->fields.emplace_back(QStringLiteral("ts"), PayloadGenerator::defaultOf(GeneratorType::timestamp));
    g->validateJson = true;
    return g;
}

// Searches from the front with a case-sensitive comparison. A name without a field gives a null
// pointer, which the caller has to test before using it.
GeneratorPtr TemplateGenerator::field(const QString& name) const {
    for (const auto& [n, generator] : fields) {
        if (n == name) return generator;
    }
    return nullptr;
}
