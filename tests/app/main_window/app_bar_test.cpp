// The application bar of a 1280 x 800 window while a recording runs: the
// tabs keep their place and their whole labels when the recording indicator
// comes and goes, a click lands on the tab under the pointer, and the
// indicator shows whole (in its short form where the bar has no room).
// Tooltips close at a press and never cover the bar. Writes the bar's
// screenshots with the longest texts it can get.

#include "main_window_fixture.h"
#include "qml_window.h"

#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/model/recording/recorder_config.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/rec_indicator_state.h"
#include "app/widgets/custom_theme.h"
#include "app/widgets/tool_tip_guard.h"

#include <QTemporaryDir>

namespace app_bar_test {

using namespace std::chrono_literals;
using Figures = RecIndicatorState::Figures;
using test_support::runTask;
using test_support::waitUntil;

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The contrast of a shown tooltip's text on its fill, laid over white (the
// lightest the page gets under it).
double tipContrast(const QQuickItem* tipItem) {
    const QObject* tip = tipItem->parent();
    auto* text = tip->property("contentItem").value<QQuickItem*>();
    auto* back = tip->property("background").value<QQuickItem*>();
    if (!text || !back) return 0;
    QColor fill = back->property("color").value<QColor>();
    fill.setAlphaF(fill.alphaF() * back->opacity());
    return ThemeDataEx::contrastRatio(text->property("color").value<QColor>(), ThemeDataEx::over(fill, Qt::white));
}

// The figures of each look, with the largest numbers they meet in hours of
// recording.
Figures longest(RecorderState state) {
    Figures f;
    f.state = state;
    f.storedMessages = 12'345'678;
    f.storedBytes = 1'023LL * 1'048'576;
    f.elapsed = 125h + 59min + 59s;
    f.flightSpan = 23h + 59min;
    f.windowSeconds = 24 * 3600;
    f.reconnectAttempt = 1234;
    return f;
}

std::vector<std::pair<const char*, Figures>> everyLook() {
    Figures flight = longest(RecorderState::recording);
    flight.flightRecorder = true;
    Figures saving = flight;
    saving.flightSavePending = true;
    Figures lostWhileWaiting = longest(RecorderState::reconnecting);
    lostWhileWaiting.stateBeforeLoss = RecorderState::waiting;
    return {{"connecting", longest(RecorderState::connecting)},
            {"waiting", longest(RecorderState::waiting)},
            {"recording", longest(RecorderState::recording)},
            {"flight recorder", flight},
            {"flight saving", saving},
            {"reconnecting", longest(RecorderState::reconnecting)},
            {"reconnecting while waiting", lostWhileWaiting}};
}

class AppBar : public MainWindow {
protected:
    void registerServices(ServiceRegistry& registry) override {
        library = &registry.registerSingleton(std::make_unique<RecordingLibrary>(
            std::make_unique<FolderRecordingStore>(folder.path())));
        RecorderService::Options options;
        options.projectManager = manager;
        recorder = &registry.registerSingleton(std::make_unique<RecorderService>(
            *library, []() -> QCoro::Task<QString> { co_return QStringLiteral("1.4.0"); }, options));
        // The rest of what the recorder tab needs.
        registry.registerSingleton(std::make_unique<PlaybackService>(*library, *adapter, *manager, [] { return 0.0; }));
        registry.registerSingleton(std::make_unique<RecordingAnalysisService>(*library));
    }
    void TearDown() override {
        if (recorder && recorder->state() != RecorderState::idle) runTask(recorder->stop());
        MainWindow::TearDown();
    }

