/*
 * Converts the settings of simulated Sparkplug B edge nodes to and from JSON and builds the
 * example source. SparkplugSource::fromJson reads the node metrics and then the devices, which
 * read their own metrics through the same readMetrics helper; toJson walks the same tree with
 * metricList. An exception from a nested metric is not caught here, so a source is read whole or
 * not at all. Equality and SparkplugSource::copy rest on this JSON form: a field missing from
 * toJson would be ignored by the one and reset by the other.
 */
#include "app/model/simulation/sparkplug_source.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

namespace {

using json_read::optionalBool;
using json_read::optionalInteger;
using json_read::optionalNumber;
using json_read::optionalString;

// These texts are the stored form, so renaming one makes simulations saved with the old name fail
// in SparkplugMetricSpec::fromJson. The count 35 is part of the type and has to change together
// with the declaration of jsonNames. The trailing underscore of float_, double_ and template_ only
// avoids C++ keywords and is not stored.
inline constexpr EnumNames<SpbDataType, 35> kSpbTypeNames({{
    {SpbDataType::unknown, "unknown"},         {SpbDataType::int8, "int8"},
    {SpbDataType::int16, "int16"},             {SpbDataType::int32, "int32"},
    {SpbDataType::int64, "int64"},             {SpbDataType::uInt8, "uInt8"},
    {SpbDataType::uInt16, "uInt16"},           {SpbDataType::uInt32, "uInt32"},
    {SpbDataType::uInt64, "uInt64"},           {SpbDataType::float_, "float"},
    {SpbDataType::double_, "double"},          {SpbDataType::boolean, "boolean"},
    {SpbDataType::string, "string"},           {SpbDataType::dateTime, "dateTime"},
    {SpbDataType::text, "text"},               {SpbDataType::uuid, "uuid"},
    {SpbDataType::dataSet, "dataSet"},         {SpbDataType::bytes, "bytes"},
    {SpbDataType::file, "file"},               {SpbDataType::template_, "template"},
    {SpbDataType::propertySet, "propertySet"}, {SpbDataType::propertySetList, "propertySetList"},
    {SpbDataType::int8Array, "int8Array"},     {SpbDataType::int16Array, "int16Array"},
    {SpbDataType::int32Array, "int32Array"},   {SpbDataType::int64Array, "int64Array"},
    {SpbDataType::uInt8Array, "uInt8Array"},   {SpbDataType::uInt16Array, "uInt16Array"},
    {SpbDataType::uInt32Array, "uInt32Array"}, {SpbDataType::uInt64Array, "uInt64Array"},
    {SpbDataType::floatArray, "floatArray"},   {SpbDataType::doubleArray, "doubleArray"},
    {SpbDataType::booleanArray, "booleanArray"}, {SpbDataType::stringArray, "stringArray"},
    {SpbDataType::dateTimeArray, "dateTimeArray"},
}});

// Returns a reference so that callers can loop over the array without copying it. It points into
// `json`, which must outlive its use, or to one static empty array when the key is absent; that
// array is static because a local one would be gone on return.
const ordered_json& requireArrayOrAbsent(const ordered_json& json, const char* key) {
    static const ordered_json empty = ordered_json::array();
    const ordered_json* v = json_read::find(json, key);
    if (!v) return empty;
    if (!v->is_array()) throw TypeError(QStringLiteral("\"%1\" must be an array, not %2").arg(QLatin1String(key), QLatin1String(v->type_name())));
    return *v;
}

ordered_json metricList(const std::vector<SparkplugMetricSpec>& metrics) {
    ordered_json out = ordered_json::array();
    for (const auto& m : metrics) out.push_back(m.toJson());
    return out;
}

// An absent key gives an empty list, while a value that is not an array throws TypeError. The
// metrics keep the order of the JSON array, and one bad entry ends the whole read.
std::vector<SparkplugMetricSpec> readMetrics(const ordered_json& json, const char* key) {
    std::vector<SparkplugMetricSpec> out;
    for (const ordered_json& m : requireArrayOrAbsent(json, key)) out.push_back(SparkplugMetricSpec::fromJson(m));
    return out;
}

template <typename G>
std::shared_ptr<G> fresh() {
    return std::make_shared<G>();
}

SparkplugMetricSpec metric(QString name, SpbDataType type, GeneratorPtr generator, std::optional<QString> unit, double deadband,
                           bool writable) {
    SparkplugMetricSpec m;
    m.name = std::move(name);
    m.type = type;
    m.generator = std::move(generator);
    m.unit = std::move(unit);
    m.deadband = deadband;
    m.writable = writable;
    return m;
}

}  // namespace

