#include "app/widgets/focus_frame.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

FocusFrame::FocusFrame(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, false);
    setVisible(false);
}

FocusFrame::~FocusFrame() {
    for (const auto& c : _connections) disconnect(c);
    if (_window) QCoreApplication::instance()->removeEventFilter(this);
}

void FocusFrame::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    Q_EMIT styleChanged();
}

void FocusFrame::setHaloColor(const QColor& color) {
    if (color == _haloColor) return;
    _haloColor = color;
    Q_EMIT styleChanged();
}

void FocusFrame::setMargin(qreal margin) {
    if (qFuzzyCompare(margin, _margin)) return;
    _margin = margin;
    place();
    Q_EMIT styleChanged();
}

QQuickItem* FocusFrame::controlOf(QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item->activeFocusOnTab()) return item;
    return nullptr;
}

void FocusFrame::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) attach(data.window);
}

void FocusFrame::attach(QQuickWindow* window) {
    if (window == _window) return;
    for (const auto& c : _connections) disconnect(c);
    _connections.clear();
    if (_window) QCoreApplication::instance()->removeEventFilter(this);
    _window = window;
    if (window) {
        // The application's filter: the window's own does not see every
        // press of the mouse.
        QCoreApplication::instance()->installEventFilter(this);
        _connections.push_back(connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusFrame::follow));
        // Lists scroll and popups move without telling the focused control:
        // the frame follows before each frame is drawn.
        _connections.push_back(connect(window, &QQuickWindow::afterAnimating, this, &FocusFrame::place));
    }
    follow();
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return QQuickItem::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // Modifiers alone move nothing.
        if (const auto* key = static_cast<QKeyEvent*>(event);
            key->key() != Qt::Key_Shift && key->key() != Qt::Key_Control && key->key() != Qt::Key_Alt &&
            key->key() != Qt::Key_Meta && !_keyboard) {
            _keyboard = true;
            place();
            Q_EMIT keyboardActiveChanged();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        if (_keyboard) {
            _keyboard = false;
            place();
            Q_EMIT keyboardActiveChanged();
        }
        break;
    default:
        break;
    }
    return QQuickItem::eventFilter(watched, event);
}

void FocusFrame::follow() {
    QQuickItem* control = _window ? controlOf(_window->activeFocusItem()) : nullptr;
    if (control != _target) {
        _target = control;
        if (control && _keyboard) reveal(control);
        Q_EMIT targetChanged();
    }
    place();
}

void FocusFrame::reveal(QQuickItem* control) {
    constexpr qreal kClearance = 8;
    for (QQuickItem* item = control->parentItem(); item; item = item->parentItem()) {
        if (!item->inherits("QQuickFlickable")) continue;
        auto* content = item->property("contentItem").value<QQuickItem*>();
        if (!content || !content->isAncestorOf(control)) continue;
        const QRectF r = control->mapRectToItem(content, QRectF(0, 0, control->width(), control->height()));
        const qreal top = item->property("contentY").toReal();
        const qreal height = item->height();
        const qreal originY = item->property("originY").toReal();
        const qreal last = originY + std::max<qreal>(0, item->property("contentHeight").toReal() - height);
        qreal to = top;
        if (r.top() < top) to = r.top() - kClearance;
        else if (r.bottom() > top + height) to = std::min(r.top() - kClearance, r.bottom() + kClearance - height);
        to = std::clamp(to, originY, last);
        if (!qFuzzyCompare(to, top)) item->setProperty("contentY", to);
    }
}

void FocusFrame::place() {
    QQuickItem* target = _target.data();
    QQuickItem* under = parentItem();
    bool show = _keyboard && target && under && target->hasActiveFocus() &&
                !target->property("drawsOwnFocusMark").toBool();
    QRectF area;
    if (show) {
        // The control's part that shows: inside every clipping item above it.
        // (Not boundingRect(): a text field's is the extent of its text.)
        const auto extent = [](const QQuickItem* item) { return QRectF(0, 0, item->width(), item->height()); };
        area = target->mapRectToItem(under, extent(target));
        for (QQuickItem* item = target; item && show; item = item->parentItem()) {
            if (!item->isVisible() || item->opacity() <= 0) show = false;
            else if (item != target && item->clip()) area &= item->mapRectToItem(under, extent(item));
        }
        show = show && area.width() > 0 && area.height() > 0;
    }
    if (show) {
        const QRectF outer = area.adjusted(-_margin, -_margin, _margin, _margin);
        setPosition(outer.topLeft());
        setSize(outer.size());
    }
    setVisible(show);
    if (show != _shown) {
        _shown = show;
        Q_EMIT shownChanged();
    }
}
