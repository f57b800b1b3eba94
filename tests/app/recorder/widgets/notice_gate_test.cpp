#include "app/recorder/widgets/notice_gate.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace notice_gate_test {

TEST(NoticeGate, PassesAtMostOncePerIntervalAndAlwaysTheLastRequest) {
    QElapsedTimer clock;
    clock.start();
    QList<qint64> passed;
    NoticeGate gate(std::chrono::milliseconds(100), [&] { passed << clock.elapsed(); });

    gate.request();  // the first passes at once
    EXPECT_EQ(passed.size(), 1);
    // A burst of requests for 350 ms.
    while (clock.elapsed() < 350) {
        gate.request();
        QTest::qWait(2);
    }
    QTest::qWait(150);  // the burst's last request passes after it
    ASSERT_GE(passed.size(), 4);
    EXPECT_LE(passed.size(), 5);
    // Never early: the two clocks read whole milliseconds, so a full
    // interval shows here as at least 99.
    for (int i = 1; i < passed.size(); ++i) EXPECT_GE(passed[i] - passed[i - 1], 99) << i;
    EXPECT_GE(passed.last(), 350 - 5);

    // Cancelled, a waiting request does not pass.
    const auto before = passed.size();
    gate.request();
    gate.request();
    gate.cancel();
    QTest::qWait(150);
    EXPECT_LE(passed.size(), before + 1);
}

}  // namespace notice_gate_test
