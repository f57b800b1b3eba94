// The recorded-device and VDA 5050 device dialogs on screen, offscreen in
// their frames: their states, tabs, findings and saves; and devices saved
// from them, started through the simulator service, publishing on the
// topics the dialogs showed.
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/widgets/recorded_device_viewmodel.h"
#include "app/simulator/widgets/vda5050_device_viewmodel.h"
#include "english_table.h"
#include "framed_dialog.h"
#include "recorder_world.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "text_contrast.h"

#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace device_dialogs_screen_test {

using test_support::FramedDialog;
using test_support::FixtureRecording;
using test_support::RecorderWorld;
using test_support::runTask;
using test_support::waitUntil;

// Expected texts are looked up by key, so rewording a translation does not break a test. Each test
// loads the English table before its first lookup.
QString tr(const char* key, const QStringList& args = {}) { return VlmTranslator::instance().tr(QString::fromLatin1(key), args); }

// Searches depth first through the visual children, which also reaches items created by repeaters.
// The starting item itself is not tested, and a null start gives null, so lookups can be chained.
// With duplicate names the first match in child order wins.
QQuickItem* find(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
}
// In the body or among the buttons pinned under it.
QQuickItem* item(const FramedDialog& d, const char* name) {
    // Starts at the frame's content item instead of body(), because deviceSave and deviceCancel
    // lie outside the body.
    return find(qvariant_cast<QQuickItem*>(d.frame->property("contentItem")), QString::fromLatin1(name));
}
// A missing item reads as empty text, so a comparison with a real text fails instead of crashing.
// Comparing with an empty text would not notice the missing item.
QString textOf(QQuickItem* i) { return i ? i->property("text").toString() : QString(); }
// Reads the message from the form control bound to the field, not from a label on screen. No
// field, no control and no error all give an empty string.
QString messageOf(QQuickItem* field) {
    auto* control = field ? qvariant_cast<QObject*>(field->property("control")) : nullptr;
    return control ? control->property("errorText").toString() : QString();
}
// Sends key events to the inner input instead of setting its text, so the value takes the same way
// into the form as a user's typing. A failed ASSERT leaves only this helper; the calling test goes
// on.
void typeInto(FramedDialog& d, QQuickItem* field, const QString& text) {
    ASSERT_TRUE(field);
    auto* input = qvariant_cast<QQuickItem*>(field->property("field"));
    ASSERT_TRUE(input);
    input->forceActiveFocus();
    // Selecting all and deleting first makes the new text replace the old one instead of being
    // added to it.
    QTest::keyClick(d.window.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(d.window.window, Qt::Key_Delete);
    for (const QChar ch : text) {
        // Qt's key codes for A to Z and 0 to 9 equal the upper-case ASCII codes. Other characters,
        // such as "{" or "/", have no key code here and arrive through the event's text alone.
        const Qt::Key key = ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, d.window.window, key, QString(ch), Qt::NoModifier);
    }
    d.window.settle(20);
}
void click(FramedDialog& d, QQuickItem* i) {
    ASSERT_TRUE(i);
    d.window.click(i);
    // Gives bindings and handlers time to run before the caller reads the result.
    d.window.settle(50);
}
// Every shown, enabled text reads at 4.5:1 or better on white, and lies in the window.
void expectReadable(FramedDialog& d, const char* where) {
    // A std::function, because the lambda has to call itself. The flag carries the enabled state
    // downwards, so the texts inside an inactive control are left out as well.
    std::function<void(QQuickItem*, bool)> walk = [&](QQuickItem* i, bool enabled) {
        for (QQuickItem* child : i->childItems()) {
            // Skips the whole subtree, since nothing below a hidden item is shown.
            if (!child->isVisible()) continue;
            // A greyed check box that takes no clicks is inactive, as a disabled control.
            const QVariant interactive = child->property("labelItem").isValid() ? child->property("interactive") : QVariant();
            const bool on = enabled && child->isEnabled() && (!interactive.isValid() || interactive.toBool());
            const QMetaObject* meta = child->metaObject();
            // Having text, color and font together marks an item that draws text itself. A control
            // that only forwards its text to a label lacks one of them, and its label is reached
            // further down.
            if (on && meta->indexOfProperty("text") >= 0 && meta->indexOfProperty("color") >= 0 &&
                meta->indexOfProperty("font") >= 0 && !child->property("text").toString().isEmpty()) {
                EXPECT_GE(test_support::textContrast(child, "color", QColor(Qt::white)), 4.5)
                    << where << ": \"" << child->property("text").toString().toStdString() << "\"";
                EXPECT_TRUE(d.inWindow(child)) << where << ": \"" << child->property("text").toString().toStdString() << "\"";
            }
            walk(child, on);
        }
    };
    walk(d.body(), true);
}
// The dialog hands its device back as JSON text. Call this only after a save: parsing the empty
// result of a cancelled dialog would throw.
SimulatedDevice readDevice(const FramedDialog& d) {
    return SimulatedDevice::fromJson(ordered_json::parse(d.result().toString().toStdString()));
}

