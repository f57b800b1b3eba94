/*
 * Tests the findings panel from its row model up to clicks and hovers in a real QML window. The
 * plain tests cover severity colours, the cut of payload tooltips and the row updates of the model
 * without any broker. The fixture tests need start() first, which runs a check against a broker;
 * findings then come from feed(), which calls the checker directly and refreshes the panel, or
 * from publish(), which goes over the network. show() puts the same viewmodel into a window, so a
 * test can compare model rows, item texts and button states. After an action, settle() or
 * waitUntil() has to run before the window is read.
 */
#include "app/documentation/widgets/findings_panel_viewmodel.h"

#include "app/documentation/check_service.h"
#include "app/documentation/widgets/findings_panel.h"

#include "english_table.h"
#include "fake_file_dialogs.h"
#include "mosquitto_broker.h"
#include "qml_window.h"
#include "run_task.h"
#include "shared_broker.h"
#include "text_contrast.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace findings_panel_test {

using test_support::FakeFileDialogs;
using test_support::MosquittoBroker;
using test_support::QmlWindow;
using test_support::runTask;
using test_support::waitUntil;

QString q(const char* text) { return QString::fromUtf8(text); }

// Without staleAfterMs the interval stays unset, and such a topic gives no stale finding in these
// tests however far ahead checkStale() looks.
DocNodePtr topicNode(const char* path, PayloadFormat format, std::optional<qint64> staleAfterMs = std::nullopt) {
    auto node = std::make_shared<DocNode>(q(path));
    node->topic = TopicSpec();
    node->topic->payload.format = format;
    node->topic->interval.staleAfterMs = staleAfterMs;
    return node;
}

// Sets only topic, payload and length; the other fields keep their defaults. The default QoS is
// what makes a message on plant/valve count as a QoS difference.
RecordedMessage message(const char* topic, const QByteArray& payload) {
    RecordedMessage m;
    m.topic = q(topic);
    m.payload = payload;
    m.payloadLength = payload.size();
    return m;
}

