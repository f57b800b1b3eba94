// One frame of the fleet map: 100 robots with full trails (200 points
// each, the selected robot's drawn), its order and paths, and zone sets, on
// a 1920×1080 image. The figure to keep under 8 ms is the mean per frame.
//
// Painted as the canvas paints: with the backdrop (grid and zones) kept
// between frames. "still" is a live map the user only watches; "panning"
// moves the view by a pixel every frame, so every frame paints the
// backdrop afresh.
//
// "crowd" is a fleet of 10,000 robots with one state each, spread over a
// hall of 1 km by 1 km, none selected, as the fleet view repaints it at every
// refresh while their states come in: the figure to keep under 30 ms, so
// that a refresh holds the event loop under 50 ms.

#include "bench_check.h"

#include "app/protocol/vda5050/vda5050_profile.h"
#include "app/protocol/widgets/fleet_painter.h"
#include "app/protocol/widgets/fleet_viewport.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

using Json = ordered_json;

// Fleets are built by feeding JSON messages to the fleet under topics that the profile has
// matched, and are then painted again and again into an offscreen image. Building and fitting the
// view happen before the measured loop, and a fleet that came out incomplete fails the benchmark
// rather than giving a flattering time. A new painter is made for each frame, while the fleet and
// the backdrop outlive the loop, which is what lets one frame reuse the backdrop of the last. The
// millisecond goals are not checked here; the mean has to be read from the report.
Json header(const QString& serial) {
    Json h = Json::object();
    h["headerId"] = 1;
    h["timestamp"] = "2024-05-01T12:00:00.000Z";
    h["version"] = "3.0.0";
    h["manufacturer"] = "acme";
    h["serialNumber"] = serial;
    return h;
}

