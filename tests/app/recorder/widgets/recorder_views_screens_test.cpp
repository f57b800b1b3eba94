/*
 * Drives the recorder's QML views against one synthetic ten-minute recording, checks their texts
 * and geometry, and renders each state to a screenshot. Each test prepares a viewmodel over the
 * fixture's library, loads data with runTask, and only then hands the viewmodel to a QmlWindow
 * through a QML property that starts as null. Settling lets bindings and animations catch up
 * before a check or a grab. Viewmodels are declared before the windows that show them, so the
 * window is destroyed first, and they are disposed at the end of the test.
 */
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/widgets/compare_viewmodel.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/recorder/widgets/recording_charts_viewmodel.h"
#include "app/recorder/widgets/recording_messages_viewmodel.h"
#include "app/recorder/widgets/timeline_viewmodel.h"
#include "app/widgets/tile_cache.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "app/widgets/tile_map_settings.h"
#include "app/widgets/tile_map_view.h"
#include "loopback_http_server.h"
#include "map_tiles.h"
#include "qml_window.h"
#include "recorder_views_fixtures.h"
#include "settings_sandbox.h"

#include <QDir>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QtMath>
#include <gtest/gtest.h>

namespace recorder_views_screens_test {

using namespace recorder_views_test;
using editor_test::Content;
using editor_test::markerEntry;
using editor_test::msgEntry;
using test_support::QmlWindow;
using test_support::waitUntil;

// Microseconds in a second. Offsets and durations in this file are in microseconds, so 120 * kS is
// 00:02:00 into a recording.
constexpr qint64 kS = 1'000'000;

// Moves the pointer out of the way, lets the frames run and grabs the window. The image is written
// only when OMBRIX_SCREENSHOT_DIR is defined; otherwise the window is still rendered, which
// exercises the drawing code, and the picture is dropped. The name becomes the file name without
// its extension.
void save(QQuickWindow* window, const char* name) {
    // The pointer rests in the bottom right corner, away from every tip; a
    // tip it opened elsewhere fades out before the grab. A move to where the
    // pointer already was (the last window's corner) would not be delivered,
    // so it passes a neighbouring point first.
    QTest::mouseMove(window, QPoint(window->width() - 12, window->height() - 12));
    // The second position differs from the first by 10 pixels each way, so at least one of the two
    // moves is a real one wherever the pointer was before.
    QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
    // Offscreen, a fade only moves on with the frames: one frame starts it.
    QTest::qWait(100);
    // The result is ignored on purpose: the grab renders the frame that the fade needs to begin.
    // The wait that follows gives it time to end before the picture that counts is taken.
    window->grabWindow();
    QTest::qWait(400);
    const QImage image = window->grabWindow();
#ifdef OMBRIX_SCREENSHOT_DIR
    // mkpath creates missing parents too and succeeds when the folder is already there, so each
    // call can repeat it.
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    image.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png"));
#endif
}

// Ten minutes of a plant: a temperature every 2 s, a JSON state every 5 s, a
// truck's position every 3 s, an alarm every 40 s; the connection was lost
// from 4:00 to 5:30, and two bookmarks were set.
Content plant(bool variant = false) {
    // Without the variant this gives 539 messages: 255 temperatures, 102 states, 170 positions and
    // 12 alarms, each already less those that fall into the silence. The tests rely on the shape
    // of this data, for instance on more than 100 positions and on a gap that starts after
    // 00:03:30, so a change here reaches all of them.
    Content content;
    // The start has a fraction of 250 ms, so that times derived from it show their milliseconds.
    content.start = DateTime::local(2024, 6, 1, 10, 0, 0, 250);
    content.filters = {RecorderFilter{"plant/line1/#", false, MqttQos::atLeastOnce, TopicColor(0xFF3F51B5)},
                       RecorderFilter{"plant/truck/#", false, MqttQos::atLeastOnce, TopicColor(0xFF009688)},
                       RecorderFilter{"plant/line2/#", false, MqttQos::atLeastOnce, TopicColor(0xFFFF9800)},
                       RecorderFilter{"plant/debug/#", true, MqttQos::atMostOnce, std::nullopt}};
    // Each entry is paired with its offset, because the series are generated one after the other
    // and have to be merged by time afterwards.
    std::vector<std::pair<qint64, RecordingEntry>> items;
    // Half open: a message at exactly 240 s is dropped, one at exactly 330 s is kept. The
    // temperature therefore stops at 238 s and resumes at 330 s.
    auto silent = [](qint64 t) { return t >= 240 * kS && t < 330 * kS; };
    for (qint64 t = 0; t < 600 * kS; t += 2 * kS) {
        if (silent(t)) continue;
        // Offset divided by 60e6 is the time in minutes, so the curve swings between 17 and 23
        // with a period of about 6.3 minutes. The variant lifts it by 0.5 after 300 s; as the
        // silence lasts until 330 s, the first lifted value is the one at 330 s.
        const double v = 20 + 3 * std::sin(double(t) / 60e6) + (variant && t > 300 * kS ? 0.5 : 0);
        items.push_back({t, msgEntry(t, "plant/line1/temperature", QByteArray::number(v, 'f', 2))});
    }
    // The series start at different offsets (0, 0.5, 1 and 7 s), so that they interleave instead
    // of arriving in blocks.
    for (qint64 t = 500'000; t < 600 * kS; t += 5 * kS) {
        if (silent(t)) continue;
        // Integer division numbers the states: the one at 35.5 s is number 7. It has temp 20, mode
        // "run" and speed 2, and in the variant speed 99, which is the only state that differs.
        const int i = int(t / (5 * kS));
        items.push_back({t, msgEntry(t, "plant/line1/state",
                                     QStringLiteral("{\"temp\":%1,\"mode\":\"%2\",\"speed\":%3}")
                                         .arg(20 + i % 7)
                                         .arg(i % 3 ? "run" : "idle")
                                         .arg(variant && i == 7 ? 99 : i % 5)
                                         .toUtf8())});
    }
    for (qint64 t = 1'000'000; t < 600 * kS; t += 3 * kS) {
        if (silent(t)) continue;
        // Share of the ten minutes that has passed, from just above 0 to just below 1. The
        // latitude grows steadily with it while the longitude swings out and comes back, so the
        // track is a curve and not a straight line.
        const double s = double(t) / (600.0 * kS);
        items.push_back({t, msgEntry(t, "plant/truck/gps",
                                     QStringLiteral("%1,%2").arg(48.130 + 0.012 * s, 0, 'f', 6).arg(11.560 + 0.02 * std::sin(s * 3), 0, 'f', 6).toUtf8())});
    }
    // Alarms fall at 7, 47, 87 s and so on; those at 247, 287 and 327 s are lost in the silence,
    // which leaves 12 of 15.
    for (qint64 t = 7 * kS; t < 600 * kS; t += 40 * kS) {
        if (silent(t)) continue;
        items.push_back({t, msgEntry(t, "plant/line2/alarm", "pressure high")});
    }
    // The markers enclose the silence: the loss half a second after it begins, the reconnection at
    // the moment it ends.
    items.push_back({240 * kS + 500'000, markerEntry(240 * kS + 500'000, "connectionLost")});
    items.push_back({330 * kS, markerEntry(330 * kS, "reconnected")});
    // Offsets do coincide, for example a temperature and a position at 4 s, or a temperature and
    // the reconnection marker at 330 s. The stable sort keeps those in the order they were added,
    // so that the recording comes out the same on each run.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The entries are moved out of the pairs, so items must not be read after this loop.
    for (auto& [t, e] : items) content.entries.push_back(std::move(e));
    // The duration is set apart from the entries: the last message comes at 598 s, the recording
    // ends at 600 s.
    content.durationMicros = 600 * kS;
    content.bookmarks = {Bookmark{60 * kS, "Start of shift"}, Bookmark{440 * kS, "Valve opened"}};
    return content;
}

