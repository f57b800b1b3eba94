/*
 * Converts binary magnitudes to decimal text. Long ones are split into 32-bit limbs and divided
 * repeatedly by 10^9; each remainder holds nine digits of the result, lowest first, so the text is
 * assembled from the back of the list. Adding one works on the digits themselves, where no integer
 * width can overflow.
 */
#include "app/common/utils/big_integer_text.h"

#include <algorithm>
#include <vector>

std::string BigIntegerText::fromBigEndian(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size() && bytes[start] == 0) ++start;
    if (start == bytes.size()) return "0";
    // Limbs of 32 bits, most significant first; repeated division by 10^9.
    std::vector<std::uint32_t> limbs;
    const std::size_t n = bytes.size() - start;
    limbs.reserve(n / 4 + 1);
    // Leading bytes that do not fill a limb get their own: 5 bytes become limbs of 1 and 4 bytes.
    const std::size_t head = n % 4;
    std::size_t i = start;
    if (head) {
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < head; ++k) w = (w << 8) | static_cast<unsigned char>(bytes[i++]);
        limbs.push_back(w);
    }
    while (i < bytes.size()) {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w = (w << 8) | static_cast<unsigned char>(bytes[i++]);
        limbs.push_back(w);
    }
    std::vector<std::uint32_t> chunks;  // base 10^9, least significant first
    std::size_t first = 0;
    while (first < limbs.size()) {
        std::uint64_t rest = 0;
        for (std::size_t k = first; k < limbs.size(); ++k) {
            // The rest is below 10^9, so the quotient fits in 32 bits.
            const std::uint64_t cur = (rest << 32) | limbs[k];
            limbs[k] = std::uint32_t(cur / 1000000000u);
            rest = cur % 1000000000u;
        }
        chunks.push_back(std::uint32_t(rest));
        while (first < limbs.size() && limbs[first] == 0) ++first;
    }
    // Only the top chunk goes unpadded: 2^32 leaves the chunks 294967296 and 4, giving
    // "4294967296", while a lower chunk of 7 is written as "000000007".
    std::string out = std::to_string(chunks.back());
    for (std::size_t k = chunks.size() - 1; k-- > 0;) {
        const std::string part = std::to_string(chunks[k]);
        out.append(9 - part.size(), '0');
        out += part;
    }
    return out;
}

std::string BigIntegerText::fromUint64(std::uint64_t magnitude, unsigned addend) {
    std::string digits = std::to_string(magnitude);
    return addend ? plusOne(std::move(digits)) : digits;
}

std::string BigIntegerText::plusOne(std::string digits) {
    // Carries through nines from the right: "199" becomes "200", and "999" runs out of the loop to
    // become "1000".
    for (std::size_t k = digits.size(); k-- > 0;) {
        if (digits[k] != '9') {
            ++digits[k];
            return digits;
        }
        digits[k] = '0';
    }
    return "1" + digits;
}
