// The subscription panel of the topic viewer tab and the add-topic dialog in
// the main window with the suite's mosquitto: the filter rules of the form,
// the duplicate filter's error dialog, a subscription added through the
// dialog that hears what mosquitto_pub publishes, pausing, resuming and
// removing from the panel's chips, and the screenshots of both.

#include "main_window_fixture.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/add_topic_viewmodel.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include <QProcess>

namespace topic_subscriptions_test {

using test_support::runTask;
using test_support::waitUntil;

class TopicSubscriptions : public MainWindow {
protected:
    QQuickItem* panel() const { return item("topicSubscriptionPanel"); }

    void SetUp() override {
        MainWindow::SetUp();
        controller->viewModel()->subscriptions().setUsageTracker([this](const QString& action) { usageEvents << action; });
    }
    QStringList usageEvents;

    std::shared_ptr<Project> openProject(std::vector<TopicSubscription> subscriptions = {},
                                         MqttProtocolVersion version = MqttProtocolVersion::v311) {
        auto project = brokerProject(QStringLiteral("Subscriptions"));
        project->mqttSettings.protocolVersion = version;
        project->topicSubscriptions = std::move(subscriptions);
        open(project);
        settle();
        return project;
    }
    const std::vector<TopicSubscription>& subscriptions() const { return manager->currentProject()->topicSubscriptions; }

    // The chip of the subscription at `index` of the panel.
    QQuickItem* chip(int index) const {
        QObject* repeater = panel()->property("chips").value<QObject*>();
        QQuickItem* chip = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, chip), Q_ARG(int, index));
        return chip;
    }
    int chipCount() const { return panel()->property("chips").value<QObject*>()->property("count").toInt(); }

    // Opens the add-topic dialog through the panel's add button.
    QQuickItem* openAddTopicDialog() {
        click(panel()->property("addButton").value<QQuickItem*>());
        settle(300);
        if (openDialogs().isEmpty()) return nullptr;
        return qvariant_cast<QQuickItem*>(openDialogs().last()->property("contentObject"));
    }
    static AddTopicViewmodel* formOf(QQuickItem* body) { return body->property("viewmodel").value<AddTopicViewmodel*>(); }
    static void type(QQuickItem* body, const QString& filter) {
        formOf(body)->control(QStringLiteral("topicName"))->setProperty("value", filter);
    }
    void press(QQuickItem* body, const char* button) { click(body->property(button).value<QQuickItem*>()); settle(); }

    bool received(const QString& topic) const {
        const auto& buffer = viewer().messageBuffer();
        for (qsizetype i = 0; i < buffer.length(); ++i)
            if (buffer.at(i)->topic == topic) return true;
        return false;
    }
};

// The filter's rules as the form judges them, with the text each error shows.
TEST_F(TopicSubscriptions, FormJudgesTheFilterWithTheSharedRules) {
    openProject({TopicSubscription(QStringLiteral("x"), MqttQos::atMostOnce)});
    AddTopicViewmodel form(viewer(), *manager);
    const QString valid;
    const QString required = QStringLiteral("vlm.common.fieldrequired");
    const QString wildcard = QStringLiteral("filter.wildcardPosition");
    const QString shared = QStringLiteral("addtopicdialog.sharedtopic.error");
    const QString null = QStringLiteral("filter.hasNull");
    const QString tooLong = QStringLiteral("fieldcontenttolong.error");
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("#"), valid},
        {QStringLiteral("a/#"), valid},
        {QStringLiteral("+/b/#"), valid},
        {QStringLiteral("a//b"), valid},
        {QStringLiteral("$SYS/#"), valid},
        {QStringLiteral("$share/g/a/#"), valid},
        {QStringLiteral(" a"), valid},
        {QString(200, QLatin1Char('a')), valid},
        {QString(), required},
        {QStringLiteral("   "), required},
        {QString(201, QLatin1Char('a')), tooLong},
        {QStringLiteral("a#"), wildcard},
        {QStringLiteral("#/a"), wildcard},
        {QStringLiteral("a/#/b"), wildcard},
        {QStringLiteral("a/b#"), wildcard},
        {QStringLiteral("a+/b"), wildcard},
        {QStringLiteral("$share/g/a#"), wildcard},
        {QStringLiteral("$share/g"), shared},
        {QStringLiteral("$share/g/"), shared},
        {QStringLiteral("$share//a"), shared},
        {QStringLiteral("$share/g+/a"), shared},
        {QStringLiteral("$share/g#/a"), shared},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), null},
    };
    AbstractControl* topic = form.control(QStringLiteral("topicName"));
    for (const auto& [filter, error] : cases) {
        SCOPED_TRACE(filter.toStdString());
        topic->setProperty("value", filter);
        EXPECT_EQ(topic->errorKey(), error);
        if (!error.isEmpty()) {
            EXPECT_FALSE(form.addTopic());
            // Touched by the attempt: the error shows.
            EXPECT_FALSE(topic->errorText().isEmpty());
        }
    }
    // Nothing invalid reached the project.
    ASSERT_EQ(subscriptions().size(), 1u);
}

