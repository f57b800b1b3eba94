// The Sparkplug view offscreen over a live viewer: the tree, the entry's
// header and no-birth notice, the metric table's sort headings and filter,
// and broker texts shown as written.

#include "app/protocol/widgets/sparkplug_viewer_presenter.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include "tests/app/message_viewer/tree_fixture.h"
#include "text_contrast.h"

#include <QDir>
#include <functional>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace sparkplug_screen_test {

using tree_test::at;
using tree_test::QmlWindow;

// The datatype is not derived from the value here. The default 10 suits doubles, so a caller with
// an integer or a string passes its own, such as 8 for bdSeq or 12 for text.
SpbMetric metricOf(const QString& name, SpbValue value, qint64 datatype = 10, std::optional<qint64> alias = {}) {
    SpbMetric m;
    if (!name.isEmpty()) m.name = name;
    m.alias = alias;
    m.datatype = datatype;
    m.value = std::move(value);
    return m;
}

// The caller's seq matters in these tests, because a jump between two messages of a node is what
// the tree reports as a gap.
QByteArray payload(std::vector<SpbMetric> metrics, qint64 seq) {
    SpbPayload p;
    p.seq = seq;
    p.timestamp = 1714564800000;
    p.metrics = std::move(metrics);
    return SparkplugWriter::write(p);
}

// Expected texts come from the same translator as the view's, so the checks do not depend on the
// language. Without arguments an invalid QVariant is passed, not an empty list.
QString tr(const char* key, const QVariantList& arguments = {}) {
    return VlmTranslator::instance().t(QString::fromLatin1(key), arguments.isEmpty() ? QVariant() : QVariant(arguments));
}

// The pointer is parked near the bottom edge so that no hover effect of an earlier click is in the
// picture, and the wait lets the scene come to rest. The result of saving is not checked.
void shoot(QQuickWindow* window, const char* name) {
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() - 5));
    QTest::qWait(400);
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
}

// Unlike the topic viewer's other views, this one is bound to the view model's Sparkplug part and
// not to the whole. Tests read what is drawn through texts() and shown(), and drive the selection
// through the presenter or by clicks.
class SparkplugScreen : public tree_test::TreeFixture {
protected:
    // The window is closed while the view model behind its bindings still exists.
    ~SparkplugScreen() override { host.reset(); }

    // The mode is switched before the window is built, so the Sparkplug state is already being fed
    // when the view first reads it.
    void show(int width = 1100, int height = 560) {
        if (!vm) make(nullptr, ProtocolRegistry::standard());
        vm->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Sparkplug);
        host = std::make_unique<QmlWindow>(
            "property var vm: null\nSparkplugViewer { objectName: \"spb\"; anchors.fill: parent; sparkplugView: vm }", width,
            height);
        // The QML property is called vm but holds the Sparkplug view, which the view model owns;
        // hence the address of the returned reference.
        host->root->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(&vm->sparkplugView())));
        host->settle(100);
    }
    bool shown(const char* objectName) const {
        auto* item = host->find<QQuickItem>(QString::fromLatin1(objectName));
        return item && item->isVisible();
    }
    // Read from the QML item's property, so show() must have run first.
    SparkplugViewerPresenter* presenter() const {
        return host->find<QQuickItem>("spb")->property("presenter").value<SparkplugViewerPresenter*>();
    }
    QStringList texts(const char* objectName) const {
        QStringList out;
        collect(host->window->contentItem(), QString::fromLatin1(objectName), out);
        return out;
    }
    // Appends visible matches depth first, so texts() lists rows in the order of the item tree and
    // tests can compare whole lists. An item with empty text still takes its place in the list.
    static void collect(QQuickItem* item, const QString& name, QStringList& out) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name && child->isVisible()) out << child->property("text").toString();
            collect(child, name, out);
        }
    }
    // One host, two nodes and a device. Press is born with five metrics, then Motor/Speed changes
    // twice while the others stay at 0 changes. Its sequence runs 0, 1, 5, which makes one gap.
    // Oven sends data by alias 7 and has no birth.
    void plant() {
        deliver("spBv1.0/STATE/scada", R"({"online":true,"timestamp":1714564800000})", at(0));
        deliver("spBv1.0/Plant/NBIRTH/Press",
                payload({metricOf("bdSeq", qint64(3), 8), metricOf("Motor/Speed", 1450.0), metricOf("Motor/Torque", 12.5),
                         metricOf("Motor/speedLimit", 1800.0), metricOf("<b>x</b><img src=a.png>", QString("<i>v</i>"), 12)},
                        0),
                at(1));
        deliver("spBv1.0/Plant/NDATA/Press", payload({metricOf("Motor/Speed", 1460.0)}, 1), at(2));
        deliver("spBv1.0/Plant/NDATA/Press", payload({metricOf("Motor/Speed", 1470.0)}, 5), at(3));  // a gap
        // A device shares the sequence of its node, so 6 follows the 5 above and adds no second
        // gap.
        deliver("spBv1.0/Plant/DBIRTH/Press/Feeder", payload({metricOf("Level", 0.4)}, 6), at(4));
        deliver("spBv1.0/Plant/NDATA/Oven", payload({metricOf("", 230.0, 10, 7)}, 0), at(5));  // data before birth
    }

    std::unique_ptr<QmlWindow> host;
};

