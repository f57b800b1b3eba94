// The simulator's dialogs on screen, offscreen in their frames: typing into
// them, saving, failed saves with their messages (and the topic dialog's tab
// switch), the generator editor's kinds and previews, the template panel and
// its field dialog, the device dialog, and the Sparkplug metric and device
// dialogs.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/simulator/engine/simulator.h"
#include "app/project/project_manager.h"
#include "app/model/simulation/simulation.h"
#include "app/simulator/widgets/device_edit_viewmodel.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "app/simulator/widgets/preview_chart.h"
#include "app/simulator/widgets/sparkplug_device_viewmodel.h"
#include "app/simulator/widgets/sparkplug_metric_viewmodel.h"
#include "app/simulator/widgets/template_field_viewmodel.h"
#include "app/simulator/widgets/topic_edit_viewmodel.h"
#include "app/widgets/custom_theme.h"
#include "app/widgets/file_dialogs.h"
#include "english_table.h"
#include "fake_file_dialogs.h"
#include "framed_dialog.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "text_contrast.h"

#include <QImage>
#include <QProcess>
#include <set>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace simulator_dialogs_screen_test {

using test_support::FramedDialog;
using test_support::runTask;
using test_support::waitUntil;

// Looks the key up at the moment of the call, so a case table that holds expected texts can only
// be built once the English table is loaded. Suites based on EnglishTest, and tests that call
// loadEnglish first, meet this.
QString tr(const char* key, const QStringList& args = {}) { return VlmTranslator::instance().tr(QString::fromLatin1(key), args); }

// Every visual descendant of `from` named `name`, shown or not.
QQuickItem* descendant(QQuickItem* from, const QString& name, bool shownOnly = false) {
    // A null start gives null, so lookups can be chained: searching below an item that was itself
    // not found ends in a failed check instead of a crash.
    if (!from) return nullptr;
    for (QQuickItem* child : from->childItems()) {
        // The search runs depth first and the first match wins, so a name used several times has
        // to be looked up from a closer ancestor, as the kindBox below topicKindBox is. isVisible
        // is false for anything under a hidden parent, so with shownOnly an item on a tab that is
        // not open counts as not found.
        if (child->objectName() == name && (!shownOnly || child->isVisible())) return child;
        if (QQuickItem* found = descendant(child, name, shownOnly)) return found;
    }
    return nullptr;
}

// An item of a dialog's frame: in its body or among the buttons pinned
// under it.
QQuickItem* inFrame(QObject* frame, const QString& name, bool shownOnly = false) {
    // The frame is held as a plain QObject, so the walk starts at its contentItem property. The
    // Save and Cancel buttons are reached this way; a search from d.body() is for what lies in the
    // form.
    return descendant(qvariant_cast<QQuickItem*>(frame->property("contentItem")), name, shownOnly);
}
// Finds hidden items too, which lets a test ask isVisible() on the result and expect false.
QQuickItem* inFrame(const FramedDialog& d, const char* name) { return inFrame(d.frame, QString::fromLatin1(name)); }

// A missing item reads as an empty text. A comparison with a real text then simply fails, but
// where an empty text is expected the item itself has to be asserted as well.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// The message a reactive field shows under it (empty when none).
QString messageOf(QQuickItem* reactiveField) {
    // Asks the form control behind the field, not the label that draws the message, so a match
    // here does not yet prove that the user sees it. The tests add showsText for that. The field
    // must not be null.
    auto* control = qvariant_cast<QObject*>(reactiveField->property("control"));
    return control ? control->property("errorText").toString() : QString();
}

// Whether some shown text below `item` reads `text`.
bool showsText(QQuickItem* item, const QString& text) {
    // Compares whole texts, not parts of them, and leaves out a hidden child with everything below
    // it.
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (textOf(child) == text || showsText(child, text)) return true;
    }
    return false;
}

// Every shown, enabled text below `item` reads at 4.5:1 or better on the
// dialog's white surface.
void expectReadable(QQuickItem* item, const char* where) {
    // A lambda cannot call itself by name, hence the std::function. The enabled flag is handed
    // down, so every text below a disabled item is left out of the contrast check while the walk
    // still goes through it.
    std::function<void(QQuickItem*, bool)> walk = [&](QQuickItem* i, bool enabled) {
        for (QQuickItem* child : i->childItems()) {
            if (!child->isVisible()) continue;
            const bool on = enabled && child->isEnabled();
            const QMetaObject* meta = child->metaObject();
            // Text items are recognised by their properties instead of their class: whatever has a
            // text, a color and a font counts, so labels and input fields are both covered. An
            // empty text draws nothing and is skipped.
            const bool isText = meta->indexOfProperty("text") >= 0 && meta->indexOfProperty("color") >= 0 &&
                                meta->indexOfProperty("font") >= 0 && !child->property("text").toString().isEmpty();
            if (isText && on) {
                // The contrast is worked out against plain white, so this helper suits only texts
                // that stand on a white surface.
                const double ratio = test_support::textContrast(child, "color", QColor(Qt::white));
                EXPECT_GE(ratio, 4.5) << where << ": \"" << child->property("text").toString().toStdString() << "\"";
            }
            walk(child, on);
        }
    };
    walk(item, true);
}

// Types `text` into the window's focused item, one key a character.
void typeText(QQuickWindow* window, const QString& text) {
    for (const QChar ch : text) {
        // A line break is sent as the Return key, so its effect depends on the focused item: in
        // the multi-line waypoints field it starts a new line, in the metric's name field it saves
        // the dialog.
        if (ch == QLatin1Char('\n')) {
            QTest::keyClick(window, Qt::Key_Return);
            continue;
        }
        // For ASCII letters and digits the Qt key code equals the upper-case character code, so
        // 'a' is sent as Key_A (0x41). Other characters, such as '{' or 'ä', go out as
        // Key_unknown, and the field takes them from the event's text.
        const Qt::Key key = ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, key, QString(ch), Qt::NoModifier);
    }
}

// Focuses the text field of a reactive field (or a multi-line field) and
// types `text` over what it held, as a user does.
void typeInto(FramedDialog& d, QQuickItem* reactiveField, const QString& text) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // and its later checks are likely to fail too; the first failure is the one to read.
    ASSERT_TRUE(reactiveField);
    // A reactive field wraps the item that takes the keys: a single-line input under "field", a
    // multi-line one under "area". A property that does not exist casts to null, which is what
    // selects the second.
    auto* input = qvariant_cast<QQuickItem*>(reactiveField->property("field"));
    if (!input) input = qvariant_cast<QQuickItem*>(reactiveField->property("area"));
    ASSERT_TRUE(input);
    // Moving the focus also takes it from the field typed into before, which marks that one as
    // touched. The interval checks depend on this, so setting the text directly would not replace
    // it.
    input->forceActiveFocus();
    // Select all and delete first, so that the text replaces the old one; with an empty text the
    // field ends up empty, which is how the cases for missing names and topics are made.
    QTest::keyClick(d.window.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(d.window.window, Qt::Key_Delete);
    typeText(d.window.window, text);
    d.window.settle(20);
}

// Scrolls the dialog's body to its end (where the preview is).
void scrollToEnd(FramedDialog& d) {
    // The scroll bar is a child of the area it scrolls, so that area is found as the bar's parent.
    // Without a bar, or with a body that cannot be scrolled, the function leaves everything as it
    // is.
    QQuickItem* bar = inFrame(d.frame, QStringLiteral("dialogScrollBar"));
    QQuickItem* flick = bar ? bar->parentItem() : nullptr;
    if (!flick || !flick->property("interactive").toBool()) return;
    // The largest offset is the content's height less the visible height: content of 900 in a view
    // of 600 ends at 300.
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
    d.window.settle(50);
}

// A real mouse click at the item's place in the window, so the item has to be in view. A null item
// fails here and is not passed on; for buttons that may be scrolled away there is press().
void click(FramedDialog& d, QQuickItem* item) {
    ASSERT_TRUE(item);
    d.window.click(item);
    d.window.settle(50);
}

// The instances are numbered from 1, so the default pump covers 1 to 3. The expected captions and
// topic ranges in the topic dialog tests are worked out from these numbers.
SimulatedDevice pump(int instances = 3) {
    SimulatedDevice device;
    device.name = QStringLiteral("pump");
    device.instanceCount = instances;
    device.firstInstance = 1;
    return device;
}

// A project open in the manager, speaking MQTT 5 or 3.1.1.
struct OpenProject {
    // Declared before the project manager, so the sandbox is in place when the manager is created
    // and is taken down after it.
    test_support::SettingsSandbox sandbox;
    ProjectManager projects;
    explicit OpenProject(std::optional<MqttProtocolVersion> version) {
        // Without a version no project is opened, which is the third situation the MQTT 5 check
        // has to handle.
        if (!version) return;
        MqttSettings settings(QStringLiteral("127.0.0.1"), QStringLiteral("simui"), 1883);
        settings.protocolVersion = *version;
        auto project = std::make_shared<Project>(settings, QStringLiteral("Sim"));
        project->simulation = Simulation().toJson();
        // A constructor cannot use the fatal gtest assertions, since they return from the
        // function, so a failure is thrown and ends the test there.
        if (!runTask(projects.openProject(project))) throw std::runtime_error("project not opened");
    }
};

