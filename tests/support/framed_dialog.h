#pragma once

// A dialog body in its frame (title, scrolling body, pinned buttons) opened
// in an offscreen window of 1280 x 800, as the screens open their dialogs;
// with the window's dialog service, so that the body can open dialogs of
// its own.

#include "qml_window.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QDir>
#include <QPoint>
#include <QQuickItem>
#include <QRectF>
#include <QTest>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <stdexcept>

namespace test_support {

struct FramedDialog {
    QmlWindow window;
    std::unique_ptr<VlmDialogService> dialogs;
    QObject* frame = nullptr;

    FramedDialog(const QByteArray& titleKey, const QByteArray& body, const QVariantMap& properties, int bodyWidth)
        : window("property var result: undefined\nproperty bool dialogClosed: false\nproperty var bodyProperties: ({})\n"
                 "Component { id: frameMaker\n"
                 " VlmSimpleDialog { objectName: \"frame\"; title: VlmTr.t(\"" + titleKey + "\")\n"
                 "  bodyWidth: " + QByteArray::number(bodyWidth) + "\n"
                 "  content: Component { " + body + " }\n contentProperties: bodyProperties\n"
                 "  onFinished: (r) => { result = r; dialogClosed = true } } }\n"
                 "function openDialog() { const d = frameMaker.createObject(contentItem); d.open(); return d }\n",
                 1280, 800) {
        dialogs = std::make_unique<VlmDialogService>(&window.engine);
        dialogs->setHost(window.window->contentItem());
        QVariantMap withService = properties;
        if (withService.contains(QStringLiteral("dialogs"))) withService[QStringLiteral("dialogs")] = QVariant::fromValue<QObject*>(dialogs.get());
        window.root->setProperty("bodyProperties", withService);
        QVariant made;
        QMetaObject::invokeMethod(window.root.get(), "openDialog", Q_RETURN_ARG(QVariant, made));
        frame = qvariant_cast<QObject*>(made);
        if (!frame) throw std::runtime_error("no dialog frame");
        window.settle(300);
    }
    QQuickItem* body() const { return qvariant_cast<QQuickItem*>(frame->property("contentObject")); }
    bool closed() const { return window.root->property("dialogClosed").toBool(); }
    QVariant result() const { return window.root->property("result"); }
    // The frame's title text.
    QQuickItem* title() const {
        const QString text = frame->property("title").toString();
        auto* popupItem = qvariant_cast<QQuickItem*>(frame->property("contentItem"));
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            for (QQuickItem* child : item->childItems()) {
                if (child->isVisible() && child->property("text").toString() == text) return child;
                if (QQuickItem* found = walk(child)) return found;
            }
            return nullptr;
        };
        return popupItem ? walk(popupItem) : nullptr;
    }
    // Whether `item` lies wholly inside the window.
    bool inWindow(QQuickItem* item) const {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return r.top() >= 0 && r.left() >= 0 && r.bottom() <= 800 && r.right() <= 1280;
    }
    // Whether `item` shows whole: inside the window and not cut by any
    // clipping item around it (a scrolling list, the frame's body).
    bool shownWhole(QQuickItem* item) const {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!inWindow(item)) return false;
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->clip()) continue;
            const QRectF box = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
            if (!box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r)) return false;
        }
        return true;
    }
    void shoot(const QString& file) {
        // The pointer away and a pressed control's ripple faded.
        QTest::mouseMove(window.window, QPoint(1270, 790));
        window.settle(600);
#ifdef OMBRIX_SCREENSHOT_DIR
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        window.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + file);
#else
        Q_UNUSED(file);
#endif
    }
};

}  // namespace test_support
