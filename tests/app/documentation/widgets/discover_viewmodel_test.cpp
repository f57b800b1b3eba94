/*
 * Drives the form that sets up a topic discovery, first as a view model alone and at the end
 * inside its QML dialog. A test may open a project in DiscoverWorld and then calls make, which
 * builds the view model over that project manager. Controls and filter rows are reached by name
 * and take their values as text or flags. From them save makes a request of source and settings,
 * or gives nothing while something in the form is in error.
 */
#include "app/documentation/widgets/discover_viewmodel.h"

#include "app/documentation/discovery_service.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"

#include "english_table.h"
#include "framed_dialog.h"
#include "qml_window.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include "app/recorder/storage/recording_library.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// A project manager (with or without an open project) and the form over it;
// no recordings library, so the listing ends with no recordings.
struct DiscoverWorld {
    // Declared first, so it stands before the manager is built and is destroyed after it.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    // Works on a pointer to manager, so it is declared after it and destroyed before it.
    std::unique_ptr<DiscoverViewmodel> vm;

    // Call it before make, so that the form finds the project when it is built.
    void open(const DiscoverySettings& saved, bool discovered) {
        MqttSettings settings(q("broker.local"), q("disc"), 1884);
        settings.protocolVersion = MqttProtocolVersion::v5;
        auto project = std::make_shared<Project>(settings, q("P"));
        project->documentation.discoverySettings = saved;
        // The mark of an earlier discovery: without it the form passes over the saved filters,
        // though it still takes the saved duration.
        if (discovered) project->documentation.lastDiscoveryAt = DateTime::now();
        test_support::runTask(manager.openProject(project));
    }
    DiscoverViewmodel& make(DiscoverySource source = DiscoverySource::live, std::optional<QString> id = std::nullopt) {
        DiscoverViewmodel::Options o;
        o.source = source;
        o.recordingId = id;
        o.projects = &manager;
        o.useRegistry = false;
        vm = std::make_unique<DiscoverViewmodel>(o);
        QTest::qWait(0);  // the listing completes
        return *vm;
    }
    ~DiscoverWorld() {
        // Still null when a test never called make. The manager is alive here, as members are
        // destroyed after this body.
        if (vm) vm->dispose();
    }
};

// Gives an empty string for a row without errors. The map is sorted by key, so of several errors
// the first in that order is returned.
QString filterError(DiscoverViewmodel& vm, int row) {
    const QVariantMap errors = vm.rowControl(row, q("filter"))->errors();
    return errors.isEmpty() ? QString() : errors.firstKey();
}

}  // namespace

TEST(DiscoverViewmodel, WithoutAProjectTheFormHoldsTheDefaults) {
    DiscoverWorld w;
    auto& vm = w.make();
    EXPECT_EQ(vm.broker(), QString());
    EXPECT_EQ(vm.stop(), DiscoveryStop::duration);
    EXPECT_EQ(vm.control(q("duration"))->value().toString(), q("5"));
    EXPECT_EQ(vm.control(q("maxMessages"))->value().toString(), q("100000"));
    for (const char* flag : {"detectTemplates", "inferSchemas", "keepExamples", "ignoreSys"}) {
        EXPECT_TRUE(vm.control(q(flag))->value().toBool()) << flag;
    }
    // The form starts with one empty row, not with none; the checks below rely on row 0.
    ASSERT_EQ(vm.filters()->length(), 1);
    EXPECT_EQ(vm.rowControl(0, q("filter"))->value().toString(), QString());
    EXPECT_FALSE(vm.rowControl(0, q("exclude"))->value().toBool());
    // The empty row is refused with the required message.
    EXPECT_FALSE(vm.save());
    EXPECT_EQ(filterError(vm, 0), q("required"));
    EXPECT_TRUE(vm.recordingsLoaded());
}

