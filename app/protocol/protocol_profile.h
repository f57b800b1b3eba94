#pragma once

#include "app/protocol/interpretation.h"
#include "app/protocol/interpretation_context.h"
#include "app/protocol/protocol_checker.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_topic.h"

#include <QString>
#include <memory>
#include <optional>

// One protocol that the viewer can read on top of MQTT: which topics belong
// to it, what a payload on such a topic means and which rules its traffic
// follows.
class ProtocolProfile {
public:
    virtual ~ProtocolProfile() = default;

    // The identifier ("sparkplug", "vda5050") and the display name.
    virtual QString id() const = 0;
    virtual QString name() const = 0;

    // The topic's meaning for this profile, or none when it is not one of its
    // topics.
    virtual std::optional<ProtocolTopic> matchTopic(const QString& topic) const = 0;

    // The interpretation of one payload (`data` as the caller decoded it: the
    // JSON value, or the bytes when the payload is no JSON), or none when the
    // profile has nothing to show. May throw; callers catch.
    virtual std::shared_ptr<const Interpretation> interpret(
        const ProtocolTopic& topic, const ProtocolData& data,
        const InterpretationContext& context = NoContext::instance()) const = 0;

    // What `interpret` gives as its summary and level, with no sections: for
    // the lists and chips that show only that line. A profile whose payloads
    // can be large builds no more of the payload than the line shows. May
    // throw; callers catch.
    virtual std::shared_ptr<const Interpretation> summarize(
        const ProtocolTopic& topic, const ProtocolData& data,
        const InterpretationContext& context = NoContext::instance()) const {
        return interpret(topic, data, context);
    }

    // A new checker with empty state.
    virtual std::unique_ptr<ProtocolChecker> createChecker() const = 0;
};