    QQuickItem* bar() const { return page->property("appBar").value<QQuickItem*>(); }
    QQuickItem* indicator() const { return item("recIndicator"); }
    RecIndicatorState* indicatorState() const { return indicator()->findChild<RecIndicatorState*>(); }
    QList<QQuickItem*> tabButtons() const {
        QList<QQuickItem*> buttons;
        auto* tabs = item("tabBar");
        for (int i = 0; i < tabs->property("count").toInt(); ++i) {
            QQuickItem* button = nullptr;
            QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem*, button), Q_ARG(int, i));
            buttons << button;
        }
        return buttons;
    }
    QList<QRectF> tabRects() const {
        QList<QRectF> rects;
        for (QQuickItem* button : tabButtons()) rects << sceneRect(button);
        return rects;
    }
    ToolTipGuard* guard() const { return item<ToolTipGuard>("toolTipGuard"); }

    // Everything the bar must show whole, and apart: the tabs inside the
    // tab bar (not scrolled), the indicator beside them, the name and the
    // buttons each in its own place inside the window.
    void expectBarInOrder(const char* what) {
        SCOPED_TRACE(what);
        auto* tabs = item("tabBar");
        const QRectF tabArea = sceneRect(tabs);
        const QList<QQuickItem*> buttons = tabButtons();
        for (QQuickItem* button : buttons) {
            EXPECT_TRUE(tabArea.adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(button)))
                << button->property("text").toString().toStdString() << " is cut by the tab bar's edge";
        }
        EXPECT_DOUBLE_EQ(tabs->property("contentItem").value<QQuickItem*>()->property("contentX").toReal(), 0.0);
        const QRectF name = sceneRect(item("projectName"));
        EXPECT_LE(name.right(), tabArea.left());
        QList<QRectF> right;
        if (indicator()->isVisible()) {
            auto* pill = indicator()->findChild<QQuickItem*>(QStringLiteral("recIndicatorPill"));
            const QRectF pillRect = sceneRect(pill);
            EXPECT_GE(pillRect.left(), tabArea.right()) << "the indicator covers the tabs";
            auto* text = indicator()->findChild<QQuickItem*>(QStringLiteral("recIndicatorText"));
            EXPECT_FALSE(text->property("truncated").toBool()) << text->property("text").toString().toStdString();
            EXPECT_TRUE(pillRect.contains(sceneRect(text)));
            right << pillRect;
        }
        for (const char* button : {"brokerStatsButton", "brokerInfoButton", "connectButton"}) right << sceneRect(item(button));
        for (qsizetype i = 1; i < right.size(); ++i) EXPECT_LE(right[i - 1].right(), right[i].left() + 0.5) << i;
        EXPECT_LE(right.last().right(), window->width());
    }

    QTemporaryDir folder;
    RecordingLibrary* library = nullptr;
    RecorderService* recorder = nullptr;
};

TEST_F(AppBar, TheTabsKeepTheirPlaceWhileARecordingComesAndGoes) {
    ASSERT_EQ(window->width(), 1280);
    const std::vector<QString> names{
        QStringLiteral("Plant"),
        QStringLiteral("Northern assembly plant, line 7, packaging and palletising cell with its conveyors")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto project = brokerProject(name);
        open(project);
        settle(100);
        const QList<QRectF> before = tabRects();
        expectBarInOrder("nothing recorded");
        // The name takes what the tabs leave: a short one whole, a long one
        // elided at 150 or more (whole in its tooltip).
        auto* nameLabel = item("projectName");
        if (nameLabel->implicitWidth() < 150) {
            EXPECT_FALSE(nameLabel->property("truncated").toBool());
        } else {
            EXPECT_GE(nameLabel->width(), 150);
        }

        // A flight recorder on the broker: the indicator comes, the tabs stay.
        RecorderConfig config;
        config.name = QStringLiteral("Flight");
        config.mode = RecorderMode::flightRecorder;
        RecorderFilter filter;
        filter.filter = QStringLiteral("#");
        config.filters = {filter};
        runTask(recorder->start(config, name, project->mqttSettings));
        ASSERT_TRUE(waitUntil([&] { return recorder->state() == RecorderState::recording; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return indicator()->isVisible(); }, 3000));
        settle(100);
        EXPECT_EQ(tabRects(), before);
        expectBarInOrder("flight recorder");

        // Every look with its longest figures.
        for (const auto& [what, figures] : everyLook()) {
            indicatorState()->showFigures(figures);
            settle(30);
            EXPECT_EQ(tabRects(), before) << what;
            expectBarInOrder(what);
        }
        // Connecting and disconnecting change the connect button's label.
        runTask(adapter->connect(project->mqttSettings));
        settle(50);
        EXPECT_EQ(tabRects(), before);

        runTask(recorder->stop());
        ASSERT_TRUE(waitUntil([&] { return !indicator()->isVisible(); }, 3000));
        settle(50);
        EXPECT_EQ(tabRects(), before) << "the tabs jumped when the recording ended";
        expectBarInOrder("recording ended");
        runTask(adapter->disconnect());
    }
}