// A check of "plant/#" against a documentation of two JSON topics (one that
// goes stale after a second) on a mosquitto of the suite's own; findings are
// put in by handing messages to the running check's checker, or by
// publishing.
class FindingsPanelWorld : public test_support::SharedBroker<FindingsPanelWorld> {
protected:
    void SetUp() override {
        test_support::SharedBroker<FindingsPanelWorld>::SetUp();
        test_support::loadEnglish();
        auto doc = std::make_shared<TopicDocumentation>();
        // Only the valve documents a QoS (1): a QoS 0 message on it is a warning too.
        auto valve = topicNode("plant/valve", PayloadFormat::json);
        valve->topic->qos = MqttQos::atLeastOnce;
        // plant/pump is the one topic with a stale limit, 60'000 ms. A checkStale() with a time
        // 120 seconds ahead therefore adds exactly one finding, for the pump.
        doc->nodes = {topicNode("plant/temp", PayloadFormat::json), topicNode("plant/level", PayloadFormat::json),
                      topicNode("plant/pump", PayloadFormat::json, 60'000), valve};
        doc->sortNodes();
        // The member points to const, so the documentation is finished and sorted before it is
        // stored here and handed to the check.
        documentation = doc;
        CheckService::Options options;
        options.withProjects = false;
        check = std::make_unique<CheckService>(options);
        dialogs = std::make_shared<FakeFileDialogs>();
        // The viewmodel is built on a reference to the check, so the check has to be made before
        // it and outlive it. The dialogs are shared, so a test can set the next answer and read
        // what was asked.
        panel = std::make_unique<FindingsPanelViewmodel>(*check, dialogs);
        panel->onSelect = [this](const QString& path) { selected << path; };
    }
    // Takes things down from user to used: the window's item holds a raw pointer to the panel, and
    // the panel refers to the check. The null checks matter because GoogleTest runs TearDown()
    // even when SetUp() failed halfway.
    void TearDown() override {
        host.reset();
        if (panel) panel->dispose();
        panel.reset();
        if (check) check->dispose();
        check.reset();
    }

    // Has to run before feed() or any direct use of the checker, since there is no checker until a
    // check has started. The final ASSERT leaves only this helper, not the test that called it.
    void start() {
        CheckService::StartOptions o;
        o.documentation = documentation;
        MqttSettings settings(MosquittoBroker::host(), q("findings-panel"), _broker->tcpPort());
        o.settings = settings;
        // The filter is wider than the documentation, so a topic such as plant/zone/a is received
        // and reported as undocumented.
        o.filters = QStringList{q("plant/#")};
        runTask(check->start(o));
        ASSERT_EQ(check->state(), CheckState::running);
    }
    // Hands messages to the check as if they had arrived, then refreshes as a tick would.
    void feed(std::initializer_list<std::pair<const char*, QByteArray>> messages) {
        // Goes around the broker, so the findings exist as soon as the call returns and a test
        // needs no waiting. The panel learns of them through the refresh that follows.
        for (const auto& [topic, payload] : messages) check->checker()->check(message(topic, payload), DateTime::now());
        panel->refresh();
    }
    // Sends through a separate mosquitto_pub process. With QoS 1 the client exits after the broker
    // has acknowledged the message, so an exit code of 0 means the broker has it, though the check
    // may not have received it yet.
    void publish(const char* topic, const char* payload) {
        std::unique_ptr<QProcess> pub(_broker->startClient(
            q("mosquitto_pub"), {q("-t"), q(topic), q("-m"), q(payload), q("-q"), q("1")}));
        ASSERT_TRUE(pub->waitForFinished(10000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    }

    // The rows as "severity rule topic" lines.
    QStringList rows() const {
        // Reads through the model's roles, as the QML delegates do, and not from the findings
        // themselves. Severity is printed as its number: 0 is an error and 1 a warning, so a bad
        // payload on plant/temp gives "0 Payload format differs plant/temp".
        QStringList out;
        FindingListModel* model = panel->findings();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex at = model->index(i);
            out << QString::number(at.data(FindingListModel::SeverityRole).toInt()) + QLatin1Char(' ') +
                       at.data(FindingListModel::RuleRole).toString() + QLatin1Char(' ') +
                       at.data(FindingListModel::TopicRole).toString();
        }
        return out;
    }

    // Each call builds a new window and then destroys the previous one, so items and popups
    // fetched before it must not be used afterwards. The viewmodel carries on, which lets one test
    // show the same findings at several widths.
    void show(int width = 1000, int height = 320) {
        host = std::make_unique<QmlWindow>("FindingsPanel { objectName: \"findingsPanel\"; anchors.fill: parent }",
                                           width, height);
        // The panel is handed over as a plain QObject pointer once the QML is loaded. The item's
        // bindings take it up during settle(), so nothing should be read before that.
        host->find<QQuickItem>(q("findingsPanel"))
            ->setProperty("panel", QVariant::fromValue(static_cast<QObject*>(panel.get())));
        host->settle();
    }
    QQuickItem* item(const char* name) const { return host->find<QQuickItem>(q(name)); }
    QString text(const char* name) const { return item(name)->property("text").toString(); }
    bool enabled(const char* name) const { return item(name)->isEnabled(); }
    // A missing item counts as not visible here, while text() and enabled() require that the item
    // exists.
    bool visible(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // A popup (tooltip) by name among the objects of a line's items.
    static QObject* popupIn(QQuickItem* item, const QString& name) {
        // findChild() follows QObject parents, but an item's visual children can have a different
        // QObject parent. The search therefore also goes down through childItems(), depth first,
        // and gives null when no level has the name.
        if (QObject* found = item->findChild<QObject*>(name)) return found;
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = popupIn(child, name)) return found;
        }
        return nullptr;
    }
    QList<QQuickItem*> lines() const {
        QList<QQuickItem*> out;
        collect(host->window->contentItem(), out);
        // The order of visual children need not be the order of the rows, so the lines are sorted
        // by their position. After this, index 0 is the top line and matches row 0 of the model as
        // long as the list is not scrolled.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    static void collect(QQuickItem* item, QList<QQuickItem*>& out) {
        for (QQuickItem* child : item->childItems()) {
            // Hidden lines are left out, so a delegate that exists but is not shown does not add
            // to the count.
            if (child->objectName() == q("findingLine") && child->isVisible()) out << child;
            collect(child, out);
        }
    }
    static QString cellText(QQuickItem* line, const char* name) {
        // A missing cell reads as an empty string, so a comparison with the expected text fails
        // instead of crashing.
        QQuickItem* cell = QmlWindow::findVisual(line, q(name));
        return cell ? cell->property("text").toString() : QString();
    }

    std::shared_ptr<const TopicDocumentation> documentation;
    // The check is declared before the panel and the panel before the window. Members are
    // destroyed in reverse order, so the order of TearDown() holds here too.
    std::unique_ptr<CheckService> check;
    std::shared_ptr<FakeFileDialogs> dialogs;
    std::unique_ptr<FindingsPanelViewmodel> panel;
    // Null until show() is called; tests that only look at the model never open a window.
    std::unique_ptr<QmlWindow> host;
    // Collects the paths passed to onSelect, in the order of the clicks.
    QStringList selected;
};

// ------------------------------------------------------------------ colours

TEST(FindingsPanelColours, IconsTakeTheThemeColoursAndTextsReadOnThePanel) {
    EXPECT_EQ(FindingsPanel::colorOf(FindingSeverity::warning).rgba(), 0xFFEF6C00u);
    EXPECT_EQ(FindingsPanel::colorOf(FindingSeverity::error).rgba(), CustomTheme::kError);
    for (const auto severity : {FindingSeverity::error, FindingSeverity::warning}) {
        for (const QColor& background : CustomTheme::windowBackgrounds()) {
            const QColor text = FindingsPanel::textColorOf(severity, background);
            // 4.5 to 1 is the WCAG AA contrast for normal text. It is asked of the text colour on
            // every window background, not of the icon colour.
            EXPECT_GE(ThemeDataEx::contrastRatio(text, background), 4.5) << background.name().toStdString();
            // Darkened, not another colour: the hue stays.
            EXPECT_NEAR(text.hsvHue(), FindingsPanel::colorOf(severity).hsvHue(), 3);
        }
    }
}

// ------------------------------------------------------------------ tooltip

TEST(FindingsPanelTooltip, ThePayloadIsCutToABound) {
    // The long line has to exceed kTipUnits and the 20 short lines have to exceed kTipLines. If
    // either limit is raised past these sizes, the expected ellipsis no longer fits the input.
    const QString longLine(1024, QLatin1Char('x'));
    QString manyLines;
    for (int i = 0; i < 20; ++i) manyLines += QString::number(i) + QLatin1Char('\n');
    // The emoji takes two UTF-16 units, at positions kTipUnits - 1 and kTipUnits, so a cut at
    // exactly kTipUnits would keep half of it. The expected text therefore ends one unit earlier,
    // before the whole character.
    QString surrogateAtCut(FindingListModel::kTipUnits - 1, QLatin1Char('a'));
    surrogateAtCut += QString::fromUtf8("😀tail");
    const QString ellipsis(QChar(0x2026));
    // A payload that is absent and one that is empty both give an empty tip, without an ellipsis.
    // Markup has to come through unchanged, because the tip passes it on as text.
    struct Case {
        const char* name;
        std::optional<QString> payload;
        QString tip;
    } cases[] = {
        {"none", std::nullopt, QString()},
        {"empty", QString(), QString()},
        {"short", q("{\"t\": 1}"), q("{\"t\": 1}")},
        {"markup stays text", q("<b>hot</b>"), q("<b>hot</b>")},
        {"long line", longLine, longLine.left(FindingListModel::kTipUnits) + ellipsis},
        {"many lines", manyLines, manyLines.section(QLatin1Char('\n'), 0, FindingListModel::kTipLines - 1) + ellipsis},
        {"pair at the cut", surrogateAtCut, surrogateAtCut.left(FindingListModel::kTipUnits - 1) + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(FindingListModel::payloadTip(c.payload), c.tip) << c.name;
}

// ------------------------------------------------------------------ rows

// Findings named "e:topic" (an error) or "w:topic" (a warning), with a count.
std::vector<Finding> findingsOf(std::initializer_list<std::pair<const char*, int>> named) {
    // The order given is kept, so callers list the findings in the order the rows should have. For
    // example {"w:b", 5} becomes an undocumented finding on topic "b" with count 5.
    std::vector<Finding> out;
    for (const auto& [name, count] : named) {
        Finding f;
        const QString text = q(name);
        // Only the rule is set. It stands for the severity: formatMismatch is listed as an error,
        // undocumented as a warning.
        f.rule = text.startsWith(QLatin1Char('e')) ? FindingRule::formatMismatch : FindingRule::undocumented;
        f.topic = text.mid(2);
        f.count = count;
        out.push_back(std::move(f));
    }
    return out;
}

// Each case fills a model with one list, refreshes it with another and compares every row. The
// last case has two findings with the same rule and topic, so that pair cannot be taken as a
// unique key when old and new rows are matched.
TEST(FindingRows, EveryChangeEndsInTheNewRowsWithoutAReset) {
    struct Case {
        const char* name;
        std::vector<Finding> before;
        std::vector<Finding> after;
    } cases[] = {
        {"first rows", {}, findingsOf({{"e:a", 1}, {"w:b", 1}})},
        {"a count", findingsOf({{"e:a", 1}, {"w:b", 1}}), findingsOf({{"e:a", 1}, {"w:b", 5}})},
        {"new between", findingsOf({{"e:a", 1}, {"w:c", 1}}), findingsOf({{"e:a", 1}, {"e:b", 1}, {"w:b", 1}, {"w:c", 2}})},
        {"new at both ends", findingsOf({{"e:m", 1}}), findingsOf({{"e:a", 1}, {"e:m", 1}, {"w:z", 1}})},
        {"one gone", findingsOf({{"e:a", 1}, {"e:b", 1}, {"w:c", 1}}), findingsOf({{"e:a", 1}, {"w:c", 1}})},
        {"gone and new", findingsOf({{"e:a", 1}, {"e:b", 1}}), findingsOf({{"e:c", 1}, {"e:d", 3}})},
        {"all gone", findingsOf({{"e:a", 1}, {"w:b", 1}}), {}},
        {"same rule and topic twice", findingsOf({{"e:a", 1}}), findingsOf({{"e:a", 1}, {"e:a", 7}})},
    };
    for (Case& c : cases) {
        FindingListModel model;
        model.refresh(c.before);
        // The spy is attached after the first fill, so only the change from before to after is
        // watched. A reset would cost a view its scroll position and current line.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.refresh(c.after);
        EXPECT_EQ(resets.size(), 0) << c.name;
        // Has to be an ASSERT, since the loop below uses findingAt(i) and c.after[i] with the same
        // index.
        ASSERT_EQ(model.rowCount(), int(c.after.size())) << c.name;
        for (int i = 0; i < model.rowCount(); ++i) {
            EXPECT_EQ(model.findingAt(i)->topic, c.after[std::size_t(i)].topic) << c.name << " row " << i;
            EXPECT_EQ(model.findingAt(i)->rule, c.after[std::size_t(i)].rule) << c.name << " row " << i;
            EXPECT_EQ(model.findingAt(i)->count, c.after[std::size_t(i)].count) << c.name << " row " << i;
        }
    }
}

// ------------------------------------------------------------------ states

TEST_F(FindingsPanelWorld, ARunningCheckWithoutFindingsWaitsAndCannotBeClosed) {
    // The fixture creates the service and the panel but starts nothing, so there is no checker
    // before start().
    EXPECT_FALSE(panel->hasChecker());
    start();
    show();
    EXPECT_TRUE(panel->hasChecker());
    EXPECT_EQ(text("errorCount"), q("0"));
    EXPECT_EQ(text("warningCount"), q("0"));
    EXPECT_EQ(text("findingsFilters"), q("Filters: plant/#"));
    EXPECT_FALSE(enabled("findingsClearButton"));
    EXPECT_FALSE(enabled("findingsExportButton"));
    EXPECT_FALSE(enabled("findingsCloseButton"));
    ASSERT_TRUE(visible("findingsEmpty"));
    EXPECT_EQ(text("findingsEmpty"), q("No findings yet. The check is running."));
    EXPECT_FALSE(visible("findingsList"));

    // Stopped without findings: it says so, and the panel may go.
    check->stop();
    // No refresh() is called: the panel follows the change of state by itself, and settle() only
    // gives the window time to show it.
    host->settle();
    EXPECT_EQ(text("findingsEmpty"), q("The check found nothing."));
    EXPECT_TRUE(enabled("findingsCloseButton"));
    EXPECT_FALSE(enabled("findingsClearButton"));
    host->click(item("findingsCloseButton"));
    host->settle();
    // Closing drops the checker of the service too, not just the view of it.
    EXPECT_FALSE(check->checker());
    EXPECT_FALSE(panel->hasChecker());
}

TEST_F(FindingsPanelWorld, FindingsAreListedErrorsFirstThenByTopic) {
    start();
    show();
    // An error and a warning on one topic, errors on others, a warning off
    // the documentation.
    feed({{"plant/valve", "not json"},
          {"plant/temp", "not json"},
          {"plant/zone/x", "1"},
          {"plant/level", "nope"},
          {"plant/temp", "again"}});
    // Five messages give five findings, though not one each. The two on plant/temp fold into one
    // finding with count 2, while the one on plant/valve breaks both format and QoS and gives an
    // error and a warning.
    EXPECT_EQ(rows(), (QStringList{q("0 Payload format differs plant/level"), q("0 Payload format differs plant/temp"),
                                   q("0 Payload format differs plant/valve"), q("1 QoS differs plant/valve"),
                                   q("1 Undocumented topic plant/zone/x")}));
    EXPECT_EQ(panel->errorCount(), 3);
    EXPECT_EQ(panel->warningCount(), 2);
    host->settle();
    EXPECT_EQ(text("errorCount"), q("3"));
    EXPECT_EQ(text("warningCount"), q("2"));
    EXPECT_TRUE(enabled("findingsClearButton"));
    EXPECT_TRUE(enabled("findingsExportButton"));
    EXPECT_FALSE(enabled("findingsCloseButton"));  // the check runs
    for (const char* name : {"findingsClearButton", "findingsExportButton"}) EXPECT_GE(item(name)->height(), 36) << name;
    // The window is 320 high and the panel fills it; the implicit height of 280 is what the panel
    // asks for when nothing stretches it.
    EXPECT_EQ(item("findingsPanel")->height(), 320);
    EXPECT_EQ(item("findingsPanel")->implicitHeight(), 280);
    EXPECT_FALSE(visible("findingsEmpty"));
    EXPECT_TRUE(visible("findingsList"));

    const auto shown = lines();
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(cellText(shown[1], "findingTopic"), q("plant/temp"));
    EXPECT_EQ(cellText(shown[1], "findingRule"), q("Payload format differs"));
    EXPECT_EQ(cellText(shown[1], "findingCount"), q("2"));
    EXPECT_EQ(cellText(shown[4], "findingTopic"), q("plant/zone/x"));
    EXPECT_TRUE(QRegularExpression(q("^\\d\\d:\\d\\d:\\d\\d$")).match(cellText(shown[2], "findingLast")).hasMatch())
        << cellText(shown[2], "findingLast").toStdString();
    // The head reads: counts in their severity's text colour, the hints in grey.
    const QColor background = host->window->color();
    for (const char* name : {"errorCount", "warningCount", "findingsFilters", "findingsTitle"})
        EXPECT_GE(test_support::textContrast(item(name), "color", background), 4.5) << name;
    for (const char* cell : {"findingTopic", "findingRule", "findingCount", "findingLast", "findingDetail"}) {
        auto* c = qobject_cast<QQuickItem*>(QmlWindow::findVisual(shown[0], q(cell)));
        ASSERT_TRUE(c) << cell;
        EXPECT_GE(test_support::textContrast(c, "color", background), 4.5) << cell;
        // Topics and payloads come from outside, so the cells must show markup as characters and
        // not render it.
        EXPECT_EQ(c->property("textFormat").toInt(), int(Qt::PlainText)) << cell;
    }
}

TEST_F(FindingsPanelWorld, ARefreshChangesOnlyWhatChanged) {
    start();
    feed({{"plant/temp", "x"}, {"plant/zone/a", "1"}, {"plant/zone/b", "1"}});
    FindingListModel* model = panel->findings();
    // The spies start after the first three rows are in: plant/temp at 0, plant/zone/a at 1 and
    // plant/zone/b at 2. The row numbers below count from there.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // A tick with nothing new: no signal at all.
    panel->refresh();
    EXPECT_EQ(inserted.size() + removed.size() + moved.size() + changed.size(), 0);

    // One more occurrence: that row alone changes.
    feed({{"plant/zone/a", "2"}});
    ASSERT_EQ(changed.size(), 1);
    // The arguments of dataChanged are the first and the last changed cell; row 1 in both means
    // that only plant/zone/a was touched.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(model->index(1).data(FindingListModel::CountRole).toString(), q("2"));

    // A new finding goes in at its place, the others stay.
    feed({{"plant/level", "x"}});
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. An error on plant/level
    // sorts before plant/temp, so it goes in at row 0.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    // Still the one change from before: rows that are only pushed down by an insert must not be
    // reported as changed.
    EXPECT_EQ(changed.size(), 1);

    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(moved.size(), 0);
}

TEST_F(FindingsPanelWorld, ClearEmptiesTheListWhileTheCheckGoesOn) {
    start();
    show();
    feed({{"plant/temp", "x"}, {"plant/zone/a", "1"}});
    host->settle();
    host->click(item("findingsClearButton"));
    host->settle();
    EXPECT_EQ(panel->findings()->rowCount(), 0);
    EXPECT_TRUE(panel->hasChecker());
    EXPECT_EQ(check->state(), CheckState::running);
    EXPECT_EQ(text("findingsEmpty"), q("No findings yet. The check is running."));
    EXPECT_EQ(text("errorCount"), q("0"));
    EXPECT_FALSE(enabled("findingsClearButton"));
    // Still collecting.
    feed({{"plant/zone/b", "1"}});
    // Only the new finding is listed, so clearing removed the earlier ones for good and did not
    // just hide them until the next refresh.
    EXPECT_EQ(rows(), QStringList{q("1 Undocumented topic plant/zone/b")});
}

TEST_F(FindingsPanelWorld, ClickingALineSelectsItsDocumentedNodeOnly) {
    start();
    show();
    feed({{"plant/temp", "x"}, {"plant/zone/a", "1"}});
    host->settle();
    // A selection is reported twice over, through the onSelect callback and through this signal,
    // and both are checked for each click.
    QSignalSpy requested(panel.get(), &FindingsPanelViewmodel::selectRequested);
    auto shown = lines();
    ASSERT_EQ(shown.size(), 2);
    host->click(shown[1]);  // undocumented: nothing
    host->settle();
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(requested.size(), 0);
    host->click(shown[0]);
    host->settle();
    EXPECT_EQ(selected, QStringList{q("plant/temp")});
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0][0].toString(), q("plant/temp"));
}

TEST_F(FindingsPanelWorld, HoveringALineShowsItsPayloadAsPlainText) {
    start();
    show();
    feed({{"plant/temp", "<b>not json</b>"}});
    // A stale finding carries no payload.
    check->checker()->checkStale(DateTime::now().addMicroseconds(120'000'000));
    panel->refresh();
    host->settle();
    EXPECT_EQ(rows(), (QStringList{q("0 Stale topic plant/pump"), q("0 Payload format differs plant/temp")}));
    auto shown = lines();
    ASSERT_EQ(shown.size(), 2);
    // Hovers the middle of a line and waits 700 ms, long enough for the tooltip's delay, before
    // looking for the popup. The result can be null.
    const auto tipOver = [&](QQuickItem* line) -> QObject* {
        QTest::mouseMove(host->window, line->mapToScene(QPointF(line->width() / 2, line->height() / 2)).toPoint());
        host->settle(700);
        return popupIn(line, q("findingPayloadTip"));
    };
    QObject* tip = tipOver(shown[1]);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), q("<b>not json</b>"));
    EXPECT_TRUE(tip->property("visible").toBool());
    tip = tipOver(shown[0]);
    // For a finding without payload it is enough that nothing can be read: no popup, a hidden one
    // or one with empty text all pass.
    EXPECT_TRUE(!tip || !tip->property("visible").toBool() || tip->property("text").toString().isEmpty());
}