// The table has static storage, so the returned reference stays valid while the program runs.
const EnumNames<SpbDataType, 35>& SpbDataTypes::jsonNames() { return kSpbTypeNames; }

ordered_json SparkplugMetricSpec::toJson() const {
    ordered_json j = ordered_json::object();
    j["name"] = name;
    j["type"] = kSpbTypeNames.name(type);
    // Writing null for a metric without a generator keeps toJson, and operator== through it, from
    // dereferencing an empty pointer.
    j["generator"] = generator ? generator->toJson() : ordered_json(nullptr);
    j["unit"] = unit;
    j["deadband"] = deadband;
    j["writable"] = writable;
    return j;
}

SparkplugMetricSpec SparkplugMetricSpec::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A metric");
    SparkplugMetricSpec m;
    m.name = json_read::requireString(json, "name");
    // The name is resolved in two steps so that an absent type and an unknown one give different
    // messages; both list the supported names.
    const std::optional<QString> type = optionalString(json, "type");
    if (!type) throw ArgumentError(QStringLiteral("A value must be provided. Supported values: ") + kSpbTypeNames.list());
    const std::optional<SpbDataType> known = kSpbTypeNames.fromName(*type);
    if (!known) {
        throw ArgumentError(QStringLiteral("\"type\" must be one of %1, not `%2`").arg(kSpbTypeNames.list(), *type));
    }
    m.type = *known;
    const ordered_json* generator = json_read::find(json, "generator");
    if (!generator) throw TypeError(QStringLiteral("\"generator\" is missing; expected a generator object"));
    m.generator = PayloadGenerator::fromJson(*generator);
    m.unit = optionalString(json, "unit");
    // Zero withholds only values that did not change. With 5, a step from 1450 to 1455 is still
    // held back and one to 1456 is published.
    m.deadband = optionalNumber(json, "deadband").value_or(0);
    m.writable = optionalBool(json, "writable").value_or(false);
    return m;
}

ordered_json SparkplugDeviceSpec::toJson() const {
    ordered_json j = ordered_json::object();
    j["id"] = id;
    j["count"] = count;
    j["metrics"] = metricList(metrics);
    return j;
}

SparkplugDeviceSpec SparkplugDeviceSpec::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A Sparkplug device description");
    SparkplugDeviceSpec d;
    // Passing the member's own value as the fallback keeps the defaults in the header alone.
    // {"count": 3} therefore gives the id "Device{d}", a count of 3 and no metrics.
    d.id = optionalString(json, "id").value_or(d.id);
    d.count = optionalInteger(json, "count").value_or(d.count);
    d.metrics = readMetrics(json, "metrics");
    return d;
}

ordered_json SparkplugSource::toJson() const {
    ordered_json j = ordered_json::object();
    j["groupId"] = groupId;
    j["edgeNodeId"] = edgeNodeId;
    j["nodeMetrics"] = metricList(nodeMetrics);
    ordered_json list = ordered_json::array();
    for (const auto& d : devices) list.push_back(d.toJson());
    j["devices"] = std::move(list);
    j["scanMs"] = scanMs;
    j["aliases"] = aliases;
    j["primaryHostId"] = primaryHostId;
    j["simulateHost"] = simulateHost;
    j["compress"] = compress;
    j["seed"] = seed;
    return j;
}