// Builds the detailed scene: for each of 100 robots 200 states and then one order, and after them
// four zone sets, all on the map "hall". paintFrames checks for these same numbers, so a change
// here needs one there.
std::unique_ptr<FleetPainter::Fleet> makeFleet() {
    const auto shared = std::make_shared<Vda5050Profile>();
    const Vda5050Profile& profile = *shared;
    auto fleet = std::make_unique<FleetPainter::Fleet>();
    const DateTime t0 = DateTime::utc(2024, 5, 1, 12);
    for (int r = 0; r < 100; ++r) {
        const QString serial = QStringLiteral("robot-%1").arg(r);
        const auto topic = *profile.matchTopic(QStringLiteral("uagv/v3/acme/") + serial + QStringLiteral("/state"));
        for (int i = 0; i < 200; ++i) {
            Json s = header(serial);
            // Each state advances the angle by 0.05 rad, so 200 states cover 9.95 rad, about one
            // and a half turns. Robot r starts 0.35 rad further on than robot r - 1.
            const double a = (r * 7 + i) * 0.05;
            // An ellipse with radii 40 and 25 around (50, 30), shifted per robot on a 10 by 10
            // grid: robot 42 is moved by 2 in x and, through integer division, by 4 in y.
            s["mobileRobotPosition"] = Json{{"x", 50 + 40 * std::cos(a) + r % 10}, {"y", 30 + 25 * std::sin(a) + r / 10},
                                            {"theta", a}, {"mapId", "hall"}, {"localized", true}};
            s["driving"] = r % 3 == 0;
            s["orderId"] = "o";
            // Sequence id 4 is the third node of the order below, where node n has the id 2n.
            s["lastNodeSequenceId"] = 4;
            // Only the last state carries the two paths of 50 points, which keeps the other 199
            // messages small. Both follow the same wave, 2 apart in y, so they do not cover each
            // other.
            if (i == 199) {
                Json controlPoints = Json::array(), polyline = Json::array();
                for (int k = 0; k < 50; ++k) {
                    controlPoints.push_back(Json{{"x", 10 + k}, {"y", 10 + std::sin(k * 0.2) * 5}});
                    polyline.push_back(Json{{"x", 10 + k}, {"y", 12 + std::sin(k * 0.2) * 5}});
                }
                s["plannedPath"] = Json{{"controlPoints", controlPoints}};
                s["intermediatePath"] = Json{{"polyline", polyline}};
            }
            // States are 1 ms apart, in rising time order.
            fleet->add(topic, ProtocolData(s), t0.addMicroseconds(i * 1000), nullptr);
        }
        Json order = header(serial);
        order["orderId"] = "o";
        order["orderUpdateId"] = 0;
        Json nodes = Json::array(), edges = Json::array();
        for (int n = 0; n < 20; ++n) {
            // Nodes take the even sequence ids 0 to 38 and the edges the odd ones between them:
            // the edge from node 2 to node 3 has id 5. The first 12 nodes and 11 edges are
            // released and the other 8 of each are not, so the order has both kinds. The row's y
            // depends on r % 7, giving seven different heights.
            nodes.push_back(Json{{"nodeId", "n"}, {"sequenceId", 2 * n}, {"released", n < 12},
                                 {"nodePosition", Json{{"x", 5 * n}, {"y", 5 + r % 7}, {"mapId", "hall"}}},
                                 {"actions", Json::array()}});
            // The first node has no edge leading to it, hence 19 edges for 20 nodes.
            if (n) edges.push_back(Json{{"edgeId", "e"}, {"sequenceId", 2 * n - 1}, {"released", n < 12}, {"actions", Json::array()}});
        }
        order["nodes"] = nodes;
        order["edges"] = edges;
        fleet->add(*profile.matchTopic(QStringLiteral("uagv/v3/acme/") + serial + QStringLiteral("/order")),
                   ProtocolData(order), t0, nullptr);
    }
    for (int z = 0; z < 4; ++z) {
        Json message = header(QStringLiteral("master"));
        Json zones = Json::array();
        for (int k = 0; k < 10; ++k) {
            const double x = 10 * k, y = 15 * z;
            // Rectangles of 8 by 12 at a spacing of 10 by 15, so neighbours leave gaps of 2 and 3.
            // The three types take turns along a row.
            zones.push_back(Json{{"zoneId", QStringLiteral("zone-%1-%2").arg(z).arg(k)},
                                 {"zoneType", k % 3 == 0 ? "BLOCKED" : k % 3 == 1 ? "SPEED_LIMIT" : "PRIORITY"},
                                 {"vertices", Json::array({Json{{"x", x}, {"y", y}}, Json{{"x", x + 8}, {"y", y}},
                                                           Json{{"x", x + 8}, {"y", y + 12}}, Json{{"x", x}, {"y", y + 12}}})}});
        }
        message["zoneSet"] = Json{{"zoneSetId", QStringLiteral("set-%1").arg(z)}, {"mapId", "hall"}, {"zones", zones}};
        // All four sets arrive on the same topic and differ in zoneSetId; the check in paintFrames
        // requires that the fleet holds all four side by side.
        fleet->add(*profile.matchTopic(QStringLiteral("uagv/v3/acme/master/zoneSet")), ProtocolData(message), t0, nullptr);
    }
    return fleet;
}

