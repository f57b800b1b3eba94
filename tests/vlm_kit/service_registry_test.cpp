/*
 * Checks that the registry keeps services by type, hands earlier ones to later ones and destroys
 * them in reverse order. Two small services write their names to a shared list when destroyed,
 * which makes that order visible.
 */
#include "vlm_kit/src/service/service_registry.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace service_registry_test {

// Shared by all tests here, and every destroyed service adds to it, so a test that reads it must
// clear it first.
std::vector<std::string> destroyed;
struct First {
    ~First() { destroyed.push_back("First"); }
};
struct Second {
    // Looks First up while being built, so First has to be registered already; get() would throw
    // otherwise.
    explicit Second(ServiceRegistry& r) : first(r.get<First>()) {}
    ~Second() { destroyed.push_back("Second"); }
    First& first;
};
TEST(ServiceRegistry, KeepsRegistrationOrderAndLooksUpEarlierServices) {
    ServiceRegistry registry;
    auto& first = registry.registerSingleton(std::make_unique<First>());
    auto& second = registry.registerSingleton(std::make_unique<Second>(registry));
    EXPECT_EQ(&second.first, &first);
    EXPECT_EQ(registry.order(), (std::vector<std::type_index>{typeid(First), typeid(Second)}));
    EXPECT_TRUE(registry.isRegistered<Second>());
}

TEST(ServiceRegistry, MissingAndDuplicateServicesAreErrors) {
    ServiceRegistry registry;
    // get() throws for a missing service, while find() answers null, for callers that can do
    // without it.
    EXPECT_THROW(registry.get<First>(), StateError);
    EXPECT_EQ(registry.find<First>(), nullptr);
    registry.registerSingleton(std::make_unique<First>());
    EXPECT_THROW(registry.registerSingleton(std::make_unique<First>()), StateError);
}

TEST(ServiceRegistry, ResetDestroysLastRegisteredFirst) {
    destroyed.clear();
    {
        ServiceRegistry registry;
        registry.registerSingleton(std::make_unique<First>());
        registry.registerSingleton(std::make_unique<Second>(registry));
        registry.reset();
        EXPECT_FALSE(registry.isRegistered<First>());
    }
    // Second holds a reference to First and so must go before it. Exactly two entries also show
    // that the registry's own destruction, after reset(), destroys nothing twice.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Second", "First"}));
}

}  // namespace service_registry_test
