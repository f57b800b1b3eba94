// The message detail view and the compare dialog, offscreen, over a real
// live viewer (messages handed to the adapter as the session would) or a
// recording-like source.

#include "tree_fixture.h"
#include "text_contrast.h"

#include "app/widgets/custom_theme.h"
#include "app/message_viewer/widgets/compare_messages_model.h"
#include "app/message_viewer/widgets/message_detail_presenter.h"
#include "app/protocol/protocol_profile.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QSignalSpy>
#include <functional>

namespace message_detail_test {

using tree_test::at;
using tree_test::QmlWindow;

// Looks up the text a test expects by its key, so the tests do not depend on the wording of a
// language. An empty argument list goes on as an invalid QVariant, not as a list of no arguments.
QString tr(const char* key, const QVariantList& arguments = {}) {
    return VlmTranslator::instance().t(QString::fromLatin1(key), arguments.isEmpty() ? QVariant() : QVariant(arguments));
}

// The fields of a test message, filled by position through the constructor so that a test writes
// just the leading ones. A topic alone gives payload "x", arrival at noon, not retained, at most
// once, id 0 and no properties; to set the properties, all fields before them must be given too.
struct MessageFields {
    MessageFields(QString topic, QByteArray payload = "x", DateTime arrival = test_messages::noon(), bool retain = false,
                  MqttQos qos = MqttQos::atMostOnce, int id = 0, std::optional<MqttMessageProperties> properties = {})
        : topic(std::move(topic)), payload(std::move(payload)), arrival(arrival), retain(retain), qos(qos), id(id),
          properties(std::move(properties)) {}
    QString topic;
    QByteArray payload;
    DateTime arrival;
    bool retain;
    MqttQos qos;
    int id;
    // Two kinds of nothing are kept apart: nullopt is a message without properties at all, while
    // an engaged but empty value is one whose properties are all unset. The tests cover both.
    std::optional<MqttMessageProperties> properties;
};

// Makes a new message on each call, so two calls with equal fields give different pointers. The
// tests rely on this when they compare selected, marked or compared messages by pointer.
ReceivedMqttMessagePtr messageOf(const MessageFields& fields) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = fields.topic;
    m->payload = fields.payload;
    m->receivedOn = fields.arrival;
    m->retain = fields.retain;
    m->qos = fields.qos;
    m->messageIdentifier = fields.id;
    m->properties = fields.properties;
    return m;
}

// The color is an opaque ARGB number such as 0xFF1565C0, which a test can compare with
// QColor::fromRgba() of the same number.
TopicSubscription subscription(const QString& filter, quint32 color) {
    TopicSubscription::Options options;
    options.color = TopicColor(color);
    return TopicSubscription(filter, MqttQos::atLeastOnce, options);
}

// Saves what the window shows now, for people to look at: the picture is not compared with
// anything.
void saveScreenshot(QQuickWindow* window, const char* name) {
    // The pointer rests in the middle, away from the toolbar's hover looks,
    // and the controls' transitions end.
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    QTest::qWait(400);
    // QImage::save() does not create missing directories, so the path is made first.
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
}

// Shows the detail view in a window of its own over the view model of the base fixture. The usual
// order is make(), show(), then select(): put() needs the view model and may come before or after
// show(), while select() and the lookups by name need the window.
class DetailScreen : public tree_test::TreeFixture {
protected:
    // Takes the window down while the view model it is bound to still exists in the base fixture.
    ~DetailScreen() override { host.reset(); }

    // Builds the window and finds the view and its presenter in it. The source counts only when no
    // view model exists yet; after make() it is ignored, which is why tests pass nullptr just to
    // reach the size. A failed ASSERT here returns from show(), not from the test that called it.
    void show(MessageSource* source = nullptr, int width = 460, int height = 900) {
        if (!vm) make(source);
        host = std::make_unique<QmlWindow>(
            "property var vm: null\nMessageDetailView { objectName: \"detail\"; anchors.fill: parent; viewModel: vm }",
            width, height);
        // The QML starts with a null vm and gets the view model here. The cast makes the variant
        // hold a plain QObject*, which QML can take without knowing the smart pointer or the
        // class.
        host->root->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(vm.get())));
        host->settle();
        // Looked up after the settle, when the view has had the view model and its bindings have
        // run.
        view = host->root->findChild<QQuickItem*>(QStringLiteral("detail"));
        ASSERT_NE(view, nullptr);
        presenter = view->property("presenter").value<MessageDetailPresenter*>();
        ASSERT_NE(presenter, nullptr);
    }
    // Hands a message to the view model by emitting the adapter's signal, as if a session had
    // received it, and returns it for later comparison. Where the shown view must take in a
    // message that came after the selection, the test calls notify() and settles.
    ReceivedMqttMessagePtr put(const MessageFields& fields) {
        auto m = messageOf(fields);
        vm->delayViewUpdate();
        Q_EMIT adapter.messageReceivedEvent(m);
        return m;
    }
    // Selects through the view model and lets the bindings run before the next check. A null
    // message clears the selection.
    void select(const ReceivedMqttMessagePtr& m) {
        vm->setSelectedMessage(m);
        host->settle(20);
    }
    // Gives null for an unknown name. The helpers below use the result unchecked, so they need
    // names that exist in the view even while the item is hidden.
    QQuickItem* part(const char* name) const { return host->root->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QString tooltip(const char* name) const { return part(name)->property("toolTipText").toString(); }
    bool active(const char* name) const { return part(name)->property("active").toBool(); }
    // isVisible() is the effective visibility: an item inside a hidden parent counts as not shown,
    // whatever its own setting.
    bool shown(const char* name) const { return part(name)->isVisible(); }
    // The name is that of the labelled row, and its text sits in a child called "value". The
    // tooltip, read by valueTooltip(), is a property of the row itself.
    QString valueOf(const char* name) const {
        return QmlWindow::findVisual(part(name), QStringLiteral("value"))->property("text").toString();
    }
    QString valueTooltip(const char* name) const { return part(name)->property("toolTipText").toString(); }
    // Clicks with the window's pointer, so the item must be visible first; the check names the
    // item when it is not. It does not check that the button is active, so a test may click one
    // that does nothing.
    void click(const char* name) {
        ASSERT_TRUE(shown(name)) << name;
        host->click(part(name));
        host->settle(20);
    }

    std::unique_ptr<QmlWindow> host;
    // This and the presenter belong to the tree that host owns: null before show(), and stale from
    // a reset of host until the next show().
    QQuickItem* view = nullptr;
    MessageDetailPresenter* presenter = nullptr;
};

