// The topic viewer tab of the main window with live traffic from mosquitto,
// published by mosquitto_pub: the view of the chosen mode shows it, the
// selection and the tree's expansion survive a trip to another tab, and each
// view is photographed.

#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "main_window_fixture.h"
#include "qt_message_capture.h"
#include "qt_print.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/grouped_messages_model.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/sequential_messages_model.h"
#include "app/message_viewer/widgets/topic_tree_model.h"

#include "app/widgets/custom_theme.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"
#include "app/protocol/widgets/fleet_canvas.h"
#include "app/protocol/widgets/fleet_painter.h"
#include "app/protocol/widgets/fleet_viewer_presenter.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QImage>
#include <functional>
#include <string_view>
#include <QProcess>
#include <QTemporaryDir>

namespace topic_viewer_tab_test {

using test_support::runTask;
using test_support::waitUntil;

using Mode = MessageViewerViewmodel::TopicViewMode;

// What a small plant publishes: sensors, a robot's state, a vehicle's position.
const std::vector<std::pair<QString, QString>> kTraffic = {
    {QStringLiteral("plant/hall-1/line-2/temperature"), QStringLiteral("21.5")},
    {QStringLiteral("plant/hall-1/line-2/pressure"), QStringLiteral("1.013")},
    {QStringLiteral("plant/hall-1/line-3/temperature"), QStringLiteral("22.1")},
    {QStringLiteral("plant/hall-2/robot-7/state"), QStringLiteral(R"({"state":"busy","battery":81})")},
    {QStringLiteral("fleet/agv-3/position"), QStringLiteral("48.137,11.575")},
    {QStringLiteral("plant/hall-1/line-2/temperature"), QStringLiteral("21.7")},
    {QStringLiteral("plant/hall-2/robot-7/state"), QStringLiteral(R"({"state":"idle","battery":79})")},
    {QStringLiteral("alarms"), QStringLiteral("none")},
};

class TopicViewerTab : public MainWindow {
protected:
    MessageViewerViewmodel* viewModel() const { return controller->viewModel(); }
    QObject* tab() const { return item<QObject>("topicViewerTab"); }
    QObject* currentView() const { return tab()->property("currentView").value<QObject*>(); }

    // A project subscribed to everything, connected, with the plant's traffic.
    void connectWithTraffic() {
        auto project = brokerProject(QStringLiteral("Plant"));
        project->topicSubscriptions.emplace_back(QStringLiteral("#"), MqttQos::atMostOnce);
        open(project);
        runTask(adapter->connect(project->mqttSettings));
        ASSERT_TRUE(adapter->isConnected());
        auto& buffer = viewer().messageBuffer();
        // The viewer subscribes as it connects; publish until it hears.
        ASSERT_TRUE(waitUntil([&] {
            publish(QStringLiteral("probe"), QStringLiteral("1"));
            return buffer.length() > 0;
        }));
        for (const auto& [topic, payload] : kTraffic) publish(topic, payload);
        // Counted without the probes: more than one may have got through.
        ASSERT_TRUE(waitUntil([&] {
            qsizetype traffic = 0;
            for (qsizetype i = 0; i < buffer.length(); ++i)
                traffic += buffer.at(i)->topic != QLatin1String("probe");
            return traffic >= qsizetype(kTraffic.size());
        }));
    }
    // The view's model once the throttled refresh has shown every message.
    QAbstractItemModel* shownModel() const {
        QObject* view = currentView();
        return view ? view->property("model").value<QAbstractItemModel*>() : nullptr;
    }
};

TEST_F(TopicViewerTab, WithoutAProjectOnlyTheNoProjectViewShows) {
    EXPECT_TRUE(item("noProjectView")->isVisible());
    EXPECT_EQ(currentView(), nullptr);
    viewModel()->setTopicViewMode(Mode::Tree);
    settle();
    EXPECT_TRUE(item("noProjectView")->isVisible());
    EXPECT_EQ(currentView(), nullptr);
}

TEST_F(TopicViewerTab, EachModeShowsTheLiveTraffic) {
    // The view's loader builds its screens from inside its binding: neither
    // opening the project nor switching views may loop a binding.
    test_support::QtMessageCapture messages;
    connectWithTraffic();
    struct Case {
        Mode mode;
        const char* viewType;
        int rows;  // top-level rows once every message is shown; -1 any, -2 one per buffered message
        const char* screenshot;
    };
    // Tree: "probe", "plant", "fleet", "alarms". Grouped: at least one
    // period. Sequential: every message, the probes included.
    const Case cases[] = {
        {Mode::Tree, "TreeMessagesViewer", 4, "topic-viewer-tree"},
        {Mode::Grouped, "GroupedMessagesViewer", -1, "topic-viewer-grouped"},
        {Mode::Sequential, "SequentialMessagesViewer", -2, "topic-viewer-sequential"},
    };
    // Probes published while the subscription was being made may still be
    // arriving, so the buffer is counted as each view is checked.
    const auto expectedRows = [&](const Case& c) {
        return c.rows == -2 ? int(viewer().messageBuffer().length()) : c.rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewType);
        viewModel()->setTopicViewMode(c.mode);
        ASSERT_TRUE(waitUntil([&] { return currentView() && QString::fromLatin1(currentView()->metaObject()->className()).startsWith(QLatin1String(c.viewType)); }));
        ASSERT_TRUE(waitUntil([&] {
            QAbstractItemModel* model = shownModel();
            const int rows = expectedRows(c);
            return model && (rows < 0 ? model->rowCount() > 0 : model->rowCount() == rows);
        }, 3000));
        if (expectedRows(c) >= 0) {
            EXPECT_EQ(shownModel()->rowCount(), expectedRows(c));
        }
        EXPECT_FALSE(item("noProjectView")->isVisible());
        shoot(QString::fromLatin1(c.screenshot));
    }
    const std::pair<Mode, const char*> others[] = {
        {Mode::Sparkplug, "SparkplugViewer"}, {Mode::Fleet, "FleetViewer"}, {Mode::Grouped, "GroupedMessagesViewer"}};
    for (const auto& [mode, viewType] : others) {
        viewModel()->setTopicViewMode(mode);
        EXPECT_TRUE(waitUntil([&] { return currentView() && QString::fromLatin1(currentView()->metaObject()->className()).startsWith(QLatin1String(viewType)); }))
            << viewType;
    }
    settle();
    EXPECT_EQ(messages.warningsContaining(QStringLiteral("Binding loop")), QStringList());
}

