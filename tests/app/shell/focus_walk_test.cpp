// The window walked with Tab as a keyboard user does: the main window with a
// project connected and a message in the detail pane, then the publish, add
// topic and project settings dialogs. Every control the keyboard reaches has
// the active focus and shows a mark: the window's focus frame around it, or
// its own rim where it draws one.

#include "main_window_fixture.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/shell/project_commands.h"
#include "app/widgets/custom_theme.h"
#include "app/widgets/focus_frame.h"

#include <QProcess>

namespace focus_walk_test {

using test_support::runTask;
using test_support::waitUntil;

// The object names of an item and the items above it, nearest first: a
// control inside a named wrapper is known by the wrapper's name.
QString namesOf(const QQuickItem* item) {
    QStringList names;
    for (; item && names.size() < 3; item = item->parentItem())
        if (!item->objectName().isEmpty()) names << item->objectName();
    return names.join('<');
}

class FocusWalk : public MainWindow {
protected:
    FocusWalk() { realProjectDialogs = true; }

    FocusFrame* frame() const { return item<FocusFrame>("focusFrame"); }
    MessageViewerViewmodel* viewModel() const { return controller->viewModel(); }

    // A project with two subscriptions, connected, one message selected.
    void connectAndSelect() {
        auto project = brokerProject(QStringLiteral("Walk"));
        project->topicSubscriptions.emplace_back(QStringLiteral("plant/#"), MqttQos::atMostOnce);
        project->topicSubscriptions.emplace_back(QStringLiteral("#"), MqttQos::atMostOnce);
        open(project);
        runTask(adapter->connect(project->mqttSettings));
        ASSERT_TRUE(adapter->isConnected());
        auto& buffer = ServiceRegistry::instance().get<MessageViewer>().messageBuffer();
        ASSERT_TRUE(waitUntil([&] {
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                              {QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                               QString::number(_broker->tcpPort()), QStringLiteral("-t"),
                               QStringLiteral("plant/line-1/state"), QStringLiteral("-m"), QStringLiteral(R"({"speed":2})")});
            return buffer.length() > 0;
        }));
        viewModel()->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Sequential);
        viewModel()->setSelectedMessage(buffer.at(buffer.length() - 1));
        ASSERT_TRUE(waitUntil([&] { return item<QObject>("topicViewerTab")->property("detailView").value<QObject*>(); }));
        settle(300);
    }

    // Whether a control that draws its own mark shows it: a rim named
    // "…FocusRim" beside or inside it, or a border thickened to 2.
    bool ownMarkShows(QQuickItem* control) const {
        for (QQuickItem* scope : {control, control->parentItem()}) {
            if (!scope) continue;
            for (QQuickItem* child : scope->childItems())
                if (child->objectName().endsWith(QLatin1String("FocusRim")) && child->isVisible()) return true;
        }
        auto* background = control->property("background").value<QQuickItem*>();
        return background && background->property("border").value<QObject*>() &&
               background->property("border").value<QObject*>()->property("width").toInt() >= 2;
    }

    // The shown texts of the control's neighbourhood (the items that hold
    // it with its labels) that reach under `around`, the frame's area.
    static QList<QQuickItem*> textsNear(QQuickItem* control, const QRectF& around) {
        QQuickItem* scope = control;
        for (int up = 0; up < 2 && scope->parentItem(); ++up) scope = scope->parentItem();
        QList<QQuickItem*> out;
        std::function<void(QQuickItem*, int)> walk = [&](QQuickItem* item, int depth) {
            for (QQuickItem* child : item->childItems()) {
                if (!child->isVisible() || child->opacity() <= 0) continue;
                if (child != control && child->activeFocusOnTab()) continue;
                if (child->inherits("QQuickText") && !child->property("text").toString().isEmpty() &&
                    child->mapRectToScene(QRectF(0, 0, child->width(), child->height())).intersects(around))
                    out << child;
                if (depth > 1) walk(child, depth - 1);
            }
        };
        walk(scope, 4);
        return out;
    }

    // One press of Tab (Backtab with Shift): the item that has the focus
    // then, checked to show where it is. Returns the framed control.
    QQuickItem* tab(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window, Qt::Key_Tab, modifiers);
        settle(30);
        QQuickItem* focus = window->activeFocusItem();
        EXPECT_NE(focus, nullptr);
        if (!focus) return nullptr;
        EXPECT_TRUE(focus->hasActiveFocus());
        QQuickItem* control = FocusFrame::controlOf(focus);
        EXPECT_NE(control, nullptr) << "the focus is on " << namesOf(focus).toStdString() << ", which Tab does not reach";
        if (!control) return nullptr;
        SCOPED_TRACE(namesOf(control).toStdString() + " (" + control->metaObject()->className() + ")");
        EXPECT_EQ(frame()->target(), control);
        if (control->property("drawsOwnFocusMark").toBool()) {
            EXPECT_TRUE(ownMarkShows(control));
            EXPECT_FALSE(frame()->shown());
        } else {
            EXPECT_TRUE(frame()->shown());
            EXPECT_TRUE(frame()->isVisible());
            // The frame lies around the control's visible part, outside it.
            const QRectF around = frame()->mapRectToScene(QRectF(0, 0, frame()->width(), frame()->height()));
            QRectF shown = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            for (QQuickItem* p = control->parentItem(); p; p = p->parentItem())
                if (p->clip()) shown &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
            EXPECT_TRUE(around.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown))
                << "frame " << around.x() << "," << around.y() << " " << around.width() << "x" << around.height();
            EXPECT_GE(around.width() - shown.width(), 2 * frame()->margin() - 0.5);
            // Nor does it strike through a text beside the control (a
            // floating label, a help text): those it goes round.
            const QRectF inner = around.adjusted(frame()->margin(), frame()->margin(), -frame()->margin(), -frame()->margin());
            for (QQuickItem* text : textsNear(control, around))
                EXPECT_TRUE(inner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(text->mapRectToScene(QRectF(0, 0, text->width(), text->height()))))
                    << "the frame strikes through \"" << text->property("text").toString().toStdString() << "\"";
        }
        return control;
    }

    // Tab until the focus comes back round (at most `limit` presses):
    // the names of the controls met, in order.
    QStringList walk(int limit, QQuickItem* inside = nullptr) {
        QStringList names;
        QList<QQuickItem*> met;
        for (int i = 0; i < limit; ++i) {
            QQuickItem* control = tab();
            if (!control) break;
            if (inside) EXPECT_TRUE(inside->isAncestorOf(control)) << namesOf(control).toStdString() << " outside the dialog";
            if (met.contains(control)) break;
            met << control;
            names << namesOf(control) + QStringLiteral(":") + QString::fromLatin1(control->metaObject()->className());
        }
        return names;
    }

    QQuickItem* dialogItem() const {
        if (openDialogs().isEmpty()) return nullptr;
        QObject* dialog = openDialogs().last();
        auto* popup = dialog->property("contentItem").value<QQuickItem*>();
        for (; popup && popup->parentItem() && popup->parentItem() != window->contentItem() &&
               QString::fromLatin1(popup->parentItem()->metaObject()->className()) != QLatin1String("QQuickOverlay");
             popup = popup->parentItem()) {}
        return popup;
    }
};