// Adds the plant recording, already written and analysed, and a tile source that cannot answer. A
// test that wants map tiles replaces the tile address itself before it creates its window.
struct ScreensFixture : ViewsFixture {
    test_support::SettingsSandbox sandbox;
    RecordingInfo info;

    // The base set-up comes first because it loads the English texts that the labels are compared
    // with.
    void SetUp() override {
        ViewsFixture::SetUp();
        // Nothing here reaches the internet: tiles come from loopback or nowhere.
        QSettings().setValue(TileMapSettings::kTileUrlTemplateKey,
                             test_support::templateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(test_support::closedPort()))));
        // The cache is shared by the whole process, so tiles kept from an earlier test could
        // otherwise appear here without any request.
        TileCache::shared().clear();
        info = write("Plant shift", plant());
        // Waiting for the analysis here means that the viewmodels find it done and the screenshots
        // don't depend on how fast it runs.
        runTask(analysis.analysisOf(info));
    }
};

// The range of 2:00 to 3:30 ends before the gap at 4:00, and the playhead at 370 s lies after the
// gap's end at 330 s, so range, gap and playhead stand apart in the picture.
TEST_F(ScreensFixture, TimelineWithALossGapBookmarksARangeAndThePlayhead) {
    TimelineViewmodel vm{TimelineViewmodel::Dependencies{&analysis, &library, nullptr,
                                                         [](const QString&) { return std::optional<qint64>(370 * kS); }}};
    // 210 s less 120 s is 90 s, which the range label below spells as 1m 30s.
    runTask(vm.show(info, 120 * kS, 210 * kS));
    QmlWindow window("property var testVm: null\nRecordingTimeline { anchors.fill: parent; viewmodel: testVm }", 1280, 800);
    // The QML is loaded with testVm as null and gets the viewmodel afterwards, so the view has to
    // cope with having none at first.
    window.root->setProperty("testVm", QVariant::fromValue<QObject*>(&vm));
    window.settle(200);
    EXPECT_EQ(window.find<QQuickItem>("rangeLabel")->property("text").toString(), "Range 00:02:00 – 00:03:30 (1m 30s)");
    EXPECT_TRUE(window.find<QQuickItem>("addBookmarkButton")->isEnabled());
    ASSERT_NE(window.find<QQuickItem>("gapRow"), nullptr);
    save(window.window, "recording_timeline");

    // The bookmark dialog refuses a blank label and returns a trimmed one.
    auto* dialog = window.root->findChild<QObject*>("bookmarkDialog");
    ASSERT_NE(dialog, nullptr);
    // A QML function with untyped parameters takes them as QVariant, hence the string wrapped in a
    // QVariant inside Q_ARG.
    QMetaObject::invokeMethod(dialog, "openWith", Q_ARG(QVariant, QVariant(QStringLiteral("Valve opened"))));
    window.settle(300);
    auto* field = window.find<QQuickItem>("bookmarkLabelField");
    ASSERT_NE(field, nullptr);
    // Only spaces: the field is not empty, so this tests the trimming before the check and not
    // just an empty field.
    field->setProperty("text", QStringLiteral("   "));
    QMetaObject::invokeMethod(dialog, "save");
    window.settle(100);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(window.find<QQuickItem>("bookmarkLabelError")->property("text").toString(),
              VlmTranslator::instance().t("vlm.common.fieldrequired"));
    save(window.window, "recording_bookmark_dialog");
    // Attached after the refused attempt, so the count of 1 covers the second save alone. The
    // signal is declared in QML and has no C++ member to point to, hence the string form.
    QSignalSpy saved(dialog, SIGNAL(saved(QString)));
    field->setProperty("text", QStringLiteral("  Valve shut  "));
    QMetaObject::invokeMethod(dialog, "save");
    window.settle(300);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString(), "Valve shut");
    EXPECT_FALSE(dialog->property("visible").toBool());
    vm.dispose();
}