TEST_F(TopicViewerTab, SelectionAndExpansionSurviveAnotherTab) {
    connectWithTraffic();
    viewModel()->setTopicViewMode(Mode::Tree);
    const ReceivedMqttMessagePtr newest = viewer().messageBuffer().at(viewer().messageBuffer().length() - 1);
    viewModel()->setSelectedMessage(newest);
    viewModel()->treeExpansion().collapseBranch(QStringLiteral("plant/hall-2"));
    settle();
    ASSERT_TRUE(controller->runInFront(QStringLiteral("tab:2")));
    ASSERT_TRUE(waitUntil([&] { return !tab()->property("visible").toBool(); }));
    settle(600);
    ASSERT_TRUE(controller->runInFront(QStringLiteral("tab:0")));
    ASSERT_TRUE(waitUntil([&] { return tab()->property("visible").toBool(); }));
    EXPECT_EQ(viewModel()->selectedMessage(), newest);
    EXPECT_FALSE(viewModel()->treeExpansion().isTreeNodeExpanded(QStringLiteral("plant/hall-2")));
    EXPECT_TRUE(viewModel()->treeExpansion().isTreeNodeExpanded(QStringLiteral("plant/hall-1")));
}

// Everything a model shows, row by row (nested models, such as a period's
// chips, included; the statistics text, which moves with the clock, left
// out), to compare two models of the same kind.
QStringList contentsOf(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(), const QString& indent = QString()) {
    QStringList lines;
    const auto roles = model.roleNames();
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QStringList fields;
        for (auto role = roles.cbegin(); role != roles.cend(); ++role) {
            if (role.value() == "statsText") continue;
            const QVariant value = model.data(index, role.key());
            if (auto* nested = qobject_cast<QAbstractItemModel*>(value.value<QObject*>())) {
                fields << QString::fromLatin1(role.value()) + QStringLiteral(": [") +
                              contentsOf(*nested, QModelIndex(), indent + QStringLiteral("  ")).join(QStringLiteral("; ")) +
                              QStringLiteral("]");
            } else {
                fields << QString::fromLatin1(role.value()) + QStringLiteral("=") + value.toString();
            }
        }
        fields.sort();
        lines << indent + fields.join(QStringLiteral(" "));
        lines << contentsOf(model, index, indent + QStringLiteral("  "));
    }
    return lines;
}

// A model of the same kind as `shown` on the same view model, built now: what
// a view that had been shown all along shows.
std::unique_ptr<QAbstractItemModel> freshModelLike(const QAbstractItemModel* shown, MessageViewerViewmodel* vm) {
    if (qobject_cast<const TopicTreeModel*>(shown)) {
        auto model = std::make_unique<TopicTreeModel>();
        model->setViewModel(vm);
        return model;
    }
    if (qobject_cast<const GroupedMessagesModel*>(shown)) {
        auto model = std::make_unique<GroupedMessagesModel>();
        model->setViewModel(vm);
        return model;
    }
    if (qobject_cast<const SequentialMessagesModel*>(shown)) {
        auto model = std::make_unique<SequentialMessagesModel>();
        model->setViewModel(vm);
        return model;
    }
    return nullptr;
}