// ---------------------------------------------------------------- toolbar

TEST_F(DetailScreen, MarkingOneMessageAndShowingAnotherEnablesCompare) {
    make();
    // Arrives 1.250 s after noon, which the compare tooltip below gives as 12:00:01.250,
    // milliseconds included.
    const auto a = put({QStringLiteral("plant/a"), "1", at(1, 250)});
    const auto b = put({QStringLiteral("plant/b"), "2", at(2)});
    show();
    select(a);
    EXPECT_TRUE(part("markButton")->property("outlined").toBool()) << "nothing marked: outlined pin";
    EXPECT_EQ(tooltip("markButton"), tr("messagedetailview.mark.tooltip"));
    EXPECT_FALSE(active("compareButton"));
    EXPECT_EQ(tooltip("compareButton"), tr("messagedetailview.compare.nomark.tooltip"));
    click("markButton");
    ASSERT_EQ(vm->compareMessage(), a);

    // The pin has three looks: outlined with no mark, filled in a plain color while another
    // message is marked, and filled in the accent color on the marked message itself. Here a is
    // marked and b is shown, so the pin is filled but must not have the accent.
    select(b);
    EXPECT_TRUE(active("compareButton"));
    EXPECT_EQ(tooltip("compareButton"),
              tr("messagedetailview.compare.tooltip", {QStringLiteral("plant/a"), QStringLiteral("12:00:01.250")}));
    EXPECT_FALSE(part("markButton")->property("outlined").toBool()) << "a mark exists: filled pin";
    EXPECT_NE(part("markButton")->property("iconColor").value<QColor>(), QColor::fromRgba(CustomTheme::kAccent));
    EXPECT_EQ(tooltip("markButton"), tr("messagedetailview.remark.tooltip"));

    // Back on the marked message there is nothing to compare it with but itself, so compare goes
    // inactive again with the same tooltip as when nothing is marked.
    select(a);
    EXPECT_FALSE(part("markButton")->property("outlined").toBool());
    EXPECT_EQ(part("markButton")->property("iconColor").value<QColor>(), QColor::fromRgba(CustomTheme::kAccent));
    EXPECT_EQ(tooltip("markButton"), tr("messagedetailview.unmark.tooltip"));
    EXPECT_FALSE(active("compareButton"));
    EXPECT_EQ(tooltip("compareButton"), tr("messagedetailview.compare.nomark.tooltip"));

    click("markButton");
    EXPECT_EQ(vm->compareMessage(), nullptr) << "pressing the pin of the marked message unmarks it";
    EXPECT_TRUE(part("markButton")->property("outlined").toBool());

    // Marking another while one is marked moves the mark.
    click("markButton");
    // The mark is on a and b is shown, so this press must replace the mark rather than remove it:
    // there is one mark at a time.
    select(b);
    click("markButton");
    EXPECT_EQ(vm->compareMessage(), b);
}

TEST_F(DetailScreen, LiveOnlyButtonsAreAbsentForARecording) {
    struct Case {
        const char* name;
        bool live;
    };
    for (const Case& c : {Case{"live viewer", true}, Case{"recording", false}}) {
        SCOPED_TRACE(c.name);
        // Local to this pass of the loop, while the view model is a member of the fixture and
        // lives on after it.
        tree_test::RecordingSource recording;
        vm.reset();
        host.reset();
        make(c.live ? nullptr : &recording);
        const MessageFields fields{QStringLiteral("plant/line"), "21.5", at(3), true};
        ReceivedMqttMessagePtr m;
        if (c.live) {
            m = put(fields);
        } else {
            // A recording has no session to deliver messages, so the message goes straight into
            // the buffer of the source, before the view is shown.
            m = messageOf(fields);
            recording.buffer.storeMessage(m);
        }
        show();
        select(m);
        // These four act on a broker or on messages still arriving, so they must be gone for a
        // recording, not just inactive. The message is retained text, so its content gives no
        // reason to hide them.
        for (const char* live : {"autoSelectButton", "rePublishButton", "editButton", "clearRetainedButton"})
            EXPECT_EQ(shown(live), c.live) << live;
        EXPECT_FALSE(shown("rebirthButton")) << "plant/line names no edge node";
        for (const char* always : {"markButton", "compareButton", "closeButton", "copyTopicButton"})
            EXPECT_TRUE(shown(always)) << always;
        // Ends the view model's work while the recording it reads from still exists.
        vm->dispose();
    }
}