// Shows the recording through the message viewer that live messages use as well. The messages
// viewmodel supplies the source, so it is declared before the viewer and disposed after it.
TEST_F(ScreensFixture, MessagesInTheTreeView) {
    RecordingMessagesViewmodel messages{&library};
    // The topic viewer's parts reach the shell's navigation, connection and projects.
    auto& registry = ServiceRegistry::instance();
    // The registry is a singleton of the process; emptying it first keeps services of an earlier
    // test from standing in for the ones registered below.
    registry.reset();
    registry.registerSingleton(std::make_unique<VlmNavigationService>());
    // The registry takes ownership and the reference stays usable only until the reset at the end.
    // The project manager, the connection viewmodel and the viewer below hold plain pointers to
    // this adapter.
    MqttAdapter& adapter = registry.registerSingleton(std::make_unique<MqttAdapter>());
    ProjectManager& manager =
        registry.registerSingleton(std::make_unique<ProjectManager>([a = &adapter] { return a->disconnect(); }));
    registry.registerSingleton(std::make_unique<MqttConnectionViewmodel>(&adapter));
    MessageViewerViewmodel::Dependencies dependencies;
    dependencies.source = &messages.source();
    dependencies.adapter = &adapter;
    dependencies.projectManager = &manager;
    MessageViewerViewmodel viewer(std::move(dependencies));
    // Set before the messages are loaded, so that the view is built as a tree from the start.
    viewer.setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Tree);
    runTask(messages.show(info, std::nullopt, std::nullopt));
    EXPECT_EQ(messages.statusText(), QStringLiteral("%1 messages").arg(messages.loadedCount()));
    QmlWindow window("property var messagesVm: null\nproperty var viewerVm: null\n"
                     "RecordingMessagesView { anchors.fill: parent; messages: messagesVm; viewer: viewerVm }",
                     1280, 800);
    window.root->setProperty("messagesVm", QVariant::fromValue<QObject*>(&messages));
    window.root->setProperty("viewerVm", QVariant::fromValue<QObject*>(&viewer));
    window.settle(800);
    EXPECT_EQ(window.find<QQuickItem>("messagesStatus")->property("text").toString(), messages.statusText());
    save(window.window, "recording_messages_tree");
    // The order of the clean-up matters: the viewer goes before the source it reads from, and the
    // adapter finishes disconnecting before the reset takes the services away.
    viewer.dispose();
    messages.dispose();
    runTask(adapter.disconnect());
    registry.reset();
}