TEST(DiscoverViewmodel, SavedFiltersOnlyOnceDiscoveredAndTheDurationInWholeMinutes) {
    DiscoverySettings saved;
    RecorderFilter a;
    a.filter = q("plant/#");
    RecorderFilter b;
    b.filter = q("plant/debug/#");
    b.exclude = true;
    saved.filters = {a, b};
    // A minute and a half: the form shows 2, and saving gives 2 * 60 = 120 seconds, so a saved
    // duration can change just by passing through the form.
    saved.durationSeconds = 90;
    // Each pass needs its own world, as the form picks up its filters when it is made.
    for (const bool discovered : {false, true}) {
        DiscoverWorld w;
        w.open(saved, discovered);
        auto& vm = w.make();
        EXPECT_EQ(vm.broker(), q("broker.local:1884 · MQTT 5"));
        EXPECT_EQ(vm.filters()->length(), discovered ? 2 : 1) << discovered;
        EXPECT_EQ(vm.control(q("duration"))->value().toString(), q("2"));
        // Without saved filters the single row is empty and would make save fail.
        if (!discovered) vm.rowControl(0, q("filter"))->setValue(q("plant/#"));
        const auto request = vm.save();
        ASSERT_TRUE(request) << discovered;
        EXPECT_EQ(request->settings.durationSeconds, 120);
        EXPECT_EQ(request->settings.filters.size(), discovered ? 2u : 1u);
        if (discovered) EXPECT_TRUE(request->settings.filters[1].exclude);
    }
}

TEST(DiscoverViewmodel, FilterRowsAreCheckedAsTyped) {
    struct Case {
        const char* text;
        const char* error;
    };
    // No text gives "required", but three spaces give "filter.empty". A + has to fill a whole
    // level and # has to be the whole last level, so "a+", "a/b#" and "a/#/b" all fail the same
    // way. Blanks around a filter do no harm. A $share filter is refused with an error of its own.
    const Case cases[] = {
        {"plant/#", ""},
        {"  plant/+/temp  ", ""},
        {"$share/g/plant/#", "filter.shared"},
        {"a/#/b", "filter.wildcardPosition"},
        {"a+", "filter.wildcardPosition"},
        {"a/b#", "filter.wildcardPosition"},
        {"   ", "filter.empty"},
        {"", "required"},
    };
    DiscoverWorld w;
    auto& vm = w.make();
    for (const auto& c : cases) {
        vm.rowControl(0, q("filter"))->setValue(q(c.text));
        EXPECT_EQ(filterError(vm, 0), q(c.error)) << c.text;
    }
    // The messages of the errors.
    vm.rowControl(0, q("filter"))->setValue(q("$share/g/x"));
    vm.rowControl(0, q("filter"))->markAsTouched();
    // This key begins with recorddialog, whereas the number errors of this form use
    // discoverdialog.
    EXPECT_EQ(vm.rowControl(0, q("filter"))->errorKey(), q("recorddialog.filter.shared.error"));
}

TEST(DiscoverViewmodel, OnlyExcludeRowsGiveNoIncludeAndOneRowCannotBeRemoved) {
    DiscoverWorld w;
    auto& vm = w.make();
    vm.rowControl(0, q("filter"))->setValue(q("a/#"));
    vm.rowControl(0, q("exclude"))->setValue(true);
    // The row itself is valid; what blocks save is that no row includes anything.
    EXPECT_TRUE(vm.noInclude());
    EXPECT_FALSE(vm.save());
    // Has no effect on the last row, so the form keeps at least one.
    vm.removeFilter(0);
    EXPECT_EQ(vm.filters()->length(), 1);
    vm.addFilter();
    ASSERT_EQ(vm.filters()->length(), 2);
    vm.rowControl(1, q("filter"))->setValue(q("b/#"));
    // The new row is not an exclude row, so its filter counts as the include that was missing.
    EXPECT_FALSE(vm.noInclude());
    ASSERT_TRUE(vm.save());
    vm.removeFilter(1);
    EXPECT_EQ(vm.filters()->length(), 1);
    // Follows the rows that are left: only the exclude row remains.
    EXPECT_TRUE(vm.noInclude());
}

