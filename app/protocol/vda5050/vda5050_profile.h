#pragma once

#include "app/protocol/protocol_profile.h"
#include "app/model/protocol/vda_version.h"

#include <QString>
#include <memory>
#include <optional>

// The VDA 5050 protocol profile: recognises the topics
// "<…>/<interfaceName>/v<major>/<manufacturer>/<serialNumber>/<type>" for the
// eight message types and turns their JSON messages into interpretations.
// It holds no state; every instance behaves the same.
//
// The JSON values it is given come from the payload decoder, which refuses
// nesting deeper than 200 levels; the recursive texts below rely on that.
class Vda5050Profile : public ProtocolProfile, public std::enable_shared_from_this<Vda5050Profile> {
public:
    QString id() const override { return QStringLiteral("vda5050"); }
    QString name() const override { return QStringLiteral("VDA 5050"); }

    // The topic's fields ("interfaceName", "majorVersion", "manufacturer",
    // "serialNumber", counted from the end), its message type (the last
    // level) and its entity key (the topic without its last level); none
    // when the topic has fewer than five levels, does not end in one of the
    // eight types or has no "v<digits>" four levels from the end.
    std::optional<ProtocolTopic> matchTopic(const QString& topic) const override;

    // None unless the data is a JSON object with a VDA 5050 header whose
    // message type the reader knows.
    std::shared_ptr<const Interpretation> interpret(
        const ProtocolTopic& topic, const ProtocolData& data,
        const InterpretationContext& context = NoContext::instance()) const override;

    std::unique_ptr<ProtocolChecker> createChecker() const override;

    // True when the data is a JSON object holding "headerId", "manufacturer"
    // and "serialNumber" (whatever their values).
    static bool hasHeader(const ProtocolData& data);
    static bool hasHeader(const ordered_json& value);
    // The version the object's "version" names, else the topic's major
    // version level, else version 3.
    static VdaVersion versionOf(const ProtocolTopic& topic, const ordered_json& object);

    // The fixed-point text of x with `decimals` decimals: the exact value of
    // the double rounded to the nearest, an exact half away from zero
    // (printf rounds an exact half to even). Reals of 1e21 and more, and
    // non-finite ones, are written in the short form of DoubleText.
    static QString fixed(double x, int decimals);
    // `fixed` without trailing zeros and without a bare point; "-0" is "0".
    static QString _n(double x, int decimals);
    // A JSON value as text: a text as it is, a number as read, "true",
    // "false", "null", "[a, b]" and "{k: v, …}".
    static QString _jsonText(const ordered_json& value);
};
