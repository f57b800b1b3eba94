/*
 * Turns a generator configuration into a running object that yields one sample per call of `next`.
 * The factory at the end picks the class from the configuration's type and passes GPS tracks,
 * images and templates on to their own factories. Instances share their configuration read-only,
 * and those that use randomness also share the context's source, so a draw made by one shifts what
 * the others get next. Counters, lists and walks carry a position from sample to sample, so the
 * order of calls matters for them.
 */
#include "app/simulator/engine/generator_instance.h"

#include "app/simulator/engine/generator_number.h"
#include "vlm_kit/src/service/errors.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using generator_detail::seconds;
using generator_detail::uniform;

// A stored length may be anything: a sample draws at most this many
// characters, so that a length of 10^9 cannot make every sample allocate a
// gigabyte.
constexpr qint64 kMaxStringLength = 1'000'000;

GeneratedValue textValue(QString text) {
    GeneratedValue v;
    v.text = std::move(text);
    return v;
}

// The cast is unchecked: G must be the class that belongs to the generator's type(), as the switch
// in createGeneratorInstance pairs them.
template <typename G>
std::shared_ptr<const G> as(const GeneratorPtr& generator) {
    return std::static_pointer_cast<const G>(generator);
}

class RandomStringInstance final : public GeneratorInstance {
public:
    RandomStringInstance(std::shared_ptr<const RandomStringGenerator> g, std::shared_ptr<RandomSource> random)
        : _g(std::move(g)), _random(std::move(random)), _chars(_g->charSet) {}

    GeneratedValue next(const DateTime&, qint64) override {
        // The limits may be stored in either order and may be negative: 8 and 3 give the range 3
        // to 8, and -5 becomes 0.
        const qint64 low = std::clamp<qint64>(std::min(_g->minLength, _g->maxLength), 0, kMaxStringLength);
        const qint64 high = std::clamp<qint64>(std::max(_g->minLength, _g->maxLength), 0, kMaxStringLength);
        // The + 1 makes the upper limit reachable: for 3 to 8 the draw has 6 outcomes, offsets 0
        // to 5.
        const qint64 length = low + qint64(_random->below(std::uint64_t(high - low + 1)));
        QString out;
        out.reserve(_g->prefix.size() + (_chars.isEmpty() ? 0 : length) + _g->postfix.size());
        out += _g->prefix;
        // Without characters the sample is just prefix and postfix; the test keeps the code from
        // drawing below 0 and indexing an empty string.
        if (!_chars.isEmpty()) {
            const std::uint64_t n = std::uint64_t(_chars.size());
            for (qint64 i = 0; i < length; ++i) out += _chars.at(qsizetype(_random->below(n)));
        }
        out += _g->postfix;
        return textValue(std::move(out));
    }

private:
    std::shared_ptr<const RandomStringGenerator> _g;
    std::shared_ptr<RandomSource> _random;
    QString _chars;
};

class RandomNumberInstance final : public GeneratorInstance {
public:
    RandomNumberInstance(std::shared_ptr<const RandomNumberGenerator> g, std::shared_ptr<RandomSource> random)
        : _g(std::move(g)), _random(std::move(random)) {}

    GeneratedValue next(const DateTime&, qint64) override {
        const double lo = std::min(_g->min, _g->max);
        const double hi = std::max(_g->min, _g->max);
        // The draw stays below 1, but rounding can still show the upper limit: 0.97 in the range 0
        // to 10 gives 9.7, which is "10" without decimals.
        const double value = lo + _random->real() * (hi - lo);
        return textValue(_g->around(formatNumber(_g->decimals, value)));
    }

private:
    std::shared_ptr<const RandomNumberGenerator> _g;
    std::shared_ptr<RandomSource> _random;
};

class CounterInstance final : public GeneratorInstance {
public:
    explicit CounterInstance(std::shared_ptr<const CounterGenerator> g) : _g(std::move(g)) {}

    GeneratedValue next(const DateTime&, qint64) override {
        // Computed from the count instead of adding the step to the last value, so rounding errors
        // do not pile up over a long run.
        const double value = _g->start + _g->step * double(_count);
        ++_count;
        // With start 0, step 1 and a reset after 3, the samples are 0, 1, 2, 0. An absent, zero or
        // negative limit means no reset.
        if (_g->resetAfter && *_g->resetAfter > 0 && _count >= *_g->resetAfter) _count = 0;
        return textValue(_g->around(formatNumber(_g->decimals, value)));
    }

private:
    std::shared_ptr<const CounterGenerator> _g;
    qint64 _count = 0;
};

class BoolInstance final : public GeneratorInstance {
public:
    BoolInstance(std::shared_ptr<const BoolGenerator> g, std::shared_ptr<RandomSource> random) : _g(std::move(g)), _random(std::move(random)) {}

