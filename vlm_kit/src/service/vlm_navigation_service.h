#pragma once

#include "vlm_kit/src/service/vlm_navigator_key.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <optional>

// The long-lived service that owns the key of the root navigator, so that
// services and commands reach it and dialogs close themselves through `pop`.
class VlmNavigationService : public QObject {
    Q_OBJECT

public:
    explicit VlmNavigationService(QObject* parent = nullptr);

    VlmNavigatorKey& navigatorKey() { return _navigatorKey; }
    const VlmNavigatorKey& navigatorKey() const { return _navigatorKey; }

    // Closes the route in front with `result` and completes with true; when
    // no navigator exists yet nothing is closed and it still completes with true.
    QCoro::Task<bool> pop(std::optional<QVariant> result = std::nullopt);
    // The same for screens: an invalid value is no value.
    Q_INVOKABLE void popWith(const QVariant& result = QVariant());

private:
    VlmNavigatorKey _navigatorKey;
};
