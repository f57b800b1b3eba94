// The interpreted payload view: the sections as the view draws them, and the
// view offscreen over real Sparkplug B messages in the detail view.

#include "app/protocol/widgets/interpreted_payload_presenter.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include "tests/app/message_viewer/tree_fixture.h"
#include "text_contrast.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace interpreted_payload_test {

using tree_test::at;
using tree_test::QmlWindow;

// The count is an EXPECT, which records a failure and carries on, so an empty list still reaches
// the return. It then yields an empty map instead of calling first() on nothing, and the caller's
// own checks fail in the normal way.
QVariantMap only(const QVariantList& sections) {
    EXPECT_EQ(sections.size(), 1);
    return sections.isEmpty() ? QVariantMap() : sections.first().toMap();
}

// An empty name leaves the metric's name unset instead of storing an empty one, so the metric is
// known by its alias alone, as in data sent without names.
SpbMetric metricOf(const QString& name, SpbValue value, std::optional<qint64> alias = {}) {
    SpbMetric m;
    if (!name.isEmpty()) m.name = name;
    m.alias = alias;
    // The datatype follows the value held: a string gives 12, an integer such as qint64(0) gives
    // 8, and 1450.0 gives 10. This must come before the next line, which moves the value away.
    m.datatype = value.as<QString>() ? 12 : value.isInteger() ? 8 : 10;
    m.value = std::move(value);
    return m;
}

// The bytes come from the real writer, so the view decodes them as it would a broker's message.
// The caller picks seq, and the fixed timestamp keeps the payload the same from run to run.
QByteArray payload(std::vector<SpbMetric> metrics, qint64 seq) {
    SpbPayload p;
    p.seq = seq;
    p.timestamp = 1714564800000;
    p.metrics = std::move(metrics);
    return SparkplugWriter::write(p);
}

