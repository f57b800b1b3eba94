// SIGINT as events, caught only while someone listens.

#include "app/cli/interrupt_stream.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <csignal>

namespace interrupt_stream_test {

// With a null new action, sigaction only reports the installed one and changes nothing.
void (*currentHandler())(int) {
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
}

// Its address marks the handler that was there before any stream, and its empty body keeps the
// process alive when SIGINT is raised with nobody listening.
void ignoreForTest(int) {}

TEST(InterruptStream, OneEventPerSignalToEveryListenerWhileListening) {
    struct sigaction before {};
    before.sa_handler = &ignoreForTest;
    sigemptyset(&before.sa_mask);
    struct sigaction saved {};
    ::sigaction(SIGINT, &before, &saved);

    int first = 0;
    int second = 0;
    {
        auto a = std::make_unique<InterruptStream>();
        QObject::connect(a.get(), &InterruptStream::interrupted, [&] { ++first; });
        EXPECT_NE(currentHandler(), &ignoreForTest);
        ::raise(SIGINT);
        // The count is waited for, not read straight after raise, because the event may need the
        // event loop to arrive.
        EXPECT_TRUE(test_support::waitUntil([&] { return first == 1; }));
        {
            InterruptStream b;
            QObject::connect(&b, &InterruptStream::interrupted, [&] { ++second; });
            ::raise(SIGINT);
            ::raise(SIGINT);
            // Two signals must give two events, not one merged event: first goes from 1 to 3,
            // while second reaches 2 because b missed the first signal.
            EXPECT_TRUE(test_support::waitUntil([&] { return first == 3 && second == 2; }));
        }
        // Destroying b must not restore the old handler while a still listens.
        EXPECT_EQ(InterruptStream::listeners(), 1);
        EXPECT_NE(currentHandler(), &ignoreForTest);
    }
    // The earlier handler is back once nobody listens.
    EXPECT_EQ(InterruptStream::listeners(), 0);
    EXPECT_EQ(currentHandler(), &ignoreForTest);
    ::raise(SIGINT);
    // Gives a stray event the chance to arrive before the counters are checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);

    // A new stream starts without signals from before it existed.
    InterruptStream fresh;
    int later = 0;
    QObject::connect(&fresh, &InterruptStream::interrupted, [&] { ++later; });
    QCoreApplication::processEvents();
    EXPECT_EQ(later, 0);
    ::sigaction(SIGINT, &saved, nullptr);
}

}  // namespace interrupt_stream_test
