// The publish dialog in the main window: opened from the message detail
// view's edit button filled in with the selected message (MQTT 5 properties
// included), opened empty as the command bar does, and a publish that fails
// because the connection is down, which keeps the dialog open with the error.

#include "main_window_fixture.h"
#include "quick_file_dialog.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/publish_topic_viewmodel.h"
#include "app/widgets/file_dialogs.h"

#include <QJSValue>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QUrl>

namespace publish_dialog_test {

using test_support::runTask;
using test_support::waitUntil;

// Drives the real main window against a running mosquitto broker. A test connects first, because
// the "#" subscription is how published messages get back to the viewer. It then opens the dialog,
// works it by clicks and keys, and judges the result by three things: the stack of open dialogs,
// the dialog's view model, and the bytes or properties that return. A closed dialog stands for a
// successful publish, and an untouched recentTopics list stands for nothing having been sent.
class PublishDialog : public MainWindow {
protected:
    QObject* tab() const { return item<QObject>("topicViewerTab"); }

    // An MQTT 5 project subscribed to everything, connected with the
    // application bar's button.
    std::shared_ptr<Project> connectV5() {
        // A client id of its own per test: the broker's log, read for the
        // subscription's acknowledgement, lives as long as the suite.
        static int projects = 0;
        // The counter is incremented first, so the ids run Publisher-1, Publisher-2 and so on.
        // With a repeated id, the wait for the SUBACK below could be satisfied by an earlier
        // test's line in the log.
        auto project = brokerProject(QStringLiteral("Publisher-%1").arg(++projects));
        // Version and subscription have to be in place before the project is opened and connected.
        // The version decides whether the dialog offers its MQTT 5 section.
        project->mqttSettings.protocolVersion = MqttProtocolVersion::v5;
        project->topicSubscriptions.emplace_back(QStringLiteral("#"), MqttQos::atMostOnce);
        open(project);
        click(item("connectButton"));
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(waitUntil([&] { return adapter->isConnected(); }));
        // Being connected is not enough: a message published before the broker has acknowledged
        // the subscription would not be delivered here, and a test waiting for it would run into
        // its timeout.
        EXPECT_TRUE(_broker->waitForSubacks(project->mqttSettings.clientId));
        return project;
    }
    // mosquitto_pub with MQTT 5 properties; waits until the viewer has it.
    void publishWithProperties(const QString& topic, const QString& payload) {
        // Taken before publishing, so that the wait below sees a new arrival and not a message
        // already in the buffer.
        const qsizetype before = viewer().messageBuffer().length();
        // Blocks until mosquitto_pub has exited; with QoS 1 that is after the broker has
        // acknowledged the message. The exit code is not looked at, so a failed run shows up as
        // the wait below timing out.
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {"-V", "mqttv5", "-h", test_support::MosquittoBroker::host(), "-p",
                           QString::number(_broker->tcpPort()), "-t", topic, "-m", payload, "-q", "1",
                           "-D", "publish", "content-type", "application/json",
                           "-D", "publish", "response-topic", "plant/reply",
                           "-D", "publish", "correlation-data", "req-7",
                           "-D", "publish", "message-expiry-interval", "600",
                           "-D", "publish", "user-property", "line", "2"});
        // A fatal failure leaves only this helper. The calling test carries on, so it still has to
        // check what it goes on to use.
        ASSERT_TRUE(waitUntil([&] { return viewer().messageBuffer().length() > before; }));
    }
    // The last open dialog counts as the one in front. Null when none is open, which lets the
    // tests poll this until a dialog appears.
    QObject* frontDialog() const { return openDialogs().isEmpty() ? nullptr : openDialogs().last(); }
    static QQuickItem* bodyOf(QObject* dialog) {
        // Null in gives null out. part() and viewmodelOf() pass that on, so a missing dialog ends
        // in a failed check on their result.
        return dialog ? qvariant_cast<QQuickItem*>(dialog->property("contentObject")) : nullptr;
    }
    static QQuickItem* part(QObject* dialog, const char* name) {
        QQuickItem* body = bodyOf(dialog);
        // findChild searches the whole tree below the body by objectName, so a part may be nested
        // at any depth.
        return body ? body->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    static PublishTopicViewmodel* viewmodelOf(QObject* dialog) {
        QQuickItem* body = bodyOf(dialog);
        return body ? qvariant_cast<PublishTopicViewmodel*>(body->property("viewmodel")) : nullptr;
    }
    // Reads fields that wrap their input: the text sits on the object in the "field" property.
    // Without a field or an input the result is an empty string, which fails a comparison with the
    // expected text. The payload field has "text" on itself and is read directly.
    static QString fieldText(QQuickItem* field) {
        QObject* input = field ? field->property("field").value<QObject*>() : nullptr;
        return input ? input->property("text").toString() : QString();
    }
    void openEmpty() {
        QVariant future;
        // Functions declared in QML take and return QVariant when called this way, so both the
        // argument and the return value must be passed as such. The returned value is not needed;
        // the wait below watches for the dialog itself.
        ASSERT_TRUE(QMetaObject::invokeMethod(tab(), "openPublishDialog", Q_RETURN_ARG(QVariant, future),
                                              Q_ARG(QVariant, false)));
        ASSERT_TRUE(waitUntil([&] { return frontDialog() != nullptr; }));
        settle(300);
    }
    void typeInto(QQuickItem* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        // The click gives the field the focus. The keys below are sent to the window, which hands
        // them to whichever item has it.
        click(field);
        // toLatin1 turns a character outside Latin-1 into a null, so this only suits plain topics
        // such as "plant/+/x".
        for (const QChar ch : text) QTest::keyClick(window, ch.toLatin1());
        settle();
    }
};

TEST_F(PublishDialog, EditInTheDetailViewOpensItFilledInAndPublishSendsAndCloses) {
    connectV5();
    publishWithProperties(QStringLiteral("plant/line-2/setpoint"), QStringLiteral(R"({"target":21.5})"));
    // Selected through the view model and not by a click in a list. The last message is the one
    // just published, since the helper waited for it.
    controller->viewModel()->setSelectedMessage(viewer().messageBuffer().getLastMessage());
    // The button is looked up anew on each poll because it may not exist until the detail view
    // shows the message.
    ASSERT_TRUE(waitUntil([&] { return item("editButton") && item("editButton")->isVisible(); }));
    settle(600);
    click(item("editButton"));
    ASSERT_TRUE(waitUntil([&] { return frontDialog() != nullptr; }));
    settle(300);
    QObject* dialog = frontDialog();
    PublishTopicViewmodel* vm = viewmodelOf(dialog);
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(vm->isMqtt5());
    EXPECT_EQ(fieldText(part(dialog, "publishTopicField")), QStringLiteral("plant/line-2/setpoint"));
    EXPECT_EQ(part(dialog, "publishPayloadField")->property("text").toString(), QStringLiteral(R"({"target":21.5})"));
    EXPECT_EQ(vm->control(QStringLiteral("contentType"))->value().toString(), QStringLiteral("application/json"));
    EXPECT_EQ(vm->control(QStringLiteral("correlationData"))->value().toString(), QStringLiteral("req-7"));
    EXPECT_EQ(vm->userProperties()->length(), 1);

    // The MQTT 5 section opens and shows the properties.
    QQuickItem* section = part(dialog, "publishMqtt5Section");
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isEnabled());
    click(section->property("header").value<QQuickItem*>());
    settle(300);
    EXPECT_TRUE(section->property("open").toBool());
    EXPECT_EQ(fieldText(part(dialog, "responseTopicField")), QStringLiteral("plant/reply"));
    shoot(QStringLiteral("publish_dialog_mqtt5"));

