#pragma once

#include "app/protocol/vda5050/vda_message.h"
#include "app/protocol/vda5050/vda_path.h"

#include <optional>
#include <vector>

// A zone: a polygon with a type; its other keys (such as its parameters)
// are kept as read and written after "vertices".
struct VdaZone {
    QString zoneId;
    QString zoneType;
    std::optional<QString> zoneDescriptor;
    std::vector<VdaPoint> vertices;
    ordered_json otherFields = ordered_json::object();

    // Whether (x, y) lies inside the polygon by the even-odd rule, the
    // polygon closed from the last vertex to the first. A point on a left or
    // bottom edge counts as inside, on a right or top edge as outside; a NaN
    // never counts. Fewer than two vertices contain no point.
    bool contains(double x, double y) const;

    bool operator==(const VdaZone&) const = default;
};

struct VdaZoneSet {
    QString zoneSetId;
    QString mapId;
    std::optional<QString> zoneSetDescriptor;
    std::vector<VdaZone> zones;

    bool operator==(const VdaZoneSet&) const = default;
};

// Topic "zoneSet" (version 3).
class VdaZoneSetMessage : public VdaMessage {
public:
    VdaZoneSetMessage() = default;
    explicit VdaZoneSetMessage(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("zoneSet"); }

    VdaZoneSet zoneSet;

    bool operator==(const VdaZoneSetMessage&) const = default;
};
