// The publish dialog's form over a real message viewer and a connection to
// the suite's mosquitto: the rules of its fields, filling in from a received
// message, what reaches an independent subscriber (mosquitto_sub), the
// limits of a published file and the failures that keep the dialog open.

#include "app/message_viewer/widgets/publish_topic_viewmodel.h"

#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace publish_topic_test {

using test_support::runTask;
using test_support::waitUntil;

// Fixture that runs the publish view model against real parts instead of mocks: an adapter, a
// project manager and a message viewer are built anew for each test, while the broker belongs to
// the suite. A typical test calls open(), then make(), fills the fields with type(), starts
// subscribe(), publishes, and reads the received line with outputOf(). The order matters: what the
// form takes from a message depends on the open project's protocol version, and a message that is
// not retained reaches only clients already subscribed when it is published.
class PublishTopic : public test_support::SharedBroker<PublishTopic> {
protected:
    // The hook below is protected, so the base template needs this friendship to reach it through
    // the derived type it gets as its argument.
    friend class test_support::SharedBroker<PublishTopic>;
    static void brokerStarted() {
        runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }

    // Members are initialised in the order of their declaration, not in the order written here.
    // The adapter is declared before the manager, so it exists before the disconnect callback can
    // be called and outlives the manager holding that callback. The viewer needs both and so comes
    // after them.
    PublishTopic() : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) {}
    // Runs the disconnect to its end while all members still exist, since they are destroyed only
    // after this body.
    ~PublishTopic() override { runTask(adapter.disconnect()); }

    // Opens a project on the suite's broker; `connect` also connects it.
    Project& open(MqttProtocolVersion version, bool connect = true) {
        MqttSettings settings(test_support::MosquittoBroker::host(), QStringLiteral("publisher"), _broker->tcpPort());
        settings.protocolVersion = version;
        auto project = std::make_shared<Project>(settings, QStringLiteral("Plant"));
        // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void. A
        // failure here is recorded and the test carries on.
        EXPECT_TRUE(runTask(manager.openProject(project)));
        if (connect) {
            runTask(adapter.connect(project->mqttSettings));
            EXPECT_TRUE(adapter.isConnected());
        }
        // The local shared_ptr ends with this return, so the reference stays valid only as long as
        // another owner, such as the manager, holds the project.
        return *project;
    }

    // Builds the form, empty or filled in from a received message. The result keeps raw pointers
    // to fixture members and a callback that captures the fixture, so it must not outlive the
    // test; the tests hold it in a local variable, which goes first. Call open() beforehand.
    std::unique_ptr<PublishTopicViewmodel> make(std::optional<ReceivedMqttMessage> prefill = std::nullopt) {
        PublishTopicViewmodel::Dependencies dependencies;
        dependencies.messageViewer = &viewer;
        dependencies.projectManager = &manager;
        dependencies.trackAction = [this](const QString& action) { tracked << action; };
        return std::make_unique<PublishTopicViewmodel>(std::move(prefill), std::move(dependencies));
    }

    // Enters a value the way user input does. The cast is unchecked, so the name must be that of a
    // single-value control; rows of user properties are reached through userProperty() instead.
    static void type(PublishTopicViewmodel& vm, const QString& name, const QVariant& value) {
        static_cast<FormControl*>(vm.control(name))->updateFromUser(value);
    }
    // The row must already exist, either through addUserProperty() or from a prefilled message.
    static FormGroup* userProperty(PublishTopicViewmodel& vm, int index) {
        return static_cast<FormGroup*>(vm.userProperties()->at(index));
    }

    // mosquitto_sub (MQTT 5, retain as published) on `topic`, subscribed
    // before this returns; prints "topic|qos|retain|content type|response
    // topic|correlation data|expiry|payload format|user properties|length|payload".
    std::unique_ptr<QProcess> subscribe(const QString& topic) {
        const QString id = QStringLiteral("check-%1").arg(++_subscribers);
        // Subscribing with QoS 2 means that the broker does not lower the QoS, so the printed
        // value is the one the publisher used. Without retain-as-published the broker would clear
        // the retain flag for a client that is already subscribed. The client ends after one
        // message, or after 20 seconds without one.
        std::unique_ptr<QProcess> sub(_broker->startClient(
            QStringLiteral("mosquitto_sub"),
            {QStringLiteral("-V"), QStringLiteral("mqttv5"), QStringLiteral("-i"), id, QStringLiteral("-q"),
             QStringLiteral("2"), QStringLiteral("--retain-as-published"), QStringLiteral("-t"), topic,
             QStringLiteral("-C"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("20"), QStringLiteral("-F"),
             QStringLiteral("%t|%q|%r|%C|%R|%D|%E|%F|%P|%l|%p")}));
        // Starting the process is not enough: a message published before the broker has accepted
        // the subscription would be lost, and the test would fail now and then.
        EXPECT_TRUE(_broker->waitForSubacks(id));
        return sub;
    }
    // Keeps the event loop running meanwhile: our client sends from it.
    static QByteArray outputOf(QProcess& sub) {
        // The 30 seconds exceed the client's own limit of 20, so a message that never comes
        // normally shows up as empty output rather than as a process still running. Trimming
        // removes the line end, but would also strip white space at the end of a payload, so
        // expected payloads should not end in any.
        EXPECT_TRUE(waitUntil([&] { return sub.state() == QProcess::NotRunning; }, 30000));
        return sub.readAllStandardOutput().trimmed();
    }

    // Declared first so that it is set up before the adapter, manager and viewer and torn down
    // after them.
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
    // Usage events in the order in which the view model reported them, filled by the callback set
    // in make().
    QStringList tracked;
    // Unique across the suite: the broker's log, which tells when a
    // subscriber is subscribed, lives as long as the suite.
    static inline int _subscribers = 0;
};

