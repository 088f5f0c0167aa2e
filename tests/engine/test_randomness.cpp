#include "engine/Randomness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// 64 distinct bytes 1, 5, 9, ..., 253: sum 8128 (mean 127), deviation about
// 73.9, no equal neighbours.
Bytes spread64() {
    Bytes b(64);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(4 * i + 1);
    }
    return b;
}

Bytes with(Bytes b, std::size_t index, std::uint8_t value) {
    b[index] = value;
    return b;
}

// 0, 1, ..., 255 repeated: chi-square 0, mean 127.5, deviation about 73.9.
Bytes counting(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(i % 256);
    }
    return b;
}

// `length` equal bytes starting at `start`.
Bytes withRun(Bytes b, std::size_t start, std::size_t length) {
    for (std::size_t i = start; i < start + length; ++i) {
        b[i] = b[start];
    }
    return b;
}

// 256 bytes where every value occurs once, except the values `emptyFrom` to
// `emptyTo`, which do not occur, and the listed values, which occur that many
// times more. With an expected count of 1 each extra copy k contributes
// k*(k+1) to the chi-square sum, exactly. The bytes are laid out with a stride
// so that no two equal bytes are neighbours.
Bytes withCounts(const std::vector<std::pair<std::uint8_t, int>>& extra, int emptyFrom, int emptyTo) {
    std::array<int, 256> count;
    count.fill(1);
    for (int v = emptyFrom; v <= emptyTo; ++v) {
        count[v] = 0;
    }
    for (const auto& [value, copies] : extra) {
        count[value] += copies;
    }
    Bytes sorted;
    for (int v = 0; v < 256; ++v) {
        sorted.insert(sorted.end(), static_cast<std::size_t>(count[v]), static_cast<std::uint8_t>(v));
    }
    EXPECT_EQ(sorted.size(), 256u);
    Bytes out(sorted.size());
    for (std::size_t j = 0; j < sorted.size(); ++j) {
        out[(j * 37) % out.size()] = sorted[j];
    }
    return out;
}

std::uint64_t byteSum(const Bytes& b) { return std::accumulate(b.begin(), b.end(), std::uint64_t{0}); }

struct Case {
    std::string what;
    Bytes bytes;
    bool passes;
};

// Every case is built to sit on or just past one threshold while passing all
// the other checks (the values were worked out independently of this code).
std::vector<Case> thresholdCases() {
    const Bytes s101 = [] {
        Bytes b(101);
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<std::uint8_t>(i * 255 / 100);
        }
        return b;
    }();
    const Bytes twoPairs = with(with(s101, 10, s101[9]), 50, s101[49]);

    return {
        {"empty", {}, false},
        {"one byte: deviation 0", {128}, false},
        {"2048 counting bytes", counting(2048), true},

        // 64 bytes: the mean must lie in [125, 130].
        {"64 bytes, sum 8000 (mean 125)", with(spread64(), 63, 125), true},
        {"64 bytes, sum 7999", with(spread64(), 63, 124), false},
        {"64 bytes, sum 8320 (mean 130)", with(spread64(), 0, 193), true},
        {"64 bytes, sum 8321", with(spread64(), 0, 194), false},
        // Any other length: [120, 135]. Mean 123.08 passes at 65 bytes.
        {"65 bytes, sum 8000", [] {
             Bytes b = with(spread64(), 63, 125);
             b.push_back(0);
             return b;
         }(),
         true},
        {"2 bytes, mean 120", {50, 190}, true},
        {"2 bytes, mean 119.5", {49, 190}, false},
        {"2 bytes, mean 135", {65, 205}, true},
        {"2 bytes, mean 135.5", {66, 205}, false},

        // Population deviation in [70, 80].
        {"deviation 70", {57, 197}, true},
        {"deviation 69.5", {58, 197}, false},
        {"deviation 80", {47, 207}, true},
        {"deviation 80.5", {47, 208}, false},

        // Chi-square: 12*13 + 12*13 + 5*6 + 2*3 + 1*2 = 350; one more copy
        // (and one more absent value) gives 352.
        {"chi-square 350", withCounts({{60, 12}, {195, 12}, {100, 5}, {160, 2}, {90, 1}}, 112, 143), true},
        {"chi-square 352", withCounts({{60, 12}, {195, 12}, {100, 5}, {160, 2}, {90, 1}, {170, 1}}, 112, 144),
         false},
        // 162 bytes, 81 values twice each: exactly 350 again, where summing
        // in doubles lands a hair above it.
        {"chi-square 350 at 162 bytes", [] {
             Bytes b;
             for (int round = 0; round < 2; ++round) {
                 for (int i = 0; i <= 80; ++i) {
                     b.push_back(static_cast<std::uint8_t>((i * 255 + 40) / 80));
                 }
             }
             return b;
         }(),
         true},

        // Longest run: six equal bytes pass, seven fail, also at the very end.
        {"run of 6", withRun(counting(2048), 100, 6), true},
        {"run of 7", withRun(counting(2048), 100, 7), false},
        {"run of 7 at the end", withRun(counting(2048), 2041, 7), false},

        // Share of equal neighbours among 100 pairs: 0.02 passes, 0.03 fails.
        {"101 bytes, 2 equal pairs", twoPairs, true},
        {"101 bytes, 3 equal pairs", with(twoPairs, 80, s101[79]), false},
    };
}

} // namespace