TEST_F(TopicViewerTab, BehindAnotherTabTheViewerDoesNothingPerMessageAndCatchesUpInOneStepWhenShown) {
    connectWithTraffic();
    struct Case {
        Mode mode;
        const char* name;
    };
    const Case cases[] = {{Mode::Tree, "tree"}, {Mode::Grouped, "grouped"}, {Mode::Sequential, "sequential"}};
    int notified = 0;
    const QMetaObject::Connection listening = viewModel()->addListener([&] { ++notified; });
    const auto stopListening = qScopeGuard([&] { viewModel()->removeListener(listening); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewModel()->setTopicViewMode(c.mode);
        ASSERT_TRUE(waitUntil([&] { return shownModel() && shownModel()->rowCount() > 0; }, 3000));
        settle(600);
        QAbstractItemModel* model = shownModel();
        const QStringList before = contentsOf(*model);

        ASSERT_TRUE(controller->runInFront(QStringLiteral("tab:2")));
        ASSERT_TRUE(waitUntil([&] { return !tab()->property("visible").toBool(); }));
        EXPECT_FALSE(viewModel()->shown());
        EXPECT_FALSE(viewModel()->statsTimerRunning());
        notified = 0;
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        // New topics and new messages on old ones, through the broker, for
        // longer than the throttle and the statistics' tick.
        const qsizetype held = viewer().messageBuffer().length() + viewer().messageBuffer().droppedCount();
        for (int i = 0; i < 12; ++i) {
            publish(QStringLiteral("behind/%1/sensor-%2").arg(QLatin1String(c.name)).arg(i % 4), QString::number(i));
            publish(QStringLiteral("plant/hall-1/line-2/temperature"), QString::number(20 + i));
        }
        auto& buffer = viewer().messageBuffer();
        ASSERT_TRUE(waitUntil([&] { return buffer.length() + buffer.droppedCount() >= held + 24; }));
        settle(1200);
        EXPECT_EQ(notified, 0) << "a viewer behind another tab refreshed";
        EXPECT_EQ(inserted.count() + changed.count() + reset.count(), 0) << "its view followed the messages";

        // Shown again: one refresh at once, and the view shows what one
        // shown all along shows.
        ASSERT_TRUE(controller->runInFront(QStringLiteral("tab:0")));
        ASSERT_TRUE(waitUntil([&] { return tab()->property("visible").toBool(); }));
        EXPECT_TRUE(viewModel()->shown());
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(viewModel()->statsTimerRunning(), c.mode == Mode::Tree);
        const auto fresh = freshModelLike(model, viewModel());
        ASSERT_TRUE(fresh);
        settle();  // a large tree is made over several turns; this one is small
        const QStringList caughtUp = contentsOf(*model);
        EXPECT_NE(caughtUp, before);
        EXPECT_EQ(caughtUp, contentsOf(*fresh));
    }
}

TEST_F(TopicViewerTab, ASelectedMessageShowsInFullBesideTheViewUntilClosed) {
    connectWithTraffic();
    viewModel()->setTopicViewMode(Mode::Sequential);
    EXPECT_EQ(tab()->property("detailView").value<QObject*>(), nullptr);
    // The robot's newest state: a JSON payload.
    const auto& buffer = viewer().messageBuffer();
    ReceivedMqttMessagePtr robot;
    for (qsizetype i = 0; i < buffer.length(); ++i)
        if (buffer.at(i)->topic == QStringLiteral("plant/hall-2/robot-7/state")) robot = buffer.at(i);
    ASSERT_NE(robot, nullptr);
    viewModel()->setSelectedMessage(robot);
    ASSERT_TRUE(waitUntil([&] { return tab()->property("detailView").value<QObject*>() != nullptr; }));
    auto* detail = tab()->property("detailView").value<QQuickItem*>();
    auto* section = detail->findChild<QQuickItem*>(QStringLiteral("payloadSection"));
    ASSERT_NE(section, nullptr);
    EXPECT_GT(section->height(), 100);
    EXPECT_GT(detail->width(), 400);
    shoot(QStringLiteral("topic-viewer-detail"));

    // Closing the detail view clears the selection and removes it.
    viewModel()->setSelectedMessage(nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab()->property("detailView").value<QObject*>() == nullptr; }));
    EXPECT_NE(currentView(), nullptr);
}

// A Sparkplug B birth made by an encoder other than ours (python3-protobuf
// on the schema compiled by protoc), for mosquitto_pub -f.
QString independentBirth(const QTemporaryDir& dir, const QString& which) {
    const QString sources = qEnvironmentVariable("OMBRIX_SOURCE_DIR") + QStringLiteral("/tests/app/protocol/sparkplug");
    if (!QFile::exists(dir.filePath(QStringLiteral("sparkplug_b_pb2.py"))) &&
        QProcess::execute(QStringLiteral("protoc"), {QStringLiteral("--python_out=") + dir.path(),
                                                     QStringLiteral("--proto_path=") + sources,
                                                     QStringLiteral("sparkplug_b.proto")}) != 0)
        return {};
    const QString out = dir.filePath(which + QStringLiteral(".bin"));
    // The system's python, where the distribution's protobuf module is.
    const QString python = qEnvironmentVariableIsSet("OMBRIX_PYTHON") ? qEnvironmentVariable("OMBRIX_PYTHON")
                                                                       : QStringLiteral("/usr/bin/python3");
    if (QProcess::execute(python, {sources + QStringLiteral("/sparkplug_peer.py"), dir.path(),
                                                      QStringLiteral("build"), which, out}) != 0)
        return {};
    return out;
}

TEST_F(TopicViewerTab, TheSparkplugViewShowsBirthsFromTheBrokerAndARebirthIsConfirmedThenSent) {
    connectWithTraffic();
    QTemporaryDir dir;
    const QString birth = independentBirth(dir, QStringLiteral("press_birth"));
    const QString device = independentBirth(dir, QStringLiteral("feeder_birth"));
    ASSERT_FALSE(birth.isEmpty() || device.isEmpty()) << "protoc and python3-protobuf made no birth (scripts/install-deps installs them)";
    auto send = [&](const QString& topic, const QString& file) {
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                           QString::number(_broker->tcpPort()), QStringLiteral("-t"), topic, QStringLiteral("-f"), file});
    };
    send(QStringLiteral("spBv1.0/Plant/NBIRTH/Press"), birth);
    send(QStringLiteral("spBv1.0/Plant/DBIRTH/Press/Feeder"), device);
    ASSERT_TRUE(waitUntil([&] { return viewModel()->canShowSparkplug(); }));
    viewModel()->setTopicViewMode(Mode::Sparkplug);
    ASSERT_TRUE(waitUntil([&] {
        return currentView() && QString::fromLatin1(currentView()->metaObject()->className()).startsWith("SparkplugViewer");
    }));
    ASSERT_TRUE(waitUntil([&] { return viewModel()->sparkplugView().sparkplug().entry(QStringLiteral("Plant/Press/Feeder")) != nullptr; }));
    shoot(QStringLiteral("topic-viewer-sparkplug"));

    // The header's rebirth: a yes/no dialog first.
    QMetaObject::invokeMethod(tab(), "requestRebirth", Q_ARG(QVariant, QVariant(QStringList{"Plant/Press"})));
    ASSERT_TRUE(waitUntil([&] { return !openDialogs().isEmpty(); }));
    shoot(QStringLiteral("rebirth-dialog"));
    EXPECT_FALSE(viewModel()->sparkplugView().rebirthRequestedAt(SparkplugEdgeNode("Plant", "Press")));
    dialogController(openDialogs().last())->activate();
    ASSERT_TRUE(waitUntil([&] { return viewModel()->sparkplugView().rebirthRequestedAt(SparkplugEdgeNode("Plant", "Press")).has_value(); }));
    auto* snack = item("rebirthSnackText");
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->property("text").toString(), QStringLiteral("Rebirth request sent to Press"));
}