// The QoS is fixed at 2 so that a message published again with QoS 1 proves that the received QoS
// is not taken over. Passing nullopt as properties stands for an MQTT 3.1.1 message, whereas a
// default-constructed value is an MQTT 5 message that carries none.
ReceivedMqttMessage received(const QString& topic, const QByteArray& payload, bool retain,
                             std::optional<MqttMessageProperties> properties) {
    ReceivedMqttMessage m;
    m.topic = topic;
    m.payload = payload;
    m.retain = retain;
    m.qos = MqttQos::exactlyOnce;
    m.properties = std::move(properties);
    return m;
}

// Correlation data is the parameter because it is binary in MQTT 5, and the prefill cases need
// both readable text and bytes that are not UTF-8. The second user property has no value, which
// checks that such a row is kept.
MqttMessageProperties fullProperties(const QByteArray& correlationData) {
    MqttMessageProperties p;
    p.contentType = QStringLiteral("application/json");
    p.responseTopic = QStringLiteral("plant/reply");
    p.correlationData = correlationData;
    p.messageExpiryInterval = 90;
    p.payloadFormatUtf8 = true;
    p.userProperties = {{QStringLiteral("line"), QStringLiteral("2")}, {QStringLiteral("shift"), QString()}};
    return p;
}

TEST_F(PublishTopic, TheTypedMessageReachesMosquittoSubWithItsMqtt5PropertiesAndQos1) {
    open(MqttProtocolVersion::v5);
    auto vm = make();
    type(*vm, QStringLiteral("topicName"), QStringLiteral("plant/cmd"));
    type(*vm, QStringLiteral("retain"), true);
    type(*vm, QStringLiteral("payload"), QStringLiteral("{\"go\":1}"));
    type(*vm, QStringLiteral("contentType"), QStringLiteral("application/json"));
    type(*vm, QStringLiteral("responseTopic"), QStringLiteral("plant/reply"));
    type(*vm, QStringLiteral("correlationData"), QStringLiteral("req-42"));
    type(*vm, QStringLiteral("messageExpiryInterval"), QStringLiteral("3600"));
    type(*vm, QStringLiteral("payloadFormatUtf8"), true);
    vm->addUserProperty();
    vm->addUserProperty();
    static_cast<FormControl*>(userProperty(*vm, 0)->control(QStringLiteral("key")))->updateFromUser(QStringLiteral("line"));
    static_cast<FormControl*>(userProperty(*vm, 0)->control(QStringLiteral("value")))->updateFromUser(QStringLiteral("2"));
    // The value of the second row is left untouched, so "shift" has to arrive with an empty value
    // instead of being dropped.
    static_cast<FormControl*>(userProperty(*vm, 1)->control(QStringLiteral("key")))->updateFromUser(QStringLiteral("shift"));
    auto sub = subscribe(QStringLiteral("plant/cmd"));

    ASSERT_TRUE(vm->publishTopic());
    const QByteArray line = outputOf(*sub);
    // The broker delivers the expiry minus the time it held the message.
    const QList<QByteArray> fields = line.split('|');
    // Eleven fields mean ten separators, which holds only because none of the typed values
    // contains a "|".
    ASSERT_EQ(fields.size(), 11) << line.constData();
    EXPECT_EQ(fields[0], "plant/cmd");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[2], "1");
    EXPECT_EQ(fields[3], "application/json");
    EXPECT_EQ(fields[4], "plant/reply");
    EXPECT_EQ(fields[5], "req-42");
    EXPECT_GE(fields[6].toLongLong(), 3500);
    EXPECT_LE(fields[6].toLongLong(), 3600);
    EXPECT_EQ(fields[7], "1");
    EXPECT_TRUE(fields[8].contains("line:2")) << line.constData();
    EXPECT_TRUE(fields[8].contains("shift:")) << line.constData();
    EXPECT_EQ(fields[10], "{\"go\":1}");
    EXPECT_EQ(tracked, QStringList{QStringLiteral("Message published")});
    // value(0) yields an empty string for an empty list, so a missing entry fails the comparison
    // instead of crashing.
    EXPECT_EQ(manager.currentProject()->recentTopics.value(0), QStringLiteral("plant/cmd"));
    runTask(adapter.disconnect());
    // The message was retained and the broker lives on for the other tests, so a later subscriber
    // to this topic would receive it at once. Publishing an empty retained payload makes the
    // broker delete it.
    QProcess::execute(QStringLiteral("mosquitto_pub"), {"-h", test_support::MosquittoBroker::host(), "-p",
                                                        QString::number(_broker->tcpPort()), "-t", "plant/cmd", "-r", "-n"});
}

