#pragma once

// The look of a reactive switch; nothing is set.
struct VlmReactiveSwitchThemeData {
    static VlmReactiveSwitchThemeData defaults() { return {}; }
    bool operator==(const VlmReactiveSwitchThemeData&) const = default;
};