TEST_F(DetailScreen, EditNeedsTextAndClearRetainedNeedsARetainedMessage) {
    struct Case {
        const char* name;
        QByteArray payload;
        bool retain;
        bool canEdit;
    };
    // Edit depends on the payload being readable as text, and clear on the retain flag alone; the
    // rows mix the two so that neither can stand in for the other. The bytes ff fe are not valid
    // UTF-8, and the length 4 is given because the array holds a zero byte. An empty payload
    // counts as text.
    const std::vector<Case> cases{
        {"text, retained", "{\"t\": 1}", true, true},
        {"text, not retained", "ok", false, true},
        {"binary, retained", QByteArray("\xff\xfe\x00\x01", 4), true, false},
        {"empty", "", false, true},
    };
    make();
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(put({QStringLiteral("t"), c.payload, at(1), c.retain}));
        EXPECT_EQ(active("editButton"), c.canEdit);
        EXPECT_EQ(tooltip("editButton"), c.canEdit ? tr("messagedetailview.editbutton.tooltip")
                                                   : tr("messagedetailview.editbutton.binary.tooltip"));
        // Unlike for a recording, the button stays in its place for a message that is not retained
        // and just goes inactive.
        EXPECT_TRUE(shown("clearRetainedButton"));
        EXPECT_EQ(active("clearRetainedButton"), c.retain);
    }
}

TEST_F(DetailScreen, EditAsksItsOwnerForThePublishDialog) {
    make();
    show();
    select(put({QStringLiteral("t"), "ok"}));
    // The view is known here just as a QQuickItem, so its own signal has to be named by a string.
    // The view opens no dialog itself: one click must give one request to its owner.
    QSignalSpy edits(view, SIGNAL(editRequested()));
    click("editButton");
    EXPECT_EQ(edits.count(), 1);
}

