#pragma once

// How much attention a value, a row or a whole message of a protocol's
// interpretation needs. The order is a ranking: combining two levels keeps
// the later one.
enum class InterpretationLevel { none, warning, error };

inline InterpretationLevel worseOf(InterpretationLevel a, InterpretationLevel b) { return a < b ? b : a; }
