#pragma once

#include "app/common/utils/date_time.h"
#include "app/simulator/engine/generated_value.h"
#include "app/simulator/engine/generator_context.h"
#include "app/model/simulation/payload_generator.h"

#include <memory>

// The running state of one generator configuration for one device instance,
// a metric or a preview. Each call of `next` gives the next payload; every
// random part of it comes from the context's source in a fixed order.
class GeneratorInstance {
public:
    virtual ~GeneratorInstance() = default;
    // `now`: the time of the sample; `elapsedMicros`: the time since the
    // previous sample, or since the run began for the first. Only the random
    // image throws (GeneratorException `imageUnreadable`).
    virtual GeneratedValue next(const DateTime& now, qint64 elapsedMicros) = 0;
};

// A new instance for the configuration's kind. Throws GeneratorException for
// a GPS route of fewer than 2 waypoints, an image folder that is missing or
// holds no usable image, and a template field that is a template or image.
std::unique_ptr<GeneratorInstance> createGeneratorInstance(const GeneratorPtr& generator, const GeneratorContext& context);

namespace generator_detail {
// A duration in seconds.
inline double seconds(qint64 micros) { return double(micros) / 1'000'000.0; }
// A real draw turned into [-1, 1).
inline double uniform(RandomSource& random) { return 2.0 * random.real() - 1.0; }
// x folded back into [low, high] as a mirror would, as often as needed; low
// when the range is empty.
double reflect(double x, double low, double high);

std::unique_ptr<GeneratorInstance> gpsTrackInstance(std::shared_ptr<const GpsTrackGenerator> generator, const GeneratorContext& context);
std::unique_ptr<GeneratorInstance> randomImageInstance(std::shared_ptr<const RandomImageGenerator> generator, const GeneratorContext& context);
std::unique_ptr<GeneratorInstance> templateInstance(std::shared_ptr<const TemplateGenerator> generator, const GeneratorContext& context);
}  // namespace generator_detail
