/*
 * Tests how view models tell listeners about changes and, above all, when they must stop. Removing
 * a listener, disposing the notifier, resetting or destroying a link, and losing the notifier or
 * the context each have to end the calls. The tests count calls made by small lambdas and notify
 * again after each such step.
 */
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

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
    // The returned connection is the handle for removal; without keeping it, this one listener
    // couldn't be taken off.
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
    // After this, notifying must be harmless and silent, both for listeners and for the changed
    // signal, and a listener added later must not be called either.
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
        // The lambda holds a bare pointer to this object, and _source is not owned, so the source
        // must still exist when dispose() is called.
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

// A link hears one notifier at a time, and nothing once it is reset, gone,
// or its notifier or context is.
TEST(VlmListenerLink, HearsOneNotifierAtATimeAndNothingOnceEitherEndIsGone) {
    // Held by pointer so that one case can destroy it while the link still listens to it; second
    // outlives all the cases.
    auto first = std::make_unique<VlmChangeNotifier>();
    VlmChangeNotifier second;
    QObject context;
    int calls = 0;
    auto link = std::make_unique<VlmListenerLink>();
    // Uses link by reference, so it works on whichever link exists when a case runs.
    const auto hear = [&](VlmChangeNotifier* notifier) { link->listen(notifier, &context, [&] { ++calls; }); };
    // The cases run in order and build on each other: "the second is" does nothing itself and
    // relies on the link made by the case before it. Don't reorder them or run one alone.
    const struct {
        const char* step;
        std::function<void()> act;
        std::function<void()> notify;
        int expected;
    } cases[] = {
        {"heard", [&] { hear(first.get()); }, [&] { first->notifyListeners(); }, 1},
        {"another notifier: the first is no longer heard", [&] { hear(&second); }, [&] { first->notifyListeners(); }, 0},
        {"the second is", [] {}, [&] { second.notifyListeners(); }, 1},
        {"reset", [&] { link->reset(); }, [&] { second.notifyListeners(); }, 0},
        {"none", [&] { hear(nullptr); }, [&] { second.notifyListeners(); }, 0},
        {"a notifier that goes away", [&] { hear(first.get()); first.reset(); }, [] {}, 0},
        {"the link goes away", [&] { hear(&second); link.reset(); }, [&] { second.notifyListeners(); }, 0},
    };
    for (const auto& c : cases) {
        // Makes a new link for a case that follows one which destroyed it.
        if (!link) link = std::make_unique<VlmListenerLink>();
        // Cleared before the step as well as the notification, so a call made by the step itself
        // would be counted too.
        calls = 0;
        c.act();
        c.notify();
        EXPECT_EQ(calls, c.expected) << c.step;
    }
    // A disposed notifier is not heard; neither after its context is gone.
    VlmChangeNotifier disposed;
    // Disposed before the link listens to it; the link must then report that it is not listening
    // at all.
    disposed.dispose();
    VlmListenerLink late;
    late.listen(&disposed, &context, [&] { ++calls; });
    EXPECT_FALSE(late.listening());
    auto shortLived = std::make_unique<QObject>();
    late.listen(&second, shortLived.get(), [&] { ++calls; });
    // The notifier and the link both live on here; the loss of the context alone must end the
    // calls.
    shortLived.reset();
    calls = 0;
    second.notifyListeners();
    EXPECT_EQ(calls, 0);
}

}  // namespace vlm_change_notifier_test