struct TopicDialog {
    // The QML holds the view model through a raw pointer, so the view model must outlive the
    // frame. Members are destroyed in reverse order; keep vm declared before d.
    std::unique_ptr<TopicEditViewmodel> vm;
    std::unique_ptr<FramedDialog> d;
    TopicDialog(SimulatedDevice device, std::optional<SimulatedTopic> topic, const ProjectManager& projects) {
        // Loaded before the view model and the dialog exist, so that texts either of them takes up
        // while being built are already English.
        test_support::loadEnglish();
        vm = std::make_unique<TopicEditViewmodel>(std::move(device), std::move(topic), projects);
        // Whether a topic was passed in decides between adding and editing; the title is taken
        // from the view model's answer, so the frame and the form cannot disagree.
        d = std::make_unique<FramedDialog>(vm->editing() ? "simulator.topicdialog.edit.title" : "simulator.topicdialog.add.title",
                                           "TopicEditDialog {}",
                                           QVariantMap{{"viewmodel", QVariant::fromValue<QObject*>(vm.get())}, {"dialogs", QVariant()}}, 960);
        if (!d->body()) throw std::runtime_error("no body");
    }
    // Takes the frame and its QML down while the view model they are bound to is still alive.
    ~TopicDialog() { d.reset(); }
    QQuickItem* item(const char* name) const { return inFrame(*d, name); }
    int tab() const { return item("topicTabs")->property("currentIndex").toInt(); }
    // Index 0 is the payload tab and index 1 the MQTT tab, the same numbers tab() reports. The
    // switch is made with a click on the tab button, not by setting currentIndex.
    void showTab(int index) {
        click(*d, item(index == 0 ? "payloadTab" : "mqttTab"));
        d->window.settle(100);
    }
    QQuickItem* editor() const { return item("generatorEditor"); }
    // Finds shown items only, so null means "not on screen". The tests use this to check that a
    // preview, a chart or an error is absent.
    QQuickItem* inEditor(const char* name) const { return descendant(editor(), QString::fromLatin1(name), true); }
    // Sets the kind on the model, past the dropdown; EveryKindWithAPreview is the test that goes
    // through the dropdown itself.
    void chooseKind(const QString& key) {
        vm->generator()->setTypeKey(key);
        d->window.settle(100);
    }
};

// The suites below build their expected texts before their dialogs open.
class TopicEditDialogScreen : public test_support::EnglishTest {};
// Needs the English table before the test body runs, because the failed-save cases call tr while
// no dialog has been built yet.
class SparkplugDeviceDialogScreen : public test_support::EnglishTest {};

// Asks the question in two ways, once directly of the manager and once through a view model built
// on it, and both must give the same answer. No open project counts as no MQTT 5.
TEST_F(TopicEditDialogScreen, LearnsMqtt5FromTheOpenProject) {
    struct Case {
        std::optional<MqttProtocolVersion> version;
        bool mqtt5;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{MqttProtocolVersion::v311, false}, Case{MqttProtocolVersion::v5, true}}) {
        OpenProject open(c.version);
        EXPECT_EQ(TopicEditViewmodel::openProjectUsesMqtt5(open.projects), c.mqtt5);
        TopicEditViewmodel vm(pump(), std::nullopt, open.projects);
        EXPECT_EQ(vm.isMqtt5(), c.mqtt5);
    }
}

// Goes through one whole use of the dialog: type the topic, get the interval wrong and right
// again, fill in the MQTT tab, save, and read the saved topic back from the result. Later steps
// build on the values typed earlier, so the expected results at the end change when a step is
// altered.
TEST_F(TopicEditDialogScreen, TypedTopicIsSavedAndTheTitleLineFollowsTheForm) {
    OpenProject open(MqttProtocolVersion::v5);
    TopicDialog t(pump(), std::nullopt, open.projects);
    FramedDialog& d = *t.d;
    EXPECT_TRUE(d.inWindow(d.title()));
    EXPECT_EQ(textOf(d.title()), "Add topic");
    EXPECT_EQ(t.tab(), 0);
    EXPECT_EQ(textOf(t.item("topicCaption")), "pump · 3 instances (1 – 3) · QoS 0");
    // The helper line resolves the topic for the first and the last instance: 1, and 1 + 3 - 1 =
    // 3.
    EXPECT_EQ(textOf(t.item("topicHelper")), "simulator/1/value … simulator/3/value");

    // The topic field has the focus when the dialog opens.
    QTest::keyClick(d.window.window, Qt::Key_A, Qt::ControlModifier);
    typeText(d.window.window, "plant/{device}/{n}");
    d.window.settle(20);
    EXPECT_EQ(textOf(t.item("topicHelper")), "plant/pump/1 … plant/pump/3");
    // The two interval fields are checked as a pair, and the message stands at the upper one. 500
    // with 400 is wrong but silent while that field still has the focus; 300 with 400 is right;
    // 450 with 400 is reported there, although it was the lower field that changed.
    typeInto(d, t.item("intervalField"), "500");
    typeInto(d, t.item("upToField"), "400");
    EXPECT_EQ(messageOf(t.item("upToField")), "");  // not touched yet
    typeInto(d, t.item("intervalField"), "300");    // leaves "upTo" touched, now valid
    EXPECT_EQ(messageOf(t.item("upToField")), "");
    typeInto(d, t.item("intervalField"), "450");
    EXPECT_EQ(messageOf(t.item("upToField")), tr("simulator.issue.intervalRange"));
    // Longer than a day: what a run cannot honour is said at the field.
    typeInto(d, t.item("upToField"), "86400001");
    // A day is 24 × 60 × 60 × 1000 = 86,400,000 ms, so the value typed is the first one beyond it.
    // The lower bound is still 450, so the pair is in order and the message is about the length
    // alone.
    EXPECT_EQ(messageOf(t.item("upToField")), tr("simulator.issue.intervalTooLong"));
    d.shoot("topic_dialog_interval_too_long.png");
    typeInto(d, t.item("upToField"), "400");
    // Leaves 250 to 400, the pair expected in the saved topic below.
    typeInto(d, t.item("intervalField"), "250");
    EXPECT_EQ(messageOf(t.item("upToField")), "");
    d.shoot("topic_dialog_payload_mqtt5.png");

    t.showTab(1);
    EXPECT_TRUE(t.item("mqttPage")->isVisible());
    EXPECT_FALSE(t.item("mqtt5Hint")->isVisible());
    click(d, t.item("addPropertyButton"));
    typeInto(d, descendant(d.body(), "propertyKeyField0"), "site");
    // The leading blank and the placeholder both belong to the value: the saved property must
    // still read " {device}", neither trimmed nor resolved at saving time.
    typeInto(d, descendant(d.body(), "propertyValueField0"), " {device}");
    typeInto(d, t.item("contentTypeField"), "application/json");
    click(d, qvariant_cast<QQuickItem*>(t.item("retainCheck")->property("box")));
    // The caption follows settings made on the other tab as well: retain and the number of user
    // properties appear as soon as they are set, before anything is saved.
    EXPECT_EQ(textOf(t.item("topicCaption")), "pump · 3 instances (1 – 3) · QoS 0, retained, 1 user property");
    expectReadable(d.body(), "MQTT tab");
    d.shoot("topic_dialog_mqtt_mqtt5.png");

    click(d, t.item("topicSave"));
    ASSERT_TRUE(d.closed());
    // The dialog hands its result over as JSON text, so the saved topic is read back through the
    // same parser that reads stored topics.
    const SimulatedTopic saved = SimulatedTopic::fromJson(ordered_json::parse(d.result().toString().toStdString()));
    EXPECT_EQ(saved.topic, "plant/{device}/{n}");
    EXPECT_EQ(saved.interval.minMs, 250);
    EXPECT_EQ(saved.interval.maxMs, 400);
    EXPECT_TRUE(saved.retain);
    EXPECT_EQ(saved.mqtt5.contentType, QStringLiteral("application/json"));
    ASSERT_EQ(saved.mqtt5.userProperties.size(), 1u);
    EXPECT_EQ(saved.mqtt5.userProperties[0].value, " {device}");
    // The test never touched the generator, so this is the one a new topic starts with.
    EXPECT_EQ(saved.generator->type(), GeneratorType::randomWalk);
    EXPECT_TRUE(t.vm->disposed()) << "the dialog disposes its view model when it closes";
}

