// The tooltips of a window under the guard: a press closes them, shown or
// still waiting, and they keep off the bar at the window's top.

#include "app/widgets/tool_tip_guard.h"

#include "qml_window.h"

#include <gtest/gtest.h>

namespace tool_tip_guard_test {

using test_support::QmlWindow;

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

constexpr const char* kScene = R"(
    Rectangle { id: bar; objectName: "bar"; width: parent.width; height: 56; color: "#424242"
        Button { objectName: "inBar"; x: 700; y: 4; text: "In the bar"; hoverEnabled: true
                 ToolTip.visible: hovered; ToolTip.delay: 300; ToolTip.text: "A control of the bar" } }
    Button { objectName: "under"; x: 100; y: 62; text: "Under the bar"; hoverEnabled: true
             ToolTip.visible: hovered; ToolTip.delay: 300; ToolTip.text: "Shared tooltip under the bar" }
    Button { id: own; objectName: "ownUnder"; x: 400; y: 62; text: "Its own tooltip"; hoverEnabled: true
             VlmPlainToolTip { objectName: "ownTip"; visible: own.hovered; text: "A tooltip of its own under the bar" } }
    Button { objectName: "lower"; x: 100; y: 400; text: "Lower down"; hoverEnabled: true
             ToolTip.visible: hovered; ToolTip.delay: 300; ToolTip.text: "Shared tooltip lower down" }
    ToolTipGuard { objectName: "guard"; parent: Overlay.overlay; keepClear: bar }
)";

class ToolTipGuardTest : public ::testing::Test {
protected:
    QmlWindow w{kScene, 900, 600};
    ToolTipGuard* guard = w.find<ToolTipGuard>(QStringLiteral("guard"));

    QQuickItem* shownTip() const {
        const QList<QQuickItem*> tips = guard->shownToolTips();
        return tips.isEmpty() ? nullptr : tips.first();
    }
    // Hovers the control from afar; its tooltip once it shows, or null.
    QQuickItem* hover(const char* name, int waitMs = 2000) {
        QTest::mouseMove(w.window, QPoint(850, 580));
        w.settle(200);
        QTest::mouseMove(w.window, sceneRect(w.find(QString::fromLatin1(name))).center().toPoint());
        if (!QTest::qWaitFor([&] { return shownTip() != nullptr; }, waitMs)) return nullptr;
        w.settle(50);
        return shownTip();
    }
};

TEST_F(ToolTipGuardTest, TooltipsUnderTheBarStandBelowTheirControlAndOthersWhereTheyWere) {
    ASSERT_NE(guard, nullptr);
    const QRectF bar = sceneRect(w.find(QStringLiteral("bar")));
    struct Case {
        const char* control;
        bool below;  // else above, where the kit puts it
    };
    // The shared tooltip moves for one control and back for the next.
    for (const Case& c : {Case{"under", true}, Case{"lower", false}, Case{"ownUnder", true}, Case{"under", true},
                          Case{"inBar", true}, Case{"lower", false}}) {
        SCOPED_TRACE(c.control);
        QQuickItem* tip = hover(c.control);
        ASSERT_NE(tip, nullptr);
        const QRectF at = sceneRect(tip);
        const QRectF control = sceneRect(w.find(QString::fromLatin1(c.control)));
        if (QLatin1String(c.control) != QLatin1String("inBar")) {
            EXPECT_FALSE(at.intersects(bar));
        }
        if (c.below) {
            EXPECT_GE(at.top(), control.bottom());
        } else {
            EXPECT_LE(at.bottom(), control.top());
        }
        EXPECT_LT(std::min(std::abs(at.top() - control.bottom()), std::abs(control.top() - at.bottom())), 30);

    }
}

TEST_F(ToolTipGuardTest, APressClosesTheTooltipsAndKeepsThemClosedUntilThePointerMoves) {
    ASSERT_NE(guard, nullptr);
    for (const char* name : {"lower", "ownUnder"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(hover(name), nullptr);
        const QPoint at = sceneRect(w.find(QString::fromLatin1(name))).center().toPoint();
        QTest::mousePress(w.window, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(shownTip(), nullptr) << "closed at the press";
        QTest::mouseRelease(w.window, Qt::LeftButton, Qt::NoModifier, at);
        w.settle(800);
        EXPECT_EQ(shownTip(), nullptr) << "and stays closed over the control";
        // A small tremble of the hand keeps it closed; leaving and coming
        // back shows it again.
        QTest::mouseMove(w.window, at + QPoint(3, 1));
        w.settle(600);
        EXPECT_EQ(shownTip(), nullptr);
        EXPECT_NE(hover(name), nullptr);
    }
    // A press while the tooltip waits to show: it never shows.
    QTest::mouseMove(w.window, QPoint(850, 580));
    w.settle(200);
    const QPoint lower = sceneRect(w.find(QStringLiteral("lower"))).center().toPoint();
    QTest::mouseMove(w.window, lower);
    w.settle(100);
    QTest::mouseClick(w.window, Qt::LeftButton, Qt::NoModifier, lower);
    w.settle(800);
    EXPECT_EQ(shownTip(), nullptr);
}

}  // namespace tool_tip_guard_test
