#pragma once

#include <QVariant>

class QObject;

// The root navigator of the screens as services see it: routes (in practice
// dialogs) stand on top of the main page, and the one in front can be
// closed with a result.
class VlmNavigator {
public:
    virtual ~VlmNavigator() = default;
    // Closes the route in front with `result` (an invalid QVariant is no
    // value). Does nothing when only the main page stands.
    virtual void popRoute(const QVariant& result) = 0;
    // A screen object below the navigator, from which dialogs are opened.
    virtual QObject* currentContext() const = 0;
};
