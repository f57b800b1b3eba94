// The topic viewer's command bar in the main window, live against mosquitto,
// and over a recording's messages on its own: which controls show and when
// they are enabled, what each one does, and the filter field's debounce.

#include "main_window_fixture.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/publish_topic_viewmodel.h"
#include "app/message_viewer/widgets/retained_messages_viewmodel.h"

#include "buffer_source.h"
#include "text_contrast.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>

namespace topics_view_command_bar_test {

using test_support::runTask;
using test_support::waitUntil;

using Mode = MessageViewerViewmodel::TopicViewMode;

class CommandBar : public MainWindow {
protected:
    MessageViewerViewmodel* viewModel() const { return controller->viewModel(); }
    QQuickItem* bar() const { return item("topicsViewCommandBar"); }
    QQuickItem* barPart(const char* name) const { return partOf(bar(), name); }
    static QQuickItem* partOf(QQuickItem* bar, const char* name) {
        return bar->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // A bar button's own tool button, which takes the press and carries the
    // enabled state.
    static QQuickItem* buttonOf(QQuickItem* barButton) {
        return barButton ? barButton->property("button").value<QQuickItem*>() : nullptr;
    }
    static bool active(QQuickItem* control) {
        QQuickItem* button = buttonOf(control);
        return (button ? button : control)->isEnabled();
    }
    static bool shown(QQuickItem* control) { return control && control->isVisible(); }
    void press(QQuickItem* control) {
        QQuickItem* button = buttonOf(control);
        click(button ? button : control);
        settle();
    }

    void connectLive() {
        auto project = brokerProject(QStringLiteral("Bar"));
        project->topicSubscriptions.emplace_back(QStringLiteral("bar/#"), MqttQos::atMostOnce);
        open(project);
        runTask(adapter->connect(project->mqttSettings));
        ASSERT_TRUE(adapter->isConnected());
        ASSERT_TRUE(_broker->waitForSubacks(project->mqttSettings.clientId));
        settle();
    }
    // The view-mode buttons come from a repeater: found by their items.
    static QList<QQuickItem*> modeButtonsOf(QQuickItem* item) {
        QList<QQuickItem*> found;
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName().startsWith(QStringLiteral("modeButton"))) found << child;
            found << modeButtonsOf(child);
        }
        return found;
    }
    QQuickItem* modeButton(Mode mode) const {
        for (QQuickItem* b : modeButtonsOf(bar()))
            if (b->objectName() == QStringLiteral("modeButton%1").arg(int(mode))) return b;
        return nullptr;
    }
    void typeIntoFilter(const QString& text, int gapMs) {
        QQuickItem* field = barPart("filterField");
        field->forceActiveFocus();
        for (const QChar ch : text) {
            QTest::keyClick(window, ch.toLatin1());
            QTest::qWait(gapMs);
        }
    }
    QString appliedFilter() const { return viewModel()->filter() ? viewModel()->filter()->text() : QString(); }
};

TEST_F(CommandBar, WithoutAProjectEveryControlShowsDisabled) {
    ASSERT_NE(bar(), nullptr);
    for (const char* name : {"playButton", "pauseButton", "clearButton", "retainedButton", "expandAllButton",
                             "collapseAllButton", "statsButton", "filterModeBox", "filterField", "publishButton",
                             "groupingBox"}) {
        SCOPED_TRACE(name);
        QQuickItem* control = barPart(name);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(active(control));
    }
    for (Mode mode : {Mode::Grouped, Mode::Tree, Mode::Sequential, Mode::Fleet, Mode::Sparkplug}) {
        SCOPED_TRACE(int(mode));
        ASSERT_NE(modeButton(mode), nullptr) << "the live bar offers all five views";
        EXPECT_FALSE(active(modeButton(mode)));
    }
    // The buffer's save waits for the recorder: hidden.
    EXPECT_FALSE(barPart("saveButton")->property("visible").toBool());
}

