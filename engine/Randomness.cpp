#include "engine/Randomness.h"

#include <botan/auto_rng.h>
#include <botan/exceptn.h>
#include <botan/jitter_rng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

bool testRandomness(const SecureBytes& data) {
    const std::size_t n = data.size();
    if (n == 0) {
        return false;
    }

    // A 64-byte salt is held to a tighter mean than longer strings.
    const double meanLow = (n == 64) ? 125.0 : 120.0;
    const double meanHigh = (n == 64) ? 130.0 : 135.0;

    std::array<std::uint64_t, 256> counts{};
    std::uint64_t sum = 0;
    for (std::uint8_t b : data) {
        ++counts[b];
        sum += b;
    }

    const double expected = static_cast<double>(n) / 256.0;
    double chiSquare = 0.0;
    for (std::uint64_t count : counts) {
        const double d = static_cast<double>(count) - expected;
        chiSquare += d * d / expected;
    }
    if (chiSquare > 350.0) {
        return false;
    }

    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    if (mean < meanLow || mean > meanHigh) {
        return false;
    }

    double squares = 0.0;
    for (std::uint8_t b : data) {
        const double d = static_cast<double>(b) - mean;
        squares += d * d;
    }
    const double deviation = std::sqrt(squares / static_cast<double>(n));
    if (deviation < 70.0 || deviation > 80.0) {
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
    const double share = static_cast<double>(repeats) / static_cast<double>(n - 1);
    return share <= 0.02;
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
        Botan::AutoSeeded_RNG rng(1024);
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