// The rule column fits every rule name of the checker at the widths the tab
// gives the panel (1280 and 1920 windows less the tree, and the panel alone
// at 1280); narrower still, a name cut short shows whole in its tooltip in
// place of the payload's.
TEST_F(FindingsPanelWorld, RuleNamesReadWholeOrInATooltip) {
    start();
    // "{}" is valid JSON, so plant/valve gives only the QoS warning. With the stale pump this
    // makes four different rules, one on each line.
    feed({{"plant/temp", "not json"}, {"plant/valve", "{}"}, {"plant/zone/b", "1"}});
    check->checker()->checkStale(DateTime::now().addMicroseconds(120'000'000));
    panel->refresh();
    EXPECT_EQ(rows(), (QStringList{q("0 Stale topic plant/pump"), q("0 Payload format differs plant/temp"),
                               q("1 QoS differs plant/valve"), q("1 Undocumented topic plant/zone/b")}));
    // The list of labels is one shorter than the name table, so a rule added to the table without
    // a label makes this fail.
    EXPECT_EQ(FindingsPanelViewmodel::ruleLabels().size(), qsizetype(kFindingRuleNames.entries().size()) - 1);
    for (const int width : {960, 1280, 1600}) {
        SCOPED_TRACE(width);
        show(width, 320);
        QQuickItem* root = item("findingsPanel");
        // ruleFit has to stay within ruleWidth for the names not to be cut. The loop below checks
        // the outcome on the lines themselves.
        EXPECT_GE(root->property("ruleWidth").toDouble(), root->property("ruleFit").toDouble());
        const auto shown = lines();
        ASSERT_EQ(shown.size(), 4);
        for (QQuickItem* line : shown) {
            QQuickItem* rule = QmlWindow::findVisual(line, q("findingRule"));
            ASSERT_TRUE(rule);
            EXPECT_FALSE(rule->property("truncated").toBool()) << rule->property("text").toString().toStdString();
        }
    }
    show(560, 320);
    const auto shown = lines();
    ASSERT_EQ(shown.size(), 4);
    QQuickItem* cut = nullptr;
    for (QQuickItem* line : shown) {
        QQuickItem* rule = QmlWindow::findVisual(line, q("findingRule"));
        // Both conditions are needed, as other names may be cut at this width too, while the
        // checks below expect the text of this one rule.
        if (rule->property("truncated").toBool() && cellText(line, "findingRule") == q("Payload format differs")) cut = line;
    }
    ASSERT_TRUE(cut) << "a long rule name is cut at 560";
    QQuickItem* rule = QmlWindow::findVisual(cut, q("findingRule"));
    QTest::mouseMove(host->window, rule->mapToScene(QPointF(rule->width() / 2, rule->height() / 2)).toPoint());
    host->settle(700);
    QObject* ruleTip = popupIn(cut, q("findingRuleTip"));
    ASSERT_TRUE(ruleTip);
    EXPECT_TRUE(ruleTip->property("visible").toBool());
    EXPECT_EQ(ruleTip->property("text").toString(), q("Payload format differs"));
    // May be null here, if the popup has not been created yet; either way it must not show next to
    // the rule's tooltip.
    QObject* payloadTip = popupIn(cut, q("findingPayloadTip"));
    EXPECT_TRUE(!payloadTip || !payloadTip->property("visible").toBool());
    // Over the topic the payload shows again.
    QQuickItem* topic = QmlWindow::findVisual(cut, q("findingTopic"));
    QTest::mouseMove(host->window, topic->mapToScene(QPointF(10, topic->height() / 2)).toPoint());
    host->settle(700);
    EXPECT_FALSE(ruleTip->property("visible").toBool());
    // The pointer is the one fetched before the mouse moved, so the popup must have existed while
    // the rule's tooltip was showing.
    ASSERT_TRUE(payloadTip);
    EXPECT_TRUE(payloadTip->property("visible").toBool());
    // Saving an image does not create folders, so the target folder is made first.
    QDir().mkpath(q(OMBRIX_SCREENSHOT_DIR));
    show(960, 320);
    EXPECT_TRUE(host->window->grabWindow().save(q(OMBRIX_SCREENSHOT_DIR "/documentation_findings_rules_960.png")));
}