// Plain traffic fills the buffer, yet the Sparkplug mode is set all the same. The view must then
// give its notice and keep the tree hidden.
TEST_F(SparkplugScreen, WithoutSparkplugTrafficOnlyTheEmptyNoticeShows) {
    open();
    deliver("plant/a", "1", at(0));
    show();
    auto* empty = host->find<QQuickItem>("sparkplugEmpty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("text").toString(), tr("sparkplugview.empty"));
    EXPECT_FALSE(shown("sparkplugTree"));
}

TEST_F(SparkplugScreen, TheTreeShowsHostsGroupsNodesWithGapsAndDevicesAndTheTableSortsAndFilters) {
    open();
    plant();
    show();
    const QStringList titles = texts("treeTitle");
    // The host leads, then the nodes by name, so Oven stands before Press although it was heard
    // last. Feeder follows the node it belongs to.
    EXPECT_EQ(titles, (QStringList{"scada", "Oven", "Press", "Feeder"}));
    // One gap warning: Press (seq 1 then 5).
    int warnings = 0;
    // The checks inside run only for rows that carry a warning, so the count after the loop is
    // what catches a tree with none.
    for (const QVariant& row : presenter()->treeRows()) {
        const auto map = row.toMap();
        if (!map["warning"].toString().isEmpty()) {
            ++warnings;
            EXPECT_EQ(map["title"].toString(), "Press");
            EXPECT_EQ(map["warning"].toString(), VlmTranslator::instance().plural("sparkplugview.seqgaps.tooltip", 1));
        }
    }
    EXPECT_EQ(warnings, 1);
    // The count of one fits Feeder, whose birth named the single metric Level.
    EXPECT_TRUE(texts("treeDetail").contains(VlmTranslator::instance().plural("sparkplugview.metrics.count", 1)));

    // The first node (Oven) is chosen: its data came by alias before any birth.
    EXPECT_EQ(texts("entryTitle"), QStringList{"Oven"});
    EXPECT_TRUE(shown("noBirthNotice"));
    EXPECT_TRUE(shown("noBirthRebirthButton"));
    EXPECT_FALSE(host->find<QQuickItem>("noBirthRebirthButton")->isEnabled());  // not connected

    presenter()->selectEntry("Plant/Press");
    host->settle();
    EXPECT_EQ(texts("entryTitle"), QStringList{"Press"});
    EXPECT_FALSE(shown("noBirthNotice"));
    // Broker texts are shown as written, markup and all.
    // The name splits at its last "/", inside the markup.
    EXPECT_EQ(texts("metricPrefix").first(), "<b>x</");
    // This metric is the first row because a less-than sign sorts before letters.
    EXPECT_EQ(texts("metricLeaf").first(), "b><img src=a.png>");
    EXPECT_EQ(texts("metricValue").first(), "<i>v</i>");
    for (auto* text : {host->find<QQuickItem>("metricLeaf"), host->find<QQuickItem>("metricValue")})
        EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
    // Skips the markup metric and bdSeq, whose name has no slash, and leaves the three Motor
    // metrics.
    EXPECT_EQ(texts("metricPrefix").mid(2, 3), (QStringList{"Motor/", "Motor/", "Motor/"}));
    shoot(host->window, "sparkplug_view.png");

    // Name descending, then ascending again; then changes ascending.
    auto* nameHeading = host->find<QQuickItem>("columnHeading0");
    // A click on the heading that already sorts turns the direction round. A click on another
    // heading, as on the changes column below, starts ascending.
    host->click(nameHeading);
    EXPECT_EQ(vm->sparkplugView().metricSortColumn(), SparkplugLiveView::SparkplugMetricColumn::name);
    EXPECT_FALSE(vm->sparkplugView().metricSortAscending());
    host->click(nameHeading);
    EXPECT_TRUE(vm->sparkplugView().metricSortAscending());
    host->click(host->find<QQuickItem>("columnHeading4"));
    EXPECT_EQ(vm->sparkplugView().metricSortColumn(), SparkplugLiveView::SparkplugMetricColumn::changes);
    EXPECT_TRUE(vm->sparkplugView().metricSortAscending());
    host->settle();
    // The arrow exists only for the column that sorts: the item for column 0 is gone, not merely
    // hidden.
    EXPECT_TRUE(host->find<QQuickItem>("sortArrow4"));
    EXPECT_FALSE(host->find<QQuickItem>("sortArrow0"));

    // " SPEED " keeps Speed and speedLimit; the count counts all five.
    auto* filter = host->find<QQuickItem>("metricFilter");
    EXPECT_GE(test_support::textContrast(filter, "placeholderTextColor"), 4.5) << "the placeholder reads";
    // Key events go to the window, which passes them to the item with focus, so the field needs it
    // before the typing starts.
    filter->forceActiveFocus();
    for (const char c : std::string(" SPEED ")) QTest::keyClick(host->window, c);
    host->settle();
    EXPECT_EQ(texts("metricLeaf"), (QStringList{"speedLimit", "Speed"}));  // by changes: 0, then 2
    EXPECT_EQ(texts("metricCount"), QStringList{VlmTranslator::instance().plural("sparkplugview.metrics.count", 5)});
}

// As narrow as the view is in a 1280-pixel window with the detail open:
// every cell of the metric table keeps to its column (cut with an ellipsis
// where it must) and no heading runs into the next one.
TEST_F(SparkplugScreen, EveryCellOfTheMetricTableKeepsToItsColumnWhenNarrow) {
    open();
    plant();
    // Sequence 7 continues from Feeder's 6, and the long numbers are there to strain the width of
    // the value column.
    deliver("spBv1.0/Plant/NDATA/Press",
            payload({metricOf("Motor/Speed", 123456789.125), metricOf("Motor/Torque", 99999.5)}, 7), at(50));
    show(780, 560);
    presenter()->selectEntry("Plant/Press");
    host->settle(200);
    // Where the drawn text ends. A text that wants 200 in a cell 120 wide at x 10 is cut and ends
    // at 130; one that wants 50 ends at 60.
    auto rightOf = [](QQuickItem* text) { return text->x() + std::min(text->implicitWidth(), text->width()); };
    int rows = 0;
    // A std::function, since the lambda has to call itself by name to go down the item tree.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QStringLiteral("metricValue") && child->isVisible()) {
                ++rows;
                // A value cell marks a table row: its parent is the row, and the row's children
                // are the cells from left to right.
                QQuickItem* row = child->parentItem();
                QList<QQuickItem*> cells;
                for (QQuickItem* cell : row->childItems()) cells << cell;
                // Compares a cell with its right neighbour, so the loop stops one short of the
                // end. The last cell has no neighbour and is held to the width of the row below.
                for (qsizetype i = 1; i + 1 < cells.size(); ++i) {
                    SCOPED_TRACE(cells[i]->objectName().toStdString() + " " + cells[i]->property("text").toString().toStdString());
                    EXPECT_LE(rightOf(cells[i]), cells[i + 1]->x()) << "runs into the next cell";
                    EXPECT_EQ(cells[i]->property("elide").toInt(), int(Qt::ElideRight));
                }
                EXPECT_LE(rightOf(cells.last()), row->width());
            }
            visit(child);
        }
    };
    visit(host->window->contentItem());
    // Without a minimum of visited rows, the test would pass on a table that drew nothing.
    EXPECT_GE(rows, 4);
    for (int i = 0; i < 6; ++i) {
        auto* heading = host->find<QQuickItem>(QStringLiteral("columnHeading%1").arg(i));
        ASSERT_NE(heading, nullptr);
        // The heading sits two levels inside its column, so its right edge is mapped into the
        // column's coordinates before the two are compared.
        const QQuickItem* column = heading->parentItem()->parentItem();
        EXPECT_LE(heading->mapToItem(column, QPointF(std::min(heading->implicitWidth(), heading->width()), 0)).x(), column->width())
            << heading->property("text").toString().toStdString();
    }
    shoot(host->window, "sparkplug_view_narrow.png");
}

