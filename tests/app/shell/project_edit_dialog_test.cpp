// The project settings dialog in the window, as a new user meets it: typed
// into, checked, and accepted into a project that connects to mosquitto.

#include "fake_file_dialogs.h"
#include "main_window_fixture.h"
#include "quick_file_dialog.h"

#include "app/project/local_store.h"
#include "app/shell/project_commands.h"
#include "app/shell/project_edit_viewmodel.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/abstract_control.h"

#include <QFileInfo>
#include <QTcpServer>

namespace project_edit_dialog_test {

using test_support::runTask;
using test_support::waitUntil;

// Works on the real project settings dialog from two sides: clicks and key presses go to the
// visible fields, while values and errors are read from the form controls behind them. The helpers
// look their item up anew on each call, as every opening builds a new body.
class EditDialog : public MainWindow {
protected:
    // Set in the constructor because the test framework runs it before SetUp(), where the window
    // is built.
    EditDialog() { realProjectDialogs = true; }
    // The current file dialogs are shared by the whole process, so one test's replacement is taken
    // out before the next test starts.
    void TearDown() override {
        FileDialogs::setCurrent(nullptr);
        MainWindow::TearDown();
    }

    // Gives null when the property holds another type. Callers use the result unchecked, so a
    // project settings dialog must be open.
    ProjectEditViewmodel* viewmodel() const {
        return qobject_cast<ProjectEditViewmodel*>(body()->property("viewmodel").value<QObject*>());
    }
    // The text input inside a reactive text field.
    QQuickItem* input(const char* name) const {
        // A missing field gives null instead of a crash, which lets waitUntil() poll this while
        // the dialog is still being built.
        QQuickItem* field = part(name);
        return field ? qvariant_cast<QQuickItem*>(field->property("field")) : nullptr;
    }
    // A reactive field's error text, empty while the field is not there.
    QString errorOf(const char* name) const {
        QQuickItem* field = part(name);
        QObject* control = field ? field->property("control").value<QObject*>() : nullptr;
        return control ? control->property("errorText").toString() : QString();
    }
    // Reads the form's value, not the text on screen. The dialog must be open and the control name
    // must exist, as neither is checked.
    QVariant value(const char* control) const { return viewmodel()->control(QString::fromLatin1(control))->value(); }
    // Sends one key press per character, so the field's own input handling takes part. Characters
    // must fit Latin-1, as others turn into a null character. With replace set, the first key
    // overwrites the selection; an empty text presses no key and so leaves the old content
    // selected but in place.
    void typeInto(const char* field, const QString& text, bool replace = true) {
        QQuickItem* in = input(field);
        ASSERT_NE(in, nullptr) << field;
        click(in);
        in->forceActiveFocus();
        if (replace) QMetaObject::invokeMethod(in, "selectAll");
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        settle(20);
    }
    void openNewProjectDialog() {
        keys(Qt::Key_N);
        // The dialog's body is built after the dialog opens: a busy machine
        // can take longer than a fixed pause.
        ASSERT_TRUE(waitUntil([&] { return input("projectNameField") != nullptr; }));
        // The field can exist before the dialog is ready for clicks, so a short pause follows the
        // wait.
        settle(300);
    }
};

TEST_F(EditDialog, ANewProjectTypedInTheDialogOpensAndConnects) {
    openNewProjectDialog();
    EXPECT_EQ(dialog()->property("title").toString(), VlmTranslator::instance().t(QStringLiteral("projectedit.title")));
    typeInto("projectNameField", QStringLiteral("Plant floor"));
    typeInto("hostField", test_support::MosquittoBroker::host());
    typeInto("portField", QString::number(_broker->tcpPort()));
    // The body scrolls in a 1280x800 window; its scroll bar has a lane of
    // its own, clear of the fields (the protocol box ends at the right).
    auto* bar = qobject_cast<QQuickItem*>(dialog()->findChild<QObject*>(QStringLiteral("dialogScrollBar")));
    ASSERT_NE(bar, nullptr);
    // The bar's size is the share of the content in view: 600 of 1000 pixels gives 0.6. At 1
    // everything fits and there is nothing to scroll, so the lane is checked below 1 only.
    if (bar->isVisible() && bar->property("size").toDouble() < 1) {
        // Both edges are taken in scene coordinates, as the bar and the fields have different
        // parents.
        const qreal barLeft = bar->mapToScene(QPointF(0, 0)).x();
        for (const char* name : {"protocolVersionBox", "portField", "hostField"}) {
            QQuickItem* field = part(name);
            EXPECT_LE(field->mapToScene(QPointF(field->width(), 0)).x(), barLeft) << name << " lies under the scroll bar";
        }
    }
    shoot(QStringLiteral("project-edit-dialog-mqtt5"));
    click(part("okButton"));
    // Opening the project and closing the dialog are awaited one after the other, since neither is
    // sure to be done when the click returns.
    ASSERT_TRUE(waitUntil([&] { return manager->currentProject() != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    const auto project = manager->currentProject();
    EXPECT_EQ(project->name, QStringLiteral("Plant floor"));
    EXPECT_EQ(project->mqttSettings.port, _broker->tcpPort());
    EXPECT_EQ(project->mqttSettings.protocolVersion, MqttProtocolVersion::v5);
    EXPECT_EQ(runTask(LocalStore().getProjects()).size(), 1u);

    // Connecting shows that the typed host and port reached the settings in a form the broker
    // connection can use.
    click(item("connectButton"));
    ASSERT_TRUE(waitUntil([&] { return adapter->isConnected(); }));
    EXPECT_EQ(adapter->protocolVersion(), MqttProtocolVersion::v5);
}

// First stores a project named "Taken" and closes it, so the clash below is with a stored name and
// not with the open project.
TEST_F(EditDialog, AnInvalidFormKeepsTheDialogOpenWithItsErrors) {
    ASSERT_TRUE(runTask(manager->openProject(std::make_shared<Project>(
        MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), QStringLiteral("Taken")))));
    ASSERT_TRUE(runTask(manager->closeProject()));
    openNewProjectDialog();
    typeInto("projectNameField", QStringLiteral("Taken"));
    click(part("okButton"));
    const QString expected = VlmTranslator::instance().t(QStringLiteral("projectedit.projectname.error"));
    // Awaited rather than read at once, because the check against the stored names may finish
    // after the click.
    EXPECT_TRUE(waitUntil([&] { return errorOf("projectNameField") == expected; }))
        << errorOf("projectNameField").toStdString();
    ASSERT_NE(dialog(), nullptr);
    // Every field was touched: the empty host shows its error too.
    EXPECT_FALSE(errorOf("hostField").isEmpty());
    click(part("cancelButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    // Cancelling after a refused OK leaves no half-made project open.
    EXPECT_EQ(manager->currentProject(), nullptr);
}

// Follows one dialog through a chain of settings, each step starting from the state the last one
// left. The port shows the chain: 1883 for plain TCP, 8000 with WebSocket, 8883 with TLS over TCP.
TEST_F(EditDialog, TestBrokersVersionAndCertificateFiles) {
    openNewProjectDialog();
    // Version 3.1.1 turns the MQTT 5 options off.
    viewmodel()->control(QStringLiteral("protocolVersion"))->setValue(QStringLiteral("v311"));
    settle();
    EXPECT_EQ(part("protocolVersionBox")->property("currentIndex").toInt(), 0);
    EXPECT_EQ(value("protocolVersion").toString(), QStringLiteral("v311"));
    EXPECT_FALSE(input("sessionExpiryField")->isEnabled());

    // The second test broker from the host field's menu, then WebSocket.
    viewmodel()->hostnameFieldChanged(QStringLiteral("broker.hivemq.com"));
    settle();
    EXPECT_EQ(input("hostField")->property("text").toString(), QStringLiteral("broker.hivemq.com"));
    EXPECT_EQ(input("portField")->property("text").toString(), QStringLiteral("1883"));
    // Switching to WebSocket changes two fields for this broker: the host gains the path /mqtt and
    // the port goes from 1883 to 8000.
    click(part("useWebSocketBox")->property("box").value<QQuickItem*>());
    settle();
    EXPECT_EQ(input("hostField")->property("text").toString(), QStringLiteral("broker.hivemq.com/mqtt"));
    EXPECT_EQ(input("portField")->property("text").toString(), QStringLiteral("8000"));

    // Certificates apply to TLS over TCP only.
    auto* folder = part("caCertificateFieldButton");
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->isEnabled());
    // WebSocket goes off before TLS comes on, since the certificate button needs both conditions
    // and is checked after the pair.
    click(part("useWebSocketBox")->property("box").value<QQuickItem*>());
    click(part("useSslBox")->property("box").value<QQuickItem*>());
    settle();
    EXPECT_EQ(input("portField")->property("text").toString(), QStringLiteral("8883"));
    EXPECT_TRUE(folder->isEnabled());
    // The function has to come from the engine that runs the dialog body, as a script value cannot
    // be used in another engine.
    QJSEngine* js = qjsEngine(body());
    // Replaces the picker with a function that answers at once with a fixed path. No file dialog
    // opens and the file need not exist. The outer brackets make the script an expression, so that
    // evaluating it yields the function.
    body()->setProperty("pickFile", QVariant::fromValue(js->evaluate(
        QStringLiteral("(function(done) { done('/etc/ombrix/ca.pem') })"))));
    click(folder);
    settle();
    EXPECT_EQ(value("caCertificate").toString(), QStringLiteral("/etc/ombrix/ca.pem"));
    shoot(QStringLiteral("project-edit-dialog-mqtt311"));
}

// Renames a connected project and expects one disconnect followed by a new connection, with the
// same project object still open.
TEST_F(EditDialog, SettingsOfAConnectedProjectReconnectAfterOk) {
    auto project = std::make_shared<Project>(
        MqttSettings(test_support::MosquittoBroker::host(), QStringLiteral("ui-settings"), _broker->tcpPort()),
        QStringLiteral("Live"));
    ASSERT_TRUE(runTask(manager->openProject(project)));
    click(item("connectButton"));
    // Connected as the window says it: the adapter's session stands a turn
    // of the event loop before the connection is announced.
    ASSERT_TRUE(waitUntil([&] { return providers->connection()->isConnected(); }));
    int disconnects = 0;
    QObject scope;  // ends the connection with the local it counts in
    // Counting starts after the first connection stands, so the one disconnect expected below
    // comes from the changed settings.
    QObject::connect(adapter, &MqttAdapter::disconnectedEvent, &scope, [&] { ++disconnects; });

    // The command is started by name, without a click. Its dialog appears later, hence the wait.
    AppProviders::of(engine.get())->commands()->start(QStringLiteral("editProjectSettings"));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    settle(300);
    EXPECT_EQ(input("projectNameField")->property("text").toString(), QStringLiteral("Live"));
    typeInto("projectNameField", QStringLiteral("Live line"));
    click(part("okButton"));
    // Being connected proves nothing alone, as the old session may still be up right after OK. The
    // count shows that it ended first.
    ASSERT_TRUE(waitUntil([&] { return disconnects == 1 && adapter->isConnected(); }));
    EXPECT_EQ(manager->currentProject(), project);
    EXPECT_EQ(project->name, QStringLiteral("Live line"));
    QStringList stored;
    for (const auto& p : runTask(LocalStore().getProjects())) stored << p.name;
    // A single entry shows that the rename replaced the stored project; otherwise "Live" would be
    // listed beside "Live line".
    EXPECT_EQ(stored, QStringList{QStringLiteral("Live line")});
}

TEST_F(EditDialog, SettingsOfAProjectStillConnectingConnectWithTheNewSettingsAfterOk) {
    // A broker that accepts and never answers the CONNECT: the window says
    // "connecting" while the user mends the port in the settings.
    QTcpServer silent;
    // The listener completes the TCP connection but nothing reads from it or writes to it, so the
    // MQTT handshake stays open.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto project = std::make_shared<Project>(
        MqttSettings(test_support::MosquittoBroker::host(), QStringLiteral("ui-settings"), silent.serverPort()),
        QStringLiteral("Stuck"));
    ASSERT_TRUE(runTask(manager->openProject(project)));
    click(item("connectButton"));
    // Two conditions pin the state: the pending connection shows that TCP is up, and
    // isConnecting() that the MQTT session is not.
    ASSERT_TRUE(waitUntil([&] { return providers->connection()->isConnecting() && silent.hasPendingConnections(); }));

    AppProviders::of(engine.get())->commands()->start(QStringLiteral("editProjectSettings"));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    settle(300);
    typeInto("portField", QString::number(_broker->tcpPort()));
    click(part("okButton"));
    // Only the real broker can answer, so reaching this state means that the stuck attempt was
    // given up and the new port used.
    ASSERT_TRUE(waitUntil([&] { return providers->connection()->isConnected(); }));
    EXPECT_FALSE(providers->connection()->isConnecting());
    EXPECT_EQ(manager->currentProject(), project);
    EXPECT_EQ(project->mqttSettings.port, _broker->tcpPort());
    // The port is checked in the open project above and in the store here, because either could
    // keep the old one.
    EXPECT_EQ(runTask(LocalStore().getProjects()).at(0).mqttSettings.port, _broker->tcpPort());
}

// Carries a picked certificate the whole way: file dialog, form control, text field, project
// settings and at last a TLS connection to the test broker.
TEST_F(EditDialog, ACaCertificatePickedInTheFileDialogConnectsOverTls) {
    FileDialogs::setCurrent(nullptr);
    openNewProjectDialog();
    typeInto("projectNameField", QStringLiteral("Secure plant"));
    typeInto("hostField", test_support::MosquittoBroker::host());
    click(part("useSslBox")->property("box").value<QQuickItem*>());
    settle();
    // Typed after the TLS box is ticked, because ticking it can put another port into the field.
    typeInto("portField", QString::number(_broker->tlsPort()));
    QQuickItem* folder = part("caCertificateFieldButton");
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->isEnabled());
    click(folder);
    // The window's own file dialog, over the project dialog.
    test_support::QuickFileDialog files = test_support::QuickFileDialog::waitFor(window);
    ASSERT_TRUE(files.found()) << "no file dialog was shown";
    EXPECT_EQ(files.title(), VlmTranslator::instance().t(QStringLiteral("projectedit.selectfile.tooltip")));
    const QFileInfo ca(_broker->caCertificatePath());
    // The folder comes first, as the name selected next is looked up in the folder shown.
    ASSERT_TRUE(files.goTo(ca.absolutePath()));
    ASSERT_TRUE(files.select(ca.fileName()));
    shoot(QStringLiteral("project-edit-file-dialog"));
    ASSERT_TRUE(files.accept());
    // The form receives the path through the dialog's answer, which may come after accept()
    // returns.
    ASSERT_TRUE(waitUntil([&] { return value("caCertificate").toString() == ca.absoluteFilePath(); }))
        << value("caCertificate").toString().toStdString();
    EXPECT_EQ(input("caCertificateField")->property("text").toString(), ca.absoluteFilePath());
    // The project dialog is still there, and OK takes the certificate along.
    ASSERT_EQ(openDialogs().size(), 1);
    click(part("okButton"));
    ASSERT_TRUE(waitUntil([&] { return manager->currentProject() != nullptr; }));
    // The setting is optional, so the comparison also fails when no certificate was stored at all.
    EXPECT_EQ(manager->currentProject()->mqttSettings.caCertificatePath, std::optional<QString>(ca.absoluteFilePath()));
    click(item("connectButton"));
    EXPECT_TRUE(waitUntil([&] { return adapter->isConnected(); })) << "the picked CA did not carry the TLS connection";
}

TEST_F(EditDialog, AFileDialogThatCannotBeShownSaysWhyAndTheFieldStays) {
    // Kept in a shared pointer, so the test can still read the call count after handing the object
    // over.
    auto files = std::make_shared<test_support::FakeFileDialogs>();
    files->failure = QStringLiteral("The file dialog could not be opened: there is no window to show it in");
    FileDialogs::setCurrent(files);
    openNewProjectDialog();
    click(part("useSslBox")->property("box").value<QQuickItem*>());
    settle();
    click(part("caCertificateFieldButton"));
    // Two open dialogs mean that the message came on top and the project dialog stayed beneath it.
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    EXPECT_EQ(openDialogs().last()->property("message").toString(), *files->failure);
    // One click asks once: a failure is reported and not tried again.
    EXPECT_EQ(files->pickCalls, 1);
    dialogController(openDialogs().last())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    // The failed pick leaves the form's value empty, with neither a path nor the error text in it.
    EXPECT_TRUE(value("caCertificate").toString().isEmpty());
}

}  // namespace project_edit_dialog_test
