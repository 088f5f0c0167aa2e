#pragma once

#include "engine/SecureBytes.h"

#include <cstddef>
#include <cstdint>

// Every auto-seeded generator of the engine reseeds after this many requests.
inline constexpr std::size_t RNG_RESEED_INTERVAL = 1024;

// Statistical acceptance test of a byte string (chi-square, mean, deviation,
// runs of repeats, share of repeats). Never throws.
bool testRandomness(const SecureBytes& data);

// A number in [min, max], both ends included, from a fresh auto-seeded
// generator, optionally mixed with the jitter generator.
std::uint64_t getRandomNumber(std::uint64_t min, std::uint64_t max, bool useJitter);