// The kind and its source are set together; the default source supplies the manufacturer, serial
// number pattern and rates the tests expect.
SimulatedDevice presetFleet() {
    SimulatedDevice device;
    device.name = QStringLiteral("Fleet 1");
    device.kind = DeviceKind::vda5050;
    device.vda5050 = Vda5050Source();
    return device;
}

// The title follows the view model's own new-or-edit flag. The dialog gets a bare pointer, so the
// view model must outlive it; the tests declare it first for that reason.
std::unique_ptr<FramedDialog> vdaDialog(Vda5050DeviceViewmodel& vm) {
    return std::make_unique<FramedDialog>(vm.newDevice() ? "vda5050device.add.title" : "vda5050device.edit.title",
                                          "Vda5050DeviceDialog {}", QVariantMap{{"viewmodel", QVariant::fromValue<QObject*>(&vm)}}, 840);
}

TEST(Vda5050DeviceDialogScreen, TabsFindingsTopicsAndSave) {
    test_support::loadEnglish();
    Vda5050DeviceViewmodel vm(presetFleet(), Simulation(), true);
    auto d = vdaDialog(vm);
    EXPECT_EQ(textOf(d->title()), tr("vda5050device.add.title"));
    EXPECT_TRUE(find(d->body(), "robotsPage")->isVisible());
    // A single robot shows one topic without a range; the default serial number numbers it SIM-1.
    EXPECT_EQ(textOf(item(*d, "resolvedTopics")), "vda5050/v3/Ombrix/SIM-1/state");
    typeInto(*d, item(*d, "robotsField"), "5");
    EXPECT_EQ(textOf(item(*d, "resolvedTopics")), "vda5050/v3/Ombrix/SIM-1/state … vda5050/v3/Ombrix/SIM-5/state");
    // Five robots at 20 messages a second means four for each robot with the default settings.
    EXPECT_EQ(textOf(item(*d, "rateText")), "20 msg/s");
    EXPECT_EQ(textOf(item(*d, "speedField")->property("field").value<QQuickItem*>()), "1.00");

    // A serial number across levels: the field's message, no topic box, no save.
    typeInto(*d, item(*d, "serialNumberField"), "SIM/{n}");
    click(*d, item(*d, "deviceSave"));
    EXPECT_FALSE(d->closed());
    EXPECT_EQ(messageOf(item(*d, "serialNumberField")), tr("vda5050device.level.error"));
    EXPECT_FALSE(item(*d, "publishesToPanel")->isVisible());
    expectReadable(*d, "robots tab");
    d->shoot("vda5050_dialog_robots.png");
    // Valid again, so that the next save meets a fault on the other tab only.
    typeInto(*d, item(*d, "serialNumberField"), "SIM-{n}");

    // A fault of the simulation tab moves there; then a finding of it.
    click(*d, item(*d, "simulationTab"));
    typeInto(*d, item(*d, "heartbeatField"), "31");
    // Leaves the simulation tab before saving, so that index 1 below can only come from the failed
    // save.
    click(*d, item(*d, "robotsTab"));
    click(*d, item(*d, "deviceSave"));
    EXPECT_EQ(d->body()->property("tabBar").value<QObject*>()->property("currentIndex").toInt(), 1);
    // The limit is a named placeholder in the text, so it is filled in by hand. 31 is one above
    // it.
    EXPECT_EQ(messageOf(item(*d, "heartbeatField")), tr("simulator.value.toolarge.error").replace("{max}", "30"));
    typeInto(*d, item(*d, "heartbeatField"), "30");
    // Two different kinds of fault at once: 12 order nodes give a finding in the list, while 50
    // for the visualization gives a message at its own field. The field's message is dealt with
    // first.
    typeInto(*d, item(*d, "minOrderNodesField"), "12");
    typeInto(*d, item(*d, "visualizationField"), "50");
    click(*d, item(*d, "robotsTab"));
    click(*d, item(*d, "deviceSave"));
    EXPECT_EQ(d->body()->property("tabBar").value<QObject*>()->property("currentIndex").toInt(), 1);
    EXPECT_EQ(messageOf(item(*d, "visualizationField")), tr("vda5050device.visualization.error"));
    // Zero is accepted although 50 is refused, and it is saved as zero below.
    typeInto(*d, item(*d, "visualizationField"), "0");
    EXPECT_EQ(textOf(item(*d, "finding0")), tr("simulator.issue.vdaSettingOutOfRange", {"order nodes"}));
    // Version 2 greys out the version 3 boxes.
    vm.control("version")->setValue("v2");
    d->window.settle(50);
    EXPECT_FALSE(item(*d, "zonesCheck")->property("interactive").toBool());
    click(*d, item(*d, "deviceSave"));
    // No field is in error any more; the order node finding alone keeps the dialog open.
    EXPECT_FALSE(d->closed());
    expectReadable(*d, "simulation tab");
    d->shoot("vda5050_dialog_simulation.png");

    typeInto(*d, item(*d, "minOrderNodesField"), "4");
    // The finding's item is gone from the tree, not just hidden.
    EXPECT_EQ(item(*d, "finding0"), nullptr);
    // Return saves from within a text field, without a click on the button.
    QTest::keyClick(d->window.window, Qt::Key_Return);
    ASSERT_TRUE(d->closed());
    const SimulatedDevice saved = readDevice(*d);
    EXPECT_EQ(saved.instanceCount, 5);
    EXPECT_EQ(saved.vda5050->version, VdaVersion::v2);
    // Nobody typed this name. The dialog began with "vda5050" under version 3, and the change to
    // version 2 brought the other interface name along.
    EXPECT_EQ(saved.vda5050->interfaceName, "uagv");
    EXPECT_EQ(saved.vda5050->visualizationMs, 0);
}