TEST(DiscoverViewmodel, NumberBoundsOfTheStopControls) {
    struct Case {
        const char* control;
        const char* text;
        const char* error;
    };
    // Both bounds are part of the range: 1 to 1440 minutes, which is one day, and 1 to 10000000
    // messages. Text that is no whole number, such as "1.5" or "x", gives "number" rather than a
    // range error.
    const Case cases[] = {
        {"duration", "0", "min"},       {"duration", "1441", "max"},        {"duration", "1440", ""},
        {"duration", "1", ""},          {"duration", "", "required"},       {"duration", "1.5", "number"},
        {"maxMessages", "0", "min"},    {"maxMessages", "10000001", "max"}, {"maxMessages", "10000000", ""},
        {"maxMessages", "x", "number"},
    };
    DiscoverWorld w;
    auto& vm = w.make();
    for (const auto& c : cases) {
        auto* control = vm.control(q(c.control));
        control->setValue(q(c.text));
        const QVariantMap errors = control->errors();
        EXPECT_EQ(errors.isEmpty() ? QString() : errors.firstKey(), q(c.error)) << c.control << " " << c.text;
        control->markAsTouched();
        // Falling below and going above the range lead to the same message key.
        if (QString::fromLatin1(c.error) == q("min") || QString::fromLatin1(c.error) == q("max")) {
            EXPECT_EQ(control->errorKey(), q("discoverdialog.number.error"));
        }
    }
}

TEST(DiscoverViewmodel, RecordingSourceNeedsAChoiceAndTheStopRowFollowsTheSource) {
    DiscoverWorld w;
    auto& vm = w.make(DiscoverySource::recording, q("no-such-id"));
    vm.rowControl(0, q("filter"))->setValue(q("a/#"));
    // The unknown id preselects nothing.
    EXPECT_FALSE(vm.control(q("recording"))->value().isValid() && !vm.control(q("recording"))->value().isNull());
    EXPECT_TRUE(vm.control(q("recording"))->hasError(q("required")));
    // The stop settings belong to a live discovery, so another source disables them.
    EXPECT_TRUE(vm.control(q("stop"))->disabled());
    EXPECT_TRUE(vm.control(q("duration"))->disabled());
    EXPECT_FALSE(vm.save());
    // Going live lifts the need for a recording and enables the stop row. The filter typed before
    // stays, so save now succeeds.
    vm.setSourceName(q("live"));
    EXPECT_FALSE(vm.control(q("recording"))->hasError(q("required")));
    EXPECT_TRUE(vm.control(q("stop"))->enabled());
    const auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->source, DiscoverySource::live);
    EXPECT_FALSE(request->recording);
}

TEST(DiscoverViewmodel, DisabledStopControlsStillGoIntoTheSettings) {
    DiscoverWorld w;
    auto& vm = w.make();
    vm.rowControl(0, q("filter"))->setValue(q("  plant/#  "));
    vm.control(q("stop"))->setValue(q("manual"));
    vm.control(q("duration"))->setValue(q("7"));
    vm.control(q("maxMessages"))->setValue(q("50"));
    // Disables the stop controls but leaves their values: 7 minutes still come out as 420 seconds
    // below.
    vm.setSourceName(q("buffer"));
    auto request = vm.save();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->source, DiscoverySource::buffer);
    EXPECT_EQ(request->settings.stop, DiscoveryStop::manual);
    EXPECT_EQ(request->settings.durationSeconds, 420);
    EXPECT_EQ(request->settings.maxMessages, 50);
    ASSERT_EQ(request->settings.filters.size(), 1u);
    // The blanks typed around the filter are gone in the request.
    EXPECT_EQ(request->settings.filters[0].filter, q("plant/#"));
    // The test sets no QoS. A subscription at the highest level keeps the broker from lowering the
    // QoS of what it delivers.
    EXPECT_EQ(request->settings.filters[0].qos, MqttQos::exactlyOnce);
    EXPECT_FALSE(request->settings.filters[0].color);

    // Emptied while live, then disabled: the saved values, not a failure.
    vm.setSourceName(q("live"));
    vm.control(q("duration"))->setValue(q(""));
    vm.control(q("maxMessages"))->setValue(q("0"));
    // While live, the empty duration and the 0 below the minimum are errors.
    EXPECT_FALSE(vm.save());
    vm.setSourceName(q("buffer"));
    request = vm.save();
    ASSERT_TRUE(request);
    // No project is open, so the fallback is the default: 5 minutes, which are 300 seconds, and
    // 100000 messages below.
    EXPECT_EQ(request->settings.durationSeconds, 300);
    EXPECT_EQ(request->settings.maxMessages, 100000);
}