    GeneratedValue next(const DateTime&, qint64) override {
        // Draws lie in [0, 1), so with this strict comparison a probability of 0 never gives the
        // true text and 1 always does.
        return textValue(_random->real() < _g->trueProbability ? _g->trueText : _g->falseText);
    }

private:
    std::shared_ptr<const BoolGenerator> _g;
    std::shared_ptr<RandomSource> _random;
};

class ValueListInstance final : public GeneratorInstance {
public:
    ValueListInstance(std::shared_ptr<const ValueListGenerator> g, std::shared_ptr<RandomSource> random)
        : _g(std::move(g)), _random(std::move(random)) {}

    GeneratedValue next(const DateTime&, qint64) override {
        const qsizetype n = _g->values.size();
        // An empty list gives an empty text and must leave here, before the draw below n and the
        // modulo by n.
        if (n == 0) return textValue(QString());
        if (_g->order == PickOrder::random) return textValue(_g->values.at(qsizetype(_random->below(std::uint64_t(n)))));
        const QString& item = _g->values.at(_position);
        _position = (_position + 1) % n;
        return textValue(item);
    }

private:
    std::shared_ptr<const ValueListGenerator> _g;
    std::shared_ptr<RandomSource> _random;
    qsizetype _position = 0;
};

class RandomWalkInstance final : public GeneratorInstance {
public:
    RandomWalkInstance(std::shared_ptr<const RandomWalkGenerator> g, std::shared_ptr<RandomSource> random)
        : _g(std::move(g)), _random(std::move(random)) {}

    GeneratedValue next(const DateTime&, qint64 elapsedMicros) override {
        // Drawn before anything else and even when no time has passed, so each sample takes
        // exactly one draw from the shared source.
        const double u = uniform(*_random);
        if (!_started) {
            _low = std::min(_g->min, _g->max);
            _high = std::max(_g->min, _g->max);
            // A start outside the range is moved to the nearest limit. The first sample already
            // includes a step away from it.
            _value = std::clamp(_g->start, _low, _high);
            _started = true;
        }
        // Zero or negative elapsed time means no movement; a negative value under the square root
        // would turn the walk into NaN for good.
        const double dt = elapsedMicros > 0 ? seconds(elapsedMicros) : 0.0;
        // The step grows with the square root of time, so the spread over a period hardly depends
        // on the sampling rate: u 0.5, volatility 2 and 4 seconds move the value by 2. Steps past
        // a limit bounce back inside.
        _value = generator_detail::reflect(_value + u * _g->volatility * std::sqrt(dt), _low, _high);
        return textValue(_g->around(formatNumber(_g->decimals, _value)));
    }

private:
    std::shared_ptr<const RandomWalkGenerator> _g;
    std::shared_ptr<RandomSource> _random;
    bool _started = false;
    double _low = 0;
    double _high = 0;
    double _value = 0;
};

class WaveInstance final : public GeneratorInstance {
public:
    WaveInstance(std::shared_ptr<const WaveGenerator> g, const GeneratorContext& context)
        : _g(std::move(g)), _random(context.random), _start(context.startTime) {}

    GeneratedValue next(const DateTime& now, qint64) override {
        const double t = seconds(now.microsecondsSinceEpoch() - _start.microsecondsSinceEpoch());
        // A period of zero or less counts as one second, which keeps the division below defined.
        const double period = _g->periodSeconds > 0 ? _g->periodSeconds : 1.0;
        // The position in the period becomes radians and the phase is added: 2.5 s into a 10 s
        // period without phase is a quarter turn, where the sine peaks at 1.
        const double angle = (t * 2 * std::numbers::pi) / period + _g->phaseDegrees * std::numbers::pi / 180.0;
        const double s = shapeAt(_g->shape, angle);
        // Drawn even when the noise is 0, so changing the noise setting does not shift the draws
        // of other generators on the same source.
        const double u = uniform(*_random);
        const double value = _g->offset + _g->amplitude * s + _g->noise * u;
        return textValue(_g->around(formatNumber(_g->decimals, value)));
    }

    static double shapeAt(WaveShape shape, double angle) {
        switch (shape) {
        case WaveShape::sine: return std::sin(angle);
        case WaveShape::square: return std::sin(angle) >= 0 ? 1.0 : -1.0;
        // asin of sin runs linearly between -pi/2 and pi/2; the factor is 2/pi and stretches that
        // to -1 to 1.
        case WaveShape::triangle: return std::asin(std::sin(angle)) * 0.6366197723675814;
        case WaveShape::sawtooth: {
            const double y = angle / (2 * std::numbers::pi);
            // The floor keeps the fraction in [0, 1) for negative angles too: a quarter turn gives
            // -0.5, minus a quarter turn has the fraction 0.75 and gives 0.5.
            return 2 * (y - std::floor(y)) - 1;
        }
        }
        return 0;
    }

private:
    std::shared_ptr<const WaveGenerator> _g;
    std::shared_ptr<RandomSource> _random;
    DateTime _start;
};

