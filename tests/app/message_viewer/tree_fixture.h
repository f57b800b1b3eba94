#pragma once

// A topic viewer's view model on a real live viewer, adapter and project
// manager (no broker: messages are handed to the adapter's event as the
// session would), the translation tables loaded, and a QML engine with the
// screens' module for the tests that show a screen offscreen.

#include "message_fixtures.h"
#include "buffer_source.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace tree_test {

inline DateTime at(int second, int millisecond = 0) { return DateTime::local(2024, 5, 1, 12, 0, second, millisecond); }

// A source that is not live, such as a loaded recording.
using RecordingSource = test_support::BufferSource;

inline void loadTranslations() {
    static const bool loaded = [] {
        test_support::runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
        return true;
    }();
    Q_UNUSED(loaded);
}

class TreeFixture : public ::testing::Test {
protected:
    TreeFixture() : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) { loadTranslations(); }
    ~TreeFixture() override {
        if (vm) vm->dispose();
        test_support::runTask(adapter.disconnect());
    }

    MessageViewerViewmodel& make(MessageSource* source = nullptr, std::optional<ProtocolRegistry> registry = {}) {
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.registry = std::move(registry);
        dependencies.source = source ? source : &viewer;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        return *vm;
    }
    Project& open(std::vector<TopicSubscription> subscriptions = {}) {
        auto p = std::make_shared<Project>(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("tree"), 1883),
                                           QStringLiteral("Plant"));
        p->topicSubscriptions = std::move(subscriptions);
        EXPECT_TRUE(test_support::runTask(manager.openProject(p)));
        return *p;
    }
    // One message through the adapter, as the session hands it over.
    ReceivedMqttMessagePtr deliver(const QString& topic, const QByteArray& payload = "x",
                                   DateTime arrival = test_messages::noon()) {
        auto m = test_messages::message(topic, payload, arrival);
        // Holds the throttle, so that only notify() refreshes the screens.
        if (vm) vm->delayViewUpdate();
        Q_EMIT adapter.messageReceivedEvent(m);
        return m;
    }
    // The notification that the view model's throttle would send.
    void notify() { vm->notifyListeners(); }

    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
    std::unique_ptr<MessageViewerViewmodel> vm;
};

// An offscreen window with the screens' module, for one component.
struct QmlWindow {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;

    // `body` is the window's content, `imports` extra import lines.
    explicit QmlWindow(const QByteArray& body, int width = 900, int height = 600) {
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        Q_UNUSED(styled);
        ombrixUiInitialise(engine);
        const QByteArray source = "import QtQuick\nimport QtQuick.Controls\nimport VlmKit\nimport Ombrix\n"
                                  "ApplicationWindow {\n width: " +
                                  QByteArray::number(width) + "; height: " + QByteArray::number(height) +
                                  "\n visible: true\n" + body + "\n}\n";
        QQmlComponent component(&engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/test/window.qml")));
        root.reset(component.create());
        if (!root) throw std::runtime_error(component.errorString().toStdString());
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) throw std::runtime_error("no window");
        if (!QTest::qWaitForWindowExposed(window)) throw std::runtime_error("window not exposed");
        // Keys reach an active window only (on a real display, too).
        window->requestActivate();
        QTest::qWaitForWindowActive(window);
    }

    // An item by name among the window's objects or, for items that views
    // create (delegates), among the visual descendants of its content.
    template <typename T = QQuickItem>
    T* find(const QString& objectName) const {
        if (T* found = root->findChild<T*>(objectName)) return found;
        return qobject_cast<T*>(findVisual(window->contentItem(), objectName));
    }
    static QQuickItem* findVisual(QQuickItem* item, const QString& objectName) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == objectName && child->isVisible()) return child;
            if (QQuickItem* found = findVisual(child, objectName)) return found;
        }
        return nullptr;
    }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, QPointF at = QPointF(-1, -1)) {
        const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
        QTest::mouseClick(window, button, Qt::NoModifier, item->mapToScene(local).toPoint());
    }
    void settle(int ms = 50) { QTest::qWait(ms); }
};

}  // namespace tree_test