TEST_F(FocusWalk, EveryControlTheKeyboardReachesShowsWhereTheFocusIs) {
    ASSERT_NE(frame(), nullptr);
    // Two rings 9 : 1 apart: one of them stands at 3 : 1 at least on any
    // background; the dark one on the window's.
    EXPECT_GE(ThemeDataEx::contrastRatio(frame()->color(), frame()->haloColor()), 9.0);
    EXPECT_GE(ThemeDataEx::contrastRatio(frame()->color(), window->color()), 3.0);
    connectAndSelect();

    const QStringList met = walk(150);
    const QString all = met.join('\n');
    for (const char* expected : {"subscriptionChip", "addSubscriptionButton", "pauseButton", "modeButton", "filterField",
                                 "publishButton", "sequentialMessagesList", "autoSelectButton", "markButton",
                                 "closeButton", "changesButton"})
        EXPECT_TRUE(all.contains(QLatin1String(expected))) << expected << " never had the focus in:\n" << all.toStdString();

    // The frame on a subscription chip; Space pauses that subscription.
    QQuickItem* control = nullptr;
    for (int i = 0; i < 150 && !(control && namesOf(control).startsWith("subscriptionChip")); ++i) control = tab();
    ASSERT_TRUE(control && namesOf(control).startsWith("subscriptionChip"));
    const QString chipTopic = control->property("topic").toString();
    shoot(QStringLiteral("focus-subscription-chip"));
    QTest::keyClick(window, Qt::Key_Space);
    settle(100);
    bool paused = false;
    for (const auto& s : manager->currentProject()->topicSubscriptions)
        if (s.topic == chipTopic) paused = s.paused;
    EXPECT_TRUE(paused) << chipTopic.toStdString();
    // On a button of the detail pane (the chips were made anew).
    control = nullptr;
    for (int i = 0; i < 150 && !(control && namesOf(control).startsWith("closeButton")); ++i) control = tab();
    ASSERT_TRUE(control && namesOf(control).startsWith("closeButton"));
    shoot(QStringLiteral("focus-detail-close-button"));

    // A press of the mouse hides the frame; the next key shows it again.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 600));
    settle(30);
    EXPECT_FALSE(frame()->shown());
    EXPECT_FALSE(frame()->isVisible());
}

TEST_F(FocusWalk, TheDialogsShowWhereTheFocusIsAndKeepIt) {
    connectAndSelect();
    struct Case {
        const char* name;
        std::function<void()> open;
        std::vector<const char*> expected;  // controls the walk must meet
    };
    const std::vector<Case> cases = {
        {"publish",
         [&] { QMetaObject::invokeMethod(item<QObject>("topicViewerTab"), "openPublishDialog", Q_ARG(QVariant, false)); },
         {"publishTopicField", "publishPayloadField", "publishFileButton", "publishButton"}},
        {"add topic", [&] { QMetaObject::invokeMethod(item<QObject>("topicSubscriptionPanel"), "addTopic"); },
         {"TextField"}},
        {"project settings", [&] { providers->commands()->start(QStringLiteral("editProjectSettings")); },
         {"projectNameField", "useWebSocketBox", "okButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(waitUntil([&] { return !openDialogs().isEmpty(); }));
        settle(300);
        QQuickItem* dialog = dialogItem();
        ASSERT_NE(dialog, nullptr);
        const QStringList met = walk(60, dialog);
        const QString all = met.join('\n');
        EXPECT_GE(met.size(), 2) << all.toStdString();
        for (const char* expected : c.expected)
            EXPECT_TRUE(all.contains(QLatin1String(expected))) << expected << " never had the focus in:\n" << all.toStdString();
        if (QLatin1String(c.name) == QLatin1String("publish")) {
            tab();
            shoot(QStringLiteral("focus-publish-dialog"));
        }
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
        settle(200);
    }
}

}  // namespace focus_walk_test