// What the form adds: the filter as typed, its QoS and colour, and on an
// MQTT 3.1.1 project the MQTT 5 options at their defaults.
TEST_F(TopicSubscriptions, AddsTheSubscriptionAsTyped) {
    openProject();
    AddTopicViewmodel form(viewer(), *manager);
    EXPECT_FALSE(form.isMqtt5());
    form.control(QStringLiteral("topicName"))->setProperty("value", QStringLiteral(" a/b"));
    form.control(QStringLiteral("qos"))->setProperty("value", QStringLiteral("exactlyOnce"));
    form.control(QStringLiteral("color"))->setProperty("value", qint64(TopicColor::defaultColors[3].color));
    EXPECT_EQ(form.subscribe(true), AddTopicViewmodel::Added);
    ASSERT_EQ(subscriptions().size(), 1u);
    const TopicSubscription& added = subscriptions()[0];
    EXPECT_EQ(added.topic, QStringLiteral(" a/b"));
    EXPECT_EQ(added.qos, MqttQos::exactlyOnce);
    EXPECT_EQ(added.color, TopicColor::defaultColors[3]);
    EXPECT_FALSE(added.noLocal);
    EXPECT_FALSE(added.retainAsPublished);
    EXPECT_EQ(added.retainHandling, SubscriptionRetainHandling::sendOnSubscribe);
    EXPECT_FALSE(added.paused);
    // Kept open: the filter is empty and untouched, the QoS stays.
    AbstractControl* topic = form.control(QStringLiteral("topicName"));
    EXPECT_TRUE(topic->value().toString().isEmpty());
    EXPECT_FALSE(topic->touched());
    EXPECT_EQ(form.control(QStringLiteral("qos"))->value().toString(), QStringLiteral("exactlyOnce"));
    // The same filter again is a duplicate and adds nothing.
    topic->setProperty("value", QStringLiteral(" a/b"));
    EXPECT_EQ(form.subscribe(), AddTopicViewmodel::Duplicate);
    EXPECT_EQ(subscriptions().size(), 1u);
}

// A filter the project has is refused with the error dialog; the add-topic
// dialog stays open with its values.
TEST_F(TopicSubscriptions, DuplicateFilterShowsTheErrorDialog) {
    openProject({TopicSubscription(QStringLiteral("plant/#"), MqttQos::atMostOnce)});
    QQuickItem* body = openAddTopicDialog();
    ASSERT_NE(body, nullptr);
    type(body, QStringLiteral("plant/#"));
    press(body, "subscribeButton");
    settle(300);
    ASSERT_EQ(openDialogs().size(), 2);
    QObject* error = openDialogs().last();
    EXPECT_EQ(dialogController(error)->type(), int(BaseDialogType::Error));
    EXPECT_EQ(error->property("message").toString(),
              VlmTranslator::instance().t(QStringLiteral("addtopicdialog.duplicatetopic.error")));
    EXPECT_EQ(subscriptions().size(), 1u);
    dialogController(error)->dismiss();
    settle(300);
    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(formOf(body)->control(QStringLiteral("topicName"))->value().toString(), QStringLiteral("plant/#"));
}

