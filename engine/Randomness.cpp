#include "engine/Randomness.h"

#include <botan/auto_rng.h>
#include <botan/exceptn.h>
#include <botan/jitter_rng.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace {

// The thresholds are judged in exact integer arithmetic: summed in doubles,
// a chi-square of exactly 350 can come out a hair above it at some lengths
// and fail, where a value on a bound must pass.
using Wide = unsigned __int128;

// Chi-square against n / 256 per value at most 350:
// sum (c - E)^2 / E = 256 * sum c^2 / n - n.
bool chiSquarePasses(const SecureBytes& data) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : data) {
        ++counts[b];
    }
    Wide countSquares = 0;
    for (std::uint64_t count : counts) {
        countSquares += static_cast<Wide>(count) * count;
    }
    const Wide n = data.size();
    return 256 * countSquares <= n * n + 350 * n;
}

// Mean within [125, 130] for a 64-byte salt, which is held tighter than
// longer strings, and within [120, 135] otherwise.
bool meanPasses(const SecureBytes& data, std::uint64_t sum) {
    const std::uint64_t n = data.size();
    const std::uint64_t meanLow = (n == 64) ? 125 : 120;
    const std::uint64_t meanHigh = (n == 64) ? 130 : 135;
    return sum >= meanLow * n && sum <= meanHigh * n;
}

// Population deviation within [70, 80]: n^2 * variance = n * sum b^2 - (sum b)^2.
bool deviationPasses(const SecureBytes& data, std::uint64_t sum) {
    Wide squares = 0;
    for (std::uint8_t b : data) {
        squares += static_cast<Wide>(b) * b;
    }
    const Wide n = data.size();
    const Wide spread = n * squares - static_cast<Wide>(sum) * sum;
    return spread >= 4900 * n * n && spread <= 6400 * n * n;
}

// Longest run of equal neighbour pairs: six equal bytes (five pairs) pass.
bool longestRunPasses(const SecureBytes& data) {
    std::size_t run = 0;
    std::size_t longest = 0;
    for (std::size_t i = 1; i < data.size(); ++i) {
        if (data[i] == data[i - 1]) {
            ++run;
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    return std::max(longest, run) <= 5;
}

// Share of repeats, repeats / (n - 1), at most 0.02.
bool repeatSharePasses(const SecureBytes& data) {
    std::size_t repeats = 0;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == data[i + 1]) {
            ++repeats;
        }
    }
    return 50 * repeats <= data.size() - 1;
}

} // namespace

bool testRandomness(const SecureBytes& data) {
    if (data.empty()) {
        return false;
    }
    std::uint64_t sum = 0;
    for (std::uint8_t b : data) {
        sum += b;
    }
    return chiSquarePasses(data) && meanPasses(data, sum) && deviationPasses(data, sum) &&
           longestRunPasses(data) && repeatSharePasses(data);
}

std::uint64_t getRandomNumber(std::uint64_t min, std::uint64_t max, bool useJitter) {
    if (min > max) {
        throw std::invalid_argument("Min value cannot be greater than max value");
    }
    // The count of all 2^64 values does not fit the range arithmetic below.
    if (min == 0 && max == std::numeric_limits<std::uint64_t>::max()) {
        throw std::invalid_argument("The range cannot span every 64-bit value");
    }

    try {
        Botan::AutoSeeded_RNG rng(RNG_RESEED_INTERVAL);
        std::uint8_t b0 = rng.next_byte();
        if (useJitter) {
            Botan::Jitter_RNG jitter;
            b0 ^= jitter.next_byte();
        }
        const std::uint64_t range = max - min + 1;
        const std::uint8_t b1 = rng.next_byte();
        const std::uint8_t b2 = rng.next_byte();
        const std::uint8_t b3 = rng.next_byte();
        const std::uint32_t word = static_cast<std::uint32_t>(b0) | (static_cast<std::uint32_t>(b1) << 8) |
                                   (static_cast<std::uint32_t>(b2) << 16) |
                                   (static_cast<std::uint32_t>(b3) << 24);
        return min + (word % range);
    } catch (const Botan::Exception& e) {
        std::cerr << "Botan exception: " << e.what() << std::endl;
        throw;
    } catch (const std::runtime_error& e) {
        std::cerr << "Runtime error: " << e.what() << std::endl;
        throw;
    } catch (...) {
        std::cerr << "Unknown error." << std::endl;
        throw;
    }
}