// Keys left out keep the member initializers, so {} is accepted and gives a source with default
// settings and no metrics or devices. Changing an initializer changes what such stored objects
// mean.
SparkplugSource SparkplugSource::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A Sparkplug source");
    SparkplugSource s;
    s.groupId = optionalString(json, "groupId").value_or(s.groupId);
    s.edgeNodeId = optionalString(json, "edgeNodeId").value_or(s.edgeNodeId);
    s.nodeMetrics = readMetrics(json, "nodeMetrics");
    for (const ordered_json& d : requireArrayOrAbsent(json, "devices")) s.devices.push_back(SparkplugDeviceSpec::fromJson(d));
    s.scanMs = optionalInteger(json, "scanMs").value_or(s.scanMs);
    s.aliases = optionalBool(json, "aliases").value_or(s.aliases);
    // No fallback here or for `seed`: having no value is a setting of its own and must survive the
    // round trip.
    s.primaryHostId = optionalString(json, "primaryHostId");
    s.simulateHost = optionalBool(json, "simulateHost").value_or(s.simulateHost);
    s.compress = optionalBool(json, "compress").value_or(s.compress);
    s.seed = optionalInteger(json, "seed");
    return s;
}

// The generators are created anew on each call, so two example sources share none and editing one
// leaves the other as it was.
SparkplugSource SparkplugSource::example() {
    SparkplugSource s;
    auto uptime = fresh<CounterGenerator>();
    uptime->start = 0;
    uptime->step = 1;
    uptime->decimals = 0;
    auto firmware = fresh<ValueListGenerator>();
    // With a single entry the random pick can only give this text, so the firmware metric stays
    // constant.
    firmware->values = {QStringLiteral("3.2.1")};
    firmware->order = PickOrder::random;
    s.nodeMetrics.push_back(metric(QStringLiteral("Uptime"), SpbDataType::uInt64, uptime, QStringLiteral("s"), 0, false));
    s.nodeMetrics.push_back(metric(QStringLiteral("Firmware"), SpbDataType::string, firmware, std::nullopt, 0, false));

    // These settings describe a noise-free sine around 60 with an amplitude of 15, so between 45
    // and 75, with one cycle in 120 seconds.
    auto temperature = fresh<WaveGenerator>();
    temperature->shape = WaveShape::sine;
    temperature->offset = 60;
    temperature->amplitude = 15;
    temperature->periodSeconds = 120;
    temperature->phaseDegrees = 0;
    temperature->noise = 0;
    temperature->decimals = 1;
    // This walk and the one for the speed start inside their limits: 2.5 lies between 1 and 4, and
    // 1450 between 1200 and 1800.
    auto pressure = fresh<RandomWalkGenerator>();
    pressure->start = 2.5;
    pressure->min = 1;
    pressure->max = 4;
    pressure->volatility = 0.05;
    pressure->decimals = 2;
    auto running = fresh<BoolGenerator>();
    running->trueProbability = 0.98;
    auto speed = fresh<RandomWalkGenerator>();
    speed->start = 1450;
    speed->min = 1200;
    speed->max = 1800;
    speed->volatility = 10;
    speed->decimals = 1;
    auto mode = fresh<ValueListGenerator>();
    // Repeating an entry gives it more weight in a random pick: four of the five are AUTO, so an
    // even pick gives AUTO about 80 percent of the time.
    mode->values = {QStringLiteral("AUTO"), QStringLiteral("AUTO"), QStringLiteral("AUTO"), QStringLiteral("AUTO"), QStringLiteral("MANUAL")};
    mode->order = PickOrder::random;

    SparkplugDeviceSpec pump;
    // The id has no "{d}", which fits a count of 1. With a count of 3 the three devices would end
    // up with the same id.
    pump.id = QStringLiteral("Pump");
    pump.count = 1;
    pump.metrics.push_back(metric(QStringLiteral("Temperature"), SpbDataType::double_, temperature, QStringLiteral("°C"), 0.2, false));
    pump.metrics.push_back(metric(QStringLiteral("Pressure"), SpbDataType::float_, pressure, QStringLiteral("bar"), 0.05, false));
    pump.metrics.push_back(metric(QStringLiteral("Running"), SpbDataType::boolean, running, std::nullopt, 0, true));
    pump.metrics.push_back(metric(QStringLiteral("Speed"), SpbDataType::int32, speed, QStringLiteral("rpm"), 5, true));
    pump.metrics.push_back(metric(QStringLiteral("Mode"), SpbDataType::string, mode, std::nullopt, 0, false));
    s.devices.push_back(std::move(pump));
    return s;
}
