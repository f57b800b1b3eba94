/*
 * Tests the recorder's dialogs and indicator as real QML items in a window, from a click or key
 * press to the signal or stored option that follows. Screen shows a dialog's body by itself, while
 * FramedDialog puts it into its frame to check fit and closing. Most tests set values through the
 * view model and then look at the items or press a button, since the dialogs report their result
 * as JSON in a signal. The last test records from a running broker and compares the recorder's
 * count with that of an independent subscriber. Screenshots are written only when
 * OMBRIX_SCREENSHOT_DIR is defined.
 */
#include "app/ombrix_ui.h"
#include "app/recorder/widgets/playback_options_viewmodel.h"
#include "app/recorder/widgets/rec_indicator_state.h"
#include "app/recorder/widgets/record_viewmodel.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/engine/recorder_settings_store.h"
#include "english_table.h"
#include "framed_dialog.h"
#include "qml_window.h"
#include "qt_message_capture.h"
#include "qt_print.h"
#include "recorder_world.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace recorder_dialogs_test {

using test_support::runTask;
using test_support::waitUntil;

// One screen of the recorder in an offscreen window of 1280 x 800, with a
// dialog's white surface behind it.
struct Screen {
    // Members are destroyed in reverse order: the body goes first, then the window, and the engine
    // last, so the items never outlive the engine that made them.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> body;

    // Builds and shows the screen in one go. Failures are thrown, because the fatal assertions of
    // GoogleTest cannot be used in a constructor.
    Screen(const QString& qml, const QVariantMap& properties, int width) {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        test_support::loadEnglish();
        ombrixUiInitialise(engine);
        window.resize(1280, 800);
        window.setColor(Qt::white);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ombrix/recorder/widgets/") + qml));
        // The properties are given at creation, so bindings and start-up code in the QML already
        // see them.
        body.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!body) throw std::runtime_error(component.errorString().toStdString());
        body->setParentItem(window.contentItem());
        body->setWidth(width);
        // Centres the body across the window: a width of 720 leaves 280 on each side, a width of
        // 640 leaves 320.
        body->setPosition(QPointF((1280 - width) / 2, 24));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("window not exposed");
        layout();
    }
    // The first wait lets bindings and layouts settle so that the implicit height is current; the
    // second lets the items follow the new height. It has to run again when content changes the
    // height, as shoot() does.
    void layout() {
        QTest::qWait(30);
        body->setHeight(body->implicitHeight());
        QTest::qWait(30);
    }
    // By name among the body's objects or, for items that repeaters made,
    // among its visual descendants; fails the test when there is none.
    QQuickItem* find(const QString& name) const {
        if (auto* found = body->findChild<QQuickItem*>(name)) return found;
        const auto all = findAll(name);
        if (!all.isEmpty()) return all.first();
        ADD_FAILURE() << "no item " << name.toStdString();
        // An empty item stands in after the failure is recorded, so callers can use the result
        // without a null check and the test runs on to its end. It is shared by all calls.
        static QQuickItem none;
        return &none;
    }
    // Every visual descendant of that name, shown or not, in tree order.
    QList<QQuickItem*> findAll(const QString& name) const {
        QList<QQuickItem*> out;
        // A std::function, because the lambda calls itself. A child is added before its own
        // descendants, which gives the tree order.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == name) out.append(child);
                walk(child);
            }
        };
        walk(body.get());
        return out;
    }
    // Sends a real mouse click to the window at the item's centre, so the item must lie within the
    // window and not be covered there by another.
    void click(const QString& name) {
        auto* item = find(name);
        if (!item) throw std::runtime_error(("no " + name).toStdString());
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void shoot(const QString& file) {
        // Runs with or without screenshots, so that both builds go through the same layout steps.
        layout();
#ifdef OMBRIX_SCREENSHOT_DIR
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        // The macro is joined to the text by the preprocessor's rules for adjacent literals, so it
        // must be defined as a quoted string.
        window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + file);
#else
        Q_UNUSED(file);
#endif
    }
};