TEST_F(AppBar, AClickLandsOnTheTabUnderThePointer) {
    open(brokerProject(QStringLiteral("Northern assembly plant, line 7, packaging and palletising cell")));
    settle(100);
    const QList<QRectF> rects = tabRects();
    ASSERT_EQ(rects.size(), 4);
    auto clickAt = [&](QPointF point) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
        settle(300);  // a scrolling tab bar would move within this time
    };
    Figures flight = longest(RecorderState::recording);
    flight.flightRecorder = true;
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "recording ended");
        indicatorState()->showFigures(recording ? flight : Figures{});
        settle(50);
        // Near each tab's ends and in its middle, last tab first.
        for (int i = 3; i >= 0; --i) {
            for (const qreal at : {0.1, 0.5, 0.9}) {
                clickAt(QPointF(rects[i].left() + at * rects[i].width(), rects[i].center().y()));
                EXPECT_EQ(controller->currentTab(), i) << "at " << at;
                EXPECT_EQ(tabRects(), rects) << "the tab bar moved under the click";
            }
        }
    }
    // A tap on the indicator shows the recorder.
    indicatorState()->showFigures(flight);
    settle(50);
    clickAt(sceneRect(indicator()).center());
    EXPECT_EQ(controller->currentTab(), 2);
    EXPECT_EQ(tabRects(), rects);
}

TEST_F(AppBar, ScreenshotsWhileRecording) {
    open(brokerProject(QStringLiteral("Northern assembly plant, line 7, packaging and palletising cell")));
    struct Shot {
        const char* name;
        Figures figures;
    };
    Figures flight = longest(RecorderState::recording);
    flight.flightRecorder = true;
    Figures recording = longest(RecorderState::recording);
    for (const auto& [name, figures] : {Shot{"app-bar-recording", recording}, Shot{"app-bar-flight-recorder", flight}}) {
        indicatorState()->showFigures(figures);
        QTest::mouseMove(window, QPoint(640, 500));
        shoot(QString::fromLatin1(name));
    }
    // The short form's tooltip says the whole text.
    EXPECT_TRUE(indicator()->property("brief").toBool());
    QTest::mouseMove(window, sceneRect(indicator()).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return !item<ToolTipGuard>("toolTipGuard")->shownToolTips().isEmpty(); }, 3000));
    const QString tipText = guard()->shownToolTips().first()->parent()->property("text").toString();
    EXPECT_TRUE(tipText.startsWith(indicatorState()->text())) << tipText.toStdString();
    EXPECT_TRUE(tipText.startsWith(QStringLiteral("Flight recorder · 23h 59m of 24h 00m · 1023 MB"))) << tipText.toStdString();
    settle(600);
    EXPECT_TRUE(window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/app-bar-flight-recorder-tooltip.png")));
    QTest::mouseMove(window, QPoint(640, 500));

    // A wide window shows the indicator's whole text.
    window->resize(1920, 800);
    settle(100);
    EXPECT_FALSE(indicator()->property("brief").toBool());
    expectBarInOrder("wide window");
    shoot(QStringLiteral("app-bar-flight-recorder-wide"));
    window->resize(1280, 800);
}

