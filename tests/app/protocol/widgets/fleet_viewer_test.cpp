/*
 * Runs the fleet screen as a user meets it: messages go into a buffer, a viewmodel reads them, and
 * the QML view is loaded in a real window and driven by mouse, wheel and touch. The fixture's
 * show() does this set-up once per test, in an order that matters, and its destructor takes it
 * down in reverse. Tests then find items by object name and compare what the presenter, canvas and
 * viewmodel report with what the items show. A separate test without a window covers the wording
 * of ages.
 */
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"
#include "app/protocol/widgets/fleet_canvas.h"
#include "app/protocol/widgets/fleet_painter.h"
#include "app/protocol/widgets/fleet_viewer_presenter.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "buffer_source.h"
#include "message_fixtures.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "text_contrast.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <tuple>
#include <memory>

namespace fleet_viewer_test {

using test_messages::message;
using test_support::runTask;
using test_support::waitUntil;

// Times within one minute; the second alone orders the messages of a test.
DateTime at(int second) { return DateTime::local(2024, 5, 1, 12, 0, second, 0); }

// Builds the message as text. The body is a list of JSON members without braces, and nothing is
// escaped, so the serial number must hold no quotes or backslashes. The body is joined after arg()
// has run, so a percent sign in it is left alone.
QByteArray vda(const QString& serial, const QString& body = {}) {
    QString text = QStringLiteral(R"({"headerId":1,"timestamp":"2024-05-01T12:00:00.000Z","version":"3.0.0",)"
                                  R"("manufacturer":"acme","serialNumber":"%1")")
                       .arg(serial);
    if (!body.isEmpty()) text += QLatin1Char(',') + body;
    return (text + QLatin1Char('}')).toUtf8();
}

QString topic(const QString& serial, const char* type) {
    return QStringLiteral("uagv/v3/acme/%1/%2").arg(serial, QLatin1String(type));
}

// A driving, charging robot on the map "hall". Its charge of 86.6 makes the rounding in the table
// visible. The extra text is more JSON members, appended as they are.
ReceivedMqttMessagePtr state(const QString& serial, int second, double x, double y, const QString& extra = {}) {
    QString body = QStringLiteral(R"("powerSupply":{"stateOfCharge":86.6,"charging":true},"driving":true,)"
                                  R"("operatingMode":"AUTOMATIC",)"
                                  R"("mobileRobotPosition":{"x":%1,"y":%2,"theta":0.5,"mapId":"hall","localized":true})")
                       .arg(x)
                       .arg(y);
    if (!extra.isEmpty()) body += QLatin1Char(',') + extra;
    return message(topic(serial, "state"), vda(serial, body), at(second));
}

// Two zones on the robots' map: a triangle around the origin and a rectangle that ends at x = 9, y
// = 6. They come from the sender "master", which is not a robot and must not make a row.
ReceivedMqttMessagePtr zoneSet(int second) {
    return message(topic(QStringLiteral("master"), "zoneSet"),
                   vda(QStringLiteral("master"),
                       QStringLiteral(R"("zoneSet":{"zoneSetId":"zs","mapId":"hall","zones":[)"
                                      R"({"zoneId":"dock","zoneType":"BLOCKED","vertices":[{"x":-2,"y":-2},{"x":2,"y":-2},{"x":2,"y":1}]},)"
                                      R"({"zoneId":"aisle","zoneType":"SPEED_LIMIT","vertices":[{"x":4,"y":2},{"x":9,"y":2},{"x":9,"y":6},{"x":4,"y":6}]}]})")),
                   at(second));
}

// The member order counts, since members are destroyed from last to first: the viewmodel holds
// plain pointers to the adapter, manager and source, so it is declared after them. The settings
// sandbox comes first and outlives everything that might read settings.
class FleetViewerScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come before any QML that uses Qt Quick Controls is loaded; the style cannot be
        // changed afterwards.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The fallback locale fixes the language, so the tests can compare whole sentences.
        runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }
    FleetViewerScreen() : manager([this] { return adapter.disconnect(); }) {}
    ~FleetViewerScreen() override {
        // The view goes first, because its fleetView property points into the viewmodel. The
        // viewmodel is then disposed while the adapter still exists, and the disconnect is run to
        // its end before the members are destroyed.
        view.reset();
        if (vm) vm->dispose();
        runTask(adapter.disconnect());
    }

    // Call it once per test and before part(), which needs the view. As ASSERT leaves only this
    // function, a failure here does not stop the calling test.
    void show(std::vector<ReceivedMqttMessagePtr> messages) {
        // Stored before the viewmodel exists, so the messages are its starting content rather than
        // arrivals.
        source.buffer.storeAll(messages);
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &source;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        vm->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Fleet);
        ombrixUiInitialise(engine);
        window.resize(1400, 700);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ombrix/protocol/widgets/FleetViewer.qml")));
        // The fleetView property is set while the object is created, so bindings see it from their
        // first evaluation. If creation or the cast fails the pointer is null, and the check below
        // prints the component's errors.
        view.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"fleetView", QVariant::fromValue(&vm->fleetView())}})));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        // Sets the visual parent only; the unique_ptr still owns the item.
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(1400, 700));
        window.show();
        // Mouse and touch events and grabbing need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Gives null for an unknown name. It follows QObject parents, which need not match the visual
    // tree, so the tests look for table cells through childItems() instead.
    QQuickItem* part(const QString& name) const { return view->findChild<QQuickItem*>(name); }
    // Does nothing unless the build defines a folder for screenshots, so no test may depend on it.
    void shoot(const char* name) {
#ifdef OMBRIX_SCREENSHOT_DIR
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
#endif
    }

    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    test_support::BufferSource source;
    std::unique_ptr<MessageViewerViewmodel> vm;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST(FleetViewerPresenter, FormatsAges) {
    // Ages are in microseconds and are rounded down to whole units: 59.9 s stays "59 s", and one
    // second short of an hour or of two hours still shows the smaller number.
    const std::pair<qint64, const char*> cases[] = {{59'900'000, "59 s"}, {60'000'000, "1 min"}, {3'599'000'000, "59 min"},
                                                    {3'600'000'000, "1 h"}, {7'199'000'000, "1 h"}};
    for (const auto& [micros, text] : cases) EXPECT_EQ(FleetViewerPresenter::formatAge(micros), QString::fromLatin1(text));
}

// A zone set alone names a map but no robot, so the notice takes the place of the table.
TEST_F(FleetViewerScreen, OnlyZoneSetsShowTheEmptyNotice) {
    show({zoneSet(1)});
    EXPECT_TRUE(part(QStringLiteral("fleetEmpty"))->isVisible());
    EXPECT_FALSE(part(QStringLiteral("fleetTable"))->isVisible());
}

TEST_F(FleetViewerScreen, RobotsOnTheMapWithZonesASelectionAndTheLegend) {
    // A serial number that would turn bold and break the line if it were shown as rich text. It
    // has no slash, so it stays one level of the topic.
    const QString markup = QStringLiteral("<b>x<br><img src=y>");
    show({zoneSet(1), state(QStringLiteral("agv-1"), 2, 0, 0), state(QStringLiteral("agv-2"), 3, 6, 4),
          state(markup, 4, 3, -1, QStringLiteral(R"("errors":[{"errorType":"e","errorLevel":"WARNING"}])")),
          message(topic(QStringLiteral("agv-2"), "connection"), vda(QStringLiteral("agv-2"), QStringLiteral(R"("connectionState":"CONNECTION_BROKEN")")), at(5))});
    auto* presenter = view->property("presenter").value<FleetViewerPresenter*>();
    ASSERT_NE(presenter, nullptr);
    EXPECT_EQ(presenter->map(), QStringLiteral("hall"));
    EXPECT_TRUE(presenter->mapHasZones());
    EXPECT_FALSE(part(QStringLiteral("fleetMapChoice"))->isEnabled());  // a single map

    // One maker: serial numbers alone, broker texts shown as written.
    const QVariantList rows = presenter->rows();
    ASSERT_EQ(rows.size(), 3);
    // The markup robot was sent after agv-1 and yet has the first row: rows do not follow the
    // order of arrival.
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("robot")).toString(), markup);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("charge")).toString(), QStringLiteral("87 %"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("robot")).toString(), QStringLiteral("agv-1"));
    QList<QQuickItem*> cells;
    // Walks the visual tree, in which the cells made for the rows are found whatever their QObject
    // parent is.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("robotCell")) cells << item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(view.get());
    ASSERT_EQ(cells.size(), 3);
    // The column headings are grey but read: 4.5 : 1 at least.
    int headings = 0;
    std::function<void(QQuickItem*)> checkHeadings = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) checkHeadings(child);
        // Headings whose parent is fully transparent cannot be seen, so their contrast does not
        // count.
        if (item->objectName() != QLatin1String("fleetHeadingText") || item->parentItem()->opacity() == 0) return;
        ++headings;
        SCOPED_TRACE(item->property("text").toString().toStdString());
        // The test's bare window is white; the program's is the theme's.
        EXPECT_GE(test_support::textContrast(item, "color", QColor::fromRgba(CustomTheme::kWindowBackground)), 4.5);
    };
    checkHeadings(view.get());
    // Guards against a check that passes because no heading was found.
    EXPECT_GE(headings, 5);
    bool found = false;
    for (QQuickItem* cell : cells) {
        if (cell->property("text").toString() != markup) continue;
        found = true;
        EXPECT_EQ(cell->property("textFormat").toInt(), int(Qt::PlainText));
    }
    // Without this a missing cell would let the loop above pass with nothing compared.
    EXPECT_TRUE(found);

    // A tap on a robot on the map selects it.
    auto* canvas = view->findChild<FleetCanvas*>(QStringLiteral("fleetCanvas"));
    ASSERT_NE(canvas, nullptr);
    const FleetView v = canvas->currentView();
    // The robot agv-2 stands at (6, 4). The tap lands about 3.6 pixels beside its centre, to show
    // that it need not be exact.
    const QPointF robot = FleetPainter::toScreen(canvas->size(), v.center, 6, 4, v.scale);
    const QPointF scene = canvas->mapToScene(robot + QPointF(3, 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, scene.toPoint());
    // Cutting the six characters of "/state" leaves the topic part that names the robot. The
    // message selected with it is the state, although the connection message came later.
    EXPECT_EQ(vm->fleetView().selectedRobot(), topic(QStringLiteral("agv-2"), "state").chopped(6));
    ASSERT_TRUE(vm->selectedMessage());
    EXPECT_EQ(vm->selectedMessage()->topic, topic(QStringLiteral("agv-2"), "state"));

    // A tap on empty ground keeps the selection.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, canvas->mapToScene(QPointF(5, 5)).toPoint());
    EXPECT_EQ(vm->fleetView().selectedRobot(), topic(QStringLiteral("agv-2"), "state").chopped(6));
    QTest::qWait(50);
    shoot("fleet_view.png");

    // The fit button returns to the fitted view after a wheel zoom.
    const double fitted = canvas->currentScale();
    // One notch of 120 away from the user zooms in by exp(0.25), about 1.284. sendEvent() delivers
    // at once, so the scale can be read without waiting.
    QWheelEvent wheel(canvas->mapToScene(QPointF(200, 200)), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    EXPECT_NEAR(canvas->currentScale(), fitted * std::exp(0.25), 1e-6);
    // Emits the button's signal directly, which runs its handler without depending on where the
    // button lies.
    QMetaObject::invokeMethod(part(QStringLiteral("fleetFitButton")), "clicked");
    EXPECT_NEAR(canvas->currentScale(), fitted, 1e-9);
}

TEST_F(FleetViewerScreen, HoveringACellShowsItsTooltipAsWritten) {
    const QString markup = QStringLiteral("<b>x<br><img src=y>");
    show({state(QStringLiteral("agv-1"), 2, 0, 0), state(QStringLiteral("agv-2"), 3, 6, 4),
          state(markup, 4, 3, -1,
                QStringLiteral(R"("errors":[{"errorType":"e","errorLevel":"WARNING"},{"errorType":"f","errorLevel":"URGENT"}])")),
          message(topic(QStringLiteral("agv-2"), "connection"),
                  vda(QStringLiteral("agv-2"), QStringLiteral(R"("connectionState":"CONNECTION_BROKEN")")), at(5))});
    auto* presenter = view->property("presenter").value<FleetViewerPresenter*>();
    ASSERT_NE(presenter, nullptr);
    auto* rows = part(QStringLiteral("fleetRows"));
    auto* tip = view->findChild<QObject*>(QStringLiteral("fleetCellTip"));
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(tip, nullptr);
    const QVariantList columnWidths = view->property("columnWidths").toList();
    const int rowHeight = view->property("rowHeight").toInt();
    const auto rowOf = [&](const QString& serial) {
        // Looks the row up by the shown text and gives -1 if there is none. The rows have their
        // own order, so a fixed index would tie the cases to it.
        const QVariantList list = presenter->rows();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].toMap().value(QStringLiteral("robot")).toString() == serial) return i;
        return -1;
    };
    // The middle of a cell, in the window.
    const auto cellCentre = [&](int row, FleetLiveView::FleetColumn column) {
        // The column's number is also its index in columnWidths, so the left edge is the sum of
        // the widths before it. The rows are taken to be unscrolled, with row 0 at the top.
        double left = 0;
        for (int i = 0; i < int(column); ++i) left += columnWidths[i].toDouble();
        const double width = columnWidths[int(column)].toDouble();
        return rows->mapToScene(QPointF(left + width / 2, row * rowHeight + rowHeight / 2.0)).toPoint();
    };
    const auto t = [](const char* key) { return VlmTranslator::instance().t(QString::fromLatin1(key)); };
    using C = FleetLiveView::FleetColumn;
    struct Case {
        QString robot;
        C column;
        QString tooltip;  // empty: none shows
    };
    // The robot's tooltip adds the maker, which the cell leaves out when there is just one. agv-1
    // never sent a connection message, so its tooltip explains the absence. Of two errors, WARNING
    // and URGENT, the tooltip names URGENT. The last two cells have nothing to add.
    const Case cases[] = {
        {markup, C::robot, QStringLiteral("acme ") + markup},
        {QStringLiteral("agv-2"), C::connection, QStringLiteral("CONNECTION_BROKEN")},
        {QStringLiteral("agv-1"), C::connection, t("fleetview.noconnection.tooltip")},
        {QStringLiteral("agv-1"), C::driving, t("fleetview.driving.tooltip")},
        {QStringLiteral("agv-1"), C::charge, t("fleetview.charging.tooltip")},
        {markup, C::errors, QStringLiteral("URGENT")},
        {QStringLiteral("agv-1"), C::errors, {}},
        {QStringLiteral("agv-2"), C::mode, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.robot.toStdString() + " " + std::to_string(int(c.column)));
        const int row = rowOf(c.robot);
        ASSERT_GE(row, 0);
        // Out of the table first, so that each case starts without a tooltip.
        QTest::mouseMove(&window, view->mapToScene(QPointF(1000, 650)).toPoint());
        ASSERT_TRUE(waitUntil([&] { return !tip->property("visible").toBool(); }, 3000));
        const QPoint at = cellCentre(row, c.column);
        QTest::mouseMove(&window, at);
        if (c.tooltip.isEmpty()) {
            // That no tooltip comes can be shown only by giving one time to appear.
            QTest::qWait(700);
            EXPECT_FALSE(tip->property("visible").toBool()) << tip->property("text").toString().toStdString();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }, 3000));
        EXPECT_EQ(tip->property("text").toString(), c.tooltip);
        auto* content = tip->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(content->property("lineCount").toInt(), 1);  // "<br>" is no line break
        // Just below the hovered cell.
        QTest::qWait(50);
        const QPointF tipAt = content->mapToScene(QPointF(0, 0));
        // The tooltip has to start below the pointer, but no further than a row and 30 pixels, so
        // it is seen to belong to this cell.
        EXPECT_GT(tipAt.y(), at.y());
        EXPECT_LT(tipAt.y(), at.y() + rowHeight + 30);
        EXPECT_LT(std::abs(tipAt.x() - at.x()), 120);
        if (c.column == C::robot) {
            QTest::qWait(600);  // faded in
            shoot("fleet_view_tooltip.png");
            // The rows are made anew at every refresh (once a second while
            // live): the tooltip stays, neither closing nor fading again.
            QSignalSpy hidden(tip, SIGNAL(aboutToHide()));
            for (int i = 0; i < 3; ++i) {
                // Imitates three refreshes by hand. The spy would also catch a tooltip that closed
                // and opened again between two looks at its visible property.
                Q_EMIT presenter->changed();
                QTest::qWait(100);
            }
            EXPECT_EQ(hidden.count(), 0);
            EXPECT_TRUE(tip->property("visible").toBool());
            EXPECT_EQ(tip->property("text").toString(), c.tooltip);
        }
    }
}