TEST_F(PublishTopic, AnMqtt311ProjectSendsNoPropertiesAndAnEmptyPayloadStaysEmpty) {
    open(MqttProtocolVersion::v311);
    auto vm = make();
    EXPECT_FALSE(vm->isMqtt5());
    type(*vm, QStringLiteral("topicName"), QStringLiteral("plant/empty"));
    type(*vm, QStringLiteral("contentType"), QStringLiteral("text/plain"));
    // The content type typed above is dropped as a whole with the other properties, because the
    // project's protocol has no place for them.
    EXPECT_EQ(vm->buildProperties(), std::nullopt);
    auto sub = subscribe(QStringLiteral("plant/empty"));
    ASSERT_TRUE(vm->publishTopic());
    // The subscriber speaks MQTT 5 and would print properties if there were any. After topic, QoS
    // 1 and retain 0 come six empty fields, from content type to user properties, then length 0
    // and an empty payload.
    EXPECT_EQ(outputOf(*sub), "plant/empty|1|0|||||||0|");
}

// The rules of the form, one row per case: what is typed into which control
// and the first error that the control then reports ("" for none).
TEST_F(PublishTopic, FieldRules) {
    open(MqttProtocolVersion::v5, false);
    struct Case {
        const char* control;
        QVariant value;
        const char* errorKey;
    };
    const QString s200(200, QLatin1Char('t'));
    // The emoji takes two UTF-16 units, so this string has a QString length of 201 but 200 code
    // points. Its acceptance below shows that the topic limit counts code points; a check on
    // QString::size() would refuse it.
    const QString e200 = QString(199, QLatin1Char('t')) + QString::fromUtf8("😀");  // 200 code points
    // Limits are tested in pairs, the last accepted value and the first refused one, such as 1000
    // and 1001 characters of correlation data. 4294967295 is the largest value that fits the
    // four-byte expiry of MQTT 5. A topic of blanks counts as missing, while blanks around a real
    // topic are accepted.
    const std::vector<Case> cases = {
        {"topicName", QString(), "vlm.common.fieldrequired"},
        {"topicName", QStringLiteral("   "), "vlm.common.fieldrequired"},
        {"topicName", s200, ""},
        {"topicName", e200, ""},
        {"topicName", s200 + QLatin1Char('t'), "fieldcontenttolong.error"},
        {"topicName", QStringLiteral("a/+/c"), "publishtopicdialog.wildcardsError"},
        {"topicName", QStringLiteral("a/#"), "publishtopicdialog.wildcardsError"},
        {"topicName", QStringLiteral(" a/b "), ""},
        {"responseTopic", QStringLiteral("reply/#"), "publishtopicdialog.wildcardsError"},
        {"responseTopic", QString(201, QLatin1Char('r')), "common.fieldcontenttolong.error"},
        {"contentType", QString(201, QLatin1Char('c')), "common.fieldcontenttolong.error"},
        {"correlationData", QString(1000, QLatin1Char('c')), ""},
        {"correlationData", QString(1001, QLatin1Char('c')), "common.fieldcontenttolong.error"},
        {"payload", QString(20000, QLatin1Char('p')), ""},
        {"payload", QString(20001, QLatin1Char('p')), "publishtopicdialog.payload.error"},
        {"messageExpiryInterval", QString(), ""},
        {"messageExpiryInterval", QStringLiteral("0"), ""},
        {"messageExpiryInterval", QStringLiteral("4294967295"), ""},
        {"messageExpiryInterval", QStringLiteral("4294967296"), "publishtopicdialog.messageexpiry.error"},
        {"messageExpiryInterval", QStringLiteral("-1"), "publishtopicdialog.messageexpiry.error"},
        {"messageExpiryInterval", QStringLiteral("12s"), "publishtopicdialog.messageexpiry.error"},
    };
    for (const Case& c : cases) {
        // A new form per row keeps the values and errors of one case out of the next.
        auto vm = make();
        type(*vm, QString::fromLatin1(c.control), c.value);
        EXPECT_EQ(vm->control(QString::fromLatin1(c.control))->errorKey(), QString::fromLatin1(c.errorKey))
            << c.control << " = " << c.value.toString().left(40).toStdString();
    }
}