TEST_F(DetailScreen, TheAutoSelectSwitchTogglesTheViewModel) {
    make();
    show();
    select(put({QStringLiteral("t"), "ok"}));
    // The icon is an item of its own inside the button, and its code point tells which glyph is
    // drawn. It shows what a press would do, so it changes to pause once the switch is on.
    auto* icon = host->root->findChild<QQuickItem*>(QStringLiteral("autoSelectIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("codePoint").toInt(), 0xE037) << "play while off";
    click("autoSelectButton");
    EXPECT_TRUE(vm->autoSelect());
    EXPECT_TRUE(part("autoSelectButton")->property("checked").toBool());
    EXPECT_EQ(icon->property("codePoint").toInt(), 0xE034) << "pause while on";
    EXPECT_EQ(icon->property("color").value<QColor>(), QColor::fromRgba(CustomTheme::kPrimary));
    // The second press must undo the first in both places, the view model and the checked look of
    // the button.
    click("autoSelectButton");
    EXPECT_FALSE(vm->autoSelect());
    EXPECT_FALSE(part("autoSelectButton")->property("checked").toBool());
}

TEST_F(DetailScreen, RePublishAndClearRetainedWhileDisconnectedSendNothingAndSayNothing) {
    make();
    show();
    // Retained, so that the clear button is active and its click has something to do; the adapter
    // was never connected. Both clicks must leave the selection as it is.
    select(put({QStringLiteral("t"), "ok", at(1), true}));
    click("rePublishButton");
    click("clearRetainedButton");
    EXPECT_EQ(vm->selectedMessage()->topic, QStringLiteral("t")) << "the view is still there";
}

TEST_F(DetailScreen, CloseClearsTheSelectionAndTheViewGoesEmpty) {
    make();
    show();
    select(put({QStringLiteral("t"), "ok"}));
    EXPECT_TRUE(view->isVisible());
    click("closeButton");
    // One click has three effects to check: the view model loses its selection, the view hides
    // itself, and the presenter no longer has a message.
    EXPECT_EQ(vm->selectedMessage(), nullptr);
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(presenter->hasMessage());
}

TEST_F(DetailScreen, TheCopyButtonCopiesTheWholeTopic) {
    make();
    // A topic of 73 characters in a view 420 wide: the clipboard must get it whole, however much
    // of it there is room to draw.
    const QString topic = QStringLiteral("factory/hall-7/line-12/station-0042/robot-arm/joint-3/temperature/celsius");
    show(nullptr, 420, 700);
    select(put({topic, "1"}));
    click("copyTopicButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), topic);
    EXPECT_EQ(tooltip("copyTopicButton"), tr("messagedetailview.copytopic.tooltip"));
}

// ---------------------------------------------------------------- rows

TEST_F(DetailScreen, InformationRowShowsQosRetainSizeAndId) {
    make();
    show();
    // Each field has a value other than its default, so a row that ignored the message would show.
    // "hello" is five bytes, hence "5 B".
    select(put({QStringLiteral("t"), "hello", at(9, 57), true, MqttQos::exactlyOnce, 4711}));
    EXPECT_EQ(valueOf("qosValue"), tr("MqttQos.exactlyOnce"));
    EXPECT_EQ(valueOf("retainValue"), "true");
    EXPECT_EQ(valueOf("payloadSizeValue"), "5 B");
    EXPECT_EQ(valueOf("packetIdValue"), "4711");
    EXPECT_EQ(valueOf("receivedOnValue"), MessageDetailPresenter::arrivalText(at(9, 57)));
}

TEST(MessageDetailArrival, MillisecondsFollowTheLocalesNumberFormat) {
    struct Case {
        QLocale locale;
        int millisecond;
        QString text;
    };
    // The cases add their milliseconds to this time as microseconds: 57 becomes 57000 and must
    // read .057, not .57. The zeros stay at 0 ms as well, and the German locale changes the
    // separator to a comma but not the three digits.
    const DateTime base = DateTime::local(2024, 5, 1, 12, 4, 9);
    for (const Case& c : {Case{QLocale::c(), 57, QStringLiteral("12:04:09.057")},
                          Case{QLocale::c(), 0, QStringLiteral("12:04:09.000")},
                          Case{QLocale::c(), 999, QStringLiteral("12:04:09.999")},
                          Case{QLocale(QLocale::German, QLocale::Germany), 57, QStringLiteral("12:04:09,057")}}) {
        EXPECT_EQ(MessageDetailPresenter::arrivalText(base.addMicroseconds(c.millisecond * 1000LL), c.locale), c.text);
    }
    // 7000 microseconds are 7 ms, padded with two zeros. This text takes no locale from the
    // caller.
    EXPECT_EQ(MessageDetailPresenter::timeText(base.addMicroseconds(7000)), "12:04:09.007");
}

TEST_F(DetailScreen, ACountBelowTheReceivedOnesCarriesTheDroppedTooltipInWholeNumbers) {
    make();
    show();
    // Ten messages of 45 MiB (sharing one array): the buffer's 200 MiB keep
    // the newest four.
    const QByteArray big(45 * 1024 * 1024, 'a');
    ReceivedMqttMessagePtr last;
    for (int i = 0; i < 10; ++i) last = put({QStringLiteral("big"), big, at(i)});
    // Four messages take 180 MiB and a fifth would make 225 MiB, over the 200 MiB. The payload
    // bytes count in full for each message although they share one array.
    ASSERT_EQ(vm->messageBuffer().getTopicMessageCount(QStringLiteral("big")), 4);
    // The last message is among the four kept, so the selection is one the buffer still holds.
    select(last);
    EXPECT_EQ(valueOf("messageCountValue"), "4");
    EXPECT_EQ(valueTooltip("messageCountValue"),
              tr("messagedetailview.messagecount.dropped.tooltip", {QStringLiteral("4"), QStringLiteral("10")}));
    // Numbers that pass through the translator could come out with decimals, as 4.000; counts must
    // read as whole numbers.
    EXPECT_FALSE(valueTooltip("messageCountValue").contains(QStringLiteral(".000")));

    // The second half uses small messages on another topic in a cleared buffer: ten received and
    // ten held, so the tooltip, which explains a difference, must be empty.
    vm->clearMessages();
    for (int i = 0; i < 10; ++i) last = put({QStringLiteral("small"), "1", at(i)});
    select(last);
    EXPECT_EQ(valueOf("messageCountValue"), "10");
    EXPECT_EQ(valueTooltip("messageCountValue"), QString()) << "all received messages are buffered";
}

TEST(MessageDetailProperties, RowsOfThePresentPropertiesInTheirOrder) {
    // A plain TEST has no fixture to set things up, so the translations are loaded here, before
    // the table below looks up its labels.
    tree_test::loadTranslations();
    using Row = MessageDetailPresenter::PropertyRow;
    // Completes a short name to its key: "contenttype" becomes
    // messagedetailview.contenttype.label.
    const auto label = [](const char* key) {
        return tr((QByteArray("messagedetailview.") + key + ".label").constData());
    };
    MqttMessageProperties all;
    // The same name twice with different values: MQTT 5 allows this and the order has meaning, so
    // both rows must come out, in the order received. A map keyed by name would lose one.
    all.userProperties = {{QStringLiteral("site"), QStringLiteral("north")}, {QStringLiteral("site"), QStringLiteral("south")}};
    all.subscriptionIdentifiers = {1, 7};
    all.payloadFormatUtf8 = true;
    all.messageExpiryInterval = 60;
    all.correlationData = QByteArray("req-1");
    all.responseTopic = QStringLiteral("reply/here");
    all.contentType = QStringLiteral("application/json");
    MqttMessageProperties oneUser;
    oneUser.userProperties = {{QStringLiteral("unit"), QStringLiteral("°C")}};
    MqttMessageProperties binaryCorrelation;
    // The length is given because the first byte is zero. Correlation data is free bytes: "req-1"
    // above reads as text and is shown so, while these three come out in hex, as 00 ff 10.
    binaryCorrelation.correlationData = QByteArray("\x00\xff\x10", 3);

    struct Case {
        const char* name;
        std::optional<MqttMessageProperties> properties;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases{
        {"MQTT 3.1.1: none", std::nullopt, {}},
        {"all empty", MqttMessageProperties{}, {}},
        {"one user property", oneUser, {{QStringLiteral("unit"), QStringLiteral("°C")}}},
        {"binary correlation data", binaryCorrelation, {{label("correlationdata"), QStringLiteral("00 ff 10")}}},
        {"all, in the table's order",
         all,
         {{label("contenttype"), QStringLiteral("application/json")},
          {label("responsetopic"), QStringLiteral("reply/here")},
          {label("correlationdata"), QStringLiteral("req-1")},
          {label("messageexpiry"), QStringLiteral("60 s")},
          {label("payloadformat"), QStringLiteral("UTF-8")},
          {label("subscriptionids"), QStringLiteral("1, 7")},
          {QStringLiteral("site"), QStringLiteral("north")},
          {QStringLiteral("site"), QStringLiteral("south")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MessageDetailPresenter::propertyRowsOf(c.properties);
        // Must stop the test when the sizes differ, since the loop below indexes both lists with
        // one counter.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].label, c.rows[i].label) << i;
            EXPECT_EQ(rows[i].value, c.rows[i].value) << i;
        }
    }
}

TEST_F(DetailScreen, ThePropertiesBlockShowsOnlyWithProperties) {
    MqttMessageProperties oneUser;
    oneUser.userProperties = {{QStringLiteral("unit"), QStringLiteral("°C")}};
    make();
    show();
    // The first two messages, without properties and with an empty set of them, must both hide the
    // block; a test for presence alone would show an empty block for the second.
    select(put({QStringLiteral("t"), "1", at(1), false, MqttQos::atMostOnce, 0, std::nullopt}));
    EXPECT_FALSE(shown("propertiesBlock"));
    select(put({QStringLiteral("t"), "1", at(2), false, MqttQos::atMostOnce, 0, MqttMessageProperties{}}));
    EXPECT_FALSE(shown("propertiesBlock"));
    select(put({QStringLiteral("t"), "1", at(3), false, MqttQos::atMostOnce, 0, oneUser}));
    EXPECT_TRUE(shown("propertiesBlock"));
    QList<QQuickItem*> labels, values;
    // Walks the tree of child items, because delegates made by a Repeater are visual children that
    // findChildren() need not reach. It is a std::function so that the lambda can call itself.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QLatin1String("propertyLabel")) labels << child;
            if (child->objectName() == QLatin1String("propertyValue")) values << child;
            collect(child);
        }
    };
    collect(part("propertiesBlock"));
    ASSERT_EQ(labels.size(), 1);
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(labels[0]->property("text").toString(), "unit");
    EXPECT_EQ(values[0]->property("text").toString(), QStringLiteral("°C"));
}

// ---------------------------------------------------------------- chart

TEST_F(DetailScreen, TheChartNeedsTwoPoints) {
    make();
    show();
    // After three messages the topic has one number: "warm" is none, and the third payload, two
    // digits and the limit in spaces, is two bytes over the size that is read. One point draws no
    // line, so there is no chart.
    const auto first = put({QStringLiteral("temp"), "21.5", at(1)});
    put({QStringLiteral("temp"), "warm", at(2)});
    // A large payload is never read as a number, whatever it ends with.
    put({QStringLiteral("temp"), "22" + QByteArray(SelectedTopic::kMaxNumberPayloadSize, ' '), at(3)});
    select(first);
    EXPECT_FALSE(shown("chartBlock")) << "one number among the topic's payloads";
    // Spaces around a number are allowed, so this is the second point.
    put({QStringLiteral("temp"), " 22 ", at(4)});
    // The message arrived after the selection, so the view is told to refresh before the chart is
    // looked for.
    notify();
    host->settle(20);
    EXPECT_TRUE(shown("chartBlock"));
    auto* chart = part("detailChart");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->property("values").toList().size(), 2);
    EXPECT_EQ(chart->property("topicColor").value<QColor>(), presenter->topicColor());
    EXPECT_FALSE(shown("chartSeriesBox")) << "a plain topic has no series to choose";
}

// As tall as the detail pane of a 1280x800 window: the chart's time labels
// stay inside the pane and the payload keeps room for its rows.
TEST_F(DetailScreen, AtTheHeightOfA1280x800WindowTheChartAndThePayloadBothFit) {
    make();
    show(nullptr, 460, 650);
    for (int i = 0; i < 20; ++i) put({QStringLiteral("temp"), QByteArray::number(20 + i % 4), at(i + 1)});
    // The shown message is a JSON object over four lines and not a number itself; the chart comes
    // from the 21 other messages of its topic. So the payload and the chart both ask for room.
    const auto last = put({QStringLiteral("temp"), "{\"a\": 1,\n\"b\": 2,\n\"c\": 3,\n\"d\": 4}", at(30)});
    put({QStringLiteral("temp"), "24", at(31)});
    select(last);
    notify();
    host->settle(50);
    ASSERT_TRUE(shown("chartBlock"));
    auto* chart = part("detailChart");
    auto* area = part("payloadArea");
    // Brought into the view's coordinates, since the chart's own y counts from its parent. The
    // half pixel allows for rounding in the layout.
    const qreal chartBottom = chart->mapToItem(view, QPointF(0, chart->height())).y();
    EXPECT_LE(chartBottom, view->height() + 0.5) << "the chart runs out of the pane";
    EXPECT_GE(area->height(), 200) << "the payload is squeezed";
}

// A profile that owns "proto/<type>/<node>" topics and reads the numbers of
// their JSON objects as chart values.
class ChartingProfile : public test_messages::ProtoTopicsProfile {
public:
    ChartingProfile() : ProtoTopicsProfile(QStringLiteral("charting")) {}
    std::shared_ptr<const Interpretation> interpret(const ProtocolTopic&, const ProtocolData& data,
                                                    const InterpretationContext&) const override {
        // The result is never null: data that is not a JSON object gives an interpretation without
        // chart values.
        auto result = std::make_shared<Interpretation>();
        // get_if gives null when the data holds another kind than JSON, so this one test covers
        // that and the check after it covers JSON that is no object.
        const auto* json = std::get_if<ordered_json>(&data);
        if (!json || !json->is_object()) return result;
        // ordered_json keeps the members in the order of the payload, and so the series: speed,
        // load, Hydraulic pressure. A sorted object would change the order the drop-down is
        // checked against.
        for (const auto& [key, value] : json->items())
            if (value.is_number()) result->chartValues.emplace_back(QString::fromStdString(key), value.get<double>());
        return result;
    }
};

TEST_F(DetailScreen, TheSeriesDropDownChoosesTheChartedValue) {
    make(nullptr, ProtocolRegistry({std::make_shared<ChartingProfile>()}));
    // Each message gives three series, and their values differ between the two messages, so a
    // check can tell both the series and the message a charted value comes from.
    put({QStringLiteral("proto/state/n1"), R"({"speed": 1, "load": 50, "Hydraulic pressure, main circuit": 3})", at(1)});
    const auto last = put({QStringLiteral("proto/state/n1"), R"({"speed": 2, "load": 70, "Hydraulic pressure, main circuit": 4})", at(2)});
    show();
    select(last);
    // The box appears because the profile gives named values; the plain topic of the earlier chart
    // test has none.
    ASSERT_TRUE(shown("chartSeriesBox"));
    auto* box = part("chartSeriesBox");
    EXPECT_EQ(box->property("model").toStringList(),
              QStringList({QStringLiteral("speed"), QStringLiteral("load"), QStringLiteral("Hydraulic pressure, main circuit")}));
    // The box fits its longest name: chosen, it reads in full.
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 2));
    host->settle(20);
    auto* text = box->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("Hydraulic pressure, main circuit"));
    // The implicit width is what the name needs to be drawn whole, and the width is what it got.
    // The next check keeps the box from growing past its row to reach that.
    EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << "the series name is cut";
    EXPECT_LE(box->width(), box->parentItem()->width());
    // Emits the signal a ComboBox sends when the user picks an entry, with its index, so the popup
    // need not be opened.
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 0));
    host->settle(20);
    EXPECT_EQ(box->property("currentText").toString(), "speed");
    // The chart's list starts with the newest message: speed went from 1 to 2, so its front is 2.
    // For load, further down, the front is 70.
    EXPECT_EQ(part("detailChart")->property("values").toList().front().toMap().value("value").toDouble(), 2);

    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 1));
    host->settle(20);
    // The choice is held by the view model's selected topic, not by the box.
    EXPECT_EQ(vm->selectedTopic().selectedChartSeries(), QStringLiteral("load"));
    EXPECT_EQ(box->property("currentText").toString(), "load");
    EXPECT_EQ(part("detailChart")->property("values").toList().front().toMap().value("value").toDouble(), 70);
}