// A small VDA 5050 version 3 fleet in hall "hall-1", as our writer sends it:
// four robots of one maker (one driving an order, one charging, one with
// errors, one whose connection broke), the order of the driving one and the
// hall's zones.
const QString kHall = QStringLiteral("hall-1");

VdaHeader vdaHeader(const QString& serial, qint64 id) {
    VdaHeader h;
    h.headerId = id;
    h.timestamp = DateTime::nowUtc();
    h.manufacturer = QStringLiteral("acme");
    h.serialNumber = serial;
    return h;
}

QString vdaTopic(const QString& serial, const char* word) {
    return QStringLiteral("uagv/v3/acme/%1/%2").arg(serial, QLatin1String(word));
}

std::shared_ptr<VdaState> robotState(const QString& serial, double x, double y, double theta, double charge) {
    auto s = std::make_shared<VdaState>(vdaHeader(serial, 10));
    s->position = VdaPosition{x, y, theta, kHall, true, 0.9, std::nullopt};
    s->powerSupply.stateOfCharge = charge;
    s->operatingMode = QStringLiteral("AUTOMATIC");
    s->lastNodeId = QStringLiteral("home");
    return s;
}

VdaNode orderNode(const char* id, qint64 sequence, bool released, double x, double y) {
    VdaNode n;
    n.nodeId = QLatin1String(id);
    n.sequenceId = sequence;
    n.released = released;
    n.nodePosition = VdaNodePosition{x, y, std::nullopt, kHall};
    return n;
}

VdaEdge orderEdge(const char* id, qint64 sequence, bool released) {
    VdaEdge e;
    e.edgeId = QLatin1String(id);
    e.sequenceId = sequence;
    e.released = released;
    return e;
}

VdaZone zone(const char* id, const char* type, std::vector<VdaPoint> vertices) {
    VdaZone z;
    z.zoneId = QLatin1String(id);
    z.zoneType = QLatin1String(type);
    z.vertices = std::move(vertices);
    return z;
}

std::vector<std::pair<QString, std::shared_ptr<VdaMessage>>> vdaFleet() {
    std::vector<std::pair<QString, std::shared_ptr<VdaMessage>>> out;
    auto zones = std::make_shared<VdaZoneSetMessage>(vdaHeader(QStringLiteral("agv-1"), 1));
    zones->zoneSet.zoneSetId = QStringLiteral("hall-1-zones");
    zones->zoneSet.mapId = kHall;
    zones->zoneSet.zones = {zone("dock", "BLOCKED", {{-1, -1}, {3, -1}, {3, 2}, {-1, 2}}),
                            zone("aisle", "SPEED_LIMIT", {{5, -1.5}, {16, -1.5}, {16, 1.5}, {5, 1.5}}),
                            zone("chargers", "RELEASE", {{13, 5}, {17, 5}, {17, 9}, {13, 9}})};
    out.emplace_back(vdaTopic("agv-1", "zoneSet"), zones);

    // The master control's order for agv-1, sent once the robot is known.
    auto order = std::make_shared<VdaOrder>(vdaHeader(QStringLiteral("agv-1"), 2));
    order->orderId = QStringLiteral("order-7");
    order->orderUpdateId = 2;
    order->nodes = {orderNode("n0", 0, true, 0, 3), orderNode("n2", 2, true, 4, 3), orderNode("n4", 4, true, 9, 3),
                    orderNode("n6", 6, false, 11, 6), orderNode("n8", 8, false, 7, 8)};
    order->edges = {orderEdge("e1", 1, true), orderEdge("e3", 3, true), orderEdge("e5", 5, false), orderEdge("e7", 7, false)};

    for (const char* serial : {"agv-1", "agv-2", "agv-3", "agv-4"}) {
        auto c = std::make_shared<VdaConnection>(vdaHeader(QLatin1String(serial), 1));
        c->connectionState = QLatin1String(serial == std::string_view("agv-4") ? "CONNECTION_BROKEN" : "ONLINE");
        out.emplace_back(vdaTopic(serial, "connection"), c);
    }

    auto driving = robotState(QStringLiteral("agv-1"), 6, 3, 0, 72);
    driving->orderId = order->orderId;
    driving->orderUpdateId = 2;
    driving->lastNodeId = QStringLiteral("n2");
    driving->lastNodeSequenceId = 2;
    driving->driving = true;
    for (const VdaNode& n : order->nodes)
        if (n.sequenceId > 2) driving->nodeStates.push_back({n.nodeId, n.sequenceId, n.released, {}, n.nodePosition});
    for (const VdaEdge& e : order->edges)
        if (e.sequenceId > 2) driving->edgeStates.push_back({e.edgeId, e.sequenceId, e.released, {}});
    driving->velocity = VdaVelocity{0.8, 0, 0};
    out.emplace_back(vdaTopic("agv-1", "state"), driving);

    auto charging = robotState(QStringLiteral("agv-2"), 15, 7, 1.57, 41.4);
    charging->powerSupply.charging = true;
    out.emplace_back(vdaTopic("agv-2", "state"), charging);

    auto failing = robotState(QStringLiteral("agv-3"), 10.5, 0, 3.14, 18);
    failing->errors = {VdaError{QStringLiteral("laserScannerBlocked"), QStringLiteral("FATAL"),
                                QStringLiteral("Front scanner field blocked"), QStringLiteral("Clear the aisle"), {}},
                       VdaError{QStringLiteral("batteryLow"), QStringLiteral("WARNING"),
                                QStringLiteral("State of charge below 20 %"), std::nullopt, {}}};
    failing->safetyState.activeEmergencyStop = QStringLiteral("AUTO_ACK");
    out.emplace_back(vdaTopic("agv-3", "state"), failing);

    out.emplace_back(vdaTopic("agv-4", "state"), robotState(QStringLiteral("agv-4"), 1, 6, -0.8, 63));
    out.emplace_back(vdaTopic("agv-1", "order"), order);
    return out;
}