// A failed save keeps the dialog open, shows the message at the failing
// field and shows the tab that holds it.
TEST_F(TopicEditDialogScreen, AFailedSaveShowsTheTabOfTheFailingField) {
    // Each case is typed into a topic that is otherwise acceptable. The last three members say
    // what must follow: the tab that is open after the failed save, the field that carries the
    // message, and the message.
    struct Case {
        const char* name;
        std::optional<MqttProtocolVersion> version;
        QString topic;
        QString interval;
        QString expiry;      // typed on the MQTT tab when set
        bool emptyKey;       // a stored user property with an empty key
        QString generatorMin;  // typed as the random walk's minimum when set
        int tab;
        const char* field;
        QString message;
    };
    const QString required = VlmTranslator::instance().t(QStringLiteral("vlm.common.fieldrequired"));
    // 4294967296 is 2^32, one more than the four-byte expiry interval of MQTT 5 can hold. Two
    // cases hold two errors each and pin which one is reported: "a/+/b" has a wildcard and no
    // instance placeholder, and the wildcard is named; a bad generator together with a bad expiry
    // opens the payload tab, so that tab is looked at first.
    const std::vector<Case> cases{
        {"wrong expiry", MqttProtocolVersion::v5, "a/{n}", "1000", "4294967296", false, {}, 1, "messageExpiryField",
         tr("publishtopicdialog.messageexpiry.error")},
        {"empty topic", MqttProtocolVersion::v5, "", "1000", {}, false, {}, 0, "topicField", required},
        {"no instance placeholder", MqttProtocolVersion::v5, "a/b", "1000", {}, false, {}, 0, "topicField",
         tr("simulator.issue.topicNeedsInstance")},
        {"wildcard first", MqttProtocolVersion::v5, "a/+/b", "1000", {}, false, {}, 0, "topicField", tr("simulator.issue.topicWildcard")},
        {"interval 49", MqttProtocolVersion::v5, "a/{n}", "49", {}, false, {}, 0, "intervalField", tr("simulator.issue.intervalTooShort")},
        {"generator invalid", MqttProtocolVersion::v5, "a/{n}", "1000", "4294967296", false, "x", 0, "minField",
         tr("simulator.value.number.error")},
        {"empty key on 3.1.1", MqttProtocolVersion::v311, "a/{n}", "1000", {}, true, {}, 1, "propertyKeyField0", required},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenProject open(c.version);
        SimulatedTopic stored = TopicEditViewmodel::newTopic(pump());
        // The empty key is put into the stored topic instead of being typed, since on a 3.1.1
        // project the property fields are read-only. The save still has to report it.
        if (c.emptyKey) stored.mqtt5.userProperties.push_back({QString(), QStringLiteral("v")});
        TopicDialog t(pump(), stored, open.projects);
        FramedDialog& d = *t.d;
        typeInto(d, t.item("topicField"), c.topic);
        typeInto(d, t.item("intervalField"), c.interval);
        if (!c.generatorMin.isEmpty()) typeInto(d, t.inEditor("minField"), c.generatorMin);
        // The expiry field lies on the MQTT tab, so that tab has to be opened before the field can
        // be typed into.
        if (!c.expiry.isEmpty()) {
            t.showTab(1);
            typeInto(d, t.item("messageExpiryField"), c.expiry);
        }
        // Without this the tab check after the save could pass although the dialog had not
        // switched at all: for the expiry case, typing has just left the MQTT tab open.
        t.showTab(c.tab == 0 ? 1 : 0);  // stand on the other tab
        click(d, t.item("topicSave"));
        EXPECT_FALSE(d.closed());
        EXPECT_EQ(t.tab(), c.tab);
        // Looks for shown items only, so a field on a tab that stayed closed is not found and the
        // case fails here.
        QQuickItem* field = descendant(d.body(), QString::fromLatin1(c.field), true);
        ASSERT_TRUE(field) << c.field << " is not shown";
        EXPECT_EQ(messageOf(field), c.message);
        EXPECT_TRUE(showsText(field, c.message)) << "the message is on screen";
        if (std::string(c.name) == "wrong expiry") d.shoot("topic_dialog_failed_save.png");
    }
}

// On a project without MQTT 5 the stored properties are shown read-only and
// saved as they were; QoS and retain stay editable.
TEST_F(TopicEditDialogScreen, PropertiesStayReadOnlyAndKeptOnAnMqtt311Project) {
    OpenProject open(MqttProtocolVersion::v311);
    SimulatedTopic stored = TopicEditViewmodel::newTopic(pump());
    stored.topic = QStringLiteral("line/{n}/temp");
    stored.mqtt5.contentType = QStringLiteral("text/plain");
    stored.mqtt5.messageExpirySeconds = 60;
    stored.mqtt5.userProperties = {{QStringLiteral("site"), QStringLiteral("north")}, {QStringLiteral("unit"), QStringLiteral("°C")}};
    TopicDialog t(pump(), stored, open.projects);
    FramedDialog& d = *t.d;
    // The dialog was given a stored topic, so it opens as an edit, and the hint about restarting
    // is shown along with it.
    EXPECT_EQ(textOf(d.title()), "Edit topic");
    EXPECT_TRUE(t.item("restartHint")->isVisible());
    t.showTab(1);
    EXPECT_TRUE(t.item("mqtt5Hint")->isVisible());
    EXPECT_FALSE(t.item("addPropertyButton")->isEnabled());
    EXPECT_FALSE(descendant(d.body(), "removePropertyButton0")->isEnabled());
    // The two kinds of field are locked differently: the input of a property key is read-only,
    // while that of the content type is disabled. Each is checked for its own way, on the inner
    // input and not on the wrapper.
    auto* key = qvariant_cast<QQuickItem*>(descendant(d.body(), "propertyKeyField0")->property("field"));
    EXPECT_TRUE(key->property("readOnly").toBool());
    EXPECT_FALSE(qvariant_cast<QQuickItem*>(t.item("contentTypeField")->property("field"))->isEnabled());
    EXPECT_TRUE(t.item("qosBox")->isEnabled());
    expectReadable(t.item("mqttPage"), "MQTT tab without MQTT 5");
    d.shoot("topic_dialog_mqtt_v311.png");

    // QoS through its dropdown.
    QQuickItem* qos = t.item("qosBox");
    // Emits the dropdown's own signal with the chosen row, which runs the dialog's handler without
    // opening the popup. Row 2 is QoS 2, checked below as exactlyOnce.
    QMetaObject::invokeMethod(qos, "activated", Q_ARG(int, 2));
    d.window.settle(50);
    click(d, t.item("topicSave"));
    ASSERT_TRUE(d.closed());
    const SimulatedTopic saved = SimulatedTopic::fromJson(ordered_json::parse(d.result().toString().toStdString()));
    EXPECT_EQ(saved.id, stored.id);
    EXPECT_EQ(saved.qos, MqttQos::exactlyOnce);
    // Comparing the whole JSON covers the content type, the expiry and both user properties at
    // once, so the save must not drop or change any of them.
    EXPECT_EQ(saved.mqtt5.toJson(), stored.mqtt5.toJson());
}

// Every kind of generator in the editor with a preview: 20 samples (one for
// a template), a chart only where every sample is a number.
TEST(GeneratorEditorScreen, EveryKindWithAPreview) {
    OpenProject open(MqttProtocolVersion::v5);
    QTemporaryDir images;
    // A small picture in a temporary folder, so that the random image kind has something to draw
    // its samples from.
    QImage(8, 8, QImage::Format_RGB32).save(images.filePath(QStringLiteral("a.png")));
    auto files = std::make_shared<test_support::FakeFileDialogs>();
    files->folder = images.path();
    TopicDialog t(pump(), std::nullopt, open.projects);
    // Replaces the file dialogs before any button is clicked; the folder button then gets the
    // temporary folder from the fake instead of opening a native picker.
    t.vm->generator()->setFileDialogs(files);
    FramedDialog& d = *t.d;
    struct Case {
        QString kind;
        int samples;
        std::optional<bool> chart;  // none: depends on the kind's default values
    };
    const std::vector<Case> cases{
        {"randomString", 20, false}, {"randomNumber", 20, true}, {"counter", 20, true},    {"bool", 20, false},
        {"valueList", 20, std::nullopt}, {"randomWalk", 20, true}, {"wave", 20, true}, {"timestamp", 20, false},
        {"gpsTrack", 20, false},     {"randomImage", 20, false}, {"template", 1, false},
    };
    // Makes the table complete: a kind added to the editor fails the test here until it has a row
    // of its own.
    ASSERT_EQ(int(cases.size()), t.vm->generator()->availableTypeKeys().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        // Through the kind dropdown, as a user picks it.
        QQuickItem* box = descendant(t.item("topicKindBox"), "kindBox");
        // The rows of the dropdown are in the order of availableTypeKeys, so the position in that
        // list is the row to pick. It is looked up each time and does not depend on the order of
        // the cases.
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, int(t.vm->generator()->availableTypeKeys().indexOf(c.kind))));
        d.window.settle(100);
        ASSERT_EQ(t.vm->generator()->typeKey(), c.kind);
        EXPECT_EQ(textOf(t.inEditor("generatorKindTitle")), VlmTranslator::instance().t("simulator.generator." + c.kind));
        EXPECT_FALSE(t.inEditor("previewSamplesFrame")) << "no preview before the button";
        // The only kind here that needs input before it can preview. The path arrives in the field
        // some time after the click, hence the wait; previewing earlier would run with an empty
        // folder.
        if (c.kind == "randomImage") {
            click(d, t.inEditor("folderButton"));
            ASSERT_TRUE(waitUntil([&] { return textOf(qvariant_cast<QQuickItem*>(t.inEditor("folderPathField")->property("field"))) == images.path(); }, 2000));
        }
        click(d, t.inEditor("previewButton"));
        d.window.settle(100);
        EXPECT_FALSE(t.inEditor("previewError")) << t.vm->generator()->previewError().toStdString();
        EXPECT_EQ(t.vm->generator()->previewSamples().size(), c.samples);
        ASSERT_TRUE(t.inEditor("previewSamples"));
        // The line on screen must hold exactly the samples the model reports, joined in their
        // order, so nothing is cut off or drawn anew for display.
        EXPECT_EQ(textOf(t.inEditor("previewSamples")), t.vm->generator()->previewSamples().join(" · "));
        // Runs only where the case states an expectation. A kind without one may show a chart or
        // not, depending on its default values.
        if (c.chart) {
            EXPECT_EQ(t.inEditor("previewChart") != nullptr, *c.chart);
        }
        if (c.kind == "template") {
            EXPECT_TRUE(t.inEditor("jsonIndicator")) << "the example template checks its JSON";
            EXPECT_EQ(textOf(t.inEditor("jsonIndicatorText")), tr("simulator.preview.validjson"));
        }
        expectReadable(t.editor(), qPrintable(c.kind));
        // The preview is at the end of the body, so the picture is taken after scrolling there.
        scrollToEnd(d);
        d.shoot(QStringLiteral("generator_editor_%1.png").arg(c.kind));
    }
}

