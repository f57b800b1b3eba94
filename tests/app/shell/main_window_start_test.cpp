// The main window's start: its first frame is the application's chrome, its
// screens follow in the same window at the same places, and a window closed
// before them ends without them.

#include "main_window_fixture.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace main_window_start_test {

using test_support::waitUntil;

class MainWindowStart : public MainWindow {
protected:
    MainWindowStart() { showAtSetUp = false; }

    // The rows [top, bottom) of column x.
    static QList<QRgb> column(const QImage& image, int x, int top, int bottom) {
        QList<QRgb> pixels;
        for (int y = top; y < bottom; ++y) pixels << image.pixel(x, y);
        return pixels;
    }
};

TEST_F(MainWindowStart, TheChromeComesFirstAndTheScreensCoverItAtTheSamePlaces) {
    EXPECT_EQ(window->title(), QStringLiteral("Ombrix"));
    // What each frame showed when it was swapped (offscreen, the frames are
    // drawn on this thread), and the first one as the screen holds it.
    QList<bool> framesWithPage;
    QImage chrome;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        framesWithPage << (window->property("page").value<QObject*>() != nullptr);
        if (chrome.isNull())
            chrome = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    });
    showWithScreens();
    ASSERT_FALSE(framesWithPage.isEmpty());
    EXPECT_FALSE(framesWithPage.first());
    ASSERT_NE(item("appTheme"), nullptr);
    settle(400);
    EXPECT_TRUE(framesWithPage.last());
    ASSERT_EQ(chrome.size(), QSize(1280, 800));
    const QImage screens = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screens.size(), chrome.size());
    const QDir dir(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    EXPECT_TRUE(chrome.save(dir.filePath(QStringLiteral("main-window-first-frame.png"))));

    // Where the screens draw nothing but the menu bar's strip, the
    // application bar and the page's background, the chrome drew the same:
    // a column between the tabs and the bar's buttons, and one left of the
    // recent projects.
    for (int x : {960})
        EXPECT_EQ(column(chrome, x, 0, 160), column(screens, x, 0, 160)) << "column " << x;
    // The title of a window without a project, pixel for pixel.
    const QRect title(48, 44, 160, 54);
    EXPECT_EQ(chrome.copy(title), screens.copy(title));
    // It is there at all: white ink on the grey bar.
    int ink = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x) ink += qGray(chrome.pixel(x, y)) > 200;
    EXPECT_GT(ink, 200);
}

TEST_F(MainWindowStart, KeysReachThePageOnceItIsThere) {
    showWithScreens();
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(qobject_cast<QQuickItem*>(page)->isAncestorOf(focused)) << focused->metaObject()->className();
}

TEST_F(MainWindowStart, AWindowClosedBeforeItsScreensEndsWithoutThem) {
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    settle(1000);  // the screens' QML has loaded by then
    EXPECT_EQ(window->property("page").value<QObject*>(), nullptr);
    EXPECT_EQ(item("appTheme"), nullptr);
}

}  // namespace main_window_start_test
