/*
 * Checks the settings of simulated devices and gathers the findings in a list, which stays empty
 * when there are none. validateSimulation counts the names once and hands each chosen device to
 * validateDeviceNamed, which runs the checks of the device's kind and then those of its topics;
 * generators are checked from there, down into the fields of templates. The kind and topic checks
 * repeat the instance checks, so they also report them when called alone, and validateDeviceNamed
 * drops the repeats. The remaining methods resolve topics and estimate message rates.
 */
#include "app/simulator/engine/simulation_rules.h"

#include "app/simulator/engine/placeholders.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/sparkplug/sparkplug_values.h"
#include "app/simulator/vda5050/fleet_layout.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using K = SimulationIssueKind;

// A name setting: not blank and without a level separator or wildcard.
bool isInvalidName(const QString& name) {
    return name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('+')) ||
           name.contains(QLatin1Char('#'));
}

bool inRange(qint64 value, qint64 low, qint64 high) { return value >= low && value <= high; }

SimulationIssue issue(const SimulatedDevice& device, K kind, QString detail = {}, QString topic = {}) {
    return SimulationIssue{kind, device.name, std::move(topic), std::move(detail)};
}

// The length of the text in UTF-8, without making the bytes.
qint64 utf8Length(QStringView text) {
    qint64 n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is two UTF-16 units but one character of 4 bytes, so the index
            // skips its second half; otherwise that half would add 3 bytes more.
            n += 4;
            ++i;
        } else {
            // The other units from 0x800 up take 3 bytes, as "€" does. A surrogate without its
            // partner is counted the same way.
            n += 3;
        }
    }
    return n;
}

// A device of at least one instance whose last instance number is beyond
// 64 bits: its instances cannot all be numbered.
bool instanceNumbersOverflow(const SimulatedDevice& device) { return device.instanceCount >= 1 && !device.lastInstance(); }

// The longest of the topic resolved for the first and for the last instance,
// in UTF-8 bytes: the digits grow towards one end of the range.
qint64 longestResolvedTopic(const SimulatedDevice& device, const QString& topic) {
    // For instance numbers 8 to 12, "t/{n}" takes 3 bytes at the first and 4 at the last, so the
    // result is 4. When there is no last number, only the first is measured.
    qint64 longest = utf8Length(Placeholders::resolve(topic, device.name, device.firstInstance));
    if (const std::optional<qint64> last = device.lastInstance(); last && *last != device.firstInstance) {
        longest = std::max(longest, utf8Length(Placeholders::resolve(topic, device.name, *last)));
    }
    return longest;
}

// The key under which two device names are the same.
QString nameKey(const QString& name) { return name.trimmed().toLower(); }

const QRegularExpression& fieldReferencePattern() {
    // Only the name before the dot is captured: "{{ pos.lat }}" gives "pos". Blanks inside the
    // braces are allowed, and a name cannot start with a digit.
    static const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([A-Za-z_][A-Za-z0-9_]*)(?:\\.[A-Za-z0-9_]+)?\\s*\\}\\}"));
    return pattern;
}