TEST_F(PublishTopic, TheExpiryIsSentOnlyWhenGivenAndUserPropertiesNeedAKey) {
    open(MqttProtocolVersion::v5, false);
    auto vm = make();
    type(*vm, QStringLiteral("topicName"), QStringLiteral("t"));
    // The arrow needs a filled optional, which an MQTT 5 project gives even when no property was
    // typed.
    EXPECT_EQ(vm->buildProperties()->messageExpiryInterval, std::nullopt);
    type(*vm, QStringLiteral("messageExpiryInterval"), QStringLiteral("4294967295"));
    EXPECT_EQ(vm->buildProperties()->messageExpiryInterval, 4294967295LL);

    int notified = 0;
    // Counts how often the view model itself notifies. Adding a row makes it 1, and removing it
    // makes it 2; typing the key and validating in between must not add to it, or the last count
    // would be higher.
    vm->addListener([&] { ++notified; });
    vm->addUserProperty();
    EXPECT_EQ(notified, 1);
    // The topic is valid here, so the new row with its empty key is what makes the form invalid.
    EXPECT_FALSE(vm->validate());
    EXPECT_EQ(userProperty(*vm, 0)->control(QStringLiteral("key"))->errorKey(), QStringLiteral("vlm.common.fieldrequired"));
    static_cast<FormControl*>(userProperty(*vm, 0)->control(QStringLiteral("key")))->updateFromUser(QStringLiteral("k"));
    EXPECT_TRUE(vm->validate());
    EXPECT_EQ(vm->buildProperties()->userProperties,
              (QList<MqttUserPropertyEntry>{{QStringLiteral("k"), QString()}}));
    vm->removeUserProperty(0);
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(vm->buildProperties()->userProperties.isEmpty());
}

TEST_F(PublishTopic, AnEmptyTopicReportsTheUsageEventButPublishesNothing) {
    // Connected on purpose, so that the refusal can only come from the form and not from a missing
    // connection.
    Project& project = open(MqttProtocolVersion::v5);
    auto vm = make();
    EXPECT_FALSE(vm->publishTopic());
    // The event is reported before the outcome is known, so it counts attempts to publish and not
    // successes.
    EXPECT_EQ(tracked, QStringList{QStringLiteral("Message published")});
    // A touched control may show its error, although the user never entered the field.
    EXPECT_TRUE(vm->control(QStringLiteral("topicName"))->touched());
    EXPECT_EQ(vm->errorMessage(), QString());  // the field shows it
    EXPECT_TRUE(project.recentTopics.isEmpty());
}

