/*
 * Checks how the recorder's figures become the look and the two texts of the indicator, and that
 * the indicator takes no space while nothing is recorded. The first test needs no window: it
 * passes Figures values straight to RecIndicatorState::describe(). The second loads the QML item
 * into a row and measures its neighbour.
 */
#include "app/recorder/widgets/rec_indicator_state.h"
#include "english_table.h"
#include "qml_window.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace rec_indicator_test {

using namespace std::chrono_literals;
using Look = RecIndicatorState::Look;
using Figures = RecIndicatorState::Figures;

// One set of numbers serves each state, so a case shows which of them its text uses: 1536 bytes
// read 1.5 KB, 1h 2min 3s reads 01:02:03 and 95 s reads 1m 35s.
Figures figures(RecorderState state) {
    Figures f;
    f.state = state;
    f.storedMessages = 12'345;
    f.storedBytes = 1536;
    f.elapsed = 1h + 2min + 3s;
    f.flightSpan = 95s;
    f.reconnectAttempt = 3;
    return f;
}

TEST(RecIndicator, ShowsEachRecorderState) {
    test_support::loadEnglish();
    auto flight = figures(RecorderState::recording);
    flight.flightRecorder = true;
    auto saving = flight;
    saving.flightSavePending = true;
    auto shortWindow = flight;
    // The window is shorter than the 95 s span on purpose: the span is shown as it is, not cut to
    // 1m 30s.
    shortWindow.windowSeconds = 90;
    auto lostWhileWaiting = figures(RecorderState::reconnecting);
    // A loss while waiting keeps the outlined look, and only the text changes; without this the
    // look is "lost".
    lostWhileWaiting.stateBeforeLoss = RecorderState::waiting;

    const std::vector<std::pair<Figures, RecIndicatorState::Shown>> cases{
        {figures(RecorderState::idle), {Look::none, "", ""}},
        {figures(RecorderState::stopping), {Look::none, "", ""}},
        {figures(RecorderState::connecting), {Look::outlined, "Connecting…", "Connecting…"}},
        {figures(RecorderState::waiting), {Look::outlined, "Waiting · 12,345 stored", "Waiting…"}},
        {figures(RecorderState::recording), {Look::filled, "REC 01:02:03 · 12,345 messages · 1.5 KB", "REC 01:02:03"}},
        {flight, {Look::filled, "Flight recorder · 1m 35s of 10m 00s · 1.5 KB", "Flight · 1m 35s"}},
        {saving, {Look::filled, "Saving · 1m 35s of 10m 00s · 1.5 KB", "Saving · 1m 35s"}},
        {shortWindow, {Look::filled, "Flight recorder · 1m 35s of 1m 30s · 1.5 KB", "Flight · 1m 35s"}},
        {figures(RecorderState::reconnecting), {Look::lost, "Reconnecting (attempt 3)", "Reconnecting…"}},
        {lostWhileWaiting, {Look::outlined, "Reconnecting (attempt 3)", "Reconnecting…"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto shown = RecIndicatorState::describe(cases[i].first);
        EXPECT_EQ(shown.look, cases[i].second.look) << i;
        EXPECT_EQ(shown.text, cases[i].second.text) << i;
        // The short form for a bar without room for the whole text.
        EXPECT_EQ(shown.brief, cases[i].second.brief) << i;
    }
}

TEST(RecIndicator, TakesNoRoomWithoutARecording) {
    test_support::QmlWindow window(R"(
        Row {
            objectName: "bar"
            RecIndicator { objectName: "indicator" }
            Rectangle { objectName: "next"; width: 40; height: 40 }
        })");
    auto* indicator = window.find("indicator");
    ASSERT_TRUE(indicator);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(indicator->implicitWidth(), 0);
    // A Row skips invisible children, so the next item starts at 0.
    EXPECT_EQ(window.find("next")->x(), 0);
}

}  // namespace rec_indicator_test