TEST(Vda5050DeviceDialogScreen, EditTitleAndCancel) {
    test_support::loadEnglish();
    Vda5050DeviceViewmodel vm(presetFleet(), Simulation(), false);
    auto d = vdaDialog(vm);
    EXPECT_EQ(textOf(d->title()), tr("vda5050device.edit.title"));
    typeInto(*d, item(*d, "nameField"), "Other");
    click(*d, item(*d, "deviceCancel"));
    ASSERT_TRUE(d->closed());
    // An invalid, null or empty result all count as no device; the name typed before must not come
    // back.
    EXPECT_FALSE(d->result().isValid() && !d->result().isNull() && d->result().toString() != "");
}

// Puts messages 20 ms apart, going through the topics in turn for each repeat. The offset grows
// before use, so the first message is at 20 ms and the recording ends 20 ms after the last. Three
// topics with 20 repeats make 60 messages and last 1.22 s.
FixtureRecording recording(const QString& name, const QString& id, int day, const QStringList& topics, int repeats = 1) {
    FixtureRecording f;
    f.name = name;
    f.id = id;
    f.startedAt = DateTime::local(2024, 6, day, 12, 0, 0);
    qint64 offset = 0;
    for (int r = 0; r < repeats; ++r)
        for (const QString& topic : topics) f.messages.emplace_back(offset += 20'000, topic, QByteArray("42"));
    f.durationMicros = offset + 20'000;
    return f;
}

// The view model must outlive the dialog here too. An empty value is passed for "dialogs", so
// these tests must stay away from actions that need it.
std::unique_ptr<FramedDialog> recordedDialog(RecordedDeviceViewmodel& vm, const char* title = "recordeddevice.add.title") {
    return std::make_unique<FramedDialog>(title, "RecordedDeviceDialog {}",
                                          QVariantMap{{"viewmodel", QVariant::fromValue<QObject*>(&vm)}, {"dialogs", QVariant()}}, 640);
}

TEST(RecordedDeviceDialogScreen, TopicsFindingsAndSave) {
    test_support::loadEnglish();
    RecorderWorld world;
    world.write(recording("Line", "id-line", 1, {"line/a"}));
    world.write(recording("Press", "id-press", 2, {"press/x", "press/y"}));
    // Holds the name that the newer recording would suggest, which forces the numbered "Press 2".
    SimulatedDevice taken;
    taken.name = QStringLiteral("Press");
    Simulation simulation;
    simulation.devices.push_back(taken);
    RecordedDeviceViewmodel vm(std::nullopt, simulation, world.library);
    auto d = recordedDialog(vm);
    // The library is listed asynchronously, so the form appears only after the event loop has run
    // for a while.
    ASSERT_TRUE(waitUntil([&] { return item(*d, "recordedForm")->isVisible(); }));
    EXPECT_FALSE(item(*d, "loadingIndicator")->isVisible());
    // The recording of 2 June is selected at the start, ahead of the one of 1 June.
    EXPECT_TRUE(textOf(item(*d, "recordingBox")->property("contentItem").value<QQuickItem*>()).startsWith("Press · 02.06.2024 12:00 · "));
    EXPECT_EQ(textOf(item(*d, "nameField")->property("field").value<QQuickItem*>()), "Press 2");
    EXPECT_TRUE(item(*d, "topicCheck1")->property("checked").toBool());
    EXPECT_TRUE(item(*d, "playbackButton")->isEnabled());

    // Topics start out ticked, so these two clicks leave none.
    click(*d, item(*d, "topicCheck0"));
    click(*d, item(*d, "topicCheck1"));
    EXPECT_TRUE(item(*d, "noTopicsError")->isVisible());
    // Adds a second fault, the instance finding, to the missing topics, so both are on screen for
    // the contrast check.
    typeInto(*d, item(*d, "instanceCountField"), "2");
    click(*d, item(*d, "deviceSave"));
    EXPECT_FALSE(d->closed());
    EXPECT_EQ(textOf(item(*d, "finding0")), tr("simulator.issue.recordedNeedsInstance", {""}));
    expectReadable(*d, "recorded dialog");
    d->shoot("recorded_device_dialog.png");

    // One topic and one instance clear both faults. The second box stands for press/y, the only
    // topic saved.
    click(*d, item(*d, "topicCheck1"));
    EXPECT_FALSE(item(*d, "noTopicsError")->isVisible());
    typeInto(*d, item(*d, "instanceCountField"), "1");
    QTest::keyClick(d->window.window, Qt::Key_Return);
    ASSERT_TRUE(d->closed());
    const SimulatedDevice saved = readDevice(*d);
    EXPECT_EQ(saved.name, "Press 2");
    EXPECT_EQ(saved.recorded->playback.topics, QStringList{"press/y"});
}

// A store whose listing fails or answers nothing.
class FixedStore : public RecordingStore {
public:
    explicit FixedStore(bool fail) : _fail(fail) {}
    std::optional<QString> location() const override { return std::nullopt; }
    // The co_return makes this a coroutine, so the exception is kept in the task and reaches
    // whoever awaits it, like a real listing that fails later.
    QCoro::Task<QStringList> names() override {
        if (_fail) throw std::runtime_error("permission denied");
        co_return QStringList();
    }
    QCoro::Task<bool> exists(QString) override { co_return false; }
    // There is no co_return here or in open(), so both are plain functions that throw at the call
    // itself. Neither an empty nor a failed listing gives a file to open.
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString) override { throw std::runtime_error("no"); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString) override { throw std::runtime_error("no"); }
    QCoro::Task<> deleteFile(QString) override { co_return; }
    QCoro::Task<std::optional<DateTime>> modified(QString) override { co_return std::nullopt; }

private:
    bool _fail;
};