TEST(GeneratorEditorScreen, SwitchingKindsKeepsWhatWasTypedAndAFailedPreviewShowsOnlyItsError) {
    OpenProject open(MqttProtocolVersion::v5);
    TopicDialog t(pump(), std::nullopt, open.projects);
    FramedDialog& d = *t.d;
    t.chooseKind("randomNumber");
    // Typed with a decimal comma. The field has to give it back unchanged after a change of kind,
    // while the samples further down are checked against 2.5, so the comma is read as a decimal
    // sign.
    typeInto(d, t.inEditor("minField"), "2,5");
    typeInto(d, t.inEditor("maxField"), "7");
    t.chooseKind("counter");
    EXPECT_EQ(textOf(qvariant_cast<QQuickItem*>(t.inEditor("startField")->property("field"))), "1") << "the counter's default";
    // With the prefix a sample reads like "#1", which is no number. There are still 20 samples,
    // but nothing left to plot.
    typeInto(d, t.inEditor("prefixField"), "#");
    click(d, t.inEditor("previewButton"));
    EXPECT_FALSE(t.inEditor("previewChart")) << "a prefix makes the samples texts";
    EXPECT_EQ(t.vm->generator()->previewSamples().size(), 20);
    t.chooseKind("randomNumber");
    EXPECT_FALSE(t.inEditor("previewSamplesFrame")) << "a new kind drops the preview";
    EXPECT_EQ(textOf(qvariant_cast<QQuickItem*>(t.inEditor("minField")->property("field"))), "2,5");
    click(d, t.inEditor("previewButton"));
    for (const QString& sample : t.vm->generator()->previewSamples()) {
        const double v = sample.toDouble();
        EXPECT_TRUE(v >= 2.5 && v <= 7) << sample.toStdString();
    }

    // A folder that does not exist: only the error, the fields stay editable.
    t.chooseKind("randomImage");
    typeInto(d, t.inEditor("folderPathField"), "/nonexistent/images");
    click(d, t.inEditor("previewButton"));
    ASSERT_TRUE(t.inEditor("previewError"));
    EXPECT_FALSE(textOf(t.inEditor("previewError")).isEmpty());
    EXPECT_FALSE(t.inEditor("previewSamplesFrame"));
    EXPECT_FALSE(t.inEditor("previewChart"));
    EXPECT_TRUE(qvariant_cast<QQuickItem*>(t.inEditor("folderPathField")->property("field"))->isEnabled());
    expectReadable(t.editor(), "failed preview");
    d.shoot("generator_editor_preview_error.png");

    // A cancelled folder picker changes nothing.
    auto files = std::make_shared<test_support::FakeFileDialogs>();
    t.vm->generator()->setFileDialogs(files);
    click(d, t.inEditor("folderButton"));
    d.window.settle(50);
    EXPECT_EQ(files->folderCalls, 1);
    EXPECT_EQ(t.vm->generator()->control("folderPath")->value().toString(), "/nonexistent/images");

    // A folder picker that cannot be shown says why under the field; the next
    // try clears it.
    files->failure = "The file dialog could not be opened: there is no window to show it in";
    click(d, t.inEditor("folderButton"));
    ASSERT_TRUE(waitUntil([&] { return t.inEditor("folderPickerError") != nullptr; }, 2000));
    EXPECT_EQ(textOf(t.inEditor("folderPickerError")), *files->failure);
    EXPECT_EQ(t.vm->generator()->control("folderPath")->value().toString(), "/nonexistent/images");
    d.shoot("generator_editor_folder_picker_error.png");
    // With the failure gone the picker again answers as cancelled. That alone must remove the old
    // message, without a folder being chosen.
    files->failure.reset();
    click(d, t.inEditor("folderButton"));
    d.window.settle(50);
    EXPECT_FALSE(t.inEditor("folderPickerError"));

    // Waypoints: a bad line shows its message under the field.
    t.chooseKind("gpsTrack");
    typeInto(d, t.inEditor("waypointsField"), "48.1,11.5\n48.2");
    // The field still has the focus after typing, and an untouched field shows no message, so it
    // is marked by hand. The second line, "48.2", holds one number where the first holds a pair.
    t.vm->generator()->control("waypoints")->markAsTouched();
    d.window.settle(20);
    EXPECT_EQ(textOf(t.inEditor("waypointsMessage")), tr("simulator.waypoints.error"));
}

// The template panel: delete at once, add and edit through the template
// field dialog opened by the window's dialog service.
TEST(GeneratorEditorScreen, TemplatePanelAddsEditsAndDeletesFields) {
    OpenProject open(MqttProtocolVersion::v5);
    TopicDialog t(pump(), std::nullopt, open.projects);
    FramedDialog& d = *t.d;
    t.chooseKind("template");
    GeneratorEditorModel& model = *t.vm->generator();
    // The example template starts with these two fields. The buttons and labels of the panel are
    // numbered by their position in this list, so fieldName1 belongs to "ts".
    ASSERT_EQ(model.templateFieldNames(), (QStringList{"value", "ts"}));
    EXPECT_EQ(textOf(t.inEditor("fieldName1")), "ts");
    EXPECT_EQ(textOf(t.inEditor("fieldKind1")), tr("simulator.generator.timestamp"));
    d.shoot("template_panel.png");

    // Delete: at once, and the template now names an unknown field.
    click(d, t.inEditor("deleteFieldButton1"));
    EXPECT_EQ(model.templateFieldNames(), QStringList{"value"});
    // The user has not been in the template text itself; deleting a field made it wrong from
    // outside. Marking it as touched brings its message out.
    model.control("template")->markAsTouched();
    d.window.settle(20);
    EXPECT_EQ(textOf(t.inEditor("templateMessage")), tr("simulator.template.unknownfields.error").replace("{names}", "ts"));

    // Add: the field dialog opens over the topic dialog with a new name.
    click(d, t.inEditor("addFieldButton"));
    d.window.settle(300);
    // This list holds the dialogs opened on top through the service. The topic dialog is not in
    // it, which is why the list is empty again later while the topic dialog is still open.
    ASSERT_EQ(d.dialogs->openDialogs().size(), 1);
    QObject* fieldFrame = d.dialogs->openDialogs().last();
    auto* fieldBody = qvariant_cast<QQuickItem*>(fieldFrame->property("contentObject"));
    ASSERT_TRUE(fieldBody);
    QQuickItem* nameField = descendant(fieldBody, "fieldNameField");
    EXPECT_EQ(textOf(qvariant_cast<QQuickItem*>(nameField->property("field"))), "field2");
    // Of the 11 kinds the topic's editor offers, two are left out inside a template, which gives
    // 9.
    EXPECT_EQ(descendant(fieldBody, "kindBox")->property("count").toInt(), 9) << "no template, no random image";
    d.shoot("template_field_dialog.png");
    // "value" is the name of the remaining field, so OK must refuse it and leave the dialog open;
    // the next lines go on typing into the same field.
    typeInto(d, nameField, "value");
    click(d, inFrame(d.dialogs->openDialogs().last(), "fieldOk"));
    EXPECT_EQ(messageOf(nameField), tr("simulator.templatefield.duplicate.error"));
    // "ts" is free again after the deletion. Since the template text still mentions it, adding the
    // field also clears the unknown-field message, which is checked below.
    typeInto(d, nameField, "ts");
    click(d, inFrame(d.dialogs->openDialogs().last(), "fieldOk"));
    d.window.settle(100);
    EXPECT_TRUE(d.dialogs->openDialogs().isEmpty());
    EXPECT_FALSE(d.closed()) << "the topic dialog stays open";
    EXPECT_EQ(model.templateFieldNames(), (QStringList{"value", "ts"}));
    EXPECT_EQ(model.templateFields()[1].generator->type(), GeneratorType::randomNumber);
    EXPECT_EQ(messageOf(t.inEditor("templateMessage")), "");

    // Edit, then cancel: nothing changes.
    click(d, t.inEditor("editFieldButton0"));
    d.window.settle(300);
    ASSERT_EQ(d.dialogs->openDialogs().size(), 1);
    // Every opening makes a new dialog, so the body is fetched again; the pointer from the
    // previous one must not be used any more.
    fieldBody = qvariant_cast<QQuickItem*>(d.dialogs->openDialogs().last()->property("contentObject"));
    EXPECT_EQ(textOf(qvariant_cast<QQuickItem*>(descendant(fieldBody, "fieldNameField")->property("field"))), "value");
    typeInto(d, descendant(fieldBody, "fieldNameField"), "renamed");
    click(d, inFrame(d.dialogs->openDialogs().last(), "fieldCancel"));
    d.window.settle(100);
    EXPECT_EQ(model.templateFieldNames(), (QStringList{"value", "ts"}));

    // Edit, rename, OK: replaced in place.
    click(d, t.inEditor("editFieldButton0"));
    d.window.settle(300);
    fieldBody = qvariant_cast<QQuickItem*>(d.dialogs->openDialogs().last()->property("contentObject"));
    typeInto(d, descendant(fieldBody, "fieldNameField"), "reading");
    // The focus is still in the name field after typing, and Return there does the same as the OK
    // button.
    QTest::keyClick(d.window.window, Qt::Key_Return);
    d.window.settle(100);
    EXPECT_EQ(model.templateFieldNames(), (QStringList{"reading", "ts"}));
}