// Starts with the value chart of the default topic, then switches the same window to the map, so
// the change of topic and mode while the view is showing is covered too.
TEST_F(ScreensFixture, ChartsOfATopicAndItsTrackOnTheMap) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xF2, 0xEF, 0xE9));
    // The white band across the tile makes its edges and its rotation visible in the screenshots.
    // The painter is a temporary that ends with this statement, so the image is finished before it
    // is encoded.
    QPainter(&tile).fillRect(0, 120, 256, 16, QColor(0xFF, 0xFF, 0xFF));
    test_support::LoopbackHttpServer server;
    server.setBody(test_support::pngOf(tile), "image/png");
    // Replaces the closed port from the set-up. It has to happen before the map appears, or the
    // first tiles would be asked for at the old address.
    QSettings().setValue(TileMapSettings::kTileUrlTemplateKey, test_support::templateAt(server.endpoint()));

    RecordingChartsViewmodel vm{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
    runTask(vm.show(info, std::nullopt, std::nullopt));
    // No topic was chosen, so this is the default: the temperature is the topic whose payloads are
    // plain numbers.
    ASSERT_EQ(vm.topic(), "plant/line1/temperature");
    QmlWindow window("property var testVm: null\nRecordingChartsView { anchors.fill: parent; viewmodel: testVm }", 1280, 800);
    window.root->setProperty("testVm", QVariant::fromValue<QObject*>(&vm));
    window.settle(600);
    EXPECT_TRUE(vm.hasSeries());
    save(window.window, "recording_charts");

    runTask(vm.setTopic("plant/truck/gps"));
    runTask(vm.setMode(RecordingChartsViewmodel::ChartMode::positions));
    // The plant writes 170 positions; the looser limit only asks for a real track.
    ASSERT_GT(vm.trackSize(), 100);
    window.settle(200);
    auto* map = window.find<TileMapView>("trackMap");
    ASSERT_NE(map, nullptr);
    // The view fits the map to the track, and the limit keeps that fit from zooming in too far.
    EXPECT_LE(map->zoom(), 18);
    // Two markers for 170 positions, so the positions don't get one each.
    EXPECT_EQ(map->markerCount(), 2);
    // Tiles are fetched asynchronously, so the request is waited for. It proves that the map uses
    // the configured address.
    EXPECT_TRUE(waitUntil([&] { return !server.requests.empty(); }));
    window.settle(600);
    save(window.window, "recording_track_map");

    // Turned, the track, its markers and the compass turn with it; the compass turns north up again.
    const QPointF middle(map->width() / 2, map->height() / 2);
    const MapPosition underMiddle = map->positionAt(middle);
    // Turning around a point must leave the place under that point where it was; the check on x
    // allows only for rounding.
    map->turnAround(middle, 35);
    window.settle(600);
    EXPECT_NEAR(map->pointOf(underMiddle).x(), middle.x(), 1e-6);
    auto* compass = window.find<QQuickItem>("mapCompass");
    ASSERT_NE(compass, nullptr);
    // The needle turns against the map: a bearing of 35 degrees needs an angle of -35 to keep
    // pointing north.
    EXPECT_NEAR(window.find<QQuickItem>("compassNeedle")->property("angle").toDouble(), -35, 1e-9);
    save(window.window, "recording_track_map_turned");
    window.click(compass);
    EXPECT_EQ(map->bearing(), 0);
    vm.dispose();
}

