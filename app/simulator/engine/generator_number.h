#pragma once

#include <QString>

// The number texts of the generators. Exact ties round away from zero
// (0.25 with one decimal is "0.3"), unlike printf, which rounds them to even.
namespace GeneratorNumber {

// Fixed-point text shows at most this many decimals; a configuration asking
// for more (only one that did not come through the editor can) shows 20.
inline constexpr int kMaxDecimals = 20;

// `decimals` below 1: x rounded to an integer ("42", "-3"); otherwise x with
// exactly `decimals` digits after the point. A negative zero shows no sign.
QString formatNumber(qint64 decimals, double x);
// x with exactly `decimals` digits (0 to 20) after the point; a negative
// zero keeps its sign.
QString fixed(qint64 decimals, double x);

}  // namespace GeneratorNumber

using GeneratorNumber::formatNumber;
