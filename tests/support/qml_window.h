#pragma once

// An offscreen window with the screens' module "Ombrix" (and VlmKit) for one
// component written as QML text, with the Material style, for the screens'
// and the shared controls' tests.

#include "app/ombrix_ui.h"

#include <QByteArray>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <memory>
#include <stdexcept>

namespace test_support {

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

}  // namespace test_support