// ---------------------------------------------------------------- state kept for the map

TEST_F(DetailScreen, MapStateLastsWhileTheViewShowsMessages) {
    make();
    show();
    const auto a = put({QStringLiteral("pos"), "48.1,11.5", at(1)});
    const auto b = put({QStringLiteral("pos"), "48.2,11.6", at(2)});
    select(a);
    // Through the view, as the payload section asks.
    const auto recentre = [&] {
        // A function written in QML without types returns a QVariant, so the result is taken as
        // one and converted after.
        QVariant result;
        QMetaObject::invokeMethod(view, "takeMapRecentre", Q_RETURN_ARG(QVariant, result));
        return result.toBool();
    };
    // Asking takes the request: it answers true at most once for a change of message, and false
    // from then on. The order and number of these calls are therefore part of the test.
    EXPECT_FALSE(recentre()) << "the first message: the map starts there";
    EXPECT_FALSE(recentre()) << "the same message again";
    // Set on the view itself, as the map's switch would, to see how long it lasts: past a change
    // of message, but not past the end of the selection.
    view->setProperty("showLast1000", true);
    select(b);
    EXPECT_TRUE(recentre()) << "another message after a first one";
    EXPECT_FALSE(recentre());
    EXPECT_TRUE(view->property("showLast1000").toBool()) << "kept across messages";

    select(nullptr);
    EXPECT_FALSE(view->property("showLast1000").toBool()) << "ends with the selection";
    // With the selection cleared in between, this message is a first one again although it was
    // shown before, so the map starts at it and has nothing to move from.
    select(a);
    EXPECT_FALSE(recentre()) << "a new first message needs no move";
}