TEST_F(CommandBar, PauseResumeAndClearDriveTheReception) {
    connectLive();
    EXPECT_FALSE(active(barPart("playButton")));
    EXPECT_TRUE(active(barPart("pauseButton")));
    EXPECT_TRUE(active(barPart("retainedButton")));
    EXPECT_TRUE(barPart("publishButton")->isEnabled());

    press(barPart("pauseButton"));
    EXPECT_TRUE(viewer().paused());
    EXPECT_TRUE(active(barPart("playButton")));
    EXPECT_FALSE(active(barPart("pauseButton")));
    // Paused: the broker's messages no longer arrive (the subscription is
    // gone from the broker, not only from the screen).
    settle(500);
    publish(QStringLiteral("bar/while-paused"), QStringLiteral("1"));
    settle(500);
    EXPECT_EQ(viewer().messageBuffer().length(), 0);

    press(barPart("playButton"));
    EXPECT_FALSE(viewer().paused());
    EXPECT_FALSE(active(barPart("playButton")));
    EXPECT_TRUE(active(barPart("pauseButton")));
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("ui-Bar"), 2));
    publish(QStringLiteral("bar/after"), QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return viewer().messageBuffer().length() > 0; }));

    press(barPart("clearButton"));
    EXPECT_EQ(viewer().messageBuffer().length(), 0);
}

TEST_F(CommandBar, ConnectionStateEnablesPublishAndRetained) {
    connectLive();
    EXPECT_TRUE(barPart("publishButton")->isEnabled());
    runTask(adapter->disconnect());
    settle();
    EXPECT_FALSE(barPart("publishButton")->isEnabled());
    EXPECT_FALSE(active(barPart("retainedButton")));
    // Reception and views stay usable on the open project.
    EXPECT_TRUE(active(barPart("clearButton")));
    EXPECT_TRUE(active(modeButton(Mode::Tree)));
}

