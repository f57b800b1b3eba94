/*
 * Passes notifications to listeners through the `changed` signal until dispose() sets a flag that
 * blocks new listeners and further emissions.
 */
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

VlmChangeNotifier::VlmChangeNotifier(QObject* parent) : QObject(parent) {}

VlmChangeNotifier::~VlmChangeNotifier() = default;

QMetaObject::Connection VlmChangeNotifier::addListener(std::function<void()> listener) {
    if (_disposed) return {};
    return connect(this, &VlmChangeNotifier::changed, this, std::move(listener));
}

void VlmChangeNotifier::removeListener(const QMetaObject::Connection& connection) {
    disconnect(connection);
}

void VlmChangeNotifier::notifyListeners() {
    if (_disposed) return;
    Q_EMIT changed();
}

void VlmChangeNotifier::dispose() {
    _disposed = true;
    // Cuts every receiver of `changed`, including those connected directly rather than through
    // addListener.
    disconnect(this, &VlmChangeNotifier::changed, nullptr, nullptr);
}