QString configJson(const RecorderConfig& config) { return QString::fromStdString(config.toJson().dump()); }

// The second filter lies within the first, which produces the hint about a covered filter. Having
// two rows also keeps the remove buttons enabled.
RecorderConfig sampleConfig() {
    RecorderConfig config;
    config.name = "Recording 3";
    RecorderFilter filter;
    filter.filter = "plant/#";
    RecorderFilter second;
    second.filter = "plant/line1/temp";
    config.filters = {filter, second};
    return config;
}

// The keys must match the property names of RecordDialog.qml. The config travels as JSON text, the
// same form in which the recorded signal returns it.
QVariantMap recordProperties(const RecorderConfig& config, bool mqtt5, QStringList suggestions = {}) {
    return {{"configJson", configJson(config)},
            {"brokerHost", "broker.local"},
            {"brokerPort", 1883},
            {"mqtt5", mqtt5},
            {"suggestions", suggestions}};
}

// A null item or one without a text property gives an empty text.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Whether a shown item below `item` reads `text`.
bool showsText(QQuickItem* item, const QString& text) {
    // A hidden child ends the search in its branch, so an error text that exists but is not shown
    // does not count. The given item itself is not compared.
    for (QQuickItem* child : item->childItems()) {
        if (child->isVisible() && (textOf(child) == text || showsText(child, text))) return true;
    }
    return false;
}

TEST(RecordDialog, BothModesWithTheirErrorsAndHints) {
    Screen screen("RecordDialog.qml", recordProperties(sampleConfig(), false, {"plant/#", "site/+/alarm"}), 720);
    // The dialog makes its own view model; the test reaches in for it to set values without
    // typing.
    auto* vm = screen.body->property("viewmodel").value<RecordViewmodel*>();
    ASSERT_TRUE(vm);
    EXPECT_EQ(textOf(screen.find("recordSubtitle")), "Records what broker.local:1883 sends (MQTT 3.1.1)");
    EXPECT_TRUE(screen.find("suggestionsButton0")->isVisible());
    EXPECT_TRUE(screen.find("removeFilterButton0")->isEnabled());
    // The covered filter is named with the filter that covers it.
    QStringList hints;
    for (auto* hint : screen.findAll("filterHint")) hints << textOf(hint);
    EXPECT_EQ(hints, QStringList{"\"plant/line1/temp\" is already recorded through \"plant/#\""});

    // The signal is declared in QML and has no C++ member to point to, hence the text form.
    QSignalSpy recorded(screen.body.get(), SIGNAL(recorded(QString)));
    vm->control("startWhen")->setValue("plant/# $.x ~= (");
    vm->control("startWhen")->markAsTouched();
    screen.click("recordButton");
    // The click must not get through while the start condition cannot be read.
    EXPECT_EQ(recorded.size(), 0);
    EXPECT_TRUE(showsText(screen.find("startWhenField"), "Not a valid condition"));
    EXPECT_TRUE(screen.find("normalSection")->isVisible());
    EXPECT_FALSE(screen.find("flightSection")->isVisible());
    screen.shoot("record_dialog_normal.png");

    // The flight recorder hides the invalid start condition; it no longer blocks Record.
    vm->setModeName("flightRecorder");
    EXPECT_FALSE(screen.find("normalSection")->isVisible());
    EXPECT_TRUE(screen.find("flightSection")->isVisible());
    // Set after the change of mode, to show that the filters belong to both modes and reach the
    // config.
    vm->rowControl(0, "filter")->setValue("#");
    screen.shoot("record_dialog_flight.png");
    screen.click("recordButton");
    ASSERT_EQ(recorded.size(), 1);
    // The first emission's first argument is the config as JSON.
    const RecorderConfig config =
        RecorderConfig::fromJson(ordered_json::parse(recorded.first().first().toString().toStdString()));
    EXPECT_EQ(config.mode, RecorderMode::flightRecorder);
    // The unreadable condition is not carried over; the config simply has none.
    EXPECT_FALSE(config.startWhen);
    EXPECT_EQ(config.filters.first().filter, "#");
}