// The template field dialog's name rules, typed.
TEST(TemplateFieldDialogScreen, NameRulesAsTyped) {
    test_support::loadEnglish();
    struct Case {
        QString name;
        const char* messageKey;  // none: accepted
    };
    // The field being edited is called "own" and the only name already taken is "Other", so
    // keeping one's own name is no duplicate. Names may start with an underscore or a letter; a
    // leading digit, a dash, a blank and a letter outside ASCII are refused.
    const std::vector<Case> cases{
        {"_x", nullptr}, {"value2", nullptr}, {"Temp", nullptr}, {"temp", nullptr} /* case counts */, {"own", nullptr},
        {"2x", "simulator.templatefield.name.error"}, {"a-b", "simulator.templatefield.name.error"},
        {"a b", "simulator.templatefield.name.error"}, {QStringLiteral("ä"), "simulator.templatefield.name.error"},
        {"Other", "simulator.templatefield.duplicate.error"}, {"", "vlm.common.fieldrequired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto* vm = new TemplateFieldViewmodel(TemplateField{QStringLiteral("own"), PayloadGenerator::defaultOf(GeneratorType::counter)},
                                              {QStringLiteral("Other")});
        // Declared before the frame, so the view model is destroyed after it; the QML refers to it
        // through a raw pointer.
        std::unique_ptr<TemplateFieldViewmodel> owned(vm);
        FramedDialog d("simulator.templatefielddialog.title", "TemplateFieldDialog {}",
                       {{"viewmodel", QVariant::fromValue<QObject*>(vm)}, {"dialogs", QVariant()}}, 760);
        QQuickItem* name = descendant(d.body(), "fieldNameField");
        typeInto(d, name, c.name);
        click(d, inFrame(d, "fieldOk"));
        if (!c.messageKey) {
            ASSERT_TRUE(d.closed());
            const auto field = TemplateFieldViewmodel::fieldFromJson(d.result().toString());
            ASSERT_TRUE(field);
            EXPECT_EQ(field->name, c.name);
            // The test changes only the name, so the counter passed in must come back with it.
            EXPECT_EQ(field->generator->type(), GeneratorType::counter);
        } else {
            EXPECT_FALSE(d.closed());
            EXPECT_EQ(messageOf(name), VlmTranslator::instance().t(QString::fromLatin1(c.messageKey)));
            EXPECT_TRUE(showsText(name, messageOf(name)));
        }
    }
}

Simulation simulationOf(std::vector<SimulatedDevice> devices) {
    Simulation s;
    s.devices = std::move(devices);
    return s;
}

// One dialog is taken through several states: the topics and the rate follow each edit, a name
// already in use is refused, and the save then returns the last values typed.
TEST(DeviceEditDialogScreen, EditedDeviceShowsWhereItPublishesAndSaves) {
    test_support::loadEnglish();
    SimulatedDevice line;
    line.name = QStringLiteral("Line");
    line.instanceCount = 3;
    line.firstInstance = 1;
    // One topic has the instance placeholder and the other has none. With several instances they
    // all publish the second one to the same address, which is what the warning is about.
    SimulatedTopic perInstance = TopicEditViewmodel::newTopic(line);
    perInstance.topic = QStringLiteral("line/{n}");
    SimulatedTopic shared = TopicEditViewmodel::newTopic(line);
    shared.topic = QStringLiteral("line/status");
    line.topics = {perInstance, shared};
    SimulatedDevice other;
    // The name ends in a blank and starts with a capital. Typing "pump" further down must still
    // count as a duplicate, so the comparison ignores case and blanks at the ends.
    other.name = QStringLiteral("Pump ");
    DeviceEditViewmodel vm(line, simulationOf({other, line}));
    FramedDialog d("simulator.devicedialog.edit.title", "DeviceEditDialog {}", {{"viewmodel", QVariant::fromValue<QObject*>(&vm)}}, 480);
    QQuickItem* body = d.body();
    EXPECT_EQ(textOf(descendant(body, "resolvedTopic0")), "line/1 … line/3");
    EXPECT_TRUE(descendant(body, "withoutInstanceWarning")->isVisible());
    // Two topics on three instances make 6 messages a second, one a second for each. With ten
    // instances, below, it is 2 × 10 = 20.
    EXPECT_EQ(textOf(descendant(body, "rateText")), "6.0 msg/s");

    typeInto(d, descendant(body, "firstInstanceField"), "5");
    // Three instances from 5 on end at 5 + 3 - 1 = 7.
    EXPECT_EQ(textOf(descendant(body, "resolvedTopic0")), "line/5 … line/7");
    typeInto(d, descendant(body, "instanceCountField"), "10");
    EXPECT_EQ(textOf(descendant(body, "rateText")), "20 msg/s");
    // A single instance shows one topic instead of a range, and the warning goes, because there is
    // no second instance to share the topic with.
    typeInto(d, descendant(body, "instanceCountField"), "1");
    EXPECT_EQ(textOf(descendant(body, "resolvedTopic0")), "line/5");
    EXPECT_FALSE(descendant(body, "withoutInstanceWarning")->isVisible());
    typeInto(d, descendant(body, "instanceCountField"), "10");
    typeInto(d, descendant(body, "nameField"), "pump");
    click(d, inFrame(d, "deviceSave"));
    EXPECT_FALSE(d.closed());
    EXPECT_EQ(messageOf(descendant(body, "nameField")), tr("simulator.issue.deviceNameDuplicate"));
    expectReadable(body, "device dialog");
    d.shoot("device_dialog_edit.png");

    typeInto(d, descendant(body, "nameField"), " Line 2 ");
    QTest::keyClick(d.window.window, Qt::Key_Return);
    ASSERT_TRUE(d.closed());
    const SimulatedDevice saved = SimulatedDevice::fromJson(ordered_json::parse(d.result().toString().toStdString()));
    // The id has to survive the edit, or the result could not be matched to the stored device. The
    // name comes back without the blanks typed around it.
    EXPECT_EQ(saved.id, line.id);
    EXPECT_EQ(saved.name, "Line 2");
    EXPECT_EQ(saved.instanceCount, 10);
    EXPECT_EQ(saved.firstInstance, 5);
    ASSERT_EQ(saved.topics.size(), 2u);
    EXPECT_EQ(saved.topics[0].topic, "line/{n}");
}

