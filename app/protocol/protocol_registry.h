#pragma once

#include "app/protocol/protocol_profile.h"
#include "app/protocol/protocol_topic.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The protocol profiles a topic viewer knows, asked in order; the first that
// recognises a topic owns it. Matches are remembered per topic text.
class ProtocolRegistry {
public:
    explicit ProtocolRegistry(std::vector<std::shared_ptr<const ProtocolProfile>> profiles = {});

    // The registry of a topic viewer. The VDA 5050 and Sparkplug B profiles
    // take their places here (in that order) as they are built; until then it
    // knows no protocol.
    static ProtocolRegistry standard();

    const std::vector<std::shared_ptr<const ProtocolProfile>>& profiles() const { return _profiles; }

    // The first profile's match of the topic, or none; remembered, none too.
    std::optional<ProtocolTopic> match(const QString& topic) const;
    void clearCache() { _matches.clear(); }

private:
    std::vector<std::shared_ptr<const ProtocolProfile>> _profiles;
    mutable QHash<QString, std::optional<ProtocolTopic>> _matches;
};