TEST(RecordedDeviceDialogScreen, AnEmptyLibraryAndAFailedListing) {
    test_support::loadEnglish();
    struct Case {
        bool fail;
        const char* shown;
        QString text;
        const char* shot;
    };
    // Each case names the item that must be shown and its exact text. The failed listing has to
    // carry the store's own "permission denied" through to the user.
    for (const Case& c : {Case{false, "noRecordings", tr("recordeddevice.norecordings.label"), "recorded_device_dialog_empty.png"},
                          Case{true, "loadError", tr("recordeddevice.load.error", {"permission denied"}), "recorded_device_dialog_failed.png"}}) {
        // Declared before the view model and the dialog, which use it and are destroyed first.
        RecordingLibrary library(std::make_unique<FixedStore>(c.fail));
        RecordedDeviceViewmodel vm(std::nullopt, Simulation(), library);
        auto d = recordedDialog(vm);
        ASSERT_TRUE(waitUntil([&] { return item(*d, c.shown)->isVisible(); })) << c.shown;
        EXPECT_EQ(textOf(item(*d, c.shown)), c.text);
        EXPECT_FALSE(item(*d, "loadingIndicator")->isVisible());
        EXPECT_FALSE(item(*d, "recordedForm")->isVisible());
        // Without a recording there is nothing to save, so Cancel is the way out.
        EXPECT_FALSE(item(*d, "deviceSave")->isVisible());
        EXPECT_TRUE(item(*d, "deviceCancel")->isVisible());
        expectReadable(*d, c.shown);
        d->shoot(c.shot);
        click(*d, item(*d, "deviceCancel"));
        EXPECT_TRUE(d->closed());
    }
}