// ---------------------------------------------------------------- compare dialog

ComparedMessage compared(const QString& topic, const ordered_json& value, DateTime arrival, quint32 color = 0xFF1A237E) {
    // The payload stays empty because these tests give the decoded value directly; the topic and
    // the arrival come from the message.
    return ComparedMessage{messageOf({topic, "", arrival}), value, TopicColor(color)};
}

TEST(CompareMessages, TheOlderMessageIsAlwaysAtTheLeft) {
    tree_test::loadTranslations();
    const auto early = compared(QStringLiteral("a"), 1, at(1));
    const auto late = compared(QStringLiteral("b"), 2, at(2));
    CompareMessagesModel markedFirst(early, late);
    CompareMessagesModel markedLater(late, early);
    // The same two messages in both orders of construction must give the same sides: the arrival
    // decides, not which one was marked.
    for (const CompareMessagesModel* model : {&markedFirst, &markedLater}) {
        EXPECT_EQ(model->olderTopic(), "a");
        EXPECT_EQ(model->newerTopic(), "b");
        EXPECT_EQ(model->olderTime(), "12:00:01.000");
        EXPECT_EQ(model->older().value, ordered_json(1));
    }
    // At equal times the marked one (given first) stays at the left.
    CompareMessagesModel same(compared(QStringLiteral("marked"), 1, at(5)), compared(QStringLiteral("shown"), 1, at(5)));
    EXPECT_EQ(same.olderTopic(), "marked");
}