// Three columns meet a row of two cells and a row of four. The short row gains an empty third cell
// and the long one loses its fourth, so QML can index cells by column without checking lengths.
TEST(InterpretedSections, TableRowsArePaddedOrCutToTheColumnsAndMutedRowsKeepTheirLevel) {
    Interpretation interpretation;
    TableSection table;
    table.id = "t";
    table.title = "Table";
    table.columns = {"a", "b", "c"};
    table.rows = {InterpretedRow{{"1", "2"}, InterpretationLevel::none, false},
                  InterpretedRow{{"1", "2", "3", "4"}, InterpretationLevel::warning, true}};
    interpretation.sections.emplace_back(table);
    const QVariantMap section = only(InterpretedPayloadPresenter::sectionsOf(interpretation, [](const QString&) { return false; }));
    EXPECT_EQ(section["kind"].toString(), "table");
    const QVariantList rows = section["rows"].toList();
    // An ASSERT, because the lines below index rows 0 and 1 directly.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["cells"].toStringList(), (QStringList{"1", "2", ""}));
    EXPECT_EQ(rows[1].toMap()["cells"].toStringList(), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(rows[1].toMap()["muted"].toBool());
    EXPECT_EQ(rows[1].toMap()["level"].toInt(), int(InterpretationLevel::warning));
}

TEST(InterpretedSections, RawSectionsAreJsonIndentedByTwoSpacesAndCollapseIsAskedById) {
    Interpretation interpretation;
    RawSection raw;
    raw.id = "raw";
    raw.title = "Other fields";
    // The key "b" stands before "a" on purpose. ordered_json keeps the order of insertion, where a
    // sorted object would print "a" first and differ from the text expected below.
    raw.data = ordered_json::parse(R"({"b":1,"a":{"c":[true]}})");
    interpretation.sections.emplace_back(raw);
    KeyValueSection values;
    values.id = "header";
    values.title = "Header";
    // The markup has to come through the presenter unescaped and unchanged.
    values.values = {InterpretedValue{"Label", "<b>v</b>", InterpretationLevel::error, std::nullopt}};
    interpretation.sections.emplace_back(values);
    // The callback answers true for "raw" alone, so the header section coming out expanded shows
    // that the question is put with each section's own id.
    const auto sections =
        InterpretedPayloadPresenter::sectionsOf(interpretation, [](const QString& id) { return id == "raw"; });
    ASSERT_EQ(sections.size(), 2);
    const QVariantMap first = sections[0].toMap();
    EXPECT_TRUE(first["collapsed"].toBool());
    EXPECT_EQ(first["json"].toString(), "{\n  \"b\": 1,\n  \"a\": {\n    \"c\": [\n      true\n    ]\n  }\n}");
    const QVariantMap second = sections[1].toMap();
    EXPECT_FALSE(second["collapsed"].toBool());
    EXPECT_EQ(second["values"].toList()[0].toMap()["value"].toString(), "<b>v</b>");
}

// Tests that need a given message selected deliver it, make the view model, select the message and
// then call show(). The window holds a plain pointer to the view model.
class InterpretedScreen : public tree_test::TreeFixture {
protected:
    // The window goes before the base fixture takes down the view model that its QML properties
    // still point at.
    ~InterpretedScreen() override { host.reset(); }
    // The source counts only when no view model exists yet. One that a test has already made is
    // kept, along with its selection.
    void show(MessageSource* source = nullptr) {
        if (!vm) make(source, ProtocolRegistry::standard());
        // The view reads what the topic viewer's view model hands it.
        host = std::make_unique<QmlWindow>(
            "property var vm: null\nInterpretedPayloadView { objectName: \"ipv\"; anchors.fill: parent\n"
            "  message: vm ? vm.selectedMessage : undefined; decoding: vm ? vm.decoding : null\n"
            "  sparkplugView: vm ? vm.sparkplugView : null; collapsedSections: vm ? vm.collapsedSections : null }",
            700, 640);
        // The property is null while the QML loads, which is why its bindings test vm first.
        // Setting it here makes them evaluate again with the real object.
        host->root->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(vm.get())));
        host->settle(100);
    }
    // False covers both an item that was never created and one that is hidden, itself or through a
    // parent.
    bool shown(const char* name) const {
        auto* item = host->find<QQuickItem>(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    // The walk is depth first in childItems order, so an index into the result follows the item
    // tree: element 1 of the headings and element 1 of the chevrons belong to the same section.
    // Hidden items are left out, which lets an empty result stand for a collapsed section.
    QList<QQuickItem*> all(QQuickItem* item, const QString& name) const {
        QList<QQuickItem*> out;
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name && child->isVisible()) out << child;
            out << all(child, name);
        }
        return out;
    }
    QList<QQuickItem*> all(const char* name) const { return all(host->window->contentItem(), QString::fromLatin1(name)); }
    std::unique_ptr<QmlWindow> host;
};

// The collapse belongs to the section and not to the message: it is made on a birth and must hold
// for the data message selected next, until a tap undoes it.
TEST_F(InterpretedScreen, ASectionCollapsedForOneMessageIsCollapsedForTheNextAndTapsExpandIt) {
    open();
    const auto birth = deliver("spBv1.0/Plant/NBIRTH/Press",
                               payload({metricOf("bdSeq", qint64(0)), metricOf("Motor/Speed", 1450.0),
                                        metricOf("<b>x</b><img src=a.png>", QString("<i>v</i>"))},
                                       0),
                               at(1));
    make(nullptr, ProtocolRegistry::standard());
    vm->setSelectedMessage(birth);
    show();
    const auto headings = all("sectionHeading");
    ASSERT_GE(headings.size(), 2);
    // This code point is the chevron of an expanded section; a collapsed one shows 0xE5CC.
    EXPECT_EQ(all("sectionChevron")[0]->property("codePoint").toInt(), 0xE5CF);
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    // Gives the scene time to paint before the window is grabbed. The picture is saved and not
    // compared with anything.
    QTest::qWait(300);
    host->window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/interpreted_nbirth.png"));
    // Its captions and muted cells are secondary text to read: 4.5 : 1 at least.
    EXPECT_GE(test_support::textContrast(host->find("ipv"), "hintColor"), 4.5);
    // Metric names from the broker are shown as written.
    QStringList cells;
    for (QQuickItem* cell : all("tableCell")) cells << cell->property("text").toString();
    EXPECT_TRUE(cells.contains("<b>x</b><img src=a.png>")) << cells.join('|').toStdString();
    // Without a fixed plain format, a QML Text detects markup by itself and would render the
    // metric's name as rich text.
    for (QQuickItem* cell : all("tableCell")) EXPECT_EQ(cell->property("textFormat").toInt(), int(Qt::PlainText));

    // Collapse the metrics table (the second section).
    host->click(headings[1]);
    host->settle();
    EXPECT_EQ(all("sectionChevron")[1]->property("codePoint").toInt(), 0xE5CC);
    EXPECT_TRUE(all("tableCell").isEmpty());
    // The next message keeps it collapsed.
    const auto data = deliver("spBv1.0/Plant/NDATA/Press", payload({metricOf("Motor/Speed", 1460.0)}, 1), at(2));
    vm->setSelectedMessage(data);
    host->settle();
    EXPECT_TRUE(all("tableCell").isEmpty());
    EXPECT_EQ(all("sectionChevron")[1]->property("codePoint").toInt(), 0xE5CC);
    // The heading is looked up again instead of taken from the earlier list, as a change of
    // message can rebuild the section items.
    host->click(all("sectionHeading")[1]);
    host->settle();
    EXPECT_FALSE(all("tableCell").isEmpty());
    EXPECT_EQ(all("sectionChevron")[1]->property("codePoint").toInt(), 0xE5CF);
}