QString vdaText(const VdaMessage& message) {
    return QString::fromStdString(Vda5050Writer(VdaVersion::v3).toJson(message).dump());
}

// Every item under `item` (itself included) named `name`, in tree order.
QList<QQuickItem*> itemsNamed(QQuickItem* item, const QString& name) {
    QList<QQuickItem*> out;
    if (item->objectName() == name && item->isVisible()) out << item;
    for (QQuickItem* child : item->childItems()) out << itemsNamed(child, name);
    return out;
}

QStringList textsOf(const QList<QQuickItem*>& items) {
    QStringList out;
    for (QQuickItem* i : items) out << i->property("text").toString();
    return out;
}

// Whether the item and all its ancestors show (visible, not transparent).
bool shows(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0) return false;
    return true;
}

// Every text of the fleet table that shows, measured as laid out: each lies
// wholly inside the table's visible part and inside its own column, none is
// cut short (elided) and no two overlap. Returns the headings that show.
QStringList checkFleetTableTexts(QQuickItem* view) {
    auto* table = view->findChild<QQuickItem*>(QStringLiteral("fleetTable"));
    auto* rows = view->findChild<QQuickItem*>(QStringLiteral("fleetRows"));
    EXPECT_TRUE(table && rows);
    if (!table || !rows) return {};
    const QRectF visible = table->mapRectToScene(QRectF(0, 0, table->width(), table->height()));
    const QRectF rowsVisible = rows->mapRectToScene(QRectF(0, 0, rows->width(), rows->height()));
    const QVariantList widths = view->property("columnWidths").toList();
    auto* content = table->property("contentItem").value<QQuickItem*>();
    QList<QPair<QRectF, QString>> placed;
    QStringList headings;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) visit(child);
        if (!item->inherits("QQuickText") || !shows(item)) return;
        const QString text = item->property("text").toString();
        if (text.isEmpty()) return;
        const double painted = std::max(item->width(), item->property("contentWidth").toDouble());
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, painted, item->height()));
        // Rows scrolled out of the list's view are clipped whole.
        const bool heading = item->objectName() == QLatin1String("fleetHeadingText");
        if (!heading && !rowsVisible.intersects(rect)) return;
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(item->property("truncated").toBool()) << "cut short";
        EXPECT_GE(rect.left(), visible.left() - 0.5) << "cut at the table's left edge";
        EXPECT_LE(rect.right(), visible.right() + 0.5) << "cut at the table's right edge";
        if (!heading) {
            EXPECT_GE(rect.top(), rowsVisible.top() - 0.5);
            EXPECT_LE(rect.bottom(), rowsVisible.bottom() + 0.5);
        }
        // Its column, by where it starts in the table's content.
        const double left = content->mapFromScene(rect.topLeft()).x();
        double columnLeft = 0;
        int column = 0;
        while (column < widths.size() && left >= columnLeft + widths[column].toDouble()) columnLeft += widths[column++].toDouble();
        EXPECT_LT(column, widths.size());
        if (column < widths.size())
            EXPECT_LE(left - columnLeft + painted, widths[column].toDouble() + 0.5) << "runs into the next column";
        for (const auto& [other, otherText] : placed)
            EXPECT_FALSE(other.intersected(rect).width() > 0.5 && other.intersected(rect).height() > 0.5)
                << "overlaps " << otherText.toStdString();
        placed.append({rect, text});
        if (heading) headings << text;
    };
    visit(table);
    return headings;
}