TEST_F(CommandBar, ViewModesShowTheirOwnControls) {
    connectLive();
    struct Case {
        Mode mode;
        bool grouping;
        bool treeButtons;
    };
    const Case cases[] = {
        {Mode::Tree, false, true},
        {Mode::Sequential, false, false},
        {Mode::Grouped, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        press(modeButton(c.mode));
        EXPECT_EQ(viewModel()->topicViewMode(), c.mode);
        EXPECT_TRUE(modeButton(c.mode)->property("selected").toBool());
        EXPECT_EQ(shown(barPart("groupingBox")), c.grouping);
        EXPECT_EQ(shown(barPart("expandAllButton")), c.treeButtons);
        EXPECT_EQ(shown(barPart("collapseAllButton")), c.treeButtons);
        EXPECT_EQ(shown(barPart("statsButton")), c.treeButtons);
    }

    // No VDA 5050 or Sparkplug traffic: the two protocol views say so and
    // pressing them keeps the view.
    for (Mode mode : {Mode::Fleet, Mode::Sparkplug}) {
        SCOPED_TRACE(int(mode));
        QQuickItem* button = modeButton(mode);
        EXPECT_TRUE(button->property("toolTipText").toString().startsWith(QStringLiteral("No ")));
        press(button);
        EXPECT_EQ(viewModel()->topicViewMode(), Mode::Grouped);
    }

    // The grouping period, by its short texts.
    QQuickItem* grouping = barPart("groupingBox");
    EXPECT_EQ(grouping->property("displayText").toString(), QStringLiteral("10s"));
    QMetaObject::invokeMethod(grouping, "activated", Q_ARG(int, 2));
    EXPECT_EQ(viewModel()->groupTimePeriod(), MessageGroupTimePeriod::minute);
    EXPECT_EQ(grouping->property("displayText").toString(), QStringLiteral("1m"));

    // The tree's buttons.
    press(modeButton(Mode::Tree));
    press(barPart("collapseAllButton"));
    EXPECT_FALSE(viewModel()->treeExpansion().treeExpandedByDefault());
    press(barPart("expandAllButton"));
    EXPECT_TRUE(viewModel()->treeExpansion().treeExpandedByDefault());
    const bool stats = viewModel()->showTopicStats();
    press(barPart("statsButton"));
    EXPECT_EQ(viewModel()->showTopicStats(), !stats);
    shoot(QStringLiteral("topics-view-command-bar"));
}

TEST_F(CommandBar, TypingAppliesTheFilterOnce300MsAfterTheLastKey) {
    connectLive();
    int applied = 0;
    std::shared_ptr<const MessageFilter> last;
    QObject scope;  // ends the connection with the locals it writes to
    QObject::connect(viewModel(), &VlmChangeNotifier::changed, &scope, [&] {
        if (viewModel()->sharedFilter() != last) {
            last = viewModel()->sharedFilter();
            ++applied;
        }
    });
    QElapsedTimer clock;
    clock.start();
    typeIntoFilter(QStringLiteral("plan"), 40);  // four keys within about 160 ms
    const qint64 typed = clock.elapsed();  // just before the last key
    typeIntoFilter(QStringLiteral("t"), 0);
    ASSERT_LT(clock.elapsed(), 300) << "the machine was too slow to type within the debounce";
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(bar()->property("debounce").value<QObject*>()->property("running").toBool());
    ASSERT_TRUE(waitUntil([&] { return applied > 0; }, 2000));
    // A coarse timer may fire up to 5 % early, and each reading of the clock
    // drops up to a millisecond.
    EXPECT_GE(clock.elapsed(), typed + 300 - 15 - 2) << "applied before the pause after the last key";
    settle(400);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(appliedFilter(), QStringLiteral("plant"));

    // Enter applies at once and leaves nothing pending.
    typeIntoFilter(QStringLiteral("/"), 0);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(appliedFilter(), QStringLiteral("plant/"));
    EXPECT_FALSE(bar()->property("debounce").value<QObject*>()->property("running").toBool());
    settle(400);
    EXPECT_EQ(applied, 2);

    // The clear button empties the field and the filter.
    press(barPart("clearFilterButton"));
    EXPECT_EQ(barPart("filterField")->property("text").toString(), QString());
    EXPECT_EQ(viewModel()->filter(), nullptr);
}

TEST_F(CommandBar, RegexSwitchModesAndErrors) {
    connectLive();
    QQuickItem* regex = barPart("regexButton");
    EXPECT_TRUE(shown(regex));
    press(regex);
    EXPECT_TRUE(viewModel()->filterState().filterRegex());

    // An expression that does not compile: outline and icon show the error.
    typeIntoFilter(QStringLiteral("a("), 0);
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_FALSE(viewModel()->filterState().filterErrorText().isEmpty());
    EXPECT_TRUE(shown(barPart("filterErrorIcon")));
    EXPECT_EQ(viewModel()->filter(), nullptr);

    // The condition mode has no switch; back in topic mode it shows its state.
    QMetaObject::invokeMethod(barPart("filterModeBox"), "activated", Q_ARG(int, 2));
    settle();
    EXPECT_EQ(viewModel()->filterState().filterMode(), MessageFilterMode::condition);
    EXPECT_FALSE(shown(barPart("regexButton")));
    EXPECT_EQ(barPart("filterField")->property("placeholderText").toString(), QStringLiteral("Filter by condition"));
    // The placeholder says what the field takes: text to read, 4.5 : 1 at least.
    EXPECT_GE(test_support::textContrast(barPart("filterField"), "placeholderTextColor"), 4.5);
    // The box shows the whole name of every mode, its arrow beside it.
    for (int mode : {2, 1, 0}) {
        QMetaObject::invokeMethod(barPart("filterModeBox"), "activated", Q_ARG(int, mode));
        settle();
        auto* box = barPart("filterModeBox");
        auto* text = box->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        SCOPED_TRACE(box->property("displayText").toString().toStdString());
        EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << "the mode's name is cut";
        auto* arrow = box->property("indicator").value<QQuickItem*>();
        if (arrow && arrow->isVisible()) EXPECT_LE(text->x() + text->implicitWidth(), arrow->x());
    }
    QMetaObject::invokeMethod(barPart("filterModeBox"), "activated", Q_ARG(int, 2));
    settle();
    QMetaObject::invokeMethod(barPart("filterModeBox"), "activated", Q_ARG(int, 0));
    settle();
    EXPECT_TRUE(shown(barPart("regexButton")));
    EXPECT_TRUE(viewModel()->filterState().filterRegex());
    // Pressing the switch turns it off and the text compiles again.
    press(barPart("regexButton"));
    EXPECT_FALSE(viewModel()->filterState().filterRegex());
    EXPECT_TRUE(viewModel()->filterState().filterErrorText().isEmpty());
    EXPECT_FALSE(shown(barPart("filterErrorIcon")));
    ASSERT_NE(viewModel()->filter(), nullptr);
    EXPECT_EQ(viewModel()->filter()->text(), QStringLiteral("a("));
}

TEST_F(CommandBar, PublishAndRetainedOpenTheirDialogs) {
    connectLive();
    // The detail view fills the publish dialog from a selection; the bar's
    // button opens it empty even then.
    ASSERT_TRUE(waitUntil([&] {
        publish(QStringLiteral("bar/selected"), QStringLiteral("42"));
        return viewer().messageBuffer().length() > 0;
    }));
    viewModel()->setSelectedMessage(viewer().messageBuffer().at(0));
    click(barPart("publishButton"));
    ASSERT_TRUE(waitUntil([&] { return !openDialogs().isEmpty(); }));
    settle(300);
    QQuickItem* body = qvariant_cast<QQuickItem*>(openDialogs().last()->property("contentObject"));
    ASSERT_NE(body, nullptr);
    auto* publishVm = qvariant_cast<PublishTopicViewmodel*>(body->property("viewmodel"));
    ASSERT_NE(publishVm, nullptr);
    EXPECT_EQ(publishVm->form()->control(QStringLiteral("topicName"))->value().toString(), QString());
    dialogController(openDialogs().last())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    settle(500);  // the dialog's closing fade still takes the pointer

    EXPECT_TRUE(active(barPart("retainedButton")));
    press(barPart("retainedButton"));
    ASSERT_TRUE(waitUntil([&] { return !openDialogs().isEmpty(); }));
    body = qvariant_cast<QQuickItem*>(openDialogs().last()->property("contentObject"));
    ASSERT_NE(body, nullptr);
    auto* retainedVm = qvariant_cast<RetainedMessagesViewmodel*>(body->property("viewmodel"));
    ASSERT_NE(retainedVm, nullptr);
    EXPECT_EQ(body->findChild<QQuickItem*>(QStringLiteral("filterField"))->property("text").toString(), QStringLiteral("#"));
    ASSERT_TRUE(waitUntil([&] { return retainedVm->state() == RetainedScanState::done; }, 15'000));
    dialogController(openDialogs().last())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
}

TEST_F(CommandBar, ARecordingsBarHasNoReceptionNorPublishAndIsAlwaysEnabled) {
    // No project is open: a recording can be viewed all the same.
    test_support::BufferSource recording(false);
    MessageViewerViewmodel::Dependencies deps;
    deps.source = &recording;
    deps.adapter = adapter;
    deps.projectManager = manager;
    MessageViewerViewmodel vm(deps);
    QQmlComponent component(engine.get());
    component.setData("import Ombrix\nTopicsViewCommandBar { width: 1200 }", QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}}));
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* recordingBar = qobject_cast<QQuickItem*>(object.get());
    recordingBar->setParentItem(window->contentItem());
    settle();

    for (const char* name : {"playButton", "pauseButton", "clearButton", "saveButton", "retainedButton", "publishButton"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(shown(partOf(recordingBar, name)));
    }
    for (const char* name : {"filterModeBox", "filterField", "groupingBox"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(partOf(recordingBar, name)->isEnabled());
    }
    // Without such traffic a recording offers no protocol views.
    const QList<QQuickItem*> modes = modeButtonsOf(recordingBar);
    EXPECT_EQ(modes.size(), 3);
    for (QQuickItem* button : modes) EXPECT_TRUE(active(button));
    vm.dispose();
}

}  // namespace topics_view_command_bar_test
