// The randomness test on any byte string, against an exact model of its
// checks in integer arithmetic. The input is the byte string.
#include "engine/Randomness.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace fuzzsupport;

namespace {

using Wide = unsigned __int128;

enum class Verdict { Pass, Fail, Borderline };

// Where a statistic and its bound are this close, rounding in the double
// computation may go either way; such strings are not judged.
bool near(double value, double bound) { return std::fabs(value - bound) <= 1e-9 * bound; }

// Each check on its own, exactly: sums over integers, and the bounds moved
// across the divisions so that nothing is rounded.
Verdict model(const std::uint8_t* data, std::size_t n) {
    if (n == 0) {
        return Verdict::Fail;
    }
    std::array<std::uint64_t, 256> counts{};
    Wide sum = 0;
    Wide squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ++counts[data[i]];
        sum += data[i];
        squares += static_cast<Wide>(data[i]) * data[i];
    }
    const Wide wn = n;
    bool borderline = false;

    // chi-square = (256 * sum of count^2 - n^2) / n, at most 350
    Wide countSquares = 0;
    for (std::uint64_t c : counts) {
        countSquares += static_cast<Wide>(c) * c;
    }
    const double chi = static_cast<double>(256 * countSquares - wn * wn) / static_cast<double>(n);
    if (near(chi, 350.0)) {
        borderline = true;
    } else if (256 * countSquares - wn * wn > 350 * wn) {
        return Verdict::Fail;
    }

    // mean = sum / n within [low, high]; the bounds are integers
    const Wide low = n == 64 ? 125 : 120;
    const Wide high = n == 64 ? 130 : 135;
    if (sum < low * wn || sum > high * wn) {
        return Verdict::Fail;
    }

    // deviation^2 = (n * sum of b^2 - sum^2) / n^2 within [70^2, 80^2]
    const Wide spread = wn * squares - sum * sum;
    const double deviation = std::sqrt(static_cast<double>(spread)) / static_cast<double>(n);
    if (near(deviation, 70.0) || near(deviation, 80.0)) {
        borderline = true;
    } else if (spread < 4900 * wn * wn || spread > 6400 * wn * wn) {
        return Verdict::Fail;
    }

    // at most five equal neighbour pairs in a row; at most 2 % of the
    // neighbour pairs equal: repeats / (n - 1) <= 1 / 50
    std::size_t run = 0;
    std::size_t longest = 0;
    std::size_t repeats = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (data[i] == data[i - 1]) {
            ++repeats;
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    if (longest > 5 || 50 * static_cast<Wide>(repeats) > wn - 1) {
        return Verdict::Fail;
    }
    return borderline ? Verdict::Borderline : Verdict::Pass;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SecureBytes bytes(data, data + size);
    const bool result = testRandomness(bytes);

    const Verdict expected = model(data, size);
    if (expected != Verdict::Borderline) {
        FUZZ_CHECK(result == (expected == Verdict::Pass),
                   "testRandomness says " + std::string(result ? "pass" : "fail") + " for " +
                       std::to_string(size) + " bytes");
    }

    // The same bytes, the same answer; and none of the statistics sees the
    // order reversed or every byte b turned into 255 - b (the bounds on the
    // mean lie symmetrically around 127.5).
    FUZZ_CHECK(testRandomness(bytes) == result, "a second call disagrees");
    if (expected != Verdict::Borderline) {
        const SecureBytes reversed(bytes.rbegin(), bytes.rend());
        FUZZ_CHECK(testRandomness(reversed) == result, "the reversed string disagrees");
        SecureBytes complemented(bytes);
        for (auto& b : complemented) {
            b = static_cast<std::uint8_t>(255 - b);
        }
        FUZZ_CHECK(testRandomness(complemented) == result, "the complemented string disagrees");
    }
    return 0;
}