TEST(TestRandomness, ThresholdTable) {
    for (const auto& c : thresholdCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(testRandomness(toSecure(c.bytes)), c.passes);
    }
}

// The mean cases only prove the bounds if the sums are exactly on them.
TEST(TestRandomness, MeanCasesSitOnTheBounds) {
    EXPECT_EQ(byteSum(with(spread64(), 63, 125)), 8000u);
    EXPECT_EQ(byteSum(with(spread64(), 63, 124)), 7999u);
    EXPECT_EQ(byteSum(with(spread64(), 0, 193)), 8320u);
    EXPECT_EQ(byteSum(with(spread64(), 0, 194)), 8321u);
}

TEST(GetRandomNumber, MinAboveMaxIsRefusedWithoutALine) {
    StderrCapture err;
    try {
        getRandomNumber(5, 4, false);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Min value cannot be greater than max value");
    }
    EXPECT_EQ(err.text(), "");
}

TEST(GetRandomNumber, FullRangeIsRefusedWithoutALine) {
    StderrCapture err;
    EXPECT_THROW(getRandomNumber(0, std::numeric_limits<std::uint64_t>::max(), false), std::invalid_argument);
    EXPECT_THROW(getRandomNumber(0, std::numeric_limits<std::uint64_t>::max(), true), std::invalid_argument);
    EXPECT_EQ(err.text(), "");
}

TEST(GetRandomNumber, SingleValueRanges) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{42}, top}) {
        EXPECT_EQ(getRandomNumber(v, v, false), v);
    }
    EXPECT_EQ(getRandomNumber(7, 7, true), 7u);
}

TEST(GetRandomNumber, ValuesStayInRange) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Range {
        std::uint64_t min, max;
    };
    for (const Range r : {Range{0, 9}, Range{100, 103}, Range{top - 9, top}, Range{1, top}}) {
        SCOPED_TRACE(std::to_string(r.min) + ".." + std::to_string(r.max));
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t v = getRandomNumber(r.min, r.max, false);
            EXPECT_GE(v, r.min);
            EXPECT_LE(v, r.max);
        }
    }
    // The value comes from a 32-bit word, so a wider range yields only its
    // first 2^32 values.
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(getRandomNumber(1000, std::uint64_t{1} << 40, false), 1000 + 0xFFFFFFFFull);
    }
}

TEST(GetRandomNumber, EveryValueOfASmallRangeComesUp) {
    // 400 draws from ten values: missing one has a chance near 10 * 0.9^400.
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 400 && seen.size() < 10; ++i) {
        seen.insert(getRandomNumber(0, 9, false));
    }
    EXPECT_EQ(seen.size(), 10u);

    std::set<std::uint64_t> seenWithJitter;
    for (int i = 0; i < 60 && seenWithJitter.size() < 2; ++i) {
        const std::uint64_t v = getRandomNumber(3, 4, true);
        EXPECT_TRUE(v == 3 || v == 4) << v;
        seenWithJitter.insert(v);
    }
    EXPECT_EQ(seenWithJitter.size(), 2u);
}