TEST_F(AppBar, ATooltipClosesAtAPressAndStaysClosedOverTheButton) {
    open(brokerProject(QStringLiteral("Tips")));
    settle(100);
    auto* connect = item("connectButton");
    const QPoint centre = sceneRect(connect).center().toPoint();
    auto tipText = [&] {
        const QList<QQuickItem*> tips = guard()->shownToolTips();
        return tips.isEmpty() ? QString() : tips.first()->parent()->property("text").toString();
    };

    // The tooltip shows on hover; the click connects and closes it, and it
    // does not come back while the pointer rests on the button.
    QTest::mouseMove(window, centre);
    ASSERT_TRUE(waitUntil([&] { return !tipText().isEmpty(); }, 3000));
    EXPECT_TRUE(tipText().startsWith(QStringLiteral("Connect to "))) << tipText().toStdString();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    settle(30);  // one frame
    EXPECT_TRUE(tipText().isEmpty()) << tipText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return adapter->isConnected(); }, 5000));
    QTest::qWait(1200);
    EXPECT_TRUE(tipText().isEmpty()) << tipText().toStdString();

    // A click before the tooltip's delay has run out: it never shows.
    QTest::mouseMove(window, QPoint(640, 500));
    settle(300);
    QTest::mouseMove(window, centre);
    settle(100);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(waitUntil([&] { return !adapter->isConnected(); }, 5000));
    QTest::qWait(1200);
    EXPECT_TRUE(tipText().isEmpty()) << tipText().toStdString();

    // Away and back: it shows again, with the state's text.
    QTest::mouseMove(window, QPoint(640, 500));
    settle(300);
    QTest::mouseMove(window, centre);
    ASSERT_TRUE(waitUntil([&] { return !tipText().isEmpty(); }, 3000));
    EXPECT_TRUE(tipText().startsWith(QStringLiteral("Connect to "))) << tipText().toStdString();
    EXPECT_GE(tipContrast(guard()->shownToolTips().first()), 4.5);
    // Below the button, not over the tabs or the window's edge.
    const QRectF tip = sceneRect(guard()->shownToolTips().first());
    EXPECT_GE(tip.top(), sceneRect(connect).bottom());
    EXPECT_LE(tip.right(), window->width());
}

TEST_F(AppBar, TooltipsOfTheScreensKeepOffTheTabs) {
    auto project = brokerProject(QStringLiteral("Tips"));
    project->topicSubscriptions.emplace_back(QStringLiteral("plant/#"), MqttQos::atMostOnce);
    open(project);
    settle(200);
    const QRectF barArea = sceneRect(bar());
    auto* topicViewer = item("topicViewerTab");
    auto shownTip = [&]() -> QQuickItem* {
        const QList<QQuickItem*> tips = guard()->shownToolTips();
        return tips.isEmpty() ? nullptr : tips.first();
    };
    // Hovers `control` from afar: its tooltip, once it shows.
    auto hover = [&](QQuickItem* control) -> QQuickItem* {
        QTest::mouseMove(window, QPoint(640, 780));
        settle(300);
        QTest::mouseMove(window, sceneRect(control).center().toPoint());
        if (!waitUntil([&] { return shownTip() != nullptr; }, 3000)) return nullptr;
        settle(100);
        return shownTip();
    };

    // The subscribe button right under the bar: its tooltip would stand
    // over the bar; it stands below the button.
    auto* add = test_support::QmlWindow::findVisual(topicViewer, QStringLiteral("addSubscriptionButton"));
    ASSERT_NE(add, nullptr);
    ASSERT_LT(sceneRect(add).top() - barArea.bottom(), 40) << "the button no longer stands under the bar";
    QQuickItem* tip = hover(add);
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(sceneRect(tip).intersects(barArea));
    EXPECT_GE(sceneRect(tip).top(), sceneRect(add).bottom());
    shoot(QStringLiteral("tooltip-below-the-app-bar"));

    // The same tooltip for the next row of controls: off the bar too.
    auto* pause = test_support::QmlWindow::findVisual(topicViewer, QStringLiteral("pauseButton"));
    ASSERT_NE(pause, nullptr);
    tip = hover(pause);
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(sceneRect(tip).intersects(barArea));

    // The recorder's command bar right under the bar.
    controller->setCurrentTab(2);
    settle(300);
    auto* record = test_support::QmlWindow::findVisual(page->property("tabs").value<QQuickItem*>(), QStringLiteral("recordButton"));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->property("enabled").toBool());
    // Hover as on a desktop (the offscreen platform has it off by default).
    record->setProperty("hoverEnabled", true);
    tip = hover(record);
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(sceneRect(tip).intersects(barArea));
    EXPECT_GE(tipContrast(tip), 4.5);
    shoot(QStringLiteral("tooltip-of-the-recorder-below-the-app-bar"));

    // A control of the bar: below it, as the kit places it.
    auto* connect = item("connectButton");
    tip = hover(connect);
    ASSERT_NE(tip, nullptr);
    EXPECT_GE(sceneRect(tip).top(), sceneRect(connect).bottom());
}

}  // namespace app_bar_test
