// Compression on several threads: one zlib stream at level 9 that zlib
// itself reads back, the same bytes whatever the number of workers and the
// way the input is handed over, and close to one-threaded level 9 in size.
#include "engine/ParallelDeflate.h"
#include "tests/support/TestSupport.h"

#include <zlib.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr std::size_t B = ParallelDeflate::BLOCK_SIZE;

// zlib's own one-shot inflation; fails the test unless the stream is whole
// and holds exactly `expectedSize` bytes.
Bytes inflateWithZlib(const Bytes& stream, std::size_t expectedSize) {
    Bytes out(expectedSize + 1);
    uLongf outSize = out.size();
    EXPECT_EQ(uncompress(out.data(), &outSize, stream.data(), stream.size()), Z_OK);
    out.resize(outSize);
    return out;
}

std::size_t oneThreadSize(const Bytes& input) {
    uLongf size = compressBound(input.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, input.data(), input.size(), 9), Z_OK);
    return size;
}

Bytes repeated(std::size_t size, std::uint8_t byte) { return Bytes(size, byte); }

} // namespace

TEST(ParallelDeflate, OneStreamWhateverTheWorkersAndTheWrites) {
    const struct {
        const char* name;
        Bytes input;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {'q'}},
        {"text, five blocks and a bit", textLikeBytes(5 * B + 12345)},
        {"text, exactly three blocks", textLikeBytes(3 * B, 3)},
        {"one repeated byte", repeated(4 * B + 1, 'a')},
        {"random, two blocks and one byte", pseudoRandomBytes(2 * B + 1, 9)},
    };
    const struct {
        unsigned workers;
        std::size_t writeSize;
    } ways[] = {{2, 1}, {3, 4096}, {8, 100003}, {16, B}};

    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        const Bytes reference = deflateInParallel(in.input, 1, std::max<std::size_t>(in.input.size(), 1));
        ASSERT_GE(reference.size(), 6u);
        EXPECT_EQ(reference[0], 0x78);
        EXPECT_EQ(reference[1], 0xDA);
        EXPECT_EQ(inflateWithZlib(reference, in.input.size()), in.input);
        for (const auto& way : ways) {
            if (way.writeSize == 1 && in.input.size() > 2 * B) {
                continue; // byte by byte only where it costs little
            }
            SCOPED_TRACE(std::to_string(way.workers) + " workers, writes of " + std::to_string(way.writeSize));
            EXPECT_EQ(deflateInParallel(in.input, way.workers, way.writeSize), reference);
        }
    }
}

TEST(ParallelDeflate, SizeStaysWithinOnePercentOfOneThread) {
    for (const Bytes& input : {textLikeBytes(20 * B + 777, 11), pseudoRandomBytes(8 * B, 4)}) {
        const double ratio = static_cast<double>(deflateInParallel(input, 4, 1 << 20).size()) /
                             static_cast<double>(oneThreadSize(input));
        EXPECT_LE(ratio, 1.01);
    }
}