// Filling in from a received message, per project version and message.
TEST_F(PublishTopic, PrefillTable) {
    struct Case {
        const char* name;
        MqttProtocolVersion version;
        ReceivedMqttMessage message;
        QVariantMap expected;  // control → value; user properties as "key=value" lines
    };
    // The bytes 0xff and 0xfe never occur in UTF-8, so this cannot be turned into text without
    // loss.
    const QByteArray notUtf8("\xff\xfe\x01", 3);
    // A row checks only the controls it names. An invalid QVariant() expects a control without a
    // value, which is the case for an expiry that was not given, while "" expects empty text.
    const std::vector<Case> cases = {
        {"MQTT 5 message on an MQTT 5 project", MqttProtocolVersion::v5,
         received(QStringLiteral("plant/a"), "21.5", true, fullProperties("req-1")),
         {{"topicName", "plant/a"}, {"retain", true}, {"payload", "21.5"}, {"contentType", "application/json"},
          {"responseTopic", "plant/reply"}, {"correlationData", "req-1"}, {"messageExpiryInterval", 90},
          {"payloadFormatUtf8", true}, {"userProperties", "line=2;shift=;"}}},
        {"correlation data that is not UTF-8 stays empty", MqttProtocolVersion::v5,
         received(QStringLiteral("plant/b"), "x", false, fullProperties(notUtf8)),
         {{"topicName", "plant/b"}, {"retain", false}, {"correlationData", ""}, {"contentType", "application/json"},
          {"userProperties", "line=2;shift=;"}}},
        {"payload that is not UTF-8 shows replacement characters", MqttProtocolVersion::v5,
         received(QStringLiteral("plant/c"), QByteArray("ok\xff", 3), false, MqttMessageProperties{}),
         {{"payload", QStringLiteral("ok\uFFFD")}, {"contentType", ""}, {"messageExpiryInterval", QVariant()},
          {"userProperties", ""}}},
        {"MQTT 3.1.1 project takes topic, retain and payload only", MqttProtocolVersion::v311,
         received(QStringLiteral("plant/d"), "on", true, fullProperties("req-2")),
         {{"topicName", "plant/d"}, {"retain", true}, {"payload", "on"}, {"contentType", ""}, {"correlationData", ""},
          {"responseTopic", ""}, {"messageExpiryInterval", QVariant()}, {"payloadFormatUtf8", false},
          {"userProperties", ""}}},
        {"MQTT 3.1.1 message on an MQTT 5 project", MqttProtocolVersion::v5,
         received(QStringLiteral("plant/e"), "1", false, std::nullopt),
         {{"topicName", "plant/e"}, {"contentType", ""}, {"userProperties", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens another project on the same manager for each row, and it has to happen before
        // make() so that the form sees this row's protocol version.
        open(c.version, false);
        auto vm = make(c.message);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            if (it.key() == QLatin1String("userProperties")) {
                QString lines;
                // Flattens the rows into one string, such as "line=2;shift=;", so that number,
                // order, keys and values are checked in a single comparison.
                for (int i = 0; i < vm->userProperties()->length(); ++i)
                    lines += userProperty(*vm, i)->control(QStringLiteral("key"))->value().toString() + QLatin1Char('=') +
                             userProperty(*vm, i)->control(QStringLiteral("value"))->value().toString() + QLatin1Char(';');
                EXPECT_EQ(lines, it.value().toString());
                continue;
            }
            const QVariant actual = vm->control(it.key())->value();
            // Handled apart because toString() gives an empty string for a missing value too, so
            // the text comparison below could not tell it from empty text.
            if (!it.value().isValid()) {
                EXPECT_TRUE(!actual.isValid() || actual.isNull()) << it.key().toStdString();
            } else {
                // Compared as text, so an expiry matches whether the control holds the number 90
                // or the string "90".
                EXPECT_EQ(actual.toString(), it.value().toString()) << it.key().toStdString();
            }
        }
    }
}

TEST_F(PublishTopic, AReceivedQos2MessageIsPublishedAgainWithQos1) {
    open(MqttProtocolVersion::v5);
    auto vm = make(received(QStringLiteral("plant/again"), "7", false, MqttMessageProperties{}));
    auto sub = subscribe(QStringLiteral("plant/again"));
    ASSERT_TRUE(vm->publishTopic());
    // QoS 1 although the received message had QoS 2. The empty properties leave the six middle
    // fields blank, and the payload "7" has length 1.
    EXPECT_EQ(outputOf(*sub), "plant/again|1|0|||||||1|7");
}

TEST_F(PublishTopic, AFileOf500000BytesIsPublishedAndOneByteMoreIsRefused) {
    Project& project = open(MqttProtocolVersion::v5);
    QTemporaryDir dir;
    // Writes a file of exactly the given size and returns its path. The file is closed when the
    // local QFile goes out of scope, so the data is on hand for the view model that reads it.
    const auto write = [&](const QString& name, qsizetype size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(size, '\0');
        // Cycles through the values 0 to 250, so the content includes null bytes and is not valid
        // UTF-8, as with a real binary file.
        for (qsizetype i = 0; i < size; ++i) bytes[i] = char(i % 251);
        f.write(bytes);
        return f.fileName();
    };
    auto vm = make();
    type(*vm, QStringLiteral("topicName"), QStringLiteral("plant/file"));
    // A typed payload must not be sent in place of the file; the length checked at the end would
    // then be 8 and not 500000.
    type(*vm, QStringLiteral("payload"), QStringLiteral("not this"));

    ASSERT_FALSE(vm->publishTopicFromFile(write(QStringLiteral("big.bin"), 500001)));
    EXPECT_TRUE(vm->errorMessage().contains(QStringLiteral("big.bin"))) << vm->errorMessage().toStdString();
    EXPECT_TRUE(vm->errorMessage().contains(QStringLiteral("500000"))) << vm->errorMessage().toStdString();
    // Kept to show that a missing file is reported with a text of its own and not with the one
    // about the size.
    const QString tooLarge = vm->errorMessage();
    EXPECT_TRUE(project.recentTopics.isEmpty());

    ASSERT_FALSE(vm->publishTopicFromFile(dir.filePath(QStringLiteral("missing.bin"))));
    EXPECT_TRUE(vm->errorMessage().contains(QStringLiteral("missing.bin")));
    EXPECT_NE(vm->errorMessage(), tooLarge);
    EXPECT_FALSE(vm->publishTopicFromFile(dir.path()));  // a folder is no file
    EXPECT_TRUE(project.recentTopics.isEmpty());

    auto sub = subscribe(QStringLiteral("plant/file"));
    const QString fits = write(QStringLiteral("fits.bin"), 500000);
    // The earlier calls passed plain paths; this one passes a file URL, so both forms have to be
    // accepted.
    ASSERT_TRUE(vm->publishTopicFromFile(QUrl::fromLocalFile(fits).toString()));
    // A successful publish also clears the error left by the failed attempts before it.
    EXPECT_EQ(vm->errorMessage(), QString());
    const QList<QByteArray> fields = outputOf(*sub).split('|');
    // The file itself contains "|" bytes (value 124), so the payload is split into many pieces and
    // the exact number of fields means nothing. The first ten come before the payload and stay
    // reliable.
    ASSERT_GE(fields.size(), 10);
    EXPECT_EQ(fields[0], "plant/file");
    EXPECT_EQ(fields[9], "500000");
    EXPECT_TRUE(tracked.isEmpty());  // no usage event for a file
}

TEST_F(PublishTopic, PublishingWhileDisconnectedFailsWithTheReason) {
    // A project is open but not connected, so the form is valid and the failure has to come from
    // the publishing step.
    Project& project = open(MqttProtocolVersion::v5, false);
    auto vm = make();
    type(*vm, QStringLiteral("topicName"), QStringLiteral("plant/offline"));
    EXPECT_FALSE(vm->publishTopic());
    EXPECT_TRUE(vm->errorMessage().contains(QStringLiteral("Not connected"))) << vm->errorMessage().toStdString();
    EXPECT_TRUE(project.recentTopics.isEmpty());

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("small.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    // Flushes the three bytes to disk before the view model opens the file, since this QFile stays
    // in scope. The file is readable and far below the size limit, which leaves the connection as
    // the reason for the refusal.
    f.close();
    EXPECT_FALSE(vm->publishTopicFromFile(f.fileName()));
    EXPECT_TRUE(vm->errorMessage().contains(QStringLiteral("Not connected"))) << vm->errorMessage().toStdString();
}

}  // namespace publish_topic_test
