/*
 * Wraps a piece of QML in an ApplicationWindow, shows it and lets a test find items in it and send
 * them mouse and key events. The constructor returns only once the window is exposed and throws
 * otherwise, so a test can start clicking straight away. Events go through the window, as a user's
 * would, which means layout must have settled before an item's position is used.
 */
#pragma once

// A window with a QML engine for driving the library's controls offscreen.

#include "vlm_kit/src/ui/vlm_kit_ui.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <stdexcept>

struct QmlHost {
    // Declared before root, so it is destroyed after it: the QML objects must go while their
    // engine still exists.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    // The same object as root, seen as a window; root owns it.
    QQuickWindow* window = nullptr;

    explicit QmlHost(const QByteArray& windowBody = QByteArray(), int width = 1000, int height = 800) {
        // Runs once per process, at the first host. The style has to be chosen before any Qt Quick
        // Controls are loaded, so it can't be changed by a later host.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            vlmKitInitialise();
            return true;
        }();
        Q_UNUSED(styled);
        const QByteArray source = "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport VlmKit\nApplicationWindow {\n width: " +
                                  QByteArray::number(width) + "; height: " + QByteArray::number(height) +
                                  "\n visible: true\n" + windowBody + "\n}\n";
        root.reset(create(source));
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) throw std::runtime_error("no window");
        window->requestActivate();
        if (!QTest::qWaitForWindowExposed(window)) throw std::runtime_error("window not exposed");
    }

    // Throws with the QML error text when the source doesn't compile or can't be created. The
    // caller owns the result.
    QObject* create(const QByteArray& source) {
        QQmlComponent component(&engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/test/host.qml")));
        QObject* object = component.create();
        if (!object) throw std::runtime_error(component.errorString().toStdString());
        return object;
    }

    // Gives null when no object has this name and type, so check the result before using it.
    template <typename T = QObject>
    T* find(const QString& objectName) const {
        return root->findChild<T*>(objectName);
    }

    // Every visual descendant of `item`, depth first.
    static QList<QQuickItem*> descendants(QQuickItem* item) {
        QList<QQuickItem*> out;
        for (QQuickItem* child : item->childItems()) {
            out.append(child);
            out.append(descendants(child));
        }
        return out;
    }

    QQuickItem* content() const { return window->contentItem(); }

    void click(QQuickItem* item) {
        // The event goes to a point in the window, not to the item itself, so an item lying on top
        // of the centre gets the click instead.
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
    }
    void key(Qt::Key key) { QTest::keyClick(window, key); }
    // Lets bindings, polish and a frame happen.
    void settle(int ms = 30) { QTest::qWait(ms); }
};