    // Counted again, because the original message has the same topic and payload: only a growing
    // buffer tells the dialog's message from it.
    const qsizetype before = viewer().messageBuffer().length();
    click(part(dialog, "publishButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    // Our own message comes back through the "#" subscription, with its properties.
    ASSERT_TRUE(waitUntil([&] { return viewer().messageBuffer().length() > before; }));
    const ReceivedMqttMessagePtr echoed = viewer().messageBuffer().getLastMessage();
    EXPECT_EQ(echoed->topic, QStringLiteral("plant/line-2/setpoint"));
    // Fatal, since the lines below dereference the optional.
    ASSERT_TRUE(echoed->properties.has_value());
    EXPECT_EQ(echoed->properties->contentType, QStringLiteral("application/json"));
    // The entry has gone from mosquitto_pub through the viewer, the dialog and the broker and
    // back. The outer parentheses keep the macro from splitting the initializer at its comma.
    EXPECT_EQ(echoed->properties->userProperties,
              (QList<MqttUserPropertyEntry>{{QStringLiteral("line"), QStringLiteral("2")}}));
}

// Edit and publish on a message of 200 KB: longer than the field takes, so
// the dialog shows it whole in pieces (only those in view laid out), says
// why it cannot go out as it is and sends nothing for it; "Edit here" puts
// it into the field, and what the user leaves there goes out byte for byte
// (mosquitto_sub receives exactly those bytes).
TEST_F(PublishDialog, ALargeMessageIsShownWholeAndOnlyWhatTheFieldHoldsIsPublished) {
    auto project = connectV5();
    // JSON of 200,000 bytes with characters outside ASCII, from mosquitto_pub.
    QByteArray big = "[";
    // One object is at most 52 bytes in UTF-8. The loop starts its last round below 199,900, so it
    // ends at 199,951 at most and leaves room for the padding.
    for (int i = 0; big.size() < 199900; ++i)
        big += QStringLiteral(R"({"sensor":"Kühlraum-%1","value":%2,"unit":"°C"},)").arg(i).arg(i % 97).toUtf8();
    // Drops the comma after the last object, which JSON does not allow before the closing bracket.
    big.chop(1);
    // Spaces fill up to 199,999 bytes and the bracket makes 200,000. With 199,930 bytes so far, 69
    // spaces are added.
    big += QByteArray(200000 - 1 - big.size(), ' ') + "]";
    ASSERT_EQ(big.size(), 200000);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    // Closing flushes what QFile has buffered; mosquitto_pub reads the file next. The payload goes
    // by file because Linux does not accept a single argument of this length.
    file.close();
    const qsizetype before = viewer().messageBuffer().length();
    ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                {"-h", test_support::MosquittoBroker::host(), "-p", QString::number(_broker->tcpPort()),
                                 "-t", "plant/big", "-f", file.fileName(), "-q", "1"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return viewer().messageBuffer().length() > before; }));
    const ReceivedMqttMessagePtr received = viewer().messageBuffer().getLastMessage();
    ASSERT_EQ(received->payload, big);
    controller->viewModel()->setSelectedMessage(received);
    ASSERT_TRUE(waitUntil([&] { return item("editButton") && item("editButton")->isVisible(); }));
    settle(600);
    click(item("editButton"));
    ASSERT_TRUE(waitUntil([&] { return frontDialog() != nullptr; }));
    settle(300);
    QObject* dialog = frontDialog();
    QQuickItem* pieces = part(dialog, "publishPayloadPieces");
    QQuickItem* field = part(dialog, "publishPayloadField");
    ASSERT_TRUE(pieces && field);
    // Shown whole, in pieces; the field itself holds nothing yet.
    EXPECT_TRUE(pieces->isVisible());
    EXPECT_FALSE(field->isVisible());
    const QString text = QString::fromUtf8(big);
    EXPECT_EQ(pieces->property("shownText").toString(), text);
    const QVariant model = pieces->property("model");
    // A QML model can reach C++ as a JavaScript array inside a QJSValue or as a plain list, so
    // both are turned into strings.
    const QStringList shownPieces = model.metaType() == QMetaType::fromType<QJSValue>()
                                        ? model.value<QJSValue>().toVariant().toStringList()
                                        : model.toStringList();
    // Joined without a separator, so a gap, an overlap or a changed order between the pieces would
    // show.
    EXPECT_EQ(shownPieces.join(QString()), text);
    EXPECT_GT(pieces->property("count").toInt(), 1);
    QQuickItem* note = part(dialog, "payloadLongNote");
    ASSERT_NE(note, nullptr);
    // The note gives the length in characters, not bytes. That is below 200,000, as "ü" and "°"
    // take two bytes each in UTF-8 but count as one here.
    EXPECT_TRUE(note->property("text").toString().contains(QString::number(text.size()))) << note->property("text").toString().toStdString();
    EXPECT_EQ(viewmodelOf(dialog)->control(QStringLiteral("payload"))->value().toString(), text);
    shoot(QStringLiteral("publish_dialog_large_payload"));