TEST(RecordDialog, EnterWithOnlyExcludesShowsTheMissingInclude) {
    RecorderConfig config = sampleConfig();
    // Leaves a single row, so its remove button is disabled and excluding it leaves no include at
    // all.
    config.filters.removeLast();
    Screen screen("RecordDialog.qml", recordProperties(config, true), 720);
    auto* vm = screen.body->property("viewmodel").value<RecordViewmodel*>();
    EXPECT_EQ(textOf(screen.find("recordSubtitle")), "Records what broker.local:1883 sends (MQTT 5)");
    EXPECT_FALSE(screen.find("suggestionsButton0")->isVisible());  // no suggestions
    EXPECT_FALSE(screen.find("removeFilterButton0")->isEnabled());  // the only row
    EXPECT_FALSE(screen.find("noIncludeError")->isVisible());
    vm->rowControl(0, "exclude")->setValue(true);
    QSignalSpy recorded(screen.body.get(), SIGNAL(recorded(QString)));
    auto* name = screen.find("nameField");
    ASSERT_TRUE(name);
    // Return stands for the Record button here: the form is refused, no signal is sent, and the
    // reason appears.
    QTest::keyClick(&screen.window, Qt::Key_Return);
    EXPECT_EQ(recorded.size(), 0);
    EXPECT_TRUE(screen.find("noIncludeError")->isVisible());
    EXPECT_EQ(textOf(screen.find("noIncludeError")), "At least one filter must include topics");
}