// The charts as wide as the recorder page leaves them beside the list (and
// narrower): the time labels show whole and apart, and a topic of 200
// characters is elided in the middle of the drop-down, whole in its tooltip
// and in the list.
TEST_F(ScreensFixture, ChartsKeepTheirTimeLabelsAndLongTopicsReadable) {
    const QString longTopic = QStringLiteral("plant/") + QString(QStringLiteral("area-7/cell-3/")).repeated(13) +
                              QStringLiteral("robot-12/joint-4/temperature");
    // 6 characters, 13 times 14 and 28 more make 216. The check guards the premise of the test if
    // the text is edited.
    ASSERT_GE(longTopic.size(), 200);
    Content content;
    content.start = DateTime::local(2024, 6, 1, 10, 0, 0, 250);
    // 90 seconds: ticks under a minute apart, in the kit's long format.
    for (qint64 t = 0; t < 90 * kS; t += kS) {
        // The second topic follows each value by 1 ms, which gives the drop-down another entry
        // beside the long one.
        content.entries.push_back(msgEntry(t, longTopic, QByteArray::number(20 + (t / kS) % 7)));
        content.entries.push_back(msgEntry(t + 1000, "plant/line1/temperature", QByteArray::number(21.5)));
    }
    content.durationMicros = 90 * kS;
    const RecordingInfo longInfo = write("Long topics", content);

    RecordingChartsViewmodel vm{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
    runTask(vm.show(longInfo, std::nullopt, std::nullopt));
    runTask(vm.setTopic(longTopic));
    ASSERT_TRUE(vm.hasSeries());
    // One viewmodel serves both widths, while each width gets a window of its own that starts with
    // a fresh layout.
    for (const int width : {980, 720}) {
        SCOPED_TRACE(width);
        QmlWindow window("property var testVm: null\nRecordingChartsView { anchors.fill: parent; viewmodel: testVm }", width, 800);
        window.root->setProperty("testVm", QVariant::fromValue<QObject*>(&vm));
        window.settle(600);
        auto* chart = window.find("valueChart");
        ASSERT_NE(chart, nullptr);
        QList<QQuickItem*> labels;
        // Follows the visual tree through childItems, because items made by a delegate need not be
        // among the QObject children that findChild searches. It is a std::function since a lambda
        // can't call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QStringLiteral("chartTimeLabel") && item->isVisible()) labels << item;
            for (auto* child : item->childItems()) walk(child);
        };
        walk(window.window->contentItem());
        // Left to right, so that each label can be compared with its neighbour. x is relative to
        // the parent, so this order relies on the labels sharing one.
        std::sort(labels.begin(), labels.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
        ASSERT_GE(labels.size(), width >= 980 ? 3 : 2);
        const QRectF chartArea = chart->mapRectToScene(QRectF(0, 0, chart->width(), chart->height()));
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const QRectF r = labels[i]->mapRectToScene(QRectF(0, 0, labels[i]->width(), labels[i]->height()));
            // Half a pixel of tolerance on each side absorbs rounding in the layout; a label cut
            // off at the edge would exceed it.
            EXPECT_TRUE(chartArea.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r)) << labels[i]->property("text").toString().toStdString();
            // "HH:mm:ss.zzz", whole.
            EXPECT_EQ(labels[i]->property("text").toString().size(), 12) << labels[i]->property("text").toString().toStdString();
            if (i > 0) {
                const QRectF before = labels[i - 1]->mapRectToScene(QRectF(0, 0, labels[i - 1]->width(), labels[i - 1]->height()));
                EXPECT_GE(r.left(), before.right() + 8) << "labels touch";
            }
        }
        // The first tick is the start of the recording itself, including its 250 ms.
        EXPECT_EQ(labels.first()->property("text").toString(), QStringLiteral("10:00:00.250"));

        auto* box = window.find("topicBox");
        ASSERT_NE(box, nullptr);
        auto* shownText = box->findChild<QQuickItem*>(QStringLiteral("comboText"));
        ASSERT_NE(shownText, nullptr);
        EXPECT_EQ(shownText->property("text").toString(), longTopic);
        // Eliding changes only what is drawn: the text property keeps the whole topic, and
        // truncated tells that some of it is not shown.
        EXPECT_TRUE(shownText->property("truncated").toBool());
        // Both ends show: the middle gives way.
        auto* tip = box->findChild<QObject*>(QStringLiteral("comboToolTip"));
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->property("text").toString().startsWith(longTopic));
        QTest::mouseMove(window.window, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        // The tip opens after a delay, so it is polled for up to three seconds instead of being
        // checked at once.
        ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }, 3000));
        window.settle(300);
        // A tool tip is a popup and not an item, so its place in the scene is taken from its
        // content item.
        auto* tipItem = tip->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(tipItem, nullptr);
        const QRectF tipArea = tipItem->mapRectToScene(QRectF(0, 0, tipItem->width(), tipItem->height()));
        EXPECT_GE(tipArea.left(), 0);
        EXPECT_LE(tipArea.right(), width);
        // Below the box, not over it.
        EXPECT_GE(tipArea.top(), box->mapToScene(QPointF(0, box->height())).y());
        // The extra pictures and the drop-down list are covered at the wider size only.
        if (width == 980) {
            // The pointer leaves the box so that the tip can close before the picture without it
            // is taken; it then returns for the picture with the tip.
            QTest::mouseMove(window.window, QPoint(width - 2, 790));
            window.settle(700);
            QImage shot = window.window->grabWindow();
            QTest::mouseMove(window.window, box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
            ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }, 3000));
            window.settle(600);