// Hostile numbers from the broker: robots at ±1e308 are left off the map and
// counted in its bar, the others keep a map fitted to them; a charge of
// 1e308 keeps to its cell in scientific form.
TEST_F(FleetViewerScreen, RobotsOutOfRangeAreCountedAndHugeNumbersKeepToTheirCells) {
    // Takes the numbers as text, so that "1e308" reaches the message exactly as written. The arg()
    // with three texts fills %1 to %3 in one pass: charge, x, y.
    const auto robot = [](const QString& serial, int second, const QString& x, const QString& y, const QString& charge) {
        return message(topic(serial, "state"),
                       vda(serial, QStringLiteral(R"("powerSupply":{"stateOfCharge":%1,"charging":true},"driving":true,)"
                                                  R"("operatingMode":"AUTOMATIC",)"
                                                  R"("mobileRobotPosition":{"x":%2,"y":%3,"theta":0,"mapId":"hall","localized":true})")
                                       .arg(charge, x, y)),
                       at(second));
    };
    // far-1 is out of range in x alone and far-2 in both directions; either is enough to leave a
    // robot off the map. Their charges still belong in the table.
    show({robot(QStringLiteral("agv-1"), 1, "0", "0", "50"), robot(QStringLiteral("agv-2"), 2, "6", "4", "1e308"),
          robot(QStringLiteral("far-1"), 3, "1e308", "0", "-1e308"),
          robot(QStringLiteral("far-2"), 4, "-1e308", "-1e308", "99.5")});
    auto* presenter = view->property("presenter").value<FleetViewerPresenter*>();
    ASSERT_NE(presenter, nullptr);
    EXPECT_EQ(presenter->map(), QStringLiteral("hall"));
    EXPECT_EQ(presenter->offMapCount(), 2);
    auto* offMap = part(QStringLiteral("fleetOffMap"));
    ASSERT_NE(offMap, nullptr);
    EXPECT_TRUE(offMap->isVisible());
    EXPECT_EQ(offMap->property("text").toString(), QStringLiteral("2 robots not on the map (position out of range)"));
    EXPECT_FALSE(offMap->property("truncated").toBool());

    // The map is fitted to the two robots in range, both drawn where a tap finds them.
    auto* canvas = view->findChild<FleetCanvas*>(QStringLiteral("fleetCanvas"));
    ASSERT_NE(canvas, nullptr);
    const FleetView v = canvas->currentView();
    EXPECT_TRUE(std::isfinite(v.center.x()) && std::isfinite(v.center.y()));
    // The two robots in range are 6 by 4 metres apart, so the fit is close. Had the far ones
    // counted, the scale would have collapsed.
    EXPECT_GT(v.scale, 20);
    for (const auto& [serial, x, y] : {std::tuple{"agv-1", 0.0, 0.0}, std::tuple{"agv-2", 6.0, 4.0}}) {
        const QPointF on = FleetPainter::toScreen(canvas->size(), v.center, x, y, v.scale);
        EXPECT_TRUE(QRectF(QPointF(0, 0), canvas->size()).contains(on)) << serial;
        // Calls the canvas directly, so the hit is tested apart from the delivery of mouse events.
        canvas->tapAt(on);
        EXPECT_EQ(vm->fleetView().selectedRobot(), topic(QString::fromLatin1(serial), "state").chopped(6)) << serial;
    }

    // Charges in scientific form past eight characters, each inside its cell.
    const QVariantList rows = presenter->rows();
    QStringList charges;
    for (const QVariant& row : rows) charges << row.toMap().value(QStringLiteral("charge")).toString();
    // 99.5 rounds up to 100, and the huge values keep their sign and exponent.
    EXPECT_EQ(charges, (QStringList{"50 %", "1e+308 %", "-1e+308 %", "100 %"}));
    QTest::qWait(50);
    const QVariantList widths = view->property("columnWidths").toList();
    auto* rowsView = part(QStringLiteral("fleetRows"));
    ASSERT_NE(rowsView, nullptr);
    // The edges of the charge column, measured from the left of the rows.
    double chargeLeft = 0;
    for (int i = 0; i < int(FleetLiveView::FleetColumn::charge); ++i) chargeLeft += widths[i].toDouble();
    const double chargeRight = chargeLeft + widths[int(FleetLiveView::FleetColumn::charge)].toDouble();
    int seen = 0;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) visit(child);
        const QString text = item->property("text").toString();
        // Looks at text items alone and picks the charges by their content, since the items carry
        // no name that is used here.
        if (!item->inherits("QQuickText") || !charges.contains(text)) return;
        ++seen;
        const double left = rowsView->mapFromItem(item, QPointF(0, 0)).x();
        // Text can be painted beyond its item's width, so the wider of the two is measured.
        const double painted = std::max(item->width(), item->property("contentWidth").toDouble());
        EXPECT_GE(left, chargeLeft) << text.toStdString();
        EXPECT_LE(left + painted, chargeRight) << text.toStdString();
        EXPECT_FALSE(item->property("truncated").toBool()) << text.toStdString();
    };
    visit(rowsView);
    // One item for each of the four robots; fewer would mean that the checks above were skipped.
    EXPECT_EQ(seen, 4);
    shoot("fleet_view_out_of_range.png");
}

