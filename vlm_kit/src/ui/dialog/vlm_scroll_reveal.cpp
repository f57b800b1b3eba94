/*
 * Scrolls a flickable down until the focused item's lower edge is visible. Calls to request are
 * merged into one deferred call of reveal, which does the measuring and can also be called
 * directly.
 */
#include "vlm_kit/src/ui/dialog/vlm_scroll_reveal.h"

#include <QQuickWindow>
#include <QTimer>

VlmScrollReveal::VlmScrollReveal(QObject* parent) : QObject(parent) {}

void VlmScrollReveal::setFlickable(QQuickItem* flickable) {
    if (_flickable == flickable) return;
    _flickable = flickable;
    Q_EMIT flickableChanged();
}

void VlmScrollReveal::request() {
    if (_pending) return;
    _pending = true;
    Q_EMIT pendingChanged();
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before revealing, so a request made during the scroll schedules
        // another turn instead of being dropped.
        _pending = false;
        Q_EMIT pendingChanged();
        reveal();
    });
}

QQuickItem* VlmScrollReveal::decorationOf(QQuickItem* focused) {
    for (QQuickItem* p = focused; p; p = p->parentItem())
        if (p->property("vlmInputDecoration").toBool()) return p;
    return focused;
}

bool VlmScrollReveal::reveal() {
    // A body that left the screen does nothing.
    if (!_flickable || !_flickable->window() || !_flickable->isVisible()) return false;
    QQuickItem* focused = _flickable->window()->activeFocusItem();
    if (!focused) return false;
    QQuickItem* target = decorationOf(focused);
    bool inside = false;
    // Focus can be anywhere in the window, so the target counts only if the flickable is among its
    // ancestors.
    for (QQuickItem* p = target; p; p = p->parentItem())
        if (p == _flickable) {
            inside = true;
            break;
        }
    if (!inside) return false;
    auto* content = qvariant_cast<QQuickItem*>(_flickable->property("contentItem"));
    if (!content) return false;
    // The edge is measured in content coordinates, like contentY. With an edge at 500, a height of
    // 300 and contentY 100, the view ends at 400, so contentY becomes 200.
    const double bottom = target->mapToItem(content, QPointF(0, target->height())).y();
    const double contentY = _flickable->property("contentY").toDouble();
    const double visibleBottom = contentY + _flickable->height();
    if (bottom <= visibleBottom) return false;
    _flickable->setProperty("contentY", bottom - _flickable->height());
    return true;
}