    // As it is, it does not go out: the form says why and stays open.
    click(part(dialog, "publishButton"));
    // Nothing is expected to happen, so there is no condition to wait for; the dialog gets a fixed
    // time to do something wrong.
    settle(300);
    EXPECT_EQ(openDialogs().size(), 1);
    // A successful publish puts its topic into this list, so an empty list shows that none took
    // place.
    EXPECT_TRUE(project->recentTopics.isEmpty());
    EXPECT_EQ(viewmodelOf(dialog)->control(QStringLiteral("payload"))->errorKey(),
              QStringLiteral("publishtopicdialog.payload.error"));

    // Edited here down to what the field takes, it goes out as shown.
    click(part(dialog, "payloadEditHereButton"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->property("length").toInt() == text.size(); }));
    EXPECT_FALSE(pieces->isVisible());
    // Counted in UTF-16 units. Every character of this text is a single unit, so the cut cannot
    // split one. The closing bracket is lost, so the text is no longer valid JSON and has to go
    // out regardless.
    const QString kept = text.left(19999);
    field->setProperty("text", kept);
    EXPECT_EQ(viewmodelOf(dialog)->control(QStringLiteral("payload"))->value().toString(), kept);
    QProcess sub;
    // -C 1 ends the program after one message, -N leaves out the newline it would add, so the
    // output is the bare payload, and -W 20 gives up after 20 seconds. The fixed client id lets
    // the line below wait for its SUBACK before anything is published.
    sub.start(QStringLiteral("mosquitto_sub"), {"-h", test_support::MosquittoBroker::host(), "-p",
                                                QString::number(_broker->tcpPort()), "-i", "big-payload-sub", "-t",
                                                "plant/big", "-C", "1", "-N", "-W", "20"});
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("big-payload-sub")));
    click(part(dialog, "publishButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return sub.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(sub.exitCode(), 0);
    EXPECT_EQ(sub.readAllStandardOutput(), kept.toUtf8());
}

TEST_F(PublishDialog, PublishingWhileDisconnectedShowsTheErrorAndKeepsTheDialogOpen) {
    auto project = connectV5();
    openEmpty();
    QObject* dialog = frontDialog();
    ASSERT_NE(dialog, nullptr);
    typeInto(part(dialog, "publishTopicField"), QStringLiteral("plant/offline"));
    EXPECT_EQ(fieldText(part(dialog, "publishTopicField")), QStringLiteral("plant/offline"));
    // Cut only after the dialog is open and filled in, so that the failure comes from publishing
    // and not from opening. runTask finishes the disconnect before the check that follows.
    runTask(adapter->disconnect());
    ASSERT_FALSE(adapter->isConnected());

    click(part(dialog, "publishButton"));
    // The error opens as a second dialog on top; the publish dialog stays first in the list.
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    EXPECT_EQ(openDialogs().first(), dialog);
    const QString shown = openDialogs().last()->property("message").toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Not connected"))) << shown.toStdString();
    shoot(QStringLiteral("publish_dialog_not_connected"));
    dialogController(openDialogs().last())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    // The typed topic must survive the error, so the user can reconnect and try again without
    // entering it anew.
    EXPECT_EQ(fieldText(part(dialog, "publishTopicField")), QStringLiteral("plant/offline"));
    EXPECT_TRUE(project->recentTopics.isEmpty());
}

TEST_F(PublishDialog, AnInvalidTopicShowsItsErrorAndSendsNothing) {
    auto project = connectV5();
    openEmpty();
    QObject* dialog = frontDialog();
    // "+" is a wildcard for subscriptions and not allowed in a topic that is published to.
    typeInto(part(dialog, "publishTopicField"), QStringLiteral("plant/+/x"));
    click(part(dialog, "publishButton"));
    settle(300);
    EXPECT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(viewmodelOf(dialog)->control(QStringLiteral("topicName"))->errorKey(),
              QStringLiteral("publishtopicdialog.wildcardsError"));
    EXPECT_TRUE(project->recentTopics.isEmpty());
    click(part(dialog, "cancelButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
}

TEST_F(PublishDialog, EnterInTheTopicFieldPublishesAndTheRecentTopicsAreOffered) {
    auto project = connectV5();
    // Set before the dialog opens, and in an order that is not alphabetical, so the comparison
    // below would notice sorting.
    project->recentTopics = {QStringLiteral("plant/b"), QStringLiteral("plant/a")};
    openEmpty();
    QObject* dialog = frontDialog();
    EXPECT_EQ(viewmodelOf(dialog)->recentTopics(), project->recentTopics);
    EXPECT_TRUE(itemEnabled(part(dialog, "recentTopicsButton")));
    typeInto(part(dialog, "publishTopicField"), QStringLiteral("plant/c"));
    // Return goes to the topic field, which still has the focus from typing.
    keys(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    // The newest topic goes to the front, ahead of "plant/b". value(0) gives an empty string for
    // an empty list, so a miss fails the check without a crash.
    EXPECT_EQ(project->recentTopics.value(0), QStringLiteral("plant/c"));
}

TEST_F(PublishDialog, PublishAFileRefusesOneTooLargeWithItsOwnTextAndSendsOneThatFits) {
    auto project = connectV5();
    QTemporaryDir dir;
    // Creates a file of the given size and returns its URL as text, the form in which the replaced
    // picker hands over its choice. The file is closed when the lambda returns.
    const auto write = [&](const QString& name, qsizetype size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return QUrl::fromLocalFile(f.fileName()).toString();
    };
    // The two sizes sit on either side of the limit: 500,000 bytes must go out, one byte more must
    // be refused.
    const QString tooLarge = write(QStringLiteral("too-large.bin"), 500001);
    const QString fits = write(QStringLiteral("fits.bin"), 500000);
    openEmpty();
    QObject* dialog = frontDialog();
    QQuickItem* body = bodyOf(dialog);
    // The system's file dialog is played by a function that answers with `chosen`.
    QString chosen = tooLarge;
    // Replaces the dialog's picker with a JavaScript function that calls back at once. The URL is
    // written into the function's source, so this has to be called again for each new answer.
    const auto answerWith = [&](const QString& url) {
        body->setProperty("pickFile",
                          QVariant::fromValue(engine->evaluate(QStringLiteral("(function(done) { done(\"%1\") })").arg(url))));
    };
    typeInto(part(dialog, "publishTopicField"), QStringLiteral("plant/file"));
    answerWith(chosen);
    click(part(dialog, "publishFileButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    const QString shown = openDialogs().last()->property("message").toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("too-large.bin")) && shown.contains(QStringLiteral("500000")))
        << shown.toStdString();
    dialogController(openDialogs().last())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    EXPECT_TRUE(project->recentTopics.isEmpty());
    settle(400);  // the error dialog fades out

    answerWith(fits);
    click(part(dialog, "publishFileButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }))
        << openDialogs().size() << " " << viewmodelOf(dialog)->errorMessage().toStdString();
    EXPECT_EQ(project->recentTopics.value(0), QStringLiteral("plant/file"));
}

// "Publish a file…" with the window's own file dialog: the file chosen there
// goes out, and comes back from mosquitto with its bytes.
TEST_F(PublishDialog, AFileChosenInTheWindowsFileDialogIsPublished) {
    // Done before the project is opened, as the rest of the test looks for a file dialog inside
    // the window and operates it there.
    FileDialogs::setCurrent(nullptr);
    auto project = connectV5();
    QTemporaryDir dir;
    // Control bytes make this more than plain text, so a conversion on the way would show. The
    // space after \x02 also ends the escape, which would otherwise take in following hex digits.
    const QByteArray bytes("\x01\x02 reading 21.5\n");
    {
        // The block closes the file at its end, so its content is on disk before the dialog reads
        // it.
        QFile f(dir.filePath(QStringLiteral("reading.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    openEmpty();
    QObject* dialog = frontDialog();
    typeInto(part(dialog, "publishTopicField"), QStringLiteral("plant/upload"));
    click(part(dialog, "publishFileButton"));
    test_support::QuickFileDialog files = test_support::QuickFileDialog::waitFor(window);
    ASSERT_TRUE(files.found()) << "no file dialog was shown";
    ASSERT_TRUE(files.goTo(dir.path()));
    ASSERT_TRUE(files.select(QStringLiteral("reading.bin")));
    ASSERT_TRUE(files.accept());
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }))
        << openDialogs().size() << " " << viewmodelOf(dialog)->errorMessage().toStdString();
    // Looked up by topic, so no count from before is needed; this test publishes to it once. The
    // dialog may close before the message has come back, hence the separate wait.
    ASSERT_TRUE(waitUntil([&] { return viewer().messageBuffer().getLastMessageForTopic(u"plant/upload") != nullptr; }));
    EXPECT_EQ(viewer().messageBuffer().getLastMessageForTopic(u"plant/upload")->payload, bytes);
}

}  // namespace publish_dialog_test