// Added through the dialog while connected, the subscription hears what
// mosquitto_pub publishes; the panel pauses, resumes and removes it.
TEST_F(TopicSubscriptions, DialogSubscribesAndThePanelPausesResumesAndRemoves) {
    auto project = openProject({}, MqttProtocolVersion::v5);
    runTask(adapter->connect(project->mqttSettings));
    ASSERT_TRUE(adapter->isConnected());
    EXPECT_EQ(chipCount(), 0);

    QQuickItem* body = openAddTopicDialog();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(formOf(body)->isMqtt5());
    type(body, QStringLiteral("panel/one"));
    press(body, "subscribeNewButton");
    EXPECT_EQ(openDialogs().size(), 1);  // kept open for the next one
    type(body, QStringLiteral("panel/two/#"));
    press(body, "subscribeButton");
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    // One opening, two subscriptions: one usage event.
    EXPECT_EQ(usageEvents, QStringList{QStringLiteral("Topic subscribed")});
    ASSERT_EQ(subscriptions().size(), 2u);
    ASSERT_EQ(chipCount(), 2);
    EXPECT_EQ(chip(0)->property("topic").toString(), QStringLiteral("panel/one"));

    // The viewer subscribed as it added: publish until it hears.
    ASSERT_TRUE(waitUntil([&] {
        publish(QStringLiteral("panel/two/a"), QStringLiteral("1"));
        return received(QStringLiteral("panel/two/a"));
    }));
    shoot(QStringLiteral("topic_subscription_panel"));

    // A press pauses: grey chip, paused subscription.
    click(chip(0));
    settle();
    EXPECT_TRUE(subscriptions()[0].paused);
    EXPECT_TRUE(chip(0)->property("paused").toBool());
    // A second press resumes, and the filter hears again.
    click(chip(0));
    settle();
    EXPECT_FALSE(subscriptions()[0].paused);
    EXPECT_FALSE(chip(0)->property("paused").toBool());
    ASSERT_TRUE(waitUntil([&] {
        publish(QStringLiteral("panel/one"), QStringLiteral("2"));
        return received(QStringLiteral("panel/one"));
    }));

    // The delete icon removes at once.
    click(chip(1)->findChild<QQuickItem*>(QStringLiteral("topicChipDelete")));
    settle();
    ASSERT_EQ(subscriptions().size(), 1u);
    EXPECT_EQ(subscriptions()[0].topic, QStringLiteral("panel/one"));
    EXPECT_EQ(chipCount(), 1);

    // Closing the project empties the panel and disables the add button.
    ASSERT_TRUE(runTask(manager->closeProject(true)));
    settle();
    EXPECT_EQ(chipCount(), 0);
    EXPECT_FALSE(itemEnabled(panel()->property("addButton").value<QObject*>()));
}

// The add-topic dialog of an MQTT 5 project with its options open.
TEST_F(TopicSubscriptions, ScreenshotOfTheAddTopicDialog) {
    auto project = openProject({TopicSubscription(QStringLiteral("plant/#"), MqttQos::atMostOnce)}, MqttProtocolVersion::v5);
    project->recentTopics = {QStringLiteral("plant/hall-1/line-2/temperature")};
    QQuickItem* body = openAddTopicDialog();
    ASSERT_NE(body, nullptr);
    QQuickItem* section = body->property("mqtt5Section").value<QQuickItem*>();
    ASSERT_TRUE(itemEnabled(section));
    QMetaObject::invokeMethod(section, "toggle");
    type(body, QStringLiteral("plant/hall-1/+/temperature"));
    shoot(QStringLiteral("add_topic_dialog_mqtt5"));
    EXPECT_TRUE(usageEvents.isEmpty());
    press(body, "cancelButton");
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    EXPECT_EQ(subscriptions().size(), 1u);
    // Reported once per opening, a cancel included.
    EXPECT_EQ(usageEvents, QStringList{QStringLiteral("Topic subscribed")});
}

// The filter field has the focus when the dialog opens, Enter subscribes and
// closes, and the field's drop-down offers the project's recent topics.
TEST_F(TopicSubscriptions, TypingAFilterAndEnterSubscribes) {
    auto project = brokerProject(QStringLiteral("Typing"));
    project->recentTopics = {QStringLiteral("plant/b"), QStringLiteral("plant/a")};
    open(project);
    settle();
    QQuickItem* body = openAddTopicDialog();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(formOf(body)->recentTopics(), project->recentTopics);
    for (const QChar c : QStringLiteral("typed/+/filter")) QTest::keyClick(window, c.toLatin1());
    keys(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    ASSERT_EQ(subscriptions().size(), 1u);
    EXPECT_EQ(subscriptions()[0].topic, QStringLiteral("typed/+/filter"));
    EXPECT_EQ(subscriptions()[0].qos, MqttQos::atLeastOnce);
}

}  // namespace topic_subscriptions_test