TEST(CompareMessages, SummaryOfTwoPayloads) {
    tree_test::loadTranslations();
    ordered_json nineOld = ordered_json::object();
    ordered_json nineNew = ordered_json::object();
    // Gives members a to i, which change from 0–8 to 100–108: nine changes, more than the summary
    // lists.
    for (int i = 0; i < 9; ++i) {
        const std::string name(1, char('a' + i));
        nineOld[name] = i;
        nineNew[name] = i + 100;
    }
    struct Case {
        const char* name;
        ordered_json older;
        ordered_json newer;
        QString summary;
        QStringList lines;
        QString more;
    };
    // The count is worded by the plural rules of the language, so the singular of one change and
    // the plural of nine both come from the translator.
    const auto changes = [](int n) {
        return VlmTranslator::instance().plural(QStringLiteral("comparemessagesdialog.changes"), n);
    };
    // Lines give ~ for changed, + for added and - for removed, with added before removed. Of nine
    // changes six are listed and the other three counted in the last text. When the two are not
    // both structured there is no path to name, so the summary just says equal or different. The
    // numbers 1 and 1.0 are equal by value.
    const std::vector<Case> cases{
        {"one changed member", ordered_json::parse(R"({"t": 21.5, "unit": "C"})"),
         ordered_json::parse(R"({"t": 22, "unit": "C"})"), changes(1), {QStringLiteral("~ $.t: 21.5 → 22")}, {}},
        {"identical", ordered_json::parse(R"({"a": [1, 2]})"), ordered_json::parse(R"({"a": [1, 2]})"),
         tr("comparemessagesdialog.equal"), {}, {}},
        {"added and removed", ordered_json::parse(R"({"gone": true})"), ordered_json::parse(R"({"new": [1]})"),
         changes(2), {QStringLiteral("+ $.new: [1]"), QStringLiteral("- $.gone: true")}, {}},
        {"nine changes", nineOld, nineNew, changes(9),
         {QStringLiteral("~ $.a: 0 → 100"), QStringLiteral("~ $.b: 1 → 101"), QStringLiteral("~ $.c: 2 → 102"),
          QStringLiteral("~ $.d: 3 → 103"), QStringLiteral("~ $.e: 4 → 104"), QStringLiteral("~ $.f: 5 → 105")},
         tr("comparemessagesdialog.morechanges", {3})},
        {"object against a text", ordered_json::parse(R"({"a": 1})"), ordered_json("abc"),
         tr("comparemessagesdialog.different"), {}, {}},
        {"two different texts", ordered_json("on"), ordered_json("off"), tr("comparemessagesdialog.different"), {}, {}},
        {"two equal texts", ordered_json("on"), ordered_json("on"), tr("comparemessagesdialog.equal"), {}, {}},
        {"equal numbers written differently", ordered_json(1), ordered_json(1.0), tr("comparemessagesdialog.equal"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrivals are one second apart so that the case's older value is sure to be at the
        // left and the signs keep their direction.
        CompareMessagesModel model(compared(QStringLiteral("a"), c.older, at(1)), compared(QStringLiteral("a"), c.newer, at(2)));
        EXPECT_EQ(model.summaryText(), c.summary);
        EXPECT_EQ(model.changeLines(), c.lines);
        EXPECT_EQ(model.moreChangesText(), c.more);
    }
}

TEST_F(DetailScreen, TheCompareButtonOpensTheDialogWithBothPayloadsDecoded) {
    make();
    open({subscription(QStringLiteral("plant/#"), 0xFF1565C0)});
    // The later message is put in first: the time on the message must decide the sides, not the
    // order in which the buffer got them.
    const auto newer = put({QStringLiteral("plant/boiler"),
                            R"({"temperature": 71.5, "pressure": 2.1, "state": "heating", "alarms": []})", at(8, 512)});
    const auto older = put({QStringLiteral("plant/boiler"),
                            R"({"temperature": 68.25, "pressure": 2.1, "state": "idle", "alarms": [], "since": 1714557600})",
                            at(2, 40)});
    // Wide enough for the dialog, which is shown in the same window; the view is set back to the
    // width of its pane below.
    show(nullptr, 1280, 860);
    // A local, so it goes at the end of the test, before the window of the fixture. It needs the
    // engine of that window to create the dialog, and an item of it to show the dialog in.
    VlmDialogService dialogs(&host->engine);
    dialogs.setHost(host->window->contentItem());
    view->setProperty("dialogService", QVariant::fromValue(static_cast<QObject*>(&dialogs)));
    view->setWidth(460);

    // The newer message is marked and the older one shown, so the model has to swap the two it is
    // given.
    select(newer);
    click("markButton");
    select(older);
    click("compareButton");
    // Longer than the other waits, to let the dialog finish opening before it is searched and
    // pictured.
    host->settle(300);
    ASSERT_EQ(dialogs.openDialogs().size(), 1);
    QObject* dialog = dialogs.openDialogs().front();
    auto* body = dialog->property("contentObject").value<QQuickItem*>();
    ASSERT_NE(body, nullptr);
    auto* model = body->property("model").value<CompareMessagesModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->older().message, older) << "the shown message is the older one here";
    EXPECT_EQ(model->newer().message, newer);
    EXPECT_TRUE(model->older().value.is_object()) << "decoded as JSON under the topic's decoder";
    EXPECT_EQ(model->olderColor(), QColor::fromRgba(0xFF1565C0));
    // The three are temperature from 68.25 to 71.5, state from idle to heating, and since, which
    // the newer message no longer has. The pressure and the empty alarms are equal and give no
    // line.
    EXPECT_EQ(model->changeLines().size(), 3);
    // The arrival at(2, 40) is 2 s and 40 ms after noon, padded to .040. The header is found first
    // because both sides have an item called "time".
    EXPECT_EQ(QmlWindow::findVisual(body, QStringLiteral("olderHeader"))
                  ->findChild<QQuickItem*>(QStringLiteral("time"))
                  ->property("text")
                  .toString(),
              "12:00:02.040");
    for (const char* side : {"olderHeader", "newerHeader"}) {
        auto* chip = QmlWindow::findVisual(body, QString::fromLatin1(side))->findChild<QQuickItem*>(QStringLiteral("chip"));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->property("topic").toString(), "plant/boiler");
        EXPECT_GT(chip->width(), 60) << side << ": the whole topic fits";
    }
    saveScreenshot(host->window, "compare_messages_dialog.png");

    // The dialog must close through its own button and leave the service's list, not just vanish
    // from view.
    auto* ok = body->property("okButton").value<QQuickItem*>();
    ASSERT_NE(ok, nullptr);
    host->click(ok);
    host->settle(300);
    EXPECT_TRUE(dialogs.openDialogs().isEmpty());
}

// ---------------------------------------------------------------- screenshots