TEST_F(SparkplugScreen, TappingAMetricSelectsItsMessage) {
    open();
    plant();
    show();
    presenter()->selectEntry("Plant/Press/Feeder");
    host->settle();
    EXPECT_EQ(texts("entryTitle"), QStringList{"Feeder"});
    // Feeder has one metric, so the first value cell found is that of Level.
    host->click(host->find<QQuickItem>("metricValue"));
    ASSERT_TRUE(vm->hasSelectedMessage());
    // Level has not changed since the birth, so the message behind it is still the DBIRTH.
    EXPECT_EQ(vm->selectedMessage()->topic, "spBv1.0/Plant/DBIRTH/Press/Feeder");
    EXPECT_EQ(vm->sparkplugView().selectedMetric()->name, "Level");
}

// The notice about the missing birth describes the data and stays, while asking for a birth needs
// a live source, so both buttons are absent.
TEST_F(SparkplugScreen, OverARecordingNeitherRebirthButtonShows) {
    tree_test::RecordingSource recording;
    auto add = [&](const char* topic, const QByteArray& bytes) {
        recording.buffer.storeMessage(test_messages::message(topic, bytes, at(1)));
    };
    add("spBv1.0/G/NDATA/N", payload({metricOf("", 1.0, 10, 3)}, 0));
    make(&recording, ProtocolRegistry::standard());
    show();
    EXPECT_TRUE(shown("noBirthNotice"));
    EXPECT_FALSE(shown("noBirthRebirthButton"));
    EXPECT_FALSE(shown("headerRebirthButton"));
}

