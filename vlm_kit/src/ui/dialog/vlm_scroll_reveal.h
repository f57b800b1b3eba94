#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Keeps the focused text field of a scrollable dialog body in view: when
// the body's visible area changes size, the next turn of the loop scrolls
// it down just far enough that the field's frame ends at the bottom edge.
// Only fields inside the body count; at most one request is pending.
class VlmScrollReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    explicit VlmScrollReveal(QObject* parent = nullptr);

    QQuickItem* flickable() const { return _flickable; }
    void setFlickable(QQuickItem* flickable);
    bool pending() const { return _pending; }

    Q_INVOKABLE void request();
    // Scrolls now; returns whether it scrolled.
    Q_INVOKABLE bool reveal();

    // The item whose lower edge is brought into view for `focused`: its
    // nearest ancestor marked as a field frame ("vlmInputDecoration"), else
    // itself.
    static QQuickItem* decorationOf(QQuickItem* focused);

Q_SIGNALS:
    void flickableChanged();
    void pendingChanged();

private:
    QPointer<QQuickItem> _flickable;
    bool _pending = false;
};
