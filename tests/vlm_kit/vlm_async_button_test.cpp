/*
 * Tests a button that runs an asynchronous action and is busy and disabled until it ends. The
 * action may be a C++ coroutine or a QML function that returns a value, returns a future or
 * throws. A VlmFuture serves as a gate: the action waits on it, so the test can look at the busy
 * state and then decide when it ends. The last test drives the real QML control through QmlHost.
 */
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/ui/button/vlm_async_button_controller.h"

#include "qml_host.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vlm_async_button_test {

TEST(VlmAsyncButtonController, SecondPressWhileRunningDoesNothing) {
    VlmAsyncButtonController button;
    EXPECT_FALSE(button.enabled());  // no action
    VlmFuture gate;
    int runs = 0;
    // Counts its runs before waiting at the gate, so a second run would show in the counter even
    // though neither had finished.
    button.setTaskAction([&]() -> QCoro::Task<QVariant> {
        ++runs;
        co_return co_await gate.result();
    });
    QSignalSpy completed(&button, &VlmAsyncButtonController::completed);
    button.press();
    EXPECT_TRUE(button.busy());
    EXPECT_FALSE(button.enabled());
    button.press();
    EXPECT_EQ(runs, 1);
    gate.finish(QStringLiteral("done"));
    // Waits on the event loop, because the result may arrive after finish() has returned.
    ASSERT_TRUE(completed.wait(2000));
    EXPECT_EQ(completed.first().at(0).toString(), "done");
    EXPECT_FALSE(button.busy());
    EXPECT_TRUE(button.enabled());
}

TEST(VlmAsyncButtonController, FailingActionLeavesButtonUsable) {
    VlmAsyncButtonController button;
    button.setTaskAction([]() -> QCoro::Task<QVariant> {
        throw std::runtime_error("broker said no");
        // Never reached, but it makes the lambda a coroutine. The exception then travels inside
        // the task to the button instead of being thrown out of press().
        co_return QVariant();
    });
    QSignalSpy failed(&button, &VlmAsyncButtonController::failed);
    button.press();
    // The failure may come during press() or later. Waiting alone would time out in the first
    // case, since wait() needs a new signal.
    ASSERT_TRUE(failed.count() == 1 || failed.wait(2000));
    EXPECT_EQ(failed.first().at(0).toString(), "broker said no");
    EXPECT_TRUE(button.enabled());
}

TEST(VlmAsyncButtonController, ButtonGoneWhileRunningHearsNothing) {
    auto* button = new VlmAsyncButtonController();
    VlmFuture gate;
    button->setTaskAction([&]() -> QCoro::Task<QVariant> { co_return co_await gate.result(); });
    int completions = 0;
    QObject::connect(button, &VlmAsyncButtonController::completed, [&] { ++completions; });
    button->press();
    // Deleted while its action still waits at the gate; finishing the gate afterwards must not
    // reach the deleted button.
    delete button;
    gate.finish(true);
    // Gives a late completion time to show up before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(completions, 0);
}

TEST(VlmAsyncButtonController, QmlActionsReturnValuesFuturesOrThrow) {
    QmlHost host;
    VlmAsyncButtonController button;
    QSignalSpy completed(&button, &VlmAsyncButtonController::completed);
    QSignalSpy failed(&button, &VlmAsyncButtonController::failed);
    // The outer brackets make the function an expression, so evaluate() returns the function
    // itself.
    button.setAction(host.engine.evaluate("(function() { return 'plain' })"));
    button.press();
    // Read straight after press(): a QML function that returns a plain value must complete within
    // the call.
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.last().at(0).toString(), "plain");
    button.setAction(host.engine.evaluate("(function() { throw new Error('boom') })"));
    button.press();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.last().at(0).toString(), "boom");
    EXPECT_TRUE(button.enabled());
    auto* pending = new VlmFuture();
    // The engine takes ownership of an object without a parent, and the global property keeps it
    // from being collected while the test still uses the pointer.
    host.engine.globalObject().setProperty("pending", host.engine.newQObject(pending));
    button.setAction(host.engine.evaluate("(function() { return pending })"));
    button.press();
    EXPECT_TRUE(button.busy());
    pending->finish(42);
    EXPECT_EQ(completed.last().at(0).toInt(), 42);
    EXPECT_FALSE(button.busy());
}

TEST(VlmAsyncButton, ShowsIndicatorWhileBusyAndKeepsItsSize) {
    QmlHost host(R"(
        property var gate: null
        VlmAsyncButton {
            objectName: "button"
            label: "Run"
            iconCodePoint: 0xE5CA
            asyncAction: function() { return gate }
        }
    )");
    auto* button = host.find<QQuickItem>("button");
    ASSERT_NE(button, nullptr);
    auto* gate = new VlmFuture();
    // Set after loading, which works because the action reads gate when it is pressed, not when it
    // is created.
    host.root->setProperty("gate", QVariant::fromValue<QObject*>(gate));
    host.settle();
    // Taken after settling, when layout has given the button its final size; the busy indicator
    // must not change it.
    const QSizeF before = button->size();
    host.click(button);
    EXPECT_TRUE(button->property("busy").toBool());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->size(), before);
    host.click(button);  // disabled: nothing happens
    gate->finish(true);
    EXPECT_FALSE(button->property("busy").toBool());
    EXPECT_TRUE(button->isEnabled());
}

}  // namespace vlm_async_button_test
