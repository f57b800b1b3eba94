#include "app/widgets/tool_tip_guard.h"

#include <QCoreApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <algorithm>

namespace {

// A tooltip's popup object, for an item of the overlay that is one.
QObject* toolTipOf(QQuickItem* overlayChild) {
    QObject* popup = overlayChild ? overlayChild->parent() : nullptr;
    return popup && popup->inherits("QQuickToolTip") ? popup : nullptr;
}

// How far the pointer may move after a press before tooltips may show again.
constexpr qreal kQuietDistance = 6;
// Between a control and a tooltip moved below it.
constexpr qreal kGapBelow = 12;

// Tooltips vanish at once when they close, as on the desktop: a tooltip
// that fades out for half a second still covers what the user turned to
// (and a second close would start the fading over).
void dropExit(QObject* tip) {
    QQmlProperty exit(tip, QStringLiteral("exit"));
    if (exit.isValid() && exit.read().value<QObject*>()) exit.write(QVariant::fromValue(nullptr));
}

void closeNow(QObject* tip) {
    dropExit(tip);
    QMetaObject::invokeMethod(tip, "close");
}

}  // namespace

ToolTipGuard::ToolTipGuard(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, false); }

ToolTipGuard::~ToolTipGuard() {
    for (const auto& c : _connections) disconnect(c);
    if (_window) QCoreApplication::instance()->removeEventFilter(this);
}

void ToolTipGuard::setKeepClear(QQuickItem* item) {
    if (item == _keepClear) return;
    _keepClear = item;
    Q_EMIT keepClearChanged();
}

void ToolTipGuard::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) attach(data.window);
}

void ToolTipGuard::attach(QQuickWindow* window) {
    if (window == _window) return;
    for (const auto& c : _connections) disconnect(c);
    _connections.clear();
    if (_window) QCoreApplication::instance()->removeEventFilter(this);
    _window = window;
    if (!window) return;
    // The application's filter: the window's own does not see every press.
    QCoreApplication::instance()->installEventFilter(this);
    // Tooltips open, take their size and place themselves between frames:
    // they are checked before each frame is drawn.
    _connections.push_back(connect(window, &QQuickWindow::afterAnimating, this, &ToolTipGuard::check));
}

bool ToolTipGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return QQuickItem::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        _quiet = true;
        if (event->type() != QEvent::TouchBegin) _pressedAt = static_cast<QMouseEvent*>(event)->scenePosition();
        closeAll();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        // What the click did (a control that changed its state and hover)
        // may have asked for a tooltip again.
        QMetaObject::invokeMethod(this, &ToolTipGuard::closeAll, Qt::QueuedConnection);
        break;
    case QEvent::MouseMove:
        if (_quiet && (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) &&
            QLineF(_pressedAt, static_cast<QMouseEvent*>(event)->scenePosition()).length() > kQuietDistance)
            _quiet = false;
        break;
    case QEvent::Leave:
        _quiet = false;
        break;
    default:
        break;
    }
    return QQuickItem::eventFilter(watched, event);
}

QList<QQuickItem*> ToolTipGuard::shownToolTips() const {
    QList<QQuickItem*> shown;
    if (QQuickItem* overlay = parentItem())
        for (QQuickItem* child : overlay->childItems())
            if (QObject* tip = toolTipOf(child); tip && child->isVisible() && tip->property("visible").toBool())
                shown << child;
    return shown;
}

void ToolTipGuard::closeAll() {
    // The tooltip that the controls' attached properties share: closing it
    // also stops the wait before it shows.
    if (QQmlEngine* engine = qmlEngine(this)) {
        if (auto* shared = engine->property("_q_QQuickToolTip").value<QObject*>(); shared && shared->inherits("QQuickToolTip"))
            closeNow(shared);
    }
    for (QQuickItem* item : shownToolTips())
        if (QObject* tip = toolTipOf(item)) closeNow(tip);
}

void ToolTipGuard::check() {
    const QList<QQuickItem*> shown = shownToolTips();
    if (shown.isEmpty()) return;
    if (_quiet) {
        closeAll();
        return;
    }
    QQuickItem* clear = _keepClear.data();
    const QRectF clearArea = clear && clear->isVisible()
                                 ? clear->mapRectToScene(QRectF(0, 0, clear->width(), clear->height()))
                                 : QRectF();
    for (QQuickItem* item : shown) {
        QObject* tip = toolTipOf(item);
        dropExit(tip);
        auto* owner = tip->property("parent").value<QQuickItem*>();
        if (!owner) continue;
        const qreal height = tip->property("implicitHeight").toReal();
        // The shared tooltip moved for one control opens for another: it
        // stands where it stood before, above the control.
        const auto moved = std::find_if(_moved.begin(), _moved.end(), [tip](const Moved& m) { return m.tip == tip; });
        if (moved != _moved.end() && moved->owner != owner) {
            tip->setProperty("y", -height - moved->gapAbove);
            _moved.erase(moved);
            continue;  // placed anew by the next frame
        }
        // The bar's own tooltips open below it by themselves.
        if (clearArea.isEmpty() || owner == clear || clear->isAncestorOf(owner)) continue;
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!area.intersects(clearArea)) continue;
        const qreal below = owner->height() + kGapBelow;
        const qreal y = tip->property("y").toReal();
        if (qFuzzyCompare(y, below)) continue;
        std::erase_if(_moved, [tip](const Moved& m) { return !m.tip || m.tip == tip; });
        _moved.push_back(Moved{tip, owner, -y - height});
        tip->setProperty("y", below);
    }
}
