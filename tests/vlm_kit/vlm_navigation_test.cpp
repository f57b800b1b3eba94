/*
 * Checks that a navigation service passes pops to the navigator attached to its key and completes
 * with true even when none is attached, and that a drawer view model builds its information line
 * from a notice and asynchronously loaded package details. A recording navigator stands in for a
 * real one.
 */
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/viewmodels/vlm_navigation_drawer_viewmodel.h"

#include "run_task.h"

#include <gtest/gtest.h>

namespace vlm_navigation_test {

struct RecordingNavigator : VlmNavigator {
    QList<QVariant> pops;
    QObject context;
    void popRoute(const QVariant& result) override { pops.append(result); }
    // The method is const but has to return a mutable pointer, hence the cast.
    QObject* currentContext() const override { return const_cast<QObject*>(&context); }
};
TEST(VlmNavigationService, PopBeforeTheNavigatorExistsCompletesWithTrue) {
    VlmNavigationService service;
    EXPECT_EQ(service.navigatorKey().currentState(), nullptr);
    EXPECT_EQ(service.navigatorKey().currentContext(), nullptr);
    EXPECT_TRUE(test_support::runTask(service.pop(QVariant(3))));
}

TEST(VlmNavigationService, PopHandsTheResultToTheNavigator) {
    VlmNavigationService service;
    RecordingNavigator navigator;
    service.navigatorKey().attach(&navigator);
    EXPECT_EQ(service.navigatorKey().currentContext(), &navigator.context);
    EXPECT_TRUE(test_support::runTask(service.pop(QVariant(QStringLiteral("project")))));
    EXPECT_TRUE(test_support::runTask(service.pop()));
    ASSERT_EQ(navigator.pops.size(), 2);
    EXPECT_EQ(navigator.pops[0].toString(), "project");
    // A pop without an argument arrives as an invalid QVariant, which tells it apart from a pop
    // that carries a result.
    EXPECT_FALSE(navigator.pops[1].isValid());
    service.navigatorKey().detach(&navigator);
    EXPECT_TRUE(test_support::runTask(service.pop()));
    // The pop after detach still completed with true, but the count stays at 2 because it no
    // longer reaches this navigator.
    EXPECT_EQ(navigator.pops.size(), 2);
}

TEST(VlmNavigationDrawerViewmodel, InformationLineShowsVersionOnceKnown) {
    VlmNavigationDrawerViewmodel vm;
    vm.setNoticeText(QStringLiteral("Made by us"));
    EXPECT_EQ(vm.informationLine(), "Made by us");
    int notified = 0;
    // Added after setNoticeText, so the counter covers the load alone.
    vm.addListener([&] { ++notified; });
    auto info = []() -> QCoro::Task<VlmPackageInfo> { co_return VlmPackageInfo{"1.2.0", "7"}; };
    test_support::runTask(vm.loadPackageInfo(info()));
    EXPECT_EQ(vm.informationLine(), "v1.2.0 (7) - Made by us");
    EXPECT_EQ(notified, 1);
}

TEST(VlmNavigationDrawerViewmodel, FailedPackageInfoLeavesNoticeAlone) {
    VlmNavigationDrawerViewmodel vm;
    vm.setNoticeText(QStringLiteral("N"));
    auto failing = []() -> QCoro::Task<VlmPackageInfo> {
        throw std::runtime_error("no platform");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and appears when the task is awaited, not at the call failing().
        co_return VlmPackageInfo{};
    };
    test_support::runTask(vm.loadPackageInfo(failing()));
    EXPECT_EQ(vm.informationLine(), "N");
}

}  // namespace vlm_navigation_test
