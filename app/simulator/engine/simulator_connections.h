#pragma once

#include "app/mqtt/mqtt_settings.h"

#include <functional>
#include <memory>

class MqttAdapter;

// What a simulated Sparkplug B device needs to open connections of its own:
// the broker to connect to and a maker of fresh adapters. Both are set when
// made and never changed.
struct SimulatorConnections {
    std::function<MqttSettings()> settingsProvider;
    std::function<std::unique_ptr<MqttAdapter>()> adapterFactory;
};