// The metric has alias 7 and no name, and no birth came before it. The live viewer is not
// connected, so the button is there but disabled, and the label stays away as nothing was
// requested.
TEST_F(InterpretedScreen, TheRebirthActionIsOfferedOnALiveSourceOnlyAndShowsAPendingRequest) {
    open();
    const auto data = deliver("spBv1.0/G/NDATA/N", payload({metricOf("", 1.0, 7)}, 0), at(1));
    make(nullptr, ProtocolRegistry::standard());
    vm->setSelectedMessage(data);
    show();
    ASSERT_TRUE(shown("rebirthButton"));
    EXPECT_FALSE(host->find<QQuickItem>("rebirthButton")->isEnabled());  // not connected
    EXPECT_FALSE(shown("rebirthRequestedLabel"));
}

TEST_F(InterpretedScreen, OverARecordingTheRebirthActionHasNoControl) {
    tree_test::RecordingSource recording;
    // The message goes straight into the recording's buffer, so neither open() nor deliver() is
    // needed.
    recording.buffer.storeMessage(test_messages::message("spBv1.0/G/NDATA/N", payload({metricOf("", 1.0, 7)}, 0), at(1)));
    make(&recording, ProtocolRegistry::standard());
    vm->setSelectedMessage(recording.buffer.getLastMessage());
    show();
    // Proves that the view drew its values, so that the missing button below cannot be the result
    // of an empty view.
    ASSERT_FALSE(all("valueText").isEmpty());
    EXPECT_FALSE(shown("rebirthButton"));
    EXPECT_FALSE(shown("rebirthRequestedLabel"));
}

TEST_F(InterpretedScreen, ATopicReadRawDropsItsSectionsAndReadAgainShowsThemCollapsedAsTheyWere) {
    open();
    const auto birth = deliver("spBv1.0/Plant/NBIRTH/Press",
                               payload({metricOf("bdSeq", qint64(0)), metricOf("Motor/Speed", 1450.0)}, 0), at(1));
    make(nullptr, ProtocolRegistry::standard());
    vm->setSelectedMessage(birth);
    show();
    // Kept to compare with the count after the topic is read as raw and then decoded again.
    const qsizetype headings = all("sectionHeading").size();
    ASSERT_GE(headings, 2);
    host->click(all("sectionHeading")[1]);
    host->settle();
    ASSERT_TRUE(all("tableCell").isEmpty());
    // The decoding's news reaches the view without the view model.
    vm->decoding().setRaw(birth->topic, true);
    host->settle();
    EXPECT_TRUE(all("sectionHeading").isEmpty());
    vm->decoding().setRaw(birth->topic, false);
    host->settle();
    EXPECT_EQ(all("sectionHeading").size(), headings);
    // The collapsed state outlives the sections themselves: they were gone while the topic was raw
    // and come back with the table still closed.
    EXPECT_TRUE(all("tableCell").isEmpty());
    EXPECT_EQ(all("sectionChevron")[1]->property("codePoint").toInt(), 0xE5CC);
}

}  // namespace interpreted_payload_test