TEST(DeviceEditDialogScreen, NewDeviceOffersAFreeNameAndRefusesBadCounts) {
    test_support::loadEnglish();
    // The numbers 1 and 3 are in use, and the name offered is "Device 4": the gap at 2 is not
    // filled.
    SimulatedDevice one, three;
    one.name = QStringLiteral("Device 1");
    three.name = QStringLiteral("Device 3");
    struct Case {
        QString instances;
        QString first;
        const char* field;
        QString message;
    };
    // The first three cases lie one step outside the limits: an instance count runs from 1 to
    // 1000, and the first instance starts at 0 or above. The last case takes the largest count
    // with the smallest start and has to be accepted.
    const std::vector<Case> cases{
        {"0", "1", "instanceCountField", tr("simulator.value.toosmall.error").replace("{min}", "1")},
        {"1001", "1", "instanceCountField", tr("simulator.value.toolarge.error").replace("{max}", "1000")},
        {"2", "-1", "firstInstanceField", tr("simulator.value.toosmall.error").replace("{min}", "0")},
        {"1000", "0", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instances.toStdString() + " from " + c.first.toStdString());
        DeviceEditViewmodel vm(std::nullopt, simulationOf({one, three}));
        FramedDialog d("simulator.devicedialog.add.title", "DeviceEditDialog {}", {{"viewmodel", QVariant::fromValue<QObject*>(&vm)}}, 480);
        QQuickItem* body = d.body();
        EXPECT_EQ(textOf(qvariant_cast<QQuickItem*>(descendant(body, "nameField")->property("field"))), "Device 4");
        // A new device has no topics yet, so there is nothing to list and the panel stays hidden.
        EXPECT_FALSE(descendant(body, "publishesToPanel")->isVisible());
        typeInto(d, descendant(body, "instanceCountField"), c.instances);
        typeInto(d, descendant(body, "firstInstanceField"), c.first);
        click(d, inFrame(d, "deviceSave"));
        if (!c.field) {
            ASSERT_TRUE(d.closed());
            const SimulatedDevice saved = SimulatedDevice::fromJson(ordered_json::parse(d.result().toString().toStdString()));
            EXPECT_EQ(saved.name, "Device 4");
            EXPECT_EQ(saved.instanceCount, 1000);
            EXPECT_EQ(saved.firstInstance, 0);
            EXPECT_TRUE(saved.topics.empty());
            continue;
        }
        EXPECT_FALSE(d.closed());
        EXPECT_EQ(messageOf(descendant(body, c.field)), c.message);
        if (c.instances == "0") d.shoot("device_dialog_new.png");
    }
}

// A topic typed into the dialog of a project that speaks MQTT 5, saved and
// started through the simulator service, publishes exactly the topics of
// the range the dialog showed (as mosquitto_sub sees them).
class TopicDialogScreenBroker : public test_support::SharedBroker<TopicDialogScreenBroker> {};

// Ties the text on screen to what goes over the wire: the topics a real subscriber receives are
// compared with the two ends of the range read from the dialog before the save.
TEST_F(TopicDialogScreenBroker, ATopicSavedOnScreenPublishesTheRangeItShowed) {
    test_support::SettingsSandbox sandbox;
    test_support::loadEnglish();
    MqttAdapter adapter;
    ProjectManager projects;
    MqttSettings settings(test_support::MosquittoBroker::host(), QStringLiteral("simscreen-pub"), _broker->tcpPort());
    // The user property added below can be edited only on an MQTT 5 project, and only MQTT 5
    // carries it to the subscriber.
    settings.protocolVersion = MqttProtocolVersion::v5;
    auto project = std::make_shared<Project>(settings, QStringLiteral("Sim"));
    project->simulation = Simulation().toJson();
    ASSERT_TRUE(runTask(projects.openProject(project)));
    runTask(adapter.connect(settings));
    {
        // The inner block ends the simulator before the adapter is disconnected below, and the
        // adapter and projects it refers to outlive it.
        Simulator simulator(adapter, projects, nullptr, {});
        SimulatedDevice device = pump();
        // Three instances from 4 on are 4, 5 and 6. {n:2} pads the number to two digits, which
        // gives 04 to 06 in the topic.
        device.firstInstance = 4;
        // The test goes on with the device that addDevice returns, so that the dialog and the
        // later calls work on the one the simulator holds.
        device = simulator.addDevice(device);
        TopicDialog t(device, std::nullopt, projects);
        FramedDialog& d = *t.d;
        EXPECT_TRUE(t.vm->isMqtt5());
        typeInto(d, t.item("topicField"), "screen/{device}/{n:2}");
        // At 100 ms each of the three instances sends ten messages a second, so the 30 messages
        // the subscriber waits for take about one second.
        typeInto(d, t.item("intervalField"), "100");
        t.showTab(1);
        click(d, t.item("addPropertyButton"));
        typeInto(d, descendant(d.body(), "propertyKeyField0"), "unit");
        // Without a width the number is not padded, so the same instance is 04 in the topic and 4
        // in the property.
        typeInto(d, descendant(d.body(), "propertyValueField0"), "pump {n}");
        const QString shown = textOf(t.item("topicHelper"));
        EXPECT_EQ(shown, "screen/pump/04 … screen/pump/06");
        click(d, t.item("topicSave"));
        ASSERT_TRUE(d.closed());
        const SimulatedTopic topic = SimulatedTopic::fromJson(ordered_json::parse(d.result().toString().toStdString()));
        simulator.addTopic(device, topic);

        // The client prints the topic and the user properties of each message and ends by itself,
        // either after 30 messages (-C) or after 10 seconds (-W). The test can therefore wait for
        // the process to stop instead of counting messages.
        std::unique_ptr<QProcess> sub(_broker->startClient(
            "mosquitto_sub", {"-i", "simscreen-sub", "-V", "mqttv5", "-t", "screen/#", "-v", "-F", "%t %P", "-C", "30", "-W", "10"}));
        // The subscription has to be confirmed before the topic starts; messages sent earlier
        // would not reach the client.
        ASSERT_TRUE(_broker->waitForSubacks("simscreen-sub"));
        simulator.startTopic(device, topic);
        // The limit is longer than the client's own 10 seconds, so even a run that receives too
        // little ends with output to compare.
        ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
        simulator.stopAll();
        std::set<QString> seen;
        std::set<QString> properties;
        for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A line reads like "screen/pump/04 unit:pump 4". The topic has no blank, so the first
            // blank separates the two, and the rest is kept whole because the property's value
            // contains a blank itself.
            seen.insert(line.section(QLatin1Char(' '), 0, 0));
            properties.insert(line.section(QLatin1Char(' '), 1));
        }
        const QStringList ends = shown.split(QStringLiteral(" … "));
        // The sets must be equal, so an instance that stays silent fails the test just as a topic
        // outside the range shown does.
        EXPECT_EQ(seen, (std::set<QString>{ends.first(), "screen/pump/05", ends.last()}));
        EXPECT_EQ(properties, (std::set<QString>{"unit:pump 4", "unit:pump 5", "unit:pump 6"}));
    }
    runTask(adapter.disconnect());
}

// The Sparkplug metric dialog: the name rules, a generator that does not fit
// the type (the line and no save), the deadband read-only for text types.
TEST(SparkplugMetricDialogScreen, MismatchBlocksTheSaveAndTextTypesHaveNoDeadband) {
    test_support::loadEnglish();
    // "Speed" is passed in as a name already taken, which the duplicate check below needs.
    SparkplugMetricViewmodel vm(std::nullopt, {"Speed"});
    FramedDialog d("sparkplugmetric.add.title", "SparkplugMetricDialog {}",
                   {{"viewmodel", QVariant::fromValue<QObject*>(&vm)}, {"dialogs", QVariant()}}, 720);
    QQuickItem* body = d.body();
    EXPECT_EQ(textOf(d.title()), tr("sparkplugmetric.add.title"));
    EXPECT_FALSE(descendant(body, "mismatchLine")->isVisible());
    QQuickItem* typeBox = descendant(body, "metricTypeBox");
    ASSERT_TRUE(typeBox);
    EXPECT_EQ(typeBox->property("count").toInt(), 14);
    EXPECT_EQ(typeBox->property("currentText").toString(), "Double");

    // Focus starts in the name: Enter there saves, and shows the messages.
    typeText(d.window.window, " Speed \n");
    d.window.settle(20);
    EXPECT_FALSE(d.closed());
    // The name was typed with blanks around it and still counts as a duplicate, so it is compared
    // after trimming.
    EXPECT_EQ(messageOf(descendant(body, "metricNameField")), tr("sparkplugmetric.duplicate.error"));
    // bdSeq is the metric in which Sparkplug carries its birth and death sequence number, so no
    // other metric may use the name. The message appears without another save, since the field is
    // already touched.
    typeInto(d, descendant(body, "metricNameField"), " bdSeq ");
    EXPECT_EQ(messageOf(descendant(body, "metricNameField")), tr("sparkplugmetric.reserved.error"));
    typeInto(d, descendant(body, "metricNameField"), "Running");

    // Only the type changes; the generator is still the one a new metric starts with, and that one
    // does not produce a Boolean.
    QMetaObject::invokeMethod(typeBox, "activated", Q_ARG(int, 0));  // Boolean
    d.window.settle(50);
    QQuickItem* mismatch = descendant(body, "mismatchLine");
    EXPECT_TRUE(mismatch->isVisible());
    EXPECT_EQ(textOf(mismatch), tr("sparkplugmetric.mismatch.error", {"Boolean"}));
    click(d, inFrame(d, "metricSave"));
    EXPECT_FALSE(d.closed()) << "a generator that does not fit blocks the save";
    expectReadable(body, "metric dialog");
    d.shoot("sparkplug_metric_dialog_mismatch.png");

    // Changing the generator instead of the type settles the mismatch as well. The same generator
    // then goes with String in the save below, so a text metric accepts it.
    vm.generator()->setType(GeneratorType::boolean);
    d.window.settle(50);
    EXPECT_FALSE(descendant(body, "mismatchLine")->isVisible());
    QMetaObject::invokeMethod(typeBox, "activated", Q_ARG(int, 11));  // String
    d.window.settle(50);
    auto* deadband = qvariant_cast<QQuickItem*>(descendant(body, "metricDeadbandField")->property("field"));
    EXPECT_TRUE(deadband->property("readOnly").toBool());
    // A unit made of blanks alone is saved as no unit at all, not as an empty or blank one.
    typeInto(d, descendant(body, "metricUnitField"), "   ");
    click(d, inFrame(d, "metricSave"));
    ASSERT_TRUE(d.closed());
    const SparkplugMetricSpec saved = SparkplugMetricSpec::fromJson(ordered_json::parse(d.result().toString().toStdString()));
    EXPECT_EQ(saved.name, "Running");
    EXPECT_EQ(saved.type, SpbDataType::string);
    EXPECT_EQ(saved.deadband, 0);
    EXPECT_FALSE(saved.unit);
    EXPECT_TRUE(vm.disposed());
}