// A STATE message belongs to a host application, not to an edge node. It gives a row in the tree
// but nothing to select, so the entry pane stays hidden.
TEST_F(SparkplugScreen, AStateMessageAloneShowsOneHostAndNoEntry) {
    open();
    deliver("spBv1.0/STATE/scada", R"({"online":false,"timestamp":1714564800000})", at(0));
    show();
    EXPECT_EQ(texts("treeTitle"), QStringList{"scada"});
    EXPECT_EQ(texts("treeDetail"), QStringList{tr("sparkplugview.offline.label")});
    EXPECT_FALSE(shown("sparkplugEntry"));
}

TEST_F(SparkplugScreen, ADeviceCountsItsMetricsWhileOnlineAndAUnitFollowsTheValue) {
    open();
    std::vector<SpbMetric> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(metricOf(QStringLiteral("m%1").arg(i), double(i)));
    SpbMetric speed = metricOf("Motor/Speed", 1450.0);
    // The set of properties is optional and has to exist before the unit can be inserted into it.
    speed.properties = SpbPropertySet{};
    SpbPropertyValue unit;
    unit.type = 12;
    unit.value = QStringLiteral("rpm");
    speed.properties->entries.insert(QStringLiteral("engUnit"), unit);
    deliver("spBv1.0/G/NBIRTH/N", payload({speed}, 0), at(1));
    deliver("spBv1.0/G/DBIRTH/N/D", payload(twelve, 1), at(2));
    show();
    const QString twelveMetrics = VlmTranslator::instance().plural("sparkplugview.metrics.count", 12);
    EXPECT_TRUE(texts("treeDetail").contains(twelveMetrics));
    // The first node is chosen by default, so the table lists N's one metric and not the device's
    // twelve. The engUnit property supplies the text after the number.
    EXPECT_EQ(texts("metricValue"), QStringList{"1450 rpm"});
    EXPECT_EQ(texts("metricPrefix"), QStringList{"Motor/"});
    EXPECT_EQ(texts("metricLeaf"), QStringList{"Speed"});

    // The death carries no metrics and continues the node's sequence with 2. The offline label
    // then takes the place of the metric count.
    deliver("spBv1.0/G/DDEATH/N/D", payload({}, 2), at(3));
    notify();
    host->settle();
    EXPECT_FALSE(texts("treeDetail").contains(twelveMetrics));
    EXPECT_TRUE(texts("treeDetail").contains(tr("sparkplugview.offline.label")));
}

// The detail view is hosted here directly, bound to the whole view model, so show() is not used.
TEST_F(SparkplugScreen, TheDetailOfANodeMessageOffersARebirthInPlaceOfClearingRetained) {
    open();
    const auto data = deliver("spBv1.0/G/NDATA/N", payload({metricOf("", 1.0, 10, 3)}, 0), at(1));
    make(nullptr, ProtocolRegistry::standard());
    vm->setSelectedMessage(data);
    host = std::make_unique<QmlWindow>(
        "property var vm: null\nMessageDetailView { objectName: \"detail\"; anchors.fill: parent; viewModel: vm }", 520, 800);
    host->root->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(vm.get())));
    host->settle(100);
    ASSERT_TRUE(shown("rebirthButton"));
    // This button tells its state through the property active, where the one in the Sparkplug view
    // is checked through isEnabled.
    EXPECT_FALSE(host->find<QQuickItem>("rebirthButton")->property("active").toBool());  // not connected
    EXPECT_FALSE(shown("clearRetainedButton"));
    EXPECT_EQ(host->find<QQuickItem>("rebirthButton")->property("toolTipText").toString(),
              tr("sparkplug.rebirth.tooltip", {"N"}));
    shoot(host->window, "interpreted_ndata_detail.png");
}

}  // namespace sparkplug_screen_test