TEST(DiscoverViewmodel, ALateListingReachesNobody) {
    DiscoverWorld w;
    QTemporaryDir folder;
    auto library = RecordingLibrary::forPlatform(folder.path());
    DiscoverViewmodel::Options o;
    o.useRegistry = false;
    o.library = library.get();
    // Declared after the library it points to, and so destroyed before it.
    auto vm = std::make_unique<DiscoverViewmodel>(o);
    // Comes before the event loop turns again, so the end of the listing can only arrive
    // afterwards.
    vm->dispose();
    int notified = 0;
    // Connected after dispose, so it counts late notifications alone.
    QObject::connect(vm.get(), &VlmChangeNotifier::changed, [&] { ++notified; });
    // Gives the listing time to end; otherwise the two checks would pass merely because nothing
    // had happened yet.
    QTest::qWait(200);
    EXPECT_FALSE(vm->recordingsLoaded());
    EXPECT_EQ(notified, 0);
}

TEST(DiscoverDialog, OffscreenThreeSourcesInTheFrame) {
    test_support::loadEnglish();
    test_support::FramedDialog dialog("discoverdialog.title", "DiscoverDialog {}", {}, 640);
    auto* body = dialog.body();
    ASSERT_TRUE(body);
    // The dialog is 640 wide: its body fills it less the frame's margins.
    EXPECT_NEAR(dialog.frame->property("width").toDouble(), 640, 1) << body->width();
    EXPECT_GT(body->width(), 560);
    // The test hands no view model in; it takes the one the body holds, so changes made here show
    // on screen.
    auto* vm = qvariant_cast<DiscoverViewmodel*>(body->property("viewmodel"));
    ASSERT_TRUE(vm);
    ASSERT_TRUE(dialog.title());
    for (const char* source : {"live", "recording", "buffer"}) {
        vm->setSourceName(q(source));
        // Lets bindings and layout catch up with the view model before the items are looked at.
        dialog.window.settle(50);
        auto* stopBox = dialog.window.find<QQuickItem>(q("stopBox"));
        ASSERT_TRUE(stopBox);
        EXPECT_EQ(stopBox->isEnabled(), QString::fromLatin1(source) == q("live")) << source;
        dialog.shoot(q("discover_dialog_%1.png").arg(q(source)));
    }
    // The stop kind swaps the number field.
    vm->setSourceName(q("live"));
    vm->control(q("stop"))->setValue(q("manual"));
    dialog.window.settle(50);
    // A manual stop needs no number, so both fields are hidden; they can still be found.
    EXPECT_FALSE(dialog.window.find<QQuickItem>(q("durationField"))->isVisible());
    EXPECT_FALSE(dialog.window.find<QQuickItem>(q("maxMessagesField"))->isVisible());
    vm->control(q("stop"))->setValue(q("messages"));
    dialog.window.settle(50);
    EXPECT_TRUE(dialog.window.find<QQuickItem>(q("maxMessagesField"))->isVisible());
    // Discover with the empty filter closes nothing and shows the message.
    QMetaObject::invokeMethod(body, "discover");
    dialog.window.settle(50);
    EXPECT_FALSE(vm->lastRequest());
    EXPECT_FALSE(dialog.closed());
    dialog.shoot(q("discover_dialog_errors.png"));
    // The refused attempt leaves the dialog usable: with a filter filled in, the same call makes
    // the request and closes it.
    vm->rowControl(0, q("filter"))->setValue(q("plant/#"));
    QMetaObject::invokeMethod(body, "discover");
    dialog.window.settle(100);
    EXPECT_TRUE(vm->lastRequest());
    EXPECT_TRUE(dialog.closed());
}
