/*
 * Checks how the window's first frame is worked out from the screen area, and that a stored frame
 * is restored and then follows the window. The tests on stored frames share a fixture that names
 * the settings location before each body runs.
 */
#include "main_window_frame.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace main_window_frame_test {

TEST(MainWindowFrame, FirstFrameIsCentredAndCapped) {
    struct Case {
        std::optional<QRect> area;
        QRect frame;
    };
    // The cap is 1920 by 1080, and half of the spare space goes before the frame, rounded down:
    // for 2560 by 1415 that is 640 / 2 = 320 and 335 / 2 = 167. The area's own corner is added, so
    // 2560 and 25 become 2880 and 192.
    const std::vector<Case> cases = {
        {QRect(0, 0, 1440, 875), QRect(0, 0, 1440, 875)},
        {QRect(0, 0, 2560, 1415), QRect(320, 167, 1920, 1080)},
        {QRect(2560, 25, 2560, 1415), QRect(2880, 192, 1920, 1080)},
        {std::nullopt, QRect(0, 0, 1280, 800)},
    };
    for (const auto& c : cases) EXPECT_EQ(MainWindowFrame::firstFrame(c.area), c.frame);
}

class MainWindowFrameSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("OmbrixTest"));
        QCoreApplication::setApplicationName(QStringLiteral("FrameTest"));
    }
    QTemporaryDir dir;
};

TEST_F(MainWindowFrameSettings, SavedFrameIsRestoredUnchangedAndChangesAreSaved) {
    MainWindowFrame::save(QRect(10, 20, 800, 600));
    QWindow window;
    MainWindowFrame::restoreAndTrack(&window);
    EXPECT_EQ(window.geometry(), QRect(10, 20, 800, 600));
    // Nothing calls save after this, so the new frame can reach the settings only through the
    // tracking set up on the window.
    window.setGeometry(QRect(30, 40, 900, 700));
    EXPECT_EQ(MainWindowFrame::saved(), QRect(30, 40, 900, 700));
}

TEST_F(MainWindowFrameSettings, WithoutSavedFrameTheFirstFrameApplies) {
    QWindow window;
    MainWindowFrame::restoreAndTrack(&window);
    EXPECT_LE(window.geometry().width(), 1920);
    EXPECT_LE(window.geometry().height(), 1080);
    EXPECT_GT(window.geometry().width(), 0);
}

}  // namespace main_window_frame_test