// ------------------------------------------------------------------ export

TEST_F(FindingsPanelWorld, ExportWritesTheFindingsAsCsvOrNothingWhenCancelled) {
    start();
    show();
    feed({{"plant/temp", "x"}, {"plant/zone/a", "1"}});
    host->settle();
    QSignalSpy infos(panel.get(), &FindingsPanelViewmodel::infoShown);
    QSignalSpy errors(panel.get(), &FindingsPanelViewmodel::errorShown);
    QTemporaryDir folder;
    const QString path = folder.filePath(q("out.csv"));

    // Cancelled: asked once, nothing written or said.
    dialogs->savePath.reset();
    host->click(item("findingsExportButton"));
    // The export may finish after the click has returned. Waiting for both the dialog call and the
    // end of exporting makes sure that the checks for no file and no message come after the work.
    ASSERT_TRUE(waitUntil([&] { return dialogs->saveCalls == 1 && !panel->exporting(); }));
    EXPECT_EQ(dialogs->lastSuggestedName, q("findings.csv"));
    EXPECT_EQ(dialogs->lastExtensions, QStringList{q("csv")});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(infos.size() + errors.size(), 0);

    dialogs->savePath = path;
    host->click(item("findingsExportButton"));
    ASSERT_TRUE(waitUntil([&] { return infos.size() == 1; }));
    EXPECT_EQ(infos[0][0].toString(), q("Exported to ") + path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting at line breaks works because neither payload contains one. Three lines remain: the
    // header and one for each finding.
    const QStringList csv = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3);
    EXPECT_EQ(csv[0].trimmed(), q("severity,rule,topic,documented,count,first,last,detail,payload"));
    // The documented column repeats the node's path for plant/temp and is empty for the
    // undocumented topic, hence the two commas in a row on the next line.
    EXPECT_TRUE(csv[1].startsWith(q("error,formatMismatch,plant/temp,plant/temp,1,"))) << csv[1].toStdString();
    EXPECT_TRUE(csv[2].startsWith(q("warning,undocumented,plant/zone/a,,1,"))) << csv[2].toStdString();
    EXPECT_EQ(errors.size(), 0);
}

