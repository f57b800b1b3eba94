#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <gtest/gtest.h>

namespace vlm_change_notifier_test {

TEST(VlmChangeNotifier, NotifiesListenersInRegistrationOrder) {
    VlmChangeNotifier vm;
    QStringList calls;
    vm.addListener([&] { calls << QStringLiteral("a"); });
    vm.addListener([&] { calls << QStringLiteral("b"); });
    vm.notifyListeners();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(VlmChangeNotifier, RemovedListenerIsNotCalled) {
    VlmChangeNotifier vm;
    int calls = 0;
    auto c = vm.addListener([&] { ++calls; });
    vm.removeListener(c);
    vm.notifyListeners();
    EXPECT_EQ(calls, 0);
}

TEST(VlmChangeNotifier, SilentOnceDisposed) {
    VlmChangeNotifier vm;
    int calls = 0;
    vm.addListener([&] { ++calls; });
    int signalled = 0;
    QObject::connect(&vm, &VlmChangeNotifier::changed, [&] { ++signalled; });
    vm.dispose();
    EXPECT_TRUE(vm.disposed());
    EXPECT_NO_THROW(vm.notifyListeners());
    vm.addListener([&] { ++calls; });
    vm.notifyListeners();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(signalled, 0);
}

// A view model that cancels its own subscription before the base's dispose.
class MirroringViewmodel : public VlmChangeNotifier {
public:
    explicit MirroringViewmodel(VlmChangeNotifier* source) : _source(source) {
        _subscription = source->addListener([this] { notifyListeners(); });
    }
    void dispose() override {
        _source->removeListener(_subscription);
        VlmChangeNotifier::dispose();
    }

private:
    VlmChangeNotifier* _source;
    QMetaObject::Connection _subscription;
};
TEST(VlmChangeNotifier, MirroredNotificationsStopAfterDispose) {
    VlmChangeNotifier source;
    MirroringViewmodel vm(&source);
    int calls = 0;
    vm.addListener([&] { ++calls; });
    source.notifyListeners();
    EXPECT_EQ(calls, 1);
    vm.dispose();
    source.notifyListeners();
    EXPECT_EQ(calls, 1);
}

}  // namespace vlm_change_notifier_test
