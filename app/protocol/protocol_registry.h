#pragma once

#include "app/protocol/protocol_profile.h"
#include "app/protocol/protocol_topic.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The protocol profiles a topic viewer or a conformance check knows, asked
// in order; the first that recognises a topic owns it. Every answer is
// remembered per topic text, "no profile" included, until `clearCache`.
class ProtocolRegistry {
public:
    explicit ProtocolRegistry(std::vector<std::shared_ptr<const ProtocolProfile>> profiles = {});

    // The registry every viewer and check uses: the VDA 5050 profile first,
    // then the Sparkplug B profile (a topic both accept is VDA 5050's). Each
    // takes its place here as it is built; until then it knows no protocol.
    static ProtocolRegistry standard();

    const std::vector<std::shared_ptr<const ProtocolProfile>>& profiles() const { return _profiles; }

    // The first profile's match of the topic (byte for byte), or none; the
    // answer is remembered, none too.
    std::optional<ProtocolTopic> match(const QString& topic) const;

    // Forgets every remembered answer: the next match asks the profiles again.
    void clearCache() { _matches.clear(); }

private:
    std::vector<std::shared_ptr<const ProtocolProfile>> _profiles;
    mutable QHash<QString, std::optional<ProtocolTopic>> _matches;
};