class TimestampInstance final : public GeneratorInstance {
public:
    explicit TimestampInstance(std::shared_ptr<const TimestampGenerator> g) : _g(std::move(g)) {}

    GeneratedValue next(const DateTime& now, qint64) override {
        const qint64 micros = now.microsecondsSinceEpoch();
        switch (_g->format) {
        case TimestampFormat::iso8601: return textValue(_g->utc ? now.toUtc().toIso8601String() : now.toLocal().toIso8601String());
        case TimestampFormat::epochMillis: return textValue(QString::number(floorDiv(micros, 1000)));
        case TimestampFormat::epochSeconds: return textValue(QString::number(floorDiv(micros, 1'000'000)));
        case TimestampFormat::pattern: return textValue(patternText(micros));
        }
        return textValue(QString());
    }

private:
    // Rounds down where plain division rounds towards zero, so times before 1970 fall into the
    // right unit: -1500 by 1000 is -2, not -1.
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

    // The common date-pattern letters with English names, through ICU.
    QString patternText(qint64 micros) {
        // The formatter is built on the first sample and kept, since parsing the pattern for each
        // one would be wasted work.
        if (!_dateFormat) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString pattern(reinterpret_cast<const UChar*>(_g->pattern.utf16()), int32_t(_g->pattern.size()));
            _dateFormat = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale("en"), status);
            if (U_FAILURE(status)) {
                _dateFormat.reset();
                _patternFailed = true;
            } else if (_g->utc) {
                // Without this call the formatter stays in ICU's default time zone.
                _dateFormat->setTimeZone(*icu::TimeZone::getGMT());
            }
        }
        // A pattern ICU refuses gives the ISO-8601 text rather than nothing.
        if (_patternFailed) {
            const DateTime t = DateTime::fromMicrosecondsSinceEpoch(micros, _g->utc);
            return t.toIso8601String();
        }
        icu::UnicodeString out;
        // ICU counts in milliseconds, so finer digits of the sample time are dropped here.
        _dateFormat->format(UDate(double(floorDiv(micros, 1000))), out);
        return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
    }

    std::shared_ptr<const TimestampGenerator> _g;
    std::unique_ptr<icu::SimpleDateFormat> _dateFormat;
    bool _patternFailed = false;
};

}  // namespace

double generator_detail::reflect(double x, double low, double high) {
    const double span = high - low;
    // Written as a negation so that a NaN span also returns `low`; it keeps a zero span out of
    // fmod as well.
    if (!(span > 0)) return low;
    // The mirrored path repeats every two spans. In 0 to 10, 13 stays 13 and folds to 20 - 13 = 7;
    // -4 is first lifted to 16 and folds to 4.
    double m = std::fmod(x - low, 2 * span);
    if (m < 0) m += 2 * span;
    return m > span ? low + 2 * span - m : low + m;
}

std::unique_ptr<GeneratorInstance> createGeneratorInstance(const GeneratorPtr& generator, const GeneratorContext& context) {
    // The generator must not be null. Counters and timestamps get no random source and therefore
    // never disturb the draws of the others.
    switch (generator->type()) {
    case GeneratorType::randomString: return std::make_unique<RandomStringInstance>(as<RandomStringGenerator>(generator), context.random);
    case GeneratorType::randomNumber: return std::make_unique<RandomNumberInstance>(as<RandomNumberGenerator>(generator), context.random);
    case GeneratorType::counter: return std::make_unique<CounterInstance>(as<CounterGenerator>(generator));
    case GeneratorType::boolean: return std::make_unique<BoolInstance>(as<BoolGenerator>(generator), context.random);
    case GeneratorType::valueList: return std::make_unique<ValueListInstance>(as<ValueListGenerator>(generator), context.random);
    case GeneratorType::randomWalk: return std::make_unique<RandomWalkInstance>(as<RandomWalkGenerator>(generator), context.random);
    case GeneratorType::wave: return std::make_unique<WaveInstance>(as<WaveGenerator>(generator), context);
    case GeneratorType::timestamp: return std::make_unique<TimestampInstance>(as<TimestampGenerator>(generator));
    case GeneratorType::gpsTrack: return generator_detail::gpsTrackInstance(as<GpsTrackGenerator>(generator), context);
    case GeneratorType::randomImage: return generator_detail::randomImageInstance(as<RandomImageGenerator>(generator), context);
    case GeneratorType::template_: return generator_detail::templateInstance(as<TemplateGenerator>(generator), context);
    }
    // Reached only when the type matches none of the cases, so a kind not handled above fails
    // loudly instead of returning a null instance.
    throw StateError(QStringLiteral("unhandled generator type"));
}
