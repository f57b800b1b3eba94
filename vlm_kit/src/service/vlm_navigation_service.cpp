/*
 * Passes a request to close the front route to the navigator attached at that moment, and drops it
 * when there is none.
 */
#include "vlm_kit/src/service/vlm_navigation_service.h"

VlmNavigationService::VlmNavigationService(QObject* parent) : QObject(parent) {}

QCoro::Task<bool> VlmNavigationService::pop(std::optional<QVariant> result) {
    if (VlmNavigator* navigator = _navigatorKey.currentState()) navigator->popRoute(result.value_or(QVariant()));
    co_return true;
}

void VlmNavigationService::popWith(const QVariant& result) {
    if (VlmNavigator* navigator = _navigatorKey.currentState()) navigator->popRoute(result);
}
