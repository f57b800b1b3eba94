#pragma once

#include <QString>
#include <memory>

class ProtocolProfile;

// A topic that a protocol profile recognised: the profile, the kind of
// message the topic carries (its last level, a Sparkplug B verb or "STATE")
// and the key of the entity it belongs to (a Sparkplug B node or device, a
// VDA 5050 vehicle).
struct ProtocolTopic {
    std::shared_ptr<const ProtocolProfile> profile;
    QString messageType;
    QString entityKey;
};