TEST_F(TopicViewerTab, TheFleetViewShowsTheRobotsOrderAndZonesFromTheBrokerAndTheSelectedRobotsStateInterpreted) {
    connectWithTraffic();
    const auto fleet = vdaFleet();
    for (const auto& [topic, message] : fleet) publish(topic, vdaText(*message));
    ASSERT_TRUE(waitUntil([&] { return viewModel()->canShowFleet(); }));

    // The fleet button of the command bar, pressed as a user would once it
    // offers the fleet (the bar refreshes with the view).
    const QString offered = VlmTranslator::instance().t(QStringLiteral("topicsviewer_commandbar.fleetviewer.tooltip"));
    QQuickItem* fleetButton = nullptr;
    const auto findFleetButton = [&] {
        fleetButton = nullptr;
        for (QQuickItem* b : itemsNamed(item("topicsViewCommandBar"), QStringLiteral("modeButton%1").arg(int(Mode::Fleet))))
            if (b->property("toolTipText").toString() == offered) fleetButton = b->property("button").value<QQuickItem*>();
        return fleetButton != nullptr;
    };
    ASSERT_TRUE(waitUntil(findFleetButton));
    settle(200);  // the bar's buttons are made anew: laid out at the next frame
    ASSERT_TRUE(findFleetButton());
    click(fleetButton);
    ASSERT_EQ(viewModel()->topicViewMode(), Mode::Fleet);
    ASSERT_TRUE(waitUntil([&] {
        return currentView() && QString::fromLatin1(currentView()->metaObject()->className()).startsWith("FleetViewer");
    }));
    auto* presenter = currentView()->property("presenter").value<FleetViewerPresenter*>();
    ASSERT_NE(presenter, nullptr);
    const auto robots = [&] {
        QStringList out;
        for (const QVariant& row : presenter->rows()) out << row.toMap().value(QStringLiteral("robot")).toString();
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return robots().size() == 4; }));
    EXPECT_EQ(robots(), (QStringList{"agv-1", "agv-2", "agv-3", "agv-4"}));
    EXPECT_EQ(presenter->map(), kHall);
    EXPECT_TRUE(presenter->mapHasZones());

    // A tap on the first row's robot cell selects agv-1: its row is marked,
    // its state opens beside the view.
    auto* view = qobject_cast<QQuickItem*>(currentView());
    const auto row = [&](int index) {
        const QList<QQuickItem*> found = itemsNamed(view, QStringLiteral("fleetRow_%1").arg(index));
        return found.isEmpty() ? nullptr : found.first();
    };
    QQuickItem* firstRow = row(0);
    ASSERT_NE(firstRow, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, firstRow->mapToScene(QPointF(60, 20)).toPoint());
    const QString agv1 = vdaTopic(QStringLiteral("agv-1"), "state").chopped(6);
    ASSERT_TRUE(waitUntil([&] { return viewModel()->fleetView().selectedRobot() == agv1; }));
    ASSERT_TRUE(waitUntil([&] { return tab()->property("detailView").value<QObject*>() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return presenter->rows().value(0).toMap().value(QStringLiteral("selected")).toBool(); }));
    firstRow = row(0);
    ASSERT_NE(firstRow, nullptr);
    const QColor marked = firstRow->property("color").value<QColor>();
    EXPECT_NEAR(marked.alphaF(), 0.12, 0.01);
    EXPECT_EQ(marked.rgb(), QColor::fromRgba(CustomTheme::kPrimary).rgb());
    EXPECT_EQ(viewModel()->selectedMessage()->topic, vdaTopic(QStringLiteral("agv-1"), "state"));

    // The map: beside the table, large enough to read, with its legend.
    auto* canvas = view->findChild<FleetCanvas*>(QStringLiteral("fleetCanvas"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_TRUE(canvas->showLegend());
    EXPECT_TRUE(canvas->showZones());
    EXPECT_GT(canvas->width(), 300);
    EXPECT_GT(canvas->height(), 300);
    auto* table = view->findChild<QQuickItem*>(QStringLiteral("fleetTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_LE(table->mapToScene(QPointF(table->width(), 0)).x(), canvas->mapToScene(QPointF(0, 0)).x());
    // Nothing of the map or its bar lies under the detail view.
    auto* detailView = tab()->property("detailView").value<QQuickItem*>();
    const double detailLeft = detailView->mapToScene(QPointF(0, 0)).x();
    EXPECT_LE(canvas->mapToScene(QPointF(canvas->width(), 0)).x(), detailLeft + 0.5);
    auto* fit = view->findChild<QQuickItem*>(QStringLiteral("fleetFitButton"));
    ASSERT_NE(fit, nullptr);
    EXPECT_LE(fit->mapToScene(QPointF(fit->width(), 0)).x(), detailLeft + 0.5);
    // The pointer off the table, so that no cell's tooltip hides a row.
    QTest::mouseMove(window, item("topicViewerTab")->mapToScene(QPointF(600, 20)).toPoint());
    auto* tip = view->findChild<QObject*>(QStringLiteral("fleetCellTip"));
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !tip->property("visible").toBool(); }));
    shoot(QStringLiteral("fleet-view-main-window"));
    // At 1280 × 800 beside the detail view every text of the table that
    // shows is whole; the table scrolls sideways, with its scroll bar in
    // view, and shows every column whole once scrolled there.
    ASSERT_EQ(window->width(), 1280);
    ASSERT_EQ(window->height(), 800);
    QStringList headings = checkFleetTableTexts(view);
    EXPECT_GE(headings.size(), 2) << headings.join('|').toStdString();
    EXPECT_TRUE(headings.contains(QStringLiteral("Robot ▲"))) << headings.join('|').toStdString();
    auto* sideways = view->findChild<QQuickItem*>(QStringLiteral("fleetTableScrollBar"));
    ASSERT_NE(sideways, nullptr);
    EXPECT_TRUE(shows(sideways));
    EXPECT_GT(sideways->height(), 0);
    EXPECT_LT(sideways->property("size").toDouble(), 1);
    const QRectF bar = sideways->mapRectToScene(QRectF(0, 0, sideways->width(), sideways->height()));
    EXPECT_LE(bar.bottom(), window->height());
    QStringList seen = headings;
    const double most = table->property("contentWidth").toDouble() - table->width();
    for (double x = 0; x <= most + 100 && seen.size() < 10; x += 100) {
        table->setProperty("contentX", std::min(x, most));
        QMetaObject::invokeMethod(view, "snapToColumn");
        settle(50);
        headings = checkFleetTableTexts(view);
        for (const QString& h : headings)
            if (!seen.contains(h)) seen << h;
    }
    EXPECT_EQ(seen.size(), 10) << seen.join('|').toStdString();
    table->setProperty("contentX", 0);
    // The detail view's values, laid out once at its real width: each as
    // high as its text, one below the other.
    double lastBottom = 0;
    for (QQuickItem* v : itemsNamed(detailView, QStringLiteral("valueText"))) {
        SCOPED_TRACE(v->property("text").toString().toStdString());
        EXPECT_NEAR(v->height(), v->implicitHeight(), 0.5);
        const double top = v->mapToScene(QPointF(0, 0)).y();
        EXPECT_GE(top, lastBottom - 0.5);
        lastBottom = top + v->height();
    }

    // What the picture shows of the hall: the blocked zone tinted red, the
    // zone of another type in the primary grey, and bare floor white.
    const QImage picture = window->grabWindow();
    const FleetView v = canvas->currentView();
    const auto pixel = [&](double x, double y) {
        const QPointF at = canvas->mapToScene(FleetPainter::toScreen(canvas->size(), v.center, x, y, v.scale));
        return picture.pixelColor((at * picture.devicePixelRatio()).toPoint());
    };
    const QColor blocked = pixel(1.3, 0.3);
    EXPECT_GE(blocked.red() - blocked.blue(), 15) << blocked.name().toStdString();
    const QColor other = pixel(15.3, 6.3);
    EXPECT_LE(std::abs(other.red() - other.blue()), 6) << other.name().toStdString();
    EXPECT_LT(other.red(), 250) << other.name().toStdString();
    const QColor floor = pixel(3.3, 7.3);
    EXPECT_GE(std::min({floor.red(), floor.green(), floor.blue()}), 250) << floor.name().toStdString();
    // The legend hides no robot: agv-3, in error, shows its glyph in the
    // error colour, and the driving agv-1 in green.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
               std::abs(a.blue() - b.blue()) <= 12;
    };
    const QColor failing = pixel(10.5, 0);
    EXPECT_TRUE(near(failing, QColor::fromRgba(CustomTheme::kError))) << failing.name().toStdString();
    const QColor driving = pixel(6, 3);
    EXPECT_TRUE(near(driving, ThemeDataEx::custom().success)) << driving.name().toStdString();

    // The robot with errors: its state interpreted in the detail view, the
    // errors first with their levels.
    const QStringList rowsNow = robots();
    QQuickItem* failingRow = row(rowsNow.indexOf("agv-3"));
    ASSERT_NE(failingRow, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, failingRow->mapToScene(QPointF(60, 20)).toPoint());
    ASSERT_TRUE(waitUntil([&] {
        return viewModel()->selectedMessage() && viewModel()->selectedMessage()->topic == vdaTopic(QStringLiteral("agv-3"), "state");
    }));
    auto* detail = tab()->property("detailView").value<QQuickItem*>();
    ASSERT_NE(detail, nullptr);
    QQuickItem* interpreted = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        interpreted = detail->findChild<QQuickItem*>(QStringLiteral("interpretedView"));
        return interpreted && interpreted->isVisible() && !itemsNamed(interpreted, QStringLiteral("sectionTitle")).isEmpty();
    }));
    settle(300);
    const QStringList titles = textsOf(itemsNamed(interpreted, QStringLiteral("sectionTitle")));
    ASSERT_GE(titles.size(), 4) << titles.join('|').toStdString();
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"Header", "Errors", "Status"}));
    for (const char* title : {"Position", "Order"}) EXPECT_TRUE(titles.contains(QLatin1String(title))) << title;
    const QStringList cells = textsOf(itemsNamed(interpreted, QStringLiteral("tableCell")));
    for (const char* text : {"FATAL", "laserScannerBlocked", "WARNING", "batteryLow"})
        EXPECT_TRUE(cells.contains(QLatin1String(text))) << text << " in " << cells.join('|').toStdString();
    const QStringList values = textsOf(itemsNamed(interpreted, QStringLiteral("valueText")));
    EXPECT_TRUE(values.contains(QStringLiteral("AUTO_ACK"))) << values.join('|').toStdString();
    EXPECT_GT(interpreted->width(), 400);
    QTest::mouseMove(window, item("topicViewerTab")->mapToScene(QPointF(600, 20)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !tip->property("visible").toBool(); }));
    shoot(QStringLiteral("interpreted-vda-state"));
}

