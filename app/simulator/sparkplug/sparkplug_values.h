#pragma once

#include "app/protocol/sparkplug/spb_data_type.h"
#include "app/simulator/model/payload_generator.h"

// The values of simulated Sparkplug B metrics.
class SparkplugValues {
public:
    // Whether a generator of this kind may feed a metric of this type:
    // numbers take the numeric kinds, Boolean the boolean and the value list,
    // DateTime the timestamp, the text types every kind but the image.
    static bool generatorFits(SpbDataType type, const PayloadGenerator& generator);
};