// Devices saved from each dialog and started through the simulator service
// publish on the topics their dialogs showed (as mosquitto_sub sees them).
class DeviceDialogsBroker : public test_support::SharedBroker<DeviceDialogsBroker> {};

TEST_F(DeviceDialogsBroker, SavedDevicesPublishOnTheTopicsTheDialogsShowed) {
    test_support::SettingsSandbox sandbox;
    test_support::loadEnglish();
    RecorderWorld world;
    // The repeats supply enough messages for the count the subscriber waits for: 20 for each
    // topic, so 40 with two topics ticked.
    world.write(recording("Press", "id-press", 2, {"press/x", "press/y", "press/z"}, 20));
    MqttAdapter adapter;
    ProjectManager projects;
    MqttSettings settings(test_support::MosquittoBroker::host(), QStringLiteral("devdlg-pub"), _broker->tcpPort());
    auto project = std::make_shared<Project>(settings, QStringLiteral("Sim"));
    // The simulator reads its simulation from the open project, and the dialogs below dereference
    // it, so the project is filled and opened first.
    project->simulation = Simulation().toJson();
    ASSERT_TRUE(runTask(projects.openProject(project)));
    runTask(adapter.connect(settings));
    {
        // The inner scope destroys the simulator before the adapter it publishes through is
        // disconnected.
        Simulator simulator(adapter, projects, &world.library, {});

        // The fleet: two robots, their state topics as the dialog showed them.
        Vda5050DeviceViewmodel fleetVm(simulator.newVda5050Device(), *simulator.simulation(), true);
        auto fleetDialog = vdaDialog(fleetVm);
        typeInto(*fleetDialog, item(*fleetDialog, "robotsField"), "2");
        // With exactly two robots the first and last topic are all of them. A larger fleet would
        // hide the topics in between behind the ellipsis.
        const QStringList stateTopics = textOf(item(*fleetDialog, "resolvedTopics")).split(QStringLiteral(" … "));
        QTest::keyClick(fleetDialog->window.window, Qt::Key_Return);
        ASSERT_TRUE(fleetDialog->closed());
        // The device returned by addDevice is the one started later.
        const SimulatedDevice fleet = simulator.addDevice(readDevice(*fleetDialog));

        // The recorded device: two of the three topics ticked.
        RecordedDeviceViewmodel recordedVm(std::nullopt, *simulator.simulation(), world.library);
        auto recordedDialogBox = recordedDialog(recordedVm);
        ASSERT_TRUE(waitUntil([&] { return item(*recordedDialogBox, "recordedForm")->isVisible(); }));
        click(*recordedDialogBox, item(*recordedDialogBox, "topicCheck1"));
        // Taken from the boxes on screen, so the broker's messages are compared with what the
        // dialog really showed.
        std::set<QString> ticked;
        for (const char* name : {"topicCheck0", "topicCheck1", "topicCheck2"}) {
            QQuickItem* check = item(*recordedDialogBox, name);
            if (check->property("checked").toBool()) ticked.insert(check->property("modelData").toString());
        }
        EXPECT_EQ(ticked, (std::set<QString>{"press/x", "press/z"}));
        click(*recordedDialogBox, item(*recordedDialogBox, "deviceSave"));
        ASSERT_TRUE(recordedDialogBox->closed());
        const SimulatedDevice replay = simulator.addDevice(readDevice(*recordedDialogBox));

        // The format %t prints one topic per line. The pattern matches five levels, as in
        // vda5050/v3/Ombrix/SIM-1/state, and -W ends the client after eight seconds.
        std::unique_ptr<QProcess> states(_broker->startClient(
            "mosquitto_sub", {"-i", "devdlg-states", "-t", "+/+/+/+/state", "-v", "-F", "%t", "-W", "8"}));
        // Ends by itself after 20 messages, half of what the two ticked topics supply.
        std::unique_ptr<QProcess> press(_broker->startClient(
            "mosquitto_sub", {"-i", "devdlg-press", "-t", "press/#", "-v", "-F", "%t", "-C", "20", "-W", "8"}));
        // Both subscriptions must be confirmed before the start, or early messages would be
        // missed.
        ASSERT_TRUE(_broker->waitForSubacks("devdlg-states"));
        ASSERT_TRUE(_broker->waitForSubacks("devdlg-press"));
        simulator.startDevice(fleet);
        simulator.startDevice(replay);
        // The client also exits on its eight-second timeout, so this wait proves only that it
        // ended; the topics are judged below.
        ASSERT_TRUE(waitUntil([&] { return press->state() == QProcess::NotRunning; }, 15000));
        // The fleet's first states come at once; give them a moment, then stop.
        test_support::pause(1500);
        simulator.stopAll();
        // This client has no message count, so it is ended by hand and waited for before its
        // output is read.
        states->terminate();
        states->waitForFinished(3000);
        // Sets drop the repeats and the order of arrival, leaving just the topics.
        std::set<QString> seenStates, seenPress;
        for (const QString& line : QString::fromUtf8(states->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) seenStates.insert(line);
        for (const QString& line : QString::fromUtf8(press->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) seenPress.insert(line);
        // Equality works both ways: a missing robot fails, and so does a topic the dialog did not
        // show, such as the unticked press/y in the next check.
        EXPECT_EQ(seenStates, (std::set<QString>{stateTopics.first(), stateTopics.last()}));
        EXPECT_EQ(seenPress, ticked);
    }
    runTask(adapter.disconnect());
}

}  // namespace device_dialogs_screen_test