TEST(PlaybackOptionsDialog, ShowsTheEstimateAndBlocksABackwardRange) {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    test_support::FixtureRecording f;
    f.name = "Line 4, morning shift";
    f.id = "line-4";
    // Forty messages 250 ms apart, alternating between two topics. The first one is on
    // plant/line4/a, the topic the remap preview shows.
    for (int i = 0; i < 40; ++i) f.messages.push_back({i * 250'000, i % 2 ? "plant/line4/b" : "plant/line4/a", "1"});
    f.durationMicros = 10'000'000;
    const RecordingInfo info = world.write(f);
    PlaybackOptions options;
    options.speed = 0;
    options.rangeStartMicros = 90'500'000;
    options.remaps = {TopicRemap{"plant/", "test/plant/"}};
    // Declared before the screen and so destroyed after it, as the dialog holds only a pointer to
    // it.
    PlaybackOptionsViewmodel vm(info, options, true, 200);
    Screen screen("PlaybackOptionsDialog.qml", {{"viewmodel", QVariant::fromValue(&vm)}}, 640);

    // Speed 0 is Max, so the estimate equals the budget of 200 passed above.
    EXPECT_EQ(textOf(screen.find("estimateText")), "Publishes ≈ 200 msg/s on average, ≈ 200 msg/s at the peak");
    EXPECT_EQ(textOf(screen.find("remapPreview")), "plant/line4/a → test/plant/line4/a");
    EXPECT_EQ(screen.find("speedBox")->property("currentText").toString(), "Max");
    screen.shoot("playback_options_dialog.png");

    QSignalSpy applied(screen.body.get(), SIGNAL(applied(QString)));
    // The start is at 1m30s, so an end of 1m lies before it and Apply must send nothing.
    vm.control("to")->setValue("1m");
    screen.click("playbackApply");
    EXPECT_EQ(applied.size(), 0);
    screen.shoot("playback_options_dialog_errors.png");
    // An empty end leaves the range open, which clears the error.
    vm.control("to")->setValue("");
    screen.click("playbackApply");
    ASSERT_EQ(applied.size(), 1);
    const auto saved = PlaybackOptions::fromJson(ordered_json::parse(applied.first().first().toString().toStdString()));
    // The half second of 90.5 s is gone, because the field shows and returns whole seconds.
    EXPECT_EQ(saved.rangeStartMicros, 90'000'000);
    EXPECT_EQ(saved.speed, 0);
}

using test_support::FramedDialog;

// The whole dialog fits the window in both modes: its title is in view,
// and the body scrolls to its buttons where it is taller than the room left.
TEST(RecordDialog, FitsAWindowOf1280By800WithItsTitle) {
    QVariantMap properties = recordProperties(sampleConfig(), true, {"plant/#"});
    FramedDialog dialog("recorddialog.title", "RecordDialog {}", properties, 720 + 48);
    ASSERT_TRUE(dialog.body());
    auto* title = dialog.title();
    ASSERT_TRUE(title);
    EXPECT_TRUE(dialog.inWindow(title));
    // The title in view does not prove that the dialog's lower edge is too, so the popup's whole
    // content is checked as well.
    auto* popup = qvariant_cast<QQuickItem*>(dialog.frame->property("contentItem"));
    EXPECT_TRUE(dialog.inWindow(popup));
    dialog.shoot("record_dialog_framed_normal.png");
    auto* vm = dialog.body()->property("viewmodel").value<RecordViewmodel*>();
    ASSERT_TRUE(vm);
    vm->setModeName("flightRecorder");
    // The other mode has other sections and may change the height, so the layout gets time before
    // it is measured again.
    dialog.window.settle(100);
    EXPECT_TRUE(dialog.inWindow(title));
    EXPECT_TRUE(dialog.inWindow(popup));
    dialog.shoot("record_dialog_framed_flight.png");
    // The buttons stay in view under the scrolling body.
    auto* record = dialog.body()->findChild<QQuickItem*>(QStringLiteral("recordButton"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(dialog.inWindow(record));
    QSignalSpy recorded(dialog.body(), SIGNAL(recorded(QString)));
    dialog.window.click(record);
    dialog.window.settle(100);
    EXPECT_EQ(recorded.size(), 1);
    // Record has to do both: send the config once and close the frame around the body.
    EXPECT_TRUE(dialog.window.root->property("dialogClosed").toBool());
}

// Loop, toggled in the dialog, reaches the options stored for the recording;
// the field finds its form without complaining that it has none.
TEST(PlaybackOptionsDialog, TogglingLoopReachesTheSavedOptions) {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    test_support::FixtureRecording f;
    f.name = "Loop me";
    f.id = "loop-me";
    for (int i = 0; i < 10; ++i) f.messages.push_back({i * 100'000, "plant/a", "1"});
    f.durationMicros = 1'000'000;
    const RecordingInfo info = world.write(f);
    RecorderViewmodel recorderVm(world.services());
    runTask(recorderVm.select(info));
    // Makes sure the loop starts switched off; otherwise the click below would turn it off and
    // prove nothing.
    ASSERT_FALSE(recorderVm.options().loop);
    // Capturing begins before the dialog is built, since a field may complain as soon as it is
    // created.
    test_support::QtMessageCapture messages;
    // The caller owns the returned view model. Declared before the dialog, it also outlives it.
    std::unique_ptr<PlaybackOptionsViewmodel> optionsVm(recorderVm.playbackOptionsViewmodel());
    ASSERT_TRUE(optionsVm);
    FramedDialog dialog("playbackoptions.title", "PlaybackOptionsDialog {}",
                        {{"viewmodel", QVariant::fromValue<QObject*>(optionsVm.get())}}, 640 + 48);
    ASSERT_TRUE(dialog.body());
    EXPECT_TRUE(dialog.inWindow(dialog.title()));
    auto* loop = dialog.body()->findChild<QQuickItem*>(QStringLiteral("loopField"));
    ASSERT_TRUE(loop);
    dialog.shoot("playback_options_dialog_framed.png");
    // The click goes to the box inside the field, the part that toggles, not to the centre of the
    // whole field.
    dialog.window.click(qvariant_cast<QQuickItem*>(loop->property("box")));
    EXPECT_EQ(optionsVm->control("loop")->value(), QVariant(true));
    dialog.window.click(dialog.body()->findChild<QQuickItem*>(QStringLiteral("playbackApply")));
    ASSERT_TRUE(dialog.window.root->property("dialogClosed").toBool());
    // The test passes the closed dialog's result on to the recorder view model by hand; the dialog
    // itself stores nothing here.
    recorderVm.applyOptionsJson(dialog.window.root->property("result").toString());
    ASSERT_TRUE(waitUntil([&] { return recorderVm.options().loop; }, 2000));
    // Read from the settings by the recording's id, which shows that the change was stored and not
    // just kept in the view model.
    const auto stored = runTask(RecorderSettingsStore::playbackOptions(info.header.id));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->loop);
    EXPECT_TRUE(messages.warningsContaining("no enclosing reactive form").isEmpty())
        << messages.warnings().join('\n').toStdString();
}

// Shows six indicators at once, each fed with figures directly, so no recorder or broker is needed
// to reach the rarer looks.
TEST(RecIndicator, EachLookOnTheApplicationBar) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    test_support::loadEnglish();
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQmlComponent component(&engine);
    QByteArray bars;
    // Writes six bars as QML text with the names indicator0 to indicator5. The number must match
    // the size of `looks` below, whose entries are assigned by index.
    for (int i = 0; i < 6; ++i) {
        bars += "Rectangle { width: 1280; height: 56; color: CustomTheme.primary\n"
                "  RecIndicator { objectName: \"indicator" + QByteArray::number(i) + "\"; anchors.centerIn: parent } }\n";
    }
    // The text is compiled from memory; the URL only gives it a base and a name for error
    // messages.
    component.setData("import QtQuick\nimport Ombrix\n"
                      "Rectangle { width: 1280; height: 800; color: CustomTheme.windowBackground\n"
                      "Column { spacing: 8\n" + bars + "} }\n",
                      QUrl(QStringLiteral("qrc:/test/indicators.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(1280, 800);
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    using Figures = RecIndicatorState::Figures;
    auto figures = [](RecorderState state) {
        Figures f;
        f.state = state;
        f.storedMessages = 48'213;
        f.storedBytes = 5'452'595;
        // 3723 s is 1 h 2 min 3 s.
        f.elapsed = std::chrono::seconds(3723);
        f.flightSpan = std::chrono::seconds(95);
        f.reconnectAttempt = 2;
        return f;
    };
    Figures flight = figures(RecorderState::recording);
    flight.flightRecorder = true;
    Figures lostWhileWaiting = figures(RecorderState::reconnecting);
    // Gives two entries in the reconnecting state that differ only in what came before the loss.
    lostWhileWaiting.stateBeforeLoss = RecorderState::waiting;
    const std::vector<Figures> looks{figures(RecorderState::connecting), figures(RecorderState::waiting),
                                     figures(RecorderState::recording), flight,
                                     figures(RecorderState::reconnecting), lostWhileWaiting};
    for (std::size_t i = 0; i < looks.size(); ++i) {
        auto* indicator = root->findChild<QQuickItem*>(QStringLiteral("indicator%1").arg(i));
        ASSERT_TRUE(indicator);
        auto* state = indicator->findChild<RecIndicatorState*>();
        ASSERT_TRUE(state);
        // Replaces the figures in the item's own state object, from which the bar is drawn.
        state->showFigures(looks[i]);
    }
    // Bindings and layout need a turn of the event loop before visibility and width are read.
    QTest::qWait(50);
    for (std::size_t i = 0; i < looks.size(); ++i) {
        auto* indicator = root->findChild<QQuickItem*>(QStringLiteral("indicator%1").arg(i));
        EXPECT_TRUE(indicator->isVisible()) << i;
        // Without a recording the indicator has no width, so this shows that each one has real
        // content.
        EXPECT_GT(indicator->width(), 100) << i;
    }
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/rec_indicator_states.png"));
#endif
}

// A recording set up in the dialog and started through the recorder view
// model while mosquitto_pub sends: the indicator and the saved message count
// what mosquitto_sub saw.
class RecordAgainstBroker : public test_support::SharedBroker<RecordAgainstBroker> {};

TEST_F(RecordAgainstBroker, TheIndicatorAndTheSavedMessageCountWhatMosquittoSubSaw) {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    world.openProject("E2E", _broker);
    RecorderViewmodel recorderVm(world.services());
    QStringList infos;
    // Collects the notices, so that the closing message can be compared at the end.
    recorderVm.notices.onInfo = [&](const QString& text) { infos << text; };
    // Follows the same recorder that the view model starts, and shows nothing before that.
    RecIndicatorState indicator(world.recorder.get());
    EXPECT_FALSE(indicator.shown());

    // The proposed config supplies the name "Recording 1" that the notice at the end contains.
    const RecorderConfig initial = runTask(recorderVm.initialConfig());
    Screen screen("RecordDialog.qml", recordProperties(initial, true), 720);
    QSignalSpy recorded(screen.body.get(), SIGNAL(recorded(QString)));
    auto* vm = screen.body->property("viewmodel").value<RecordViewmodel*>();
    vm->rowControl(0, "filter")->setValue("e2e/#");
    screen.click("recordButton");
    ASSERT_EQ(recorded.size(), 1);
    const auto config = RecorderConfig::fromJson(ordered_json::parse(recorded.first().first().toString().toStdString()));
    EXPECT_EQ(config.name, "Recording 1");
    runTask(recorderVm.startRecording(config));
    // No start condition is set, so the recorder is recording and not waiting.
    ASSERT_EQ(world.recorder->state(), RecorderState::recording);
    ASSERT_TRUE(recorderVm.liveSelected());
    EXPECT_TRUE(indicator.shown());

    constexpr int kMessages = 300;
    // Started before the publisher, as a subscriber that joins late would miss messages and spoil
    // the comparison.
    std::unique_ptr<QProcess> sub(_broker->startSubscriber("e2e/#", kMessages, 20));
    ASSERT_TRUE(waitUntil([&] { return _broker->log().contains("Sending SUBACK to"); }, 10000));
    QTest::qWait(200);
    // Sends the same payload 300 times with QoS 1.
    std::unique_ptr<QProcess> pub(_broker->startClient(
        "mosquitto_pub", {"-t", "e2e/load", "-m", "payload", "-q", "1", "--repeat", QString::number(kMessages)}));
    ASSERT_TRUE(pub->waitForFinished(20000));
    ASSERT_TRUE(sub->waitForFinished(25000));
    // mosquitto_sub prints one line for each message, so the lines that are not empty give the
    // count.
    const int seen = QString::fromUtf8(sub->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
    EXPECT_EQ(seen, kMessages);

    // Messages reach the recorder on a connection of its own, so it may still be behind when the
    // subscriber has finished.
    ASSERT_TRUE(waitUntil([&] { return world.recorder->storedMessages() == seen; }, 10000));
    // The indicator in turn lags behind the recorder, hence a second wait.
    ASSERT_TRUE(waitUntil([&] { return indicator.text().contains(QStringLiteral("%1 messages").arg(seen)); }, 5000))
        << indicator.text().toStdString();
    EXPECT_EQ(indicator.look(), RecIndicatorState::Look::filled);
    const auto written = runTask(recorderVm.stopRecording());
    ASSERT_TRUE(written);
    // The count in the written file's footer must agree with the subscriber, not only the live
    // figure.
    EXPECT_EQ(written->footer.summary.messages, seen);
    EXPECT_EQ(infos, QStringList{QStringLiteral("Recording \"Recording 1\" saved with %1 messages.").arg(seen)});
    // The pill follows the recorder at most three times a second.
    EXPECT_TRUE(waitUntil([&] { return !indicator.shown(); }, 1000));
}

}  // namespace recorder_dialogs_test