// Builds an edge node with one writable metric of its own and the given number of devices, Motor1,
// Motor2 and so on, with one Speed metric each. The expected rates, deadbands and row names in the
// tests below are taken from these values.
SimulatedDevice sparkplugDevice(int devices) {
    SimulatedDevice d;
    d.name = QStringLiteral("Line");
    d.kind = DeviceKind::sparkplug;
    d.sparkplug = SparkplugSource();
    SparkplugMetricSpec m = SparkplugMetricViewmodel::newMetric();
    m.name = QStringLiteral("Temperature");
    m.unit = QStringLiteral("°C");
    m.deadband = 0.05;
    m.writable = true;
    d.sparkplug->nodeMetrics = {m};
    for (int i = 0; i < devices; ++i) {
        SparkplugDeviceSpec definition;
        definition.id = QStringLiteral("Motor%1").arg(i + 1);
        // The same variable serves for every device. The node's list already holds its copy, so
        // overwriting the name, unit and deadband here leaves Temperature as it was.
        m.name = QStringLiteral("Speed");
        m.unit = QStringLiteral("rpm");
        m.deadband = 5;
        m.writable = false;
        definition.metrics = {m};
        d.sparkplug->devices.push_back(definition);
    }
    return d;
}

// Presses a button as its click would, also one scrolled out of sight.
void press(FramedDialog& d, QQuickItem* button) {
    ASSERT_TRUE(button);
    // Emits the signal directly, so it tells nothing about whether a user could reach the button.
    // Where that matters, as for "Add device" among many rows, the test uses click.
    QMetaObject::invokeMethod(button, "clicked");
    d.window.settle(50);
}

struct SparkplugDialog {
    // As in TopicDialog, the QML holds the view model through a raw pointer, so vm stays declared
    // before d and is destroyed after it.
    std::unique_ptr<SparkplugDeviceViewmodel> vm;
    std::unique_ptr<FramedDialog> d;
    SparkplugDialog(const SimulatedDevice& device, const Simulation& simulation, bool newDevice) {
        test_support::loadEnglish();
        vm = std::make_unique<SparkplugDeviceViewmodel>(device, simulation, newDevice);
        d = std::make_unique<FramedDialog>(newDevice ? "sparkplugdevice.add.title" : "sparkplugdevice.edit.title", "SparkplugDeviceDialog {}",
                                           QVariantMap{{"viewmodel", QVariant::fromValue<QObject*>(vm.get())}, {"dialogs", QVariant()}}, 840);
        if (!d->body()) throw std::runtime_error("no body");
    }
    ~SparkplugDialog() { d.reset(); }
    // Looks in the form only and only for shown items, so a field is found just while its tab is
    // open. The tabs and the Save and Cancel buttons go through inFrame.
    QQuickItem* item(const QString& name) const { return descendant(d->body(), name, true); }
    int tab() const { return inFrame(*d, "sparkplugTabs")->property("currentIndex").toInt(); }
    void showTab(int index) {
        click(*d, inFrame(*d, index == 0 ? "nodeTab" : index == 1 ? "metricsTab" : "advancedTab"));
        d->window.settle(50);
    }
};