TEST_F(FleetViewerScreen, TwoFingersPinchTheMapAboutItsMiddle) {
    show({state(QStringLiteral("agv-1"), 2, 0, 0), state(QStringLiteral("agv-2"), 3, 6, 4)});
    auto* canvas = view->findChild<FleetCanvas*>(QStringLiteral("fleetCanvas"));
    ASSERT_NE(canvas, nullptr);
    const FleetView fitted = canvas->currentView();
    const QSizeF size = canvas->size();
    const QPointF middle(size.width() / 2, size.height() / 2);
    const QPointF underMiddle = FleetPainter::toWorld(middle, size, fitted.center, fitted.scale);

    // Two fingers 80 pixels apart about the middle spread to 160 pixels,
    // then close to 40. The pinch counts from the moment it takes over (past
    // the drag distance), and the first finger may drag the plan a little
    // before that: so the zoom lies between 1.3 and 2 times, not compounded
    // (which would be far more), and the world point at the middle stays
    // within a few pixels.
    QPointingDevice* touch = QTest::createTouchDevice();
    const QPointF mid = canvas->mapToScene(middle);
    const auto finger = [&](double offset) { return (mid + QPointF(offset, 0)).toPoint(); };
    // The distances are those of one finger from the middle, half the gap between the two. Ten
    // small moves with a short wait let the gesture be recognised on the way, as one jump might
    // not.
    const auto pinch = [&](double from, double to) {
        QTest::touchEvent(&window, touch).press(0, finger(-from)).press(1, finger(from));
        for (int step = 1; step <= 10; ++step) {
            const double d = from + (to - from) * step / 10;
            QTest::touchEvent(&window, touch).move(0, finger(-d)).move(1, finger(d));
            QTest::qWait(5);
        }
        QTest::touchEvent(&window, touch).release(0, finger(-to)).release(1, finger(to));
        QTest::qWait(5);
    };
    const auto middleStays = [&](const FleetView& now) {
        const QPointF stays = FleetPainter::toWorld(middle, size, now.center, now.scale);
        // The drift in metres times the scale gives pixels on the screen, so the limit of 16 means
        // the same at any zoom.
        EXPECT_LT(std::hypot(stays.x() - underMiddle.x(), stays.y() - underMiddle.y()) * now.scale, 16);
    };
    pinch(40, 80);
    const FleetView spread = canvas->currentView();
    EXPECT_GT(spread.scale, fitted.scale * 1.3);
    EXPECT_LE(spread.scale, fitted.scale * 2 + 1e-9);
    middleStays(spread);
    pinch(80, 20);
    const FleetView closed = canvas->currentView();
    // Closing from 160 to 40 pixels apart is a quarter at most. Part of the way is used up before
    // the pinch takes over, so the scale need only fall below 1 / 2.5 and may not pass 1 / 4.
    EXPECT_LT(closed.scale, spread.scale / 2.5);
    EXPECT_GE(closed.scale, spread.scale / 4 - 1e-9);
    middleStays(closed);

    // The fit button undoes the pinch.
    QMetaObject::invokeMethod(part(QStringLiteral("fleetFitButton")), "clicked");
    EXPECT_NEAR(canvas->currentScale(), fitted.scale, 1e-9);

    // A pinch far out is held to the smallest scale, as the wheel is.
    QMetaObject::invokeMethod(canvas, "pinchStarted");
    QMetaObject::invokeMethod(canvas, "pinchUpdated", Q_ARG(double, 1e-6), Q_ARG(QPointF, QPointF()));
    // Exact equality holds because the limit itself is returned, not a product near it.
    EXPECT_EQ(canvas->currentScale(), FleetViewport::kMinScale);
}

}  // namespace fleet_viewer_test
