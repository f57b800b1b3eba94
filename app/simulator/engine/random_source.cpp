/*
 * Fills and advances the four state words of the generator. The other draws are all built on
 * next64, so a change to how many values one of them takes shifts everything drawn after it from
 * the same seed.
 */
#include "app/simulator/engine/random_source.h"

#include <QRandomGenerator>

namespace {

// k must lie between 1 and 63, since a shift by 64 is undefined; the calls here use 7 and 45.
inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

RandomSource::RandomSource() {
    QRandomGenerator* system = QRandomGenerator::system();
    // A state of four zeros would never leave zero, as the steps only shift, rotate and XOR it, so
    // it is drawn again.
    do {
        for (auto& s : _s) s = system->generate64();
    } while ((_s[0] | _s[1] | _s[2] | _s[3]) == 0);
}

RandomSource::RandomSource(std::uint64_t seed) { seedWith(seed); }

void RandomSource::seedWith(std::uint64_t seed) {
    // splitmix64 spreads one 64-bit seed over the four words of state.
    for (auto& s : _s) {
        seed += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        s = z ^ (z >> 31);
    }
}

std::uint64_t RandomSource::next64() {
    const std::uint64_t result = rotl(_s[1] * 5, 7) * 9;
    // Taken before _s[1] changes. The lines below build on words already updated above them, so
    // their order is part of the algorithm.
    const std::uint64_t t = _s[1] << 17;
    _s[2] ^= _s[0];
    _s[3] ^= _s[1];
    _s[1] ^= _s[2];
    _s[0] ^= _s[3];
    _s[2] ^= t;
    _s[3] = rotl(_s[3], 45);
    return result;
}

std::uint64_t RandomSource::below(std::uint64_t n) {
    if (n == 0) return 0;
    // Lemire's multiply-and-shift with the rejection that removes its bias.
    unsigned __int128 m = (unsigned __int128)next64() * n;
    std::uint64_t low = std::uint64_t(m);
    if (low < n) {
        // In unsigned arithmetic this is 2^64 mod n. For n = 3 it is 1, so only a low half of 0 is
        // drawn again. The threshold is below n, so the division can be skipped when low is at
        // least n.
        const std::uint64_t threshold = (0 - n) % n;
        while (low < threshold) {
            m = (unsigned __int128)next64() * n;
            low = std::uint64_t(m);
        }
    }
    return std::uint64_t(m >> 64);
}
