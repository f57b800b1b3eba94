#include "app/widgets/focus_frame.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace {

// Between a text that the frame goes round and the frame.
constexpr qreal kTextRoom = 2;

// The part of `item` that shows, in `under`'s coordinates: inside every
// clipping item above it; empty when it or an item above it is hidden.
QRectF shownPart(const QQuickItem* item, const QQuickItem* under) {
    const auto extent = [](const QQuickItem* i) { return QRectF(0, 0, i->width(), i->height()); };
    QRectF area = item->mapRectToItem(under, extent(item));
    for (const QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0) return {};
        if (i != item && i->clip()) area &= i->mapRectToItem(under, extent(i));
    }
    return area.width() > 0 && area.height() > 0 ? area : QRectF();
}

// Texts in `item`'s tree, `item` itself included, down to `depth` levels,
// leaving out other controls (their texts are theirs); at most `budget`
// items are looked at.
void textsIn(QQuickItem* item, const QQuickItem* target, int depth, int& budget, QList<QPointer<QQuickItem>>& out) {
    if (--budget < 0) return;
    if (item != target && item->activeFocusOnTab()) return;
    if (item->inherits("QQuickText")) out << item;
    if (depth <= 0) return;
    for (QQuickItem* child : item->childItems()) textsIn(child, target, depth - 1, budget, out);
}

}  // namespace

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
        collectTexts();
        if (control && _keyboard) reveal(control);
        Q_EMIT targetChanged();
    }
    place();
}

void FocusFrame::collectTexts() {
    _texts.clear();
    QQuickItem* target = _target.data();
    if (!target) return;
    // The control's own texts, then those beside it in the items that hold
    // it with its label and help text (a text area sits in a scroll view in
    // a column with them), nearest first.
    int budget = 120;
    textsIn(target, target, 3, budget, _texts);
    QQuickItem* from = target;
    for (int up = 0; up < 4 && from->parentItem(); ++up) {
        QQuickItem* holder = from->parentItem();
        budget = 120;
        for (QQuickItem* sibling : holder->childItems())
            if (sibling != from) textsIn(sibling, target, 3, budget, _texts);
        from = holder;
    }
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
    // The control's part that shows: inside every clipping item above it.
    // (Not boundingRect(): a text field's is the extent of its text.)
    QRectF area = show ? shownPart(target, under) : QRectF();
    show = show && !area.isEmpty();
    if (show) {
        // A text the frame would cross is taken inside it; the larger frame
        // may then reach the next text, a few rounds at most.
        for (int round = 0; round < 3; ++round) {
            const QRectF outer = area.adjusted(-_margin, -_margin, _margin, _margin);
            bool grew = false;
            for (const auto& text : std::as_const(_texts)) {
                if (!text || text->property("text").toString().isEmpty()) continue;
                const QRectF part = shownPart(text, under);
                if (part.isEmpty() || area.contains(part) || !part.intersects(outer)) continue;
                // With a little room, so that the rings do not touch the glyphs.
                area |= part.adjusted(-kTextRoom, -kTextRoom, kTextRoom, kTextRoom);
                grew = true;
            }
            if (!grew) break;
        }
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
