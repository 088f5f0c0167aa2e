#include "engine/Randomness.h"

#include <botan/auto_rng.h>
#include <botan/exceptn.h>
#include <botan/jitter_rng.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>
#include <stdexcept>

// The thresholds are judged in exact integer arithmetic: summed in doubles,
// a chi-square of exactly 350 can come out a hair above it at some lengths
// and fail, where a value on a bound must pass.
bool testRandomness(const SecureBytes& data) {
    using Wide = unsigned __int128;
    const std::size_t n = data.size();
    if (n == 0) {
        return false;
    }

    // A 64-byte salt is held to a tighter mean than longer strings.
    const std::uint64_t meanLow = (n == 64) ? 125 : 120;
    const std::uint64_t meanHigh = (n == 64) ? 130 : 135;

    std::array<std::uint64_t, 256> counts{};
    std::uint64_t sum = 0;
    Wide squares = 0;
    for (std::uint8_t b : data) {
        ++counts[b];
        sum += b;
        squares += static_cast<Wide>(b) * b;
    }
    const Wide wn = n;

    // Chi-square against n / 256 per value: sum (c - E)^2 / E = 256 * sum c^2 / n - n.
    Wide countSquares = 0;
    for (std::uint64_t count : counts) {
        countSquares += static_cast<Wide>(count) * count;
    }
    if (256 * countSquares > wn * wn + 350 * wn) {
        return false;
    }

    // Mean: sum / n within [meanLow, meanHigh].
    if (sum < meanLow * n || sum > meanHigh * n) {
        return false;
    }

    // Population deviation within [70, 80]: n^2 * variance = n * sum b^2 - (sum b)^2.
    const Wide spread = wn * squares - static_cast<Wide>(sum) * sum;
    if (spread < 4900 * wn * wn || spread > 6400 * wn * wn) {
        return false;
    }

    // Longest run of equal neighbour pairs: six equal bytes (five pairs) pass.
    std::size_t run = 0;
    std::size_t longest = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (data[i] == data[i - 1]) {
            ++run;
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    longest = std::max(longest, run);
    if (longest > 5) {
        return false;
    }

    std::size_t repeats = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (data[i] == data[i + 1]) {
            ++repeats;
        }
    }
    // Share of repeats, repeats / (n - 1), at most 0.02.
    return 50 * repeats <= n - 1;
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