// A failed save on any tab: the message at its field (or the finding under
// the form) and the tab that holds it, whichever tab was open.
TEST_F(SparkplugDeviceDialogScreen, FailedSavesShowTheTabToMend) {
    // typedOn and tab may differ: a value typed on one tab can cause a finding that belongs to
    // another, and the dialog must open the tab where it can be mended.
    struct Case {
        const char* what;
        int typedOn;  // the tab the field is on
        QString field;
        QString value;
        int tab;
        QString message;  // under the field, or the first finding
        const char* shot;
    };
    // '/', '+' and '#' separate or match levels in MQTT topics, so a group id, being one level,
    // cannot contain them. A count of 2 needs a number in the device id, as two devices cannot
    // both be Motor1. The last case has no message of its own here; the check below supplies it.
    const std::vector<Case> cases{
        {"21 nodes", 0, "nodesField", "21", 0, tr("simulator.value.toolarge.error").replace("{max}", "20"), "sparkplug_device_node_tab.png"},
        {"group with /", 0, "groupIdField", "Plant/1", 0, tr("vda5050device.level.error"), nullptr},
        {"group with +", 0, "groupIdField", "Plant+", 0, tr("vda5050device.level.error"), nullptr},
        {"group with #", 0, "groupIdField", "Plant#", 0, tr("vda5050device.level.error"), nullptr},
        {"scan 99", 2, "scanField", "99", 2, tr("simulator.value.toosmall.error").replace("{min}", "100"), nullptr},
        {"count 2 without {d}", 1, "deviceCount0Field", "2", 1, tr("simulator.issue.sparkplugDeviceNeedsNumber", {"Motor1"}),
         "sparkplug_device_metrics_tab.png"},
        {"over 2000 changes/s", 0, "nodesField", "20", 2, {}, "sparkplug_device_advanced_tab.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDevice device = sparkplugDevice(2);
        if (c.shot && std::string(c.shot) == "sparkplug_device_advanced_tab.png") {
            // A scan every 100 ms is 10 a second. The first device gets 10 more metrics and has
            // 11, which with one on the second device and one on the node makes 13. On 20 nodes
            // that is 20 × 13 × 10 = 2600 changes a second, above the limit of 2000.
            device.sparkplug->scanMs = 100;
            for (int i = 0; i < 10; ++i) device.sparkplug->devices[0].metrics.push_back(device.sparkplug->devices[0].metrics[0]);
            // The ten copies came with the name of the first metric, so all eleven are renamed, S0
            // to S10; otherwise the finding could be about equal names instead of the rate.
            for (int i = 0; i < 11; ++i) device.sparkplug->devices[0].metrics[std::size_t(i)].name = QStringLiteral("S%1").arg(i);
        }
        SparkplugDialog t(device, simulationOf({device}), false);
        FramedDialog& d = *t.d;
        t.showTab(c.typedOn);
        typeInto(d, t.item(c.field), c.value);
        // Moves to a tab other than the expected one, so that the check on the tab proves a
        // switch.
        t.showTab(c.tab == 1 ? 0 : 1);  // stand on another tab
        click(d, inFrame(d, "sparkplugSave"));
        EXPECT_FALSE(d.closed());
        EXPECT_EQ(t.tab(), c.tab);
        // There are two kinds of failure. A wrong value in a field is reported at the field, and
        // the topics are hidden because they cannot be worked out. When every field is valid by
        // itself but the device as a whole is not, the findings are listed under the form and the
        // topics stay visible.
        if (c.typedOn == c.tab && !c.message.isEmpty() && t.vm->issues().empty()) {
            EXPECT_EQ(messageOf(t.item(c.field)), c.message);
            EXPECT_FALSE(t.item("publishesToPanel")) << "no topics while a field is invalid";
        } else {
            ASSERT_TRUE(t.item("finding0"));
            if (!c.message.isEmpty()) EXPECT_EQ(textOf(t.item("finding0")), c.message);
            else EXPECT_EQ(textOf(t.item("finding0")), tr("simulator.issue.sparkplugTooManyChanges"));
            EXPECT_TRUE(t.item("publishesToPanel"));
        }
        expectReadable(d.body(), c.what);
        if (c.shot) d.shoot(QString::fromLatin1(c.shot));
    }
}

TEST_F(SparkplugDeviceDialogScreen, RowsMetricsTopicsAndCancel) {
    const SimulatedDevice stored = sparkplugDevice(2);
    // Taken before the dialog opens, to compare with at the end: the edits in between must stay in
    // the dialog's own copy.
    const ordered_json before = stored.toJson();
    {
        SparkplugDialog t(stored, simulationOf({stored}), true);
        FramedDialog& d = *t.d;
        EXPECT_EQ(textOf(d.title()), tr("sparkplugdevice.add.title"));
        EXPECT_EQ(textOf(t.item("resolvedTopics")), "spBv1.0/Plant1/NBIRTH/Edge1");
        typeInto(d, t.item("nodesField"), "3");
        EXPECT_EQ(textOf(t.item("resolvedTopics")), "spBv1.0/Plant1/NBIRTH/Edge1 … spBv1.0/Plant1/NBIRTH/Edge3");
        // Three nodes, each with its own metric and two devices with one metric apiece, make 3 × 3
        // = 9.
        EXPECT_EQ(textOf(t.item("rateText")), tr("sparkplugdevice.rate.label", {"9.0 msg/s"}));
        t.showTab(1);
        // In these names the first number is the row, where -1 stands for the edge node itself and
        // 0 onwards for its devices; the second is the metric within the row.
        for (const char* name : {"metricLine-1_0", "metricLine0_0", "addDeviceRow", "removeDevice0"}) ASSERT_TRUE(t.item(name)) << name;
        EXPECT_TRUE(showsText(t.item("metricLine-1_0"), "± 0.05"));
        EXPECT_TRUE(showsText(t.item("metricLine0_0"), "± 5.0"));
        press(d, t.item("addDeviceRow"));
        ASSERT_TRUE(t.item("deviceId2Field"));
        auto* id = qvariant_cast<QQuickItem*>(t.item("deviceId2Field")->property("field"));
        EXPECT_EQ(textOf(id), "Device3");
        // The rows are numbered anew after a removal: Motor2 moves from 1 to 0 with its metric,
        // and the added Device3 becomes row 1, still without metrics.
        press(d, t.item("removeDevice0"));
        EXPECT_EQ(textOf(qvariant_cast<QQuickItem*>(t.item("deviceId0Field")->property("field"))), "Motor2");
        EXPECT_TRUE(t.item("metricLine0_0")) << "the second row keeps its metric";
        EXPECT_TRUE(t.item("noMetrics1"));
        press(d, descendant(t.item("metricLine-1_0"), "removeMetric"));
        EXPECT_TRUE(t.item("noMetrics-1"));
        click(d, inFrame(d, "sparkplugCancel"));
        EXPECT_TRUE(d.closed());
        // A cancelled dialog may give no value or an empty text; both count as no result.
        EXPECT_FALSE(d.result().isValid() && !d.result().toString().isEmpty());
    }
    EXPECT_EQ(stored.toJson(), before) << "cancel leaves the stored device as it was";
}

// On the metrics tab "Add device" shows whole under the rows however many
// there are, and the rows scroll with their bar in view when they are more
// than the tab holds.
TEST_F(SparkplugDeviceDialogScreen, AddDeviceStaysInViewWhileTheRowsScroll) {
    // No rows, a few and many: without devices the tab holds everything and needs no bar, and with
    // two it already has to scroll.
    for (const int rows : {0, 2, 5}) {
        SCOPED_TRACE(rows);
        const SimulatedDevice device = sparkplugDevice(rows);
        SparkplugDialog t(device, simulationOf({device}), false);
        FramedDialog& d = *t.d;
        t.showTab(1);
        QQuickItem* add = t.item("addDeviceRow");
        ASSERT_TRUE(add);
        EXPECT_TRUE(d.shownWhole(add));
        EXPECT_TRUE(d.shownWhole(inFrame(d, "sparkplugSave")));
        QQuickItem* page = t.item("metricsPage");
        ASSERT_TRUE(page);
        const bool scrolls = page->property("contentHeight").toDouble() > page->height();
        EXPECT_EQ(scrolls, rows > 0);
        bool barShown = false;
        for (QQuickItem* child : page->childItems()) {
            // The bar is recognised by its class name, because a type defined in QML has a
            // generated class name that merely contains the original one. The orientation leaves
            // out a horizontal bar.
            if (QByteArray(child->metaObject()->className()).contains("ScrollBar") &&
                child->property("orientation").toInt() == Qt::Vertical && child->isVisible())
                barShown = true;
        }
        EXPECT_EQ(barShown, scrolls);
        // A real mouse click, so the button must be reachable where it is drawn, not only present.
        click(d, add);
        // The count takes in the devices alone: starting from none it is 1 after the click, so the
        // node's own row is not part of it.
        EXPECT_EQ(t.vm->rowCount(), rows + 1);
        EXPECT_TRUE(d.shownWhole(t.item("addDeviceRow")));
        if (rows == 5) d.shoot(QStringLiteral("sparkplug_device_metrics_rows.png"));
    }
}

// A Sparkplug device saved from the dialog and started through the simulator
// service announces its edge nodes on the birth topics the dialog showed.
TEST_F(TopicDialogScreenBroker, ASparkplugDeviceSavedOnScreenBirthsOnTheTopicsItShowed) {
    test_support::SettingsSandbox sandbox;
    test_support::loadEnglish();
    MqttAdapter adapter;
    ProjectManager projects;
    MqttSettings settings(test_support::MosquittoBroker::host(), QStringLiteral("spbscreen-pub"), _broker->tcpPort());
    auto project = std::make_shared<Project>(settings, QStringLiteral("Sim"));
    project->simulation = Simulation().toJson();
    ASSERT_TRUE(runTask(projects.openProject(project)));
    runTask(adapter.connect(settings));
    {
        // As in the topic test, the block ends the simulator while the adapter is still connected
        // and alive.
        Simulator simulator(adapter, projects, nullptr, {});
        SparkplugDialog t(simulator.newSparkplugDevice(), *simulator.simulation(), true);
        FramedDialog& d = *t.d;
        // Three nodes from 4 on, with the number padded to two digits, give Cell04, Cell05 and
        // Cell06.
        typeInto(d, t.item("nodesField"), "3");
        typeInto(d, t.item("firstInstanceField"), "4");
        typeInto(d, t.item("groupIdField"), "ScreenPlant");
        typeInto(d, t.item("edgeNodeIdField"), "Cell{n:2}");
        const QString shown = textOf(t.item("resolvedTopics"));
        EXPECT_EQ(shown, "spBv1.0/ScreenPlant/NBIRTH/Cell04 … spBv1.0/ScreenPlant/NBIRTH/Cell06");
        click(d, inFrame(d, "sparkplugSave"));
        // If the save is refused, the dialog's findings are printed, so the reason can be read
        // from the test's output.
        ASSERT_TRUE(d.closed()) << t.vm->issueTexts().join("; ").toStdString();
        const SimulatedDevice device = simulator.addDevice(SimulatedDevice::fromJson(ordered_json::parse(d.result().toString().toStdString())));

        // Prints the topic alone, since a Sparkplug payload is binary and could not be compared
        // line by line. The client ends after three births or after 15 seconds.
        std::unique_ptr<QProcess> sub(_broker->startClient(
            "mosquitto_sub", {"-i", "spbscreen-sub", "-t", "spBv1.0/ScreenPlant/NBIRTH/#", "-F", "%t", "-C", "3", "-W", "15"}));
        // Births are sent once at the start and are not retained, so a subscription confirmed too
        // late would miss them for good.
        ASSERT_TRUE(_broker->waitForSubacks("spbscreen-sub"));
        simulator.startDevice(device);
        ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
        simulator.stopAll();
        std::set<QString> seen;
        for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) seen.insert(line);
        const QStringList ends = shown.split(QStringLiteral(" … "));
        EXPECT_EQ(seen, (std::set<QString>{ends.first(), "spBv1.0/ScreenPlant/NBIRTH/Cell05", ends.last()}));
    }
    runTask(adapter.disconnect());
}

// The preview chart: the smallest value 4 pixels above the bottom, the
// largest 4 below the top; equal values along the bottom margin.
TEST(PreviewChartPainting, LineSpansTheHeightAndAFlatLineLiesAtTheBottomMargin) {
    struct Case {
        std::vector<double> values;
        std::vector<QPointF> points;
    };
    // At a height of 90 the line runs between y = 86 and y = 4, which is 82 pixels. In -1, 1, 0
    // the last value is halfway, so it lies at 86 - 41 = 45. The points are spread evenly over the
    // width of 200; a single value has no second point to lead to and gives no line.
    const std::vector<Case> cases{
        {{0, 10}, {{0, 86}, {200, 4}}},
        {{5, 5, 5}, {{0, 86}, {100, 86}, {200, 86}}},
        {{-1, 1, 0}, {{0, 86}, {100, 4}, {200, 45}}},
        {{7}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PreviewChart::linePoints(c.values, 200, 90), c.points);

    PreviewChart chart;
    chart.setSize(QSizeF(200, 90));
    chart.lineColor = QColor(0x1E, 0x88, 0xE5);
    // Equal values have no range to scale by, which makes this the case where a scaled position
    // would divide by zero.
    chart.setValues({5, 5, 5});
    QImage image(200, 90, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.paint(&painter);
    // Painting has to be finished before the pixels are read.
    painter.end();
    EXPECT_EQ(image.pixelColor(100, 86), chart.lineColor) << "the flat line";
    // Halfway up there must be nothing, so a line drawn at mid-height instead of at the margin is
    // caught.
    EXPECT_EQ(image.pixelColor(100, 40), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(100, 88), QColor(Qt::white)) << "the baseline";
}

}  // namespace simulator_dialogs_screen_test