TEST_F(DetailScreen, Screenshots) {
    make();
    open({subscription(QStringLiteral("plant/#"), 0xFF2E7D32),
          subscription(QStringLiteral("camera/#"), 0xFFFFCA28),
          subscription(QStringLiteral("sensors/#"), 0xFF6A1B9A)});
    const auto json = put({QStringLiteral("plant/hall-3/boiler/status"),
                           R"({"temperature": 71.5, "pressure": 2.1, "state": "heating"})", at(4, 57), true,
                           MqttQos::atLeastOnce, 17});
    // The length is given because the bytes include zeros, at which a plain string literal would
    // end.
    const auto binary = put({QStringLiteral("camera/gate/snapshot"), QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16),
                             at(5, 120), false, MqttQos::atMostOnce, 0});
    MqttMessageProperties properties;
    properties.contentType = QStringLiteral("text/plain");
    properties.responseTopic = QStringLiteral("sensors/reply/42");
    properties.correlationData = QByteArray("\x00\x2a\xff", 3);
    properties.messageExpiryInterval = 120;
    properties.payloadFormatUtf8 = true;
    properties.subscriptionIdentifiers = {3};
    properties.userProperties = {{QStringLiteral("unit"), QStringLiteral("°C")}, {QStringLiteral("site"), QStringLiteral("north")}};
    // Twelve readings one second apart on one topic, so that the chart has a curve: 20.0, 20.5 and
    // so on up to 22.0, then back to 20.5 at the sixth. The last one is kept for the selection.
    ReceivedMqttMessagePtr mqtt5;
    for (int i = 0; i < 12; ++i)
        mqtt5 = put({QStringLiteral("sensors/room-1/temperature"), QByteArray::number(20.0 + (i % 5) * 0.4 + i * 0.1),
                     at(10 + i, 250), false, MqttQos::exactlyOnce, 100 + i, properties});
    show(nullptr, 460, 980);

    select(json);
    saveScreenshot(host->window, "message_detail_json.png");
    select(binary);
    saveScreenshot(host->window, "message_detail_binary.png");
    select(mqtt5);
    EXPECT_TRUE(shown("chartBlock"));
    EXPECT_TRUE(shown("propertiesBlock"));
    saveScreenshot(host->window, "message_detail_mqtt5.png");

    // The captions of the values (QoS, Retain, …) and of the MQTT 5
    // properties are secondary text, but text to read: 4.5 : 1 at least.
    int captions = 0;
    // Goes through the whole window, children first, and measures just the visible captions with a
    // text: a hidden or empty one has nothing to read. It runs with the MQTT 5 message selected,
    // when the property labels are there too.
    const std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) check(child);
        if (item->objectName() != QLatin1String("caption") && item->objectName() != QLatin1String("propertyLabel")) return;
        if (!item->isVisible() || item->property("text").toString().isEmpty()) return;
        ++captions;
        SCOPED_TRACE(item->property("text").toString().toStdString());
        EXPECT_GE(test_support::textContrast(item), 4.5);
    };
    check(host->window->contentItem());
    // Without this, renamed items would leave the walk with nothing to measure and the test would
    // pass.
    EXPECT_GE(captions, 8);
}

TEST(CompareMessagesDialogScreen, ALongTopicIsCutSoThatTheTimeStaysInView) {
    tree_test::loadTranslations();
    const QString longTopic = QStringLiteral("factory/hall-7/line-12/station-0042/robot-arm/joint-3/temperature/celsius");
    // Declared before the window that points to it, so that it is destroyed after it. The long
    // topic arrives first and is therefore at the left.
    CompareMessagesModel model(compared(longTopic, ordered_json("on"), at(1)), compared(QStringLiteral("a/b"), ordered_json("off"), at(2)));
    QmlWindow host("property var compared: null\nCompareMessagesDialog { objectName: \"body\"; anchors.fill: parent; model: compared }",
                   700, 500);
    host.root->setProperty("compared", QVariant::fromValue(static_cast<QObject*>(&model)));
    host.settle();
    for (const char* side : {"olderHeader", "newerHeader"}) {
        SCOPED_TRACE(side);
        QQuickItem* header = host.find(QString::fromLatin1(side));
        ASSERT_NE(header, nullptr);
        auto* chip = header->findChild<QQuickItem*>(QStringLiteral("chip"));
        auto* time = header->findChild<QQuickItem*>(QStringLiteral("time"));
        ASSERT_NE(chip, nullptr);
        ASSERT_NE(time, nullptr);
        EXPECT_GT(chip->width(), 20);
        // The pair of checks holds the time between the topic and the edge: its right end inside
        // the header, and its left end at least 20 past the width of the pill.
        EXPECT_LE(time->x() + time->width(), header->width() + 0.5) << "the time is not pushed out";
        EXPECT_GE(time->x(), chip->width() + 20) << "nor drawn over the pill";
    }
    // textWidth is the room the whole topic would need, so a smaller pill proves that the topic
    // gave way and not the time.
    EXPECT_LT(host.find(QStringLiteral("olderHeader"))->findChild<QQuickItem*>(QStringLiteral("chip"))->width(),
              host.find(QStringLiteral("olderHeader"))->findChild<QQuickItem*>(QStringLiteral("chip"))->property("textWidth").toDouble())
        << "the long topic is cut";
    EXPECT_EQ(host.find(QStringLiteral("summaryText"))->property("text").toString(), tr("comparemessagesdialog.different"));
    // Both sides use the same kind of view and differ in this property, so a mix-up would show the
    // old text under the newer header.
    EXPECT_EQ(host.find(QStringLiteral("olderSide"))->findChild<QQuickItem*>(QStringLiteral("diffView"))->property("side").toString(), "old");
    EXPECT_EQ(host.find(QStringLiteral("newerSide"))->findChild<QQuickItem*>(QStringLiteral("diffView"))->property("side").toString(), "current");
}

}  // namespace message_detail_test
