#pragma once

#include <QtGlobal>
#include <cstdint>
#include <utility>
#include <vector>

// The pseudo-random source of the simulation: xoshiro256** seeded through
// splitmix64. Its draws are fixed here (an unbiased integer draw below n, a
// real draw in [0, 1) from 53 bits, a Fisher–Yates shuffle made of integer
// draws), so one seed gives one sequence on every machine and standard
// library; the standard's distributions and std::shuffle are not used for
// that reason.
class RandomSource {
public:
    // Seeded from the system's secure source.
    RandomSource();
    explicit RandomSource(std::uint64_t seed);

    std::uint64_t next64();
    // Uniform in 0 … n − 1 without modulo bias; 0 when n is 0.
    std::uint64_t below(std::uint64_t n);
    // Uniform in [0, 1), 53 random bits.
    double real() { return double(next64() >> 11) * 0x1.0p-53; }

    template <typename T>
    void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) {
            const std::size_t j = std::size_t(below(i));
            std::swap(items[i - 1], items[j]);
        }
    }

private:
    void seedWith(std::uint64_t seed);
    std::uint64_t _s[4]{};
};