TEST_F(FindingsPanelWorld, AFailedExportIsSaidAndLeavesTheOldFileWhole) {
    start();
    feed({{"plant/temp", "x"}});
    QSignalSpy infos(panel.get(), &FindingsPanelViewmodel::infoShown);
    QSignalSpy errors(panel.get(), &FindingsPanelViewmodel::errorShown);
    QTemporaryDir folder;
    struct Case {
        const char* name;
        QString path;
    } cases[] = {
        {"no such folder", folder.filePath(q("missing/out.csv"))},
        {"a folder in the way", folder.path()},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that waiting for a size of 1 sees this case's error and not
        // the one before.
        errors.clear();
        dialogs->savePath = c.path;
        // Called directly on the viewmodel, since no window is open in this test.
        panel->exportFindings();
        ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; })) << c.name;
        EXPECT_TRUE(errors[0][0].toString().startsWith(q("Export failed: Cannot write ") + c.path))
            << c.name << ": " << errors[0][0].toString().toStdString();
    }
    EXPECT_EQ(infos.size(), 0);
    // In the second case the export path is the folder itself, so it must still be there after the
    // failed write.
    EXPECT_TRUE(QDir(folder.path()).exists());
}

// ------------------------------------------------------------------ live

TEST_F(FindingsPanelWorld, LiveTrafficShowsInThePanelWithinATick) {
    start();
    show();
    QElapsedTimer clock;
    publish("plant/temp", "not json");
    publish("plant/zone/9", "1");
    // Started once both clients have exited, so the time covers delivery, check and refresh but
    // not the start of the processes.
    clock.start();
    // Nothing calls refresh() here, so the lines appear only if the panel follows the running
    // check by itself. The wait allows more than the 2000 ms below, so a slow update is reported
    // with its measured time.
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 2; }, 5000));
    // One tick of the check at most, with the delivery's slack.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(rows(), (QStringList{q("0 Payload format differs plant/temp"), q("1 Undocumented topic plant/zone/9")}));
    EXPECT_EQ(text("errorCount"), q("1"));
    EXPECT_EQ(text("warningCount"), q("1"));
}