// A Sparkplug B message of `metrics` doubles named "Line/m0", "Line/m1" …
QByteArray sparkplugMetrics(int metrics, qint64 seq, double base) {
    SpbPayload payload;
    payload.seq = seq;
    payload.timestamp = 1714564800000 + seq * 1000;
    for (int i = 0; i < metrics; ++i) {
        SpbMetric metric;
        metric.name = QStringLiteral("Line/m%1").arg(i);
        metric.datatype = 10;  // Double
        metric.value = base + i;
        payload.metrics.push_back(std::move(metric));
    }
    return SparkplugWriter::write(payload);
}

// At 1280 x 800 the detail of a Sparkplug message with a chart below its
// payload: the interpretation takes the height its rows need (no scroll of
// its own squeezing them to a few rows) and the pane scrolls as one, down
// to the last row and the chart.
TEST_F(TopicViewerTab, AnInterpretedPayloadShowsAllItsRowsInThePanesOneScroll) {
    ASSERT_EQ(window->width(), 1280);
    ASSERT_EQ(window->height(), 800);
    connectWithTraffic();
    QTemporaryDir dir;
    auto send = [&](const QString& topic, const QByteArray& payload) {
        QFile file(dir.filePath(QStringLiteral("payload.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(payload);
        file.close();
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                           QString::number(_broker->tcpPort()), QStringLiteral("-t"), topic, QStringLiteral("-f"),
                           file.fileName()});
    };
    constexpr int kMetrics = 14;
    const QString data = QStringLiteral("spBv1.0/Plant/NDATA/Press");
    send(QStringLiteral("spBv1.0/Plant/NBIRTH/Press"), sparkplugMetrics(kMetrics, 0, 10));
    for (int seq = 1; seq <= 3; ++seq) send(data, sparkplugMetrics(kMetrics, seq, 10 * seq));
    const auto& buffer = viewer().messageBuffer();
    ReceivedMqttMessagePtr newest;
    ASSERT_TRUE(waitUntil([&] {
        int count = 0;
        for (qsizetype i = 0; i < buffer.length(); ++i)
            if (buffer.at(i)->topic == data) {
                ++count;
                newest = buffer.at(i);
            }
        return count == 3;
    }));
    viewModel()->setTopicViewMode(Mode::Sequential);
    viewModel()->setSelectedMessage(newest);
    ASSERT_TRUE(waitUntil([&] { return tab()->property("detailView").value<QObject*>() != nullptr; }));
    auto* detail = tab()->property("detailView").value<QQuickItem*>();
    QPointer<QQuickItem> interpreted;
    ASSERT_TRUE(waitUntil([&] {
        interpreted = detail->findChild<QQuickItem*>(QStringLiteral("interpretedView"));
        return interpreted && interpreted->isVisible() &&
               itemsNamed(interpreted, QStringLiteral("tableRow")).size() == kMetrics;
    }));
    settle(300);
    auto* pane = detail->findChild<QQuickItem*>(QStringLiteral("detailScroll"));
    auto* chart = detail->findChild<QQuickItem*>(QStringLiteral("detailChart"));
    ASSERT_TRUE(pane && chart);
    EXPECT_TRUE(shows(chart)) << "the topic's values are charted below the payload";

    // The view is as high as its sections: nothing of them is cut off, and
    // it has nothing left to scroll.
    const double natural = interpreted->property("naturalHeight").toDouble();
    EXPECT_GT(natural, kMetrics * 26);
    EXPECT_GE(interpreted->height(), natural - 0.5);
    EXPECT_LE(interpreted->property("contentHeight").toDouble(), interpreted->height() + 0.5);
    const QList<QQuickItem*> rows = itemsNamed(interpreted, QStringLiteral("tableRow"));
    for (QQuickItem* row : rows) {
        const QRectF inView = row->mapRectToItem(interpreted, QRectF(0, 0, row->width(), row->height()));
        EXPECT_GE(inView.top(), -0.5);
        EXPECT_LE(inView.bottom(), interpreted->height() + 0.5);
    }
    // Every column of the metrics' table fits the pane's width: no cell runs
    // past the view's right edge (a value column hidden beyond it).
    for (QQuickItem* cell : itemsNamed(interpreted, QStringLiteral("tableCell"))) {
        const QRectF inView = cell->mapRectToItem(interpreted, QRectF(0, 0, cell->width(), cell->height()));
        EXPECT_LE(inView.right(), interpreted->width() + 0.5) << cell->property("text").toString().toStdString();
    }
    // The pane scrolls instead, once, down to the last row and the chart.
    const double paneHeight = pane->height();
    EXPECT_GT(pane->property("contentHeight").toDouble(), paneHeight);
    shoot(QStringLiteral("interpreted-sparkplug-detail"));
    pane->setProperty("contentY", pane->property("contentHeight").toDouble() - paneHeight);
    settle(100);
    const auto insidePane = [&](QQuickItem* item) {
        const QRectF r = item->mapRectToItem(pane, QRectF(0, 0, item->width(), item->height()));
        return r.top() >= -0.5 && r.bottom() <= paneHeight + 0.5;
    };
    EXPECT_TRUE(insidePane(rows.last()));
    EXPECT_TRUE(insidePane(chart));
    shoot(QStringLiteral("interpreted-sparkplug-detail-scrolled"));

    // A payload that fills the pane (JSON) leaves nothing to scroll.
    ReceivedMqttMessagePtr robot;
    for (qsizetype i = 0; i < buffer.length(); ++i)
        if (buffer.at(i)->topic == QStringLiteral("plant/hall-2/robot-7/state")) robot = buffer.at(i);
    ASSERT_NE(robot, nullptr);
    viewModel()->setSelectedMessage(robot);
    ASSERT_TRUE(waitUntil([&] { return !interpreted || !shows(interpreted); }));
    settle(100);
    EXPECT_NEAR(pane->property("contentHeight").toDouble(), paneHeight, 0.5);
    EXPECT_NEAR(pane->property("contentY").toDouble(), 0, 0.5);
}

TEST_F(TopicViewerTab, SavingTheBufferTellsTheSavedRecordingInASnackBar) {
    QTemporaryDir folder;
    auto& registry = ServiceRegistry::instance();
    auto& library = registry.registerSingleton(
        std::make_unique<RecordingLibrary>(std::make_unique<FolderRecordingStore>(folder.path())));
    registry.registerSingleton(std::make_unique<RecorderService>(
        library, []() -> QCoro::Task<QString> { co_return QStringLiteral("1.4.0"); }));
    connectWithTraffic();
    const qsizetype count = viewer().messageBuffer().length();
    QMetaObject::invokeMethod(&viewModel()->bufferSaver(), "saveBufferAs", Q_ARG(QString, QStringLiteral("Night shift")));
    auto* snack = item("rebirthSnackText");
    ASSERT_TRUE(snack);
    ASSERT_TRUE(waitUntil([&] { return item("rebirthSnack")->isVisible(); }));
    EXPECT_EQ(snack->property("text").toString(),
              QStringLiteral("Saved \"Night shift\" with %1 messages").arg(count));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.mqttrec")}).size(), 1);
}

}  // namespace topic_viewer_tab_test
