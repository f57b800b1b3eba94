#pragma once

#include <benchmark/benchmark.h>

#include <string>

// A benchmark whose measured side did not do the whole job reports it and
// makes the program end with a failure (see screen_bench_main.cpp).
bool& benchFailed();

inline void failBench(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
    benchFailed() = true;
}
