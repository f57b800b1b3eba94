/*
 * Finds the protocol that owns a topic by asking the profiles in order and remembering the answer.
 */
#include "app/protocol/protocol_registry.h"

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/vda5050/vda5050_profile.h"

ProtocolRegistry::ProtocolRegistry(std::vector<std::shared_ptr<const ProtocolProfile>> profiles)
    : _profiles(std::move(profiles)) {}

ProtocolRegistry ProtocolRegistry::standard() {
    return ProtocolRegistry({
        std::make_shared<Vda5050Profile>(),  // VDA 5050 first: it owns a topic both accept
        std::make_shared<SparkplugProfile>(),  // Sparkplug B, after VDA 5050
    });
}

std::optional<ProtocolTopic> ProtocolRegistry::match(const QString& topic) const {
    // A remembered "none" is a hit as well, so foreign topics do not go through the profiles
    // again.
    if (auto it = _matches.constFind(topic); it != _matches.cend()) return *it;
    std::optional<ProtocolTopic> found;
    for (const auto& profile : _profiles) {
        if ((found = profile->matchTopic(topic))) {
            // Fills in the owner only where the profile left it empty.
            if (!found->profile) found->profile = profile;
            break;
        }
    }
    _matches.insert(topic, found);
    return found;
}