#ifdef OMBRIX_SCREENSHOT_DIR
            QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
            shot.save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/recording_charts_long_topic.png"));
            window.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/recording_charts_long_topic_tooltip.png"));
#endif
            // The list shows the topics elided in the middle, wider than the box.
            auto* popup = box->property("popup").value<QObject*>();
            window.click(box);
            window.settle(1200);
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(popup->property("visible").toBool());
            // The list may grow beyond the box to show more of a topic, but it has to stay within
            // the window.
            EXPECT_GT(popup->property("width").toReal(), box->width());
            EXPECT_LE(popup->property("width").toReal(), width);
#ifdef OMBRIX_SCREENSHOT_DIR
            window.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/recording_charts_topic_list.png"));
#endif
            QTest::keyClick(window.window, Qt::Key_Escape);
            window.settle(300);
        }
    }
    vm.dispose();
}

// The second recording is the plant's variant: the speed of the state at 35.5 s and the
// temperatures from 330 s on differ, everything else is equal.
TEST_F(ScreensFixture, ComparisonAndItsDifferenceDialog) {
    const RecordingInfo other = write("Plant shift (replayed)", plant(true));
    CompareViewmodel vm{&library};
    runTask(vm.show(info, 120 * kS, 210 * kS));
    vm.form()->control("recording")->setValue(other.header.id);
    // Excludes one member of the JSON payloads from the comparison, as a user would by typing its
    // path.
    vm.form()->control("ignore")->setValue(QStringLiteral("$.mode"));
    runTask(vm.compare());
    ASSERT_TRUE(vm.hasResult()) << vm.errorText().toStdString();
    QmlWindow window("property var testVm: null\nRecordingCompareView { anchors.fill: parent; viewmodel: testVm }", 1280, 800);
    window.root->setProperty("testVm", QVariant::fromValue<QObject*>(&vm));
    window.settle(400);
    EXPECT_EQ(window.find<QQuickItem>("verdict")->property("text").toString(), vm.verdictText());
    save(window.window, "recording_compare");

    int row = -1;
    const QVariantList rows = vm.rows();
    for (int i = 0; i < rows.size(); ++i) {
        // There is no break, so the last row with a difference is taken; -1 remains when there is
        // none, which the assertion below reports.
        if (rows[i].toMap().value("hasDifference").toBool()) row = i;
    }
    ASSERT_GE(row, 0);
    auto* dialog = window.root->findChild<QObject*>("differenceDialog");
    ASSERT_NE(dialog, nullptr);
    // The difference is set before the dialog opens, so that it opens with its content in place.
    dialog->setProperty("difference", vm.differenceOf(row));
    QMetaObject::invokeMethod(dialog, "open");
    window.settle(400);
    save(window.window, "recording_compare_difference");
    vm.dispose();
}

}  // namespace recorder_views_screens_test