void paintFrames(benchmark::State& state, bool panning) {
    const auto fleet = makeFleet();
    const QSize size(1920, 1080);
    const FleetView view = FleetViewport::fitted(fleet->boundsOf(QStringLiteral("hall")), QSizeF(size), true);
    // The key of a robot is its topic without the last level, "/state" or "/order".
    const QString selected = QStringLiteral("uagv/v3/acme/robot-42");
    const auto* robot = fleet->vehicle(selected);
    // A missing trail, order or zone set would leave less to paint and make the frame look faster
    // than it is. The null test on robot comes before its members are read.
    if (fleet->vehicles().size() != 100 || !robot || robot->trail.size() != 200 || !robot->order ||
        fleet->zoneSetsOf(QStringLiteral("hall")).size() != 4) {
        failBench(state, "the fleet is not complete: " + std::to_string(fleet->vehicles().size()) + " robots, trail " +
                             std::to_string(robot ? robot->trail.size() : 0) + ", order " +
                             std::to_string(robot && robot->order) + ", zone sets " +
                             std::to_string(fleet->zoneSetsOf(QStringLiteral("hall")).size()));
        return;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Lives outside the loop so that it carries over from frame to frame; declared inside, the
    // still case would build it every time as well.
    FleetBackdrop backdrop;
    QPointF center = view.center;
    for (auto _ : state) {
        state.PauseTiming();  // clearing the frame is not the painter's work
        image.fill(Qt::white);
        state.ResumeTiming();
        QPainter painter(&image);
        // The scale is in pixels per map unit, so 1 / scale is one pixel: at a scale of 20 the
        // centre moves by 0.05. Over 100 frames the view travels 100 pixels.
        if (panning) center.rx() += 1 / view.scale;
        FleetPainter(*fleet, QStringLiteral("hall"), selected, true, center, view.scale, FleetPainterColors::of(),
                     QFont(), {})
            .paint(painter, QSizeF(size), &backdrop);
        // Ended explicitly so that painting is complete, and its cost measured, before the pixels
        // are used.
        painter.end();
        // constBits gives the pixels without making a deep copy, which would otherwise add to the
        // frame's time.
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["robots"] = double(fleet->vehicles().size());
}

// Builds the wide scene: one state per robot and no orders, paths or zones, so the cost lies in
// the number of robots.
std::unique_ptr<FleetPainter::Fleet> makeCrowd(int robots) {
    const auto shared = std::make_shared<Vda5050Profile>();
    const Vda5050Profile& profile = *shared;
    auto fleet = std::make_unique<FleetPainter::Fleet>();
    const DateTime t0 = DateTime::utc(2024, 5, 1, 12);
    for (int r = 0; r < robots; ++r) {
        const QString serial = QStringLiteral("R-%1").arg(r);
        Json s = header(serial);
        // Steps of 37 in x scatter robots with neighbouring numbers: robot 0 stands at (0.5,
        // 0.25), robot 1 at (37.5, 1.25) and robot 28 at (36.5, 28.25).
        s["mobileRobotPosition"] = Json{{"x", (r * 37) % 1000 + 0.5}, {"y", r % 1000 + 0.25}, {"theta", r * 0.1},
                                        {"mapId", "hall"}, {"localized", true}};
        s["driving"] = r % 3 == 0;
        fleet->add(*profile.matchTopic(QStringLiteral("uagv/v3/acme/") + serial + QStringLiteral("/state")),
                   ProtocolData(s), t0, nullptr);
    }
    return fleet;
}

void BM_FleetPainterPaintCrowd(benchmark::State& state) {
    constexpr int kCrowd = 10'000;
    const auto fleet = makeCrowd(kCrowd);
    const QSize size(1280, 800);
    const FleetView view = FleetViewport::fitted(fleet->boundsOf(QStringLiteral("hall")), QSizeF(size), true);
    // Serials have to be unique, since states with the same topic belong to one robot and the
    // count would fall short.
    if (fleet->vehicles().size() != std::size_t(kCrowd)) {
        failBench(state, "the crowd has " + std::to_string(fleet->vehicles().size()) + " robots");
        return;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    FleetBackdrop backdrop;
    for (auto _ : state) {
        state.PauseTiming();
        image.fill(Qt::white);
        state.ResumeTiming();
        QPainter painter(&image);
        // No selection, and the centre stays where it was fitted, so frames after the first can
        // reuse the backdrop.
        FleetPainter(*fleet, QStringLiteral("hall"), std::nullopt, true, view.center, view.scale, FleetPainterColors::of(),
                     QFont(), {})
            .paint(painter, QSizeF(size), &backdrop);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["robots"] = double(fleet->vehicles().size());
}

void BM_FleetPainterPaintStill(benchmark::State& state) { paintFrames(state, false); }
void BM_FleetPainterPaintPanning(benchmark::State& state) { paintFrames(state, true); }

}  // namespace

// The first frame of a run starts with an empty backdrop; fixed at 100 iterations, that one-time
// cost is a hundredth of the mean here, and a twentieth for the crowd.
BENCHMARK(BM_FleetPainterPaintStill)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_FleetPainterPaintPanning)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_FleetPainterPaintCrowd)->Unit(benchmark::kMillisecond)->Iterations(20);
