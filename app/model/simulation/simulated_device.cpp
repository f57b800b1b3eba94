/*
 * Turns a simulated device into JSON and back, and works out the numbers its instances run under.
 * copy() and the header's operator== go through the JSON form, so a member left out of it is lost
 * in copies and ignored by comparisons. fromJson hands the sources and topics to their own
 * classes, and an error thrown there ends the whole read.
 */
#include "app/model/simulation/simulated_device.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <limits>

SimulatedDevice::SimulatedDevice() : id(simulation_ids::newId()) {}

std::vector<qint64> SimulatedDevice::instanceNumbers() const {
    std::vector<qint64> out;
    if (instanceCount < 1) return out;
    const qint64 count = std::min(instanceCount, kMaxInstances);
    // Past the largest number the instances stop: firstInstance + i stays
    // within 64 bits.
    const qint64 headroom = firstInstance < 0 ? count : std::numeric_limits<qint64>::max() - firstInstance;
    // Headroom counts the numbers above firstInstance, so the + 1 adds firstInstance itself. With
    // firstInstance two below the largest number and a count of 5, headroom is 2 and room is 3.
    const qint64 room = headroom < count ? headroom + 1 : count;
    out.reserve(std::size_t(room));
    for (qint64 i = 0; i < room; ++i) out.push_back(firstInstance + i);
    return out;
}

std::optional<qint64> SimulatedDevice::lastInstanceOf(qint64 first, qint64 count) {
    if (count < 1) return std::nullopt;
    qint64 last = 0;
    // With count at least 1, count - 1 cannot overflow; only the sum needs the check. The count is
    // not capped here: first 1 and count 5000 give 5000, while instanceNumbers() ends at 1000.
    if (__builtin_add_overflow(first, count - 1, &last)) return std::nullopt;
    return last;
}

SimulatedDevice SimulatedDevice::copy(bool newIds) const {
    SimulatedDevice d = fromJson(toJson());
    // The JSON form carries the ids, so without this step the copy shares them with the original.
    if (newIds) {
        d.id = simulation_ids::newId();
        for (SimulatedTopic& t : d.topics) t.id = simulation_ids::newId();
    }
    return d;
}

ordered_json SimulatedDevice::toJson() const {
    ordered_json j = ordered_json::object();
    j["id"] = id;
    j["name"] = name;
    j["instanceCount"] = instanceCount;
    j["firstInstance"] = firstInstance;
    j["kind"] = kDeviceKindNames.name(kind);
    j["recorded"] = recorded ? recorded->toJson() : ordered_json(nullptr);
    j["vda5050"] = vda5050 ? vda5050->toJson() : ordered_json(nullptr);
    j["sparkplug"] = sparkplug ? sparkplug->toJson() : ordered_json(nullptr);
    ordered_json list = ordered_json::array();
    for (const SimulatedTopic& t : topics) list.push_back(t.toJson());
    j["topics"] = std::move(list);
    return j;
}

SimulatedDevice SimulatedDevice::fromJson(const ordered_json& json) {
    using namespace json_read;
    requireObject(json, "A device");
    SimulatedDevice d;
    if (const auto id = optionalString(json, "id")) d.id = *id;
    d.name = requireString(json, "name");
    d.instanceCount = optionalInteger(json, "instanceCount").value_or(1);
    d.firstInstance = optionalInteger(json, "firstInstance").value_or(1);
    d.kind = optionalEnum(json, "kind", kDeviceKindNames).value_or(DeviceKind::generated);
    if (const ordered_json* v = find(json, "recorded")) d.recorded = RecordedSource::fromJson(*v);
    if (const ordered_json* v = find(json, "vda5050")) d.vda5050 = Vda5050Source::fromJson(*v);
    if (const ordered_json* v = find(json, "sparkplug")) d.sparkplug = SparkplugSource::fromJson(*v);
    if (const ordered_json* list = find(json, "topics")) {
        if (!list->is_array()) throw TypeError(QStringLiteral("\"topics\" must be an array, not %1").arg(QLatin1String(list->type_name())));
        d.topics.reserve(list->size());
        for (const ordered_json& t : *list) d.topics.push_back(SimulatedTopic::fromJson(t));
    }
    return d;
}