// The metric check of one list, with a set of names of its own.
void checkMetrics(const SimulatedDevice& device, const std::vector<SparkplugMetricSpec>& metrics, const QString& owner,
                  std::vector<SimulationIssue>& out) {
    static const QString kBdSeq = QStringLiteral("bdSeq");
    static const QString kRebirth = QStringLiteral("Node Control/Rebirth");
    // An overlong list gets one finding for the whole list, and its metrics are still checked one
    // by one.
    if (metrics.size() > std::size_t(SimulationRules::kMaxMetrics)) out.push_back(issue(device, K::sparkplugTooManyMetrics, owner));
    QSet<QString> names;
    // The reservation stops at 1024 so that a huge list does not claim its memory up front; the
    // set still grows beyond that when needed.
    names.reserve(qsizetype(std::min<std::size_t>(metrics.size(), 1024)));
    for (const SparkplugMetricSpec& metric : metrics) {
        const QString n = metric.name.trimmed();
        if (n.isEmpty()) {
            out.push_back(issue(device, K::sparkplugMetricNameInvalid));
        } else if (n == kBdSeq || n == kRebirth) {
            out.push_back(issue(device, K::sparkplugMetricNameInvalid, n));
        } else {
            // An unchanged size after the insert shows that the name was already there. The first
            // use passes and each further one is reported, so three equal names give two findings.
            // Names are compared trimmed but with their case.
            const qsizetype before = names.size();
            names.insert(n);
            if (names.size() == before) out.push_back(issue(device, K::sparkplugMetricDuplicate, n));
        }
        bool supported = false;
        // Lists the accepted types one by one, so a type added to the enum later counts as
        // unsupported until it is entered here.
        switch (metric.type) {
        case SpbDataType::boolean:
        case SpbDataType::int8:
        case SpbDataType::int16:
        case SpbDataType::int32:
        case SpbDataType::int64:
        case SpbDataType::uInt8:
        case SpbDataType::uInt16:
        case SpbDataType::uInt32:
        case SpbDataType::uInt64:
        case SpbDataType::float_:
        case SpbDataType::double_:
        case SpbDataType::string:
        case SpbDataType::text:
        case SpbDataType::dateTime: supported = true; break;
        default: break;
        }
        // The null test has to come before the dereference. A missing generator, an unsupported
        // type and a generator that does not fit all lead to the same finding, at most one per
        // metric.
        if (!supported || !metric.generator || !SparkplugValues::generatorFits(metric.type, *metric.generator)) {
            out.push_back(issue(device, K::sparkplugGeneratorType, n));
        }
        if (metric.generator) {
            // Findings inside the generator, such as a route that is too short, are reported in
            // the device's name in addition to those about the metric itself.
            for (auto& [kind, detail] : SimulationRules::validateGenerator(*metric.generator)) out.push_back(issue(device, kind, detail));
        }
        if (metric.deadband < 0) out.push_back(issue(device, K::sparkplugSettingOutOfRange, QStringLiteral("deadband")));
    }
}

}  // namespace

