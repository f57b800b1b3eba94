#pragma once

#include <QObject>
#include <functional>

// The base of every view model. Listeners (screens, other view models) hear
// `changed()`; once disposed the view model notifies nobody, so late
// notifications from pending asynchronous work are ignored.
class VlmChangeNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool disposed READ disposed NOTIFY changed)

public:
    explicit VlmChangeNotifier(QObject* parent = nullptr);
    ~VlmChangeNotifier() override;

    bool disposed() const { return _disposed; }

    // Registers a callback called on every notification, in registration order.
    QMetaObject::Connection addListener(std::function<void()> listener);
    void removeListener(const QMetaObject::Connection& connection);

    // Calls every listener unless disposed; never throws.
    Q_INVOKABLE void notifyListeners();

    // Marks the view model disposed and releases its listeners. Subclasses
    // that override it cancel their own subscriptions first and call this last.
    // Screens that made a view model dispose it when they close.
    Q_INVOKABLE virtual void dispose();

Q_SIGNALS:
    void changed();

private:
    bool _disposed = false;
};
