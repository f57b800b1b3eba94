/*
 * Holds the services in registration order and destroys them in reverse.
 */
#include "vlm_kit/src/service/service_registry.h"

ServiceRegistry& ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

ServiceRegistry::~ServiceRegistry() { reset(); }

std::vector<std::type_index> ServiceRegistry::order() const {
    std::vector<std::type_index> types;
    types.reserve(_entries.size());
    for (const auto& e : _entries) types.push_back(e.type);
    return types;
}

void ServiceRegistry::reset() {
    // The lookup goes first, so a service destructor that runs below finds nothing instead of a
    // dangling pointer.
    _byType.clear();
    while (!_entries.empty()) _entries.pop_back();
}
