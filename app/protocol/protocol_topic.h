#pragma once

#include "app/common/utils/insertion_ordered_map.h"

#include <QString>
#include <memory>

class ProtocolProfile;

// A topic that a protocol profile recognised; built by the profile's
// `matchTopic` only and never changed afterwards.
struct ProtocolTopic {
    // The profile that recognised the topic.
    std::shared_ptr<const ProtocolProfile> profile;
    // The kind of message the topic carries: a Sparkplug B verb ("NBIRTH",
    // "DDATA", ...) or "STATE"; for VDA 5050 the last topic level.
    QString messageType;
    // The entity that sent or receives the message: a Sparkplug B node or
    // device ("group/node[/device]"), the whole topic of a STATE message, a
    // VDA 5050 vehicle (the topic without its last level).
    QString key;
    // The named topic levels ("groupId", "edgeNodeId", "serialNumber", ...),
    // in topic order.
    InsertionOrderedMap<QString> fields;
};
