#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <vector>

class QQuickWindow;

// Keeps the window's tooltips out of the user's way: a press of the mouse
// (or a touch) closes every tooltip that shows or waits to show, and none
// opens again until the pointer has moved on; a tooltip that would cover
// `keepClear` (the application bar with its tabs) moves below the control it
// belongs to instead. Tooltips vanish at once when they close, without
// fading out.
//
// Place it in the window's overlay, where the popups are.
class ToolTipGuard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The part of the window that tooltips of other parts never cover.
    Q_PROPERTY(QQuickItem* keepClear READ keepClear WRITE setKeepClear NOTIFY keepClearChanged)

public:
    explicit ToolTipGuard(QQuickItem* parent = nullptr);
    ~ToolTipGuard() override;

    QQuickItem* keepClear() const { return _keepClear.data(); }
    void setKeepClear(QQuickItem* item);

    // The tooltips that show now: their popup items in the overlay.
    QList<QQuickItem*> shownToolTips() const;

Q_SIGNALS:
    void keepClearChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QQuickWindow* window);
    void closeAll();
    void check();

    QPointer<QQuickWindow> _window;
    QPointer<QQuickItem> _keepClear;
    std::vector<QMetaObject::Connection> _connections;
    // After a press: tooltips stay closed until the pointer leaves this
    // point by more than a few pixels.
    bool _quiet = false;
    QPointF _pressedAt;
    // Tooltips moved below their control: for which control, and how far
    // above its control the tooltip stood (the distance to give back when
    // the shared tooltip next shows for another control).
    struct Moved {
        QPointer<QObject> tip;
        QPointer<QQuickItem> owner;
        qreal gapAbove = 0;
    };
    std::vector<Moved> _moved;
};
