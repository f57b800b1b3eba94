#pragma once

#include "vlm_kit/src/service/vlm_navigator.h"

// The handle by which code without a screen of its own reaches the root
// navigator: the application root attaches its navigator when it is built.
class VlmNavigatorKey {
public:
    VlmNavigator* currentState() const { return _state; }
    QObject* currentContext() const { return _state ? _state->currentContext() : nullptr; }
    void attach(VlmNavigator* navigator) { _state = navigator; }
    void detach(VlmNavigator* navigator) {
        if (_state == navigator) _state = nullptr;
    }

private:
    VlmNavigator* _state = nullptr;
};