// ------------------------------------------------------------------ picture

TEST_F(FindingsPanelWorld, Screenshot) {
    start();
    feed({{"plant/temp", "warm"},
          {"plant/level", "level=3"},
          {"plant/zone/a/very/long/topic/name/that/does/not/fit/its/column", "{\"alarm\": true}"},
          {"plant/zone/b", "12.5"},
          {"plant/zone/b", "13.0"}});
    // The five messages give four findings, as the two on plant/zone/b fold into one; the stale
    // pump makes the fifth line.
    check->checker()->checkStale(DateTime::now().addMicroseconds(120'000'000));
    panel->refresh();
    for (const int width : {1280, 960}) {
        show(width, 320);
        // The focus in the list, on its first line.
        QQuickItem* list = item("findingsList");
        ASSERT_TRUE(list);
        // The Tab reason makes this count as keyboard focus, which controls may draw differently
        // from focus by mouse.
        list->forceActiveFocus(Qt::TabFocusReason);
        list->setProperty("currentIndex", 0);
        host->settle(200);
        QDir().mkpath(q(OMBRIX_SCREENSHOT_DIR));
        EXPECT_TRUE(host->window->grabWindow().save(q(OMBRIX_SCREENSHOT_DIR "/documentation_findings_%1.png").arg(width)));
        // Nothing of the head is cut: the title, counts and buttons show whole.
        for (const char* name : {"findingsTitle", "errorCount", "warningCount"})
            EXPECT_FALSE(item(name)->property("truncated").toBool()) << name;
    }
    // A payload's tooltip over the line of plant/temp.
    auto shown = lines();
    ASSERT_EQ(shown.size(), 5);
    QTest::mouseMove(host->window, shown[2]->mapToScene(QPointF(300, 16)).toPoint());
    host->settle(800);
    EXPECT_TRUE(host->window->grabWindow().save(q(OMBRIX_SCREENSHOT_DIR "/documentation_findings_tooltip.png")));
}

}  // namespace findings_panel_test