std::vector<SimulationIssue> SimulationRules::validateSimulation(const Simulation& simulation,
                                                                 const std::vector<const SimulatedDevice*>& devices) {
    std::vector<SimulationIssue> out;
    // The limit applies to the whole simulation, even if only some of its devices were passed for
    // checking, and the checks go on after it.
    if (qint64(simulation.devices.size()) > kMaxDevices) out.push_back(SimulationIssue{K::tooManyDevices, QString(), QString(), QString()});
    // How many devices carry each name, and each name with each id: a device
    // has a duplicate when another id carries its name.
    QHash<QString, qsizetype> byName;
    QHash<QString, qsizetype> byNameAndId;
    byName.reserve(qsizetype(simulation.devices.size()));
    byNameAndId.reserve(qsizetype(simulation.devices.size()));
    for (const SimulatedDevice& d : simulation.devices) {
        const QString key = nameKey(d.name);
        ++byName[key];
        // The null character keeps name and id apart: without it, name "a" with id "bc" and name
        // "ab" with id "c" would share one key.
        ++byNameAndId[key + QChar(0) + d.id];
    }
    for (const SimulatedDevice* device : devices) {
        const QString key = nameKey(device->name);
        // "Pump" and "pump " with ids 1 and 2 share a key: the name counts 2 and each pair 1, so
        // both are duplicates. The same device listed twice under one id counts 2 and 2, which is
        // no duplicate. Looking up counts avoids comparing each device with all the others.
        const bool duplicate = byName.value(key) > byNameAndId.value(key + QChar(0) + device->id);
        std::vector<SimulationIssue> found = validateDeviceNamed(*device, duplicate);
        out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return out;
}

std::vector<SimulationIssue> SimulationRules::validateDevice(const SimulatedDevice& device, const Simulation& simulation) {
    // The device's own id is passed as the exception so that it does not find itself. A blank name
    // skips the search, as it is reported as empty instead.
    return validateDeviceNamed(device, !device.name.trimmed().isEmpty() && isDuplicateDeviceName(device.name, simulation, device.id));
}

std::vector<SimulationIssue> SimulationRules::validateDeviceNamed(const SimulatedDevice& device, bool duplicateName) {
    std::vector<SimulationIssue> out;
    if (device.name.trimmed().isEmpty()) {
        // Built directly rather than through issue, which would copy a name made of blanks into
        // the finding; describe needs no name for this kind.
        out.push_back(SimulationIssue{K::deviceNameEmpty, QString(), QString(), QString()});
    } else if (duplicateName) {
        out.push_back(issue(device, K::deviceNameDuplicate));
    }
    if (!isValidInstanceCount(device)) out.push_back(issue(device, K::instanceCount));
    if (instanceNumbersOverflow(device)) out.push_back(issue(device, K::instanceNumberTooLarge));
    // Kind and topic findings are collected apart because they can repeat the two instance
    // findings made above. The loop at the end leaves those out, so a device with five topics
    // reports a bad instance count once and not six times.
    std::vector<SimulationIssue> more;
    switch (device.kind) {
    case DeviceKind::recorded: more = validateRecorded(device); break;
    case DeviceKind::sparkplug: more = validateSparkplug(device); break;
    case DeviceKind::vda5050: more = validateVda5050(device); break;
    case DeviceKind::generated: break;
    }
    // Topics are checked whatever the device's kind, not just for generated devices.
    for (const SimulatedTopic& topic : device.topics) {
        std::vector<SimulationIssue> found = validateTopic(device, topic);
        more.insert(more.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // Moves the findings over in their order, so those of the kind come before those of the
    // topics.
    for (SimulationIssue& i : more) {
        if (i.kind != K::instanceCount && i.kind != K::instanceNumberTooLarge) out.push_back(std::move(i));
    }
    return out;
}

std::vector<SimulationIssue> SimulationRules::validateTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    std::vector<SimulationIssue> out;
    // Every finding made through add carries the topic as written, which describe then puts after
    // the device name.
    auto add = [&](K kind, QString detail = {}) { out.push_back(issue(device, kind, std::move(detail), topic.topic)); };
    if (topic.topic.trimmed().isEmpty()) {
        add(K::topicEmpty);
    } else if (topicHasWildcard(topic.topic)) {
        add(K::topicWildcard);
    }
    // Measured after the placeholders are resolved, since the device name and the padded numbers
    // add to the length. A blank topic already has its finding and is left out.
    if (!topic.topic.trimmed().isEmpty() && longestResolvedTopic(device, topic.topic) > kMaxTopicBytes) add(K::topicTooLong);
    // Without the placeholder, all instances would publish to one and the same topic.
    if (device.instanceCount > 1 && !Placeholders::containsInstance(topic.topic)) add(K::topicNeedsInstance);
    if (!isValidInstanceCount(device)) add(K::instanceCount);
    if (instanceNumbersOverflow(device)) add(K::instanceNumberTooLarge);
    bool tooWide = Placeholders::hasTooWideInstance(topic.topic);
    // The values of the user properties are searched too, but however many placeholders are too
    // wide, the topic gets a single finding.
    for (const SimulatedUserProperty& p : topic.mqtt5.userProperties) tooWide = tooWide || Placeholders::hasTooWideInstance(p.value);
    if (tooWide) add(K::placeholderTooWide);
    if (topic.interval.minMs < kMinIntervalMs) add(K::intervalTooShort);
    if (topic.interval.maxMs < topic.interval.minMs) add(K::intervalRange);
    // The larger end is taken because the range may be reversed: with minMs above maxMs, testing
    // maxMs alone would miss an overlong minMs.
    if (std::max(topic.interval.minMs, topic.interval.maxMs) > kMaxIntervalMs) add(K::intervalTooLong);
    if (topic.generator) {
        for (auto& [kind, detail] : validateGenerator(*topic.generator)) add(kind, detail);
    }
    return out;
}

std::vector<SimulationRules::Finding> SimulationRules::validateGenerator(const PayloadGenerator& generator) {
    std::vector<Finding> out;
    if (generator.type() == GeneratorType::gpsTrack) {
        // The cast is unchecked and relies on type() naming the actual class, so a generator class
        // must not return another's type.
        const auto& gps = static_cast<const GpsTrackGenerator&>(generator);
        // Waypoints matter only in route mode. Found here, the problem shows up before
        // GpsTrackInstance would throw for it.
        if (gps.mode == GpsMode::route && gps.waypoints.size() < 2) out.emplace_back(K::routeTooShort, QString());
    }
    // Everything below concerns templates; other generators are done at this point.
    if (generator.type() != GeneratorType::template_) return out;
    const auto& t = static_cast<const TemplateGenerator&>(generator);
    if (Placeholders::hasTooWideInstance(t.templateText)) out.emplace_back(K::placeholderTooWide, QString());
    if (utf8Length(t.templateText) > kMaxTemplateBytes) out.emplace_back(K::templateTooLarge, QString());
    for (const QString& name : unknownTemplateFields(t)) out.emplace_back(K::templateUnknownField, name);
    for (const auto& [name, field] : t.fields) {
        if (!field) continue;
        if (field->type() == GeneratorType::template_ || field->type() == GeneratorType::randomImage) {
            out.emplace_back(K::templateFieldNotAllowed, name);
        }
        // The field's own findings are added even when its type is not allowed, so a template
        // inside a template reports both the nesting and its own unknown fields. This recursion is
        // also how a short GPS route in a field is found.
        std::vector<Finding> nested = validateGenerator(*field);
        out.insert(out.end(), nested.begin(), nested.end());
    }
    return out;
}

std::vector<SimulationIssue> SimulationRules::validateRecorded(const SimulatedDevice& device) {
    std::vector<SimulationIssue> out;
    // The left test protects the right one from a null dereference. With no recording chosen, the
    // playback settings are not checked at all, so this is then the only finding of this method.
    if (!device.recorded || device.recorded->recordingId.isEmpty()) {
        out.push_back(issue(device, K::recordingNotChosen));
        return out;
    }
    const PlaybackOptions& playback = device.recorded->playback;
    if (!isValidInstanceCount(device)) out.push_back(issue(device, K::instanceCount));
    if (instanceNumbersOverflow(device)) out.push_back(issue(device, K::instanceNumberTooLarge));
    // A single remap whose target holds an instance placeholder is enough. With no remaps at all
    // none_of is true, so several instances without a remap are reported as well.
    if (device.instanceCount > 1 &&
        std::none_of(playback.remaps.begin(), playback.remaps.end(), [](const TopicRemap& r) { return Placeholders::containsInstance(r.to); })) {
        out.push_back(issue(device, K::recordedNeedsInstance));
    }
    if (std::any_of(playback.remaps.begin(), playback.remaps.end(), [](const TopicRemap& r) { return Placeholders::hasTooWideInstance(r.to); })) {
        out.push_back(issue(device, K::placeholderTooWide));
    }
    // A speed of 0 is the value that the finding's text calls Max speed.
    if (playback.speed == 0) out.push_back(issue(device, K::recordedMaxSpeed));
    if (device.recorded->instanceStart == InstanceStart::randomPosition && !playback.loop) {
        out.push_back(issue(device, K::recordedRandomNeedsLoop));
    }
    return out;
}

std::vector<SimulationIssue> SimulationRules::validateSparkplug(const SimulatedDevice& device) {
    std::vector<SimulationIssue> out;
    // A device marked as Sparkplug but without its settings block is reported under the name of
    // the block. The return matters, as everything below dereferences it.
    if (!device.sparkplug) {
        out.push_back(issue(device, K::sparkplugSettingOutOfRange, QStringLiteral("sparkplug")));
        return out;
    }
    const SparkplugSource& s = *device.sparkplug;
    if (isInvalidName(s.groupId)) out.push_back(issue(device, K::sparkplugNameInvalid, QStringLiteral("group id")));
    if (isInvalidName(s.edgeNodeId)) out.push_back(issue(device, K::sparkplugNameInvalid, QStringLiteral("edge node id")));
    // The primary host is optional: an unset or empty id passes, but one made of blanks does not,
    // because isInvalidName trims before it tests.
    if (s.primaryHostId && !s.primaryHostId->isEmpty() && isInvalidName(*s.primaryHostId)) {
        out.push_back(issue(device, K::sparkplugNameInvalid, QStringLiteral("primary host id")));
    }
    if (!isValidInstanceCount(device)) out.push_back(issue(device, K::instanceCount));
    if (instanceNumbersOverflow(device)) out.push_back(issue(device, K::instanceNumberTooLarge));
    // Instances of a Sparkplug device are edge nodes, so several of them need a number in the node
    // id to be told apart.
    if (device.instanceCount > 1 && !Placeholders::containsInstance(s.edgeNodeId)) out.push_back(issue(device, K::sparkplugNodeNeedsInstance));
    bool tooWide = Placeholders::hasTooWideInstance(s.edgeNodeId);
    for (const SparkplugDeviceSpec& entry : s.devices) tooWide = tooWide || Placeholders::hasTooWideInstance(entry.id);
    if (tooWide) out.push_back(issue(device, K::placeholderTooWide));
    if (device.instanceCount > kMaxEdgeNodes) out.push_back(issue(device, K::sparkplugTooManyNodes));
    // Summed in floating point: stored counts may be as large as they like.
    double deviceCount = 0;
    for (const SparkplugDeviceSpec& entry : s.devices) deviceCount += double(entry.count);
    if (deviceCount > kMaxNodeDevices) out.push_back(issue(device, K::sparkplugTooManyDevices));
    if (s.scanMs < kMinScanMs) out.push_back(issue(device, K::sparkplugSettingOutOfRange, QStringLiteral("scan")));

    static const QString kNumber = QStringLiteral("{d}");
    // Shared by all entries, unlike the metric names, so that a clash between two entries is found
    // as well as one within an entry.
    QSet<QString> ids;
    for (const SparkplugDeviceSpec& entry : s.devices) {
        if (isInvalidName(QString(entry.id).replace(kNumber, QStringLiteral("1")))) {
            out.push_back(issue(device, K::sparkplugNameInvalid, QStringLiteral("device id")));
        }
        if (entry.count < 1) out.push_back(issue(device, K::sparkplugSettingOutOfRange, QStringLiteral("device count")));
        // Count 3 with "pump{d}" adds pump1, pump2 and pump3; a second entry "pump2" then clashes
        // and is reported. The break limits this to one finding per entry. A count below 1 adds no
        // id, as the loop does not run.
        if (entry.count < 2 || entry.id.contains(kNumber)) {
            // An edge node holds at most 20 devices, which the check above
            // reports: beyond that, expanding further only costs time (a
            // stored count may be in the billions).
            for (qint64 k = 1; k <= entry.count && ids.size() <= kMaxNodeDevices; ++k) {
                const qsizetype before = ids.size();
                ids.insert(QString(entry.id).replace(kNumber, QString::number(k)));
                if (ids.size() == before) {
                    out.push_back(issue(device, K::sparkplugDeviceNeedsNumber, entry.id));
                    break;
                }
            }
        } else {
            // Two or more devices under an id without {d} would be the same id repeated, so this
            // is reported without expanding anything.
            out.push_back(issue(device, K::sparkplugDeviceNeedsNumber, entry.id));
        }
        // Each call has its own set of names, so two devices may both have a metric "temperature",
        // while one device may not have it twice.
        checkMetrics(device, entry.metrics, QStringLiteral("device ") + entry.id, out);
    }
    checkMetrics(device, s.nodeMetrics, QStringLiteral("the edge node"), out);
    if (SimulatedSparkplugDevice::changesOf(device) > kMaxChangesPerSecond) out.push_back(issue(device, K::sparkplugTooManyChanges));
    return out;
}

std::vector<SimulationIssue> SimulationRules::validateVda5050(const SimulatedDevice& device) {
    std::vector<SimulationIssue> out;
    // As with Sparkplug, a missing block is reported under its own name, and the return keeps the
    // code below from dereferencing null.
    if (!device.vda5050) {
        out.push_back(issue(device, K::vdaSettingOutOfRange, QStringLiteral("vda5050")));
        return out;
    }
    const Vda5050Source& s = *device.vda5050;
    // Pairs each setting with the label that becomes the finding's detail. The entries point into
    // the source, so the names are not copied.
    const std::pair<const QString*, const char*> names[] = {
        {&s.interfaceName, "interface name"}, {&s.manufacturer, "manufacturer"}, {&s.serialNumber, "serial number"}, {&s.mapId, "map id"}};
    for (const auto& [value, name] : names) {
        if (isInvalidName(*value)) out.push_back(issue(device, K::vdaNameInvalid, QString::fromLatin1(name)));
    }
    if (!isValidInstanceCount(device)) out.push_back(issue(device, K::instanceCount));
    if (instanceNumbersOverflow(device)) out.push_back(issue(device, K::instanceNumberTooLarge));
    // Instances of this kind are robots, told apart by serial number, which therefore has to
    // contain the instance placeholder once there are several.
    if (device.instanceCount > 1 && !Placeholders::containsInstance(s.serialNumber)) out.push_back(issue(device, K::vdaSerialNeedsInstance));
    if (Placeholders::hasTooWideInstance(s.serialNumber)) out.push_back(issue(device, K::placeholderTooWide));
    if (device.instanceCount > kMaxRobots) out.push_back(issue(device, K::vdaTooManyRobots));
    // Equality is refused too, which keeps at least one free node without a robot: with 10 free
    // nodes, 9 robots pass and 10 do not.
    if (device.instanceCount >= FleetLayout::freeNodeCount(s)) out.push_back(issue(device, K::vdaLayoutTooSmall));
    // Takes the outcome of a test rather than a value and limits, since several rules compare two
    // settings. The tests state what must hold, so a NaN in a floating-point setting fails them.
    auto range = [&](bool ok, const char* name) {
        if (!ok) out.push_back(issue(device, K::vdaSettingOutOfRange, QString::fromLatin1(name)));
    };
    range(inRange(s.columns, 2, 50), "columns");
    range(inRange(s.rows, 1, 50), "rows");
    range(s.spacing > 0, "spacing");
    range(s.speed > 0, "speed");
    range(inRange(s.stateHeartbeatSec, 1, 30), "heartbeat");
    // 0 is accepted as a value of its own; otherwise at least 100 is required, so 1 to 99 and
    // negative values are refused.
    range(s.visualizationMs == 0 || s.visualizationMs >= 100, "visualization");
    // Equal ends are allowed here and in the two tests below, which makes the range a single
    // value. An order has at least 2 nodes, while durations and idle times may start at 0.
    range(s.minOrderNodes >= 2 && s.maxOrderNodes >= s.minOrderNodes, "order nodes");
    range(s.minActionSec >= 0 && s.maxActionSec >= s.minActionSec, "action duration");
    range(s.minIdleSec >= 0 && s.maxIdleSec >= s.minIdleSec, "idle time");
    range(s.actionProbability >= 0 && s.actionProbability <= 1, "action probability");
    return out;
}

// Compares trimmed names without regard to case. Without exceptId every device counts, so a caller
// asking about an existing device must pass its id. Blank names equal each other here, which is
// why validateDevice tests for a blank name first.
bool SimulationRules::isDuplicateDeviceName(const QString& name, const Simulation& simulation, const std::optional<QString>& exceptId) {
    const QString wanted = nameKey(name);
    for (const SimulatedDevice& d : simulation.devices) {
        if (exceptId && d.id == *exceptId) continue;
        if (nameKey(d.name) == wanted) return true;
    }
    return false;
}

bool SimulationRules::isValidInstanceCount(const SimulatedDevice& device) {
    // Both limits are included: a count equal to kMinInstances or kMaxInstances is valid.
    return inRange(device.instanceCount, kMinInstances, kMaxInstances);
}

bool SimulationRules::topicHasWildcard(const QString& text) { return text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')); }

// Gives each referenced name once, in the order of first appearance: "{{b}} {{a.x}} {{b}}" gives b
// and then a. The part after the dot is not returned, so it plays no role in the check for unknown
// fields.
QStringList SimulationRules::templateReferences(const QString& templateText) {
    QStringList out;
    // Most of the cost lies in the pattern search, which a text without a double brace does not
    // need.
    if (!templateText.contains(QStringLiteral("{{"))) return out;
    auto it = fieldReferencePattern().globalMatch(templateText);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!out.contains(name)) out.append(name);
    }
    return out;
}

QStringList SimulationRules::unknownTemplateFields(const TemplateGenerator& generator) {
    QStringList out;
    for (const QString& name : templateReferences(generator.templateText)) {
        if (!generator.field(name)) out.append(name);
    }
    return out;
}

QStringList SimulationRules::resolvedTopics(const SimulatedDevice& device, const SimulatedTopic& topic) {
    // A stored count beyond the limit (which the checks refuse) would make a
    // dialog build billions of topics on every keystroke: the topics of the
    // first 1000 instances are all a device can run, and none past the
    // largest 64-bit number.
    const std::vector<qint64> numbers = device.instanceNumbers();
    QStringList out;
    out.reserve(qsizetype(numbers.size()));
    // One entry per instance, with nothing removed: a topic without an instance placeholder
    // appears as often as there are numbers.
    for (const qint64 n : numbers) out.append(Placeholders::resolve(topic.topic, device.name, n));
    return out;
}

QString SimulationRules::recordedTarget(const SimulatedDevice& device, const QString& recordedTopic) {
    // A device without recording settings has no remaps, so the recorded topic stays as it is.
    return device.recorded ? device.recorded->playback.remap(recordedTopic) : recordedTopic;
}

// Messages per second over all instances, with the middle of the interval as the mean: 10
// instances at 500 to 1500 ms have a mean of 1000 ms and give 10 per second.
double SimulationRules::topicRate(const SimulatedDevice& device, const SimulatedTopic& topic) {
    const double instances = double(std::max<qint64>(device.instanceCount, 0));
    // Negative ends count as 0, and each end becomes a double before the addition, so two very
    // large intervals cannot overflow the integer type.
    const double ends = double(std::max<qint64>(topic.interval.minMs, 0)) + double(std::max<qint64>(topic.interval.maxMs, 0));
    // With both ends at or below 0 the division would be by zero. The rate is then infinite, even
    // for a device with no instances.
    if (ends == 0) return std::numeric_limits<double>::infinity();
    return instances * 1000.0 / (ends / 2.0);
}

// An empty list gives 0, and one topic with an infinite rate makes the whole sum infinite. The
// pointers are dereferenced without a test, so none may be null.
double SimulationRules::estimateRate(const std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>>& pairs) {
    double sum = 0;
    for (const auto& [device, topic] : pairs) sum += topicRate(*device, *topic);
    return sum;
}
