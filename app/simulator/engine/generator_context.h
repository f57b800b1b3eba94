#pragma once

#include "app/common/utils/date_time.h"
#include "app/simulator/engine/random_source.h"

#include <QString>
#include <memory>

// What a generator may know of the instance it feeds. Every generator made
// from one context draws from its one source.
struct GeneratorContext {
    std::shared_ptr<RandomSource> random = std::make_shared<RandomSource>();
    qint64 instanceNumber = 1;
    QString deviceName;
    DateTime startTime;  // the wave's time origin
};
