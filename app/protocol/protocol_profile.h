#pragma once

#include "app/protocol/interpretation.h"
#include "app/protocol/interpretation_context.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_topic.h"

#include <QString>
#include <memory>
#include <optional>

// One protocol that the viewer can read on top of MQTT: which topics belong
// to it and what a payload on such a topic means.
class ProtocolProfile {
public:
    virtual ~ProtocolProfile() = default;

    // The identifier ("sparkplug", "vda5050") and the display name.
    virtual QString id() const = 0;
    virtual QString name() const = 0;

    // The topic's meaning for this profile, or none when it is not one of its
    // topics.
    virtual std::optional<ProtocolTopic> matchTopic(const QString& topic) const = 0;

    // The interpretation of one payload, or none. May throw; callers catch.
    virtual std::shared_ptr<const Interpretation> interpret(const ProtocolTopic& topic, const ProtocolData& data,
                                                            const InterpretationContext& context) const = 0;
};
