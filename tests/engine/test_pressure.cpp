// The file operations under memory pressure, each in a child process with a
// limited address space: memory stays bounded whatever the compression ratio,
// and running out of memory or threads fails the file with its status, never
// aborts the process, and leaves nothing beside the output.
#include "engine/FileEncryptor.h"
#include "engine/ParallelDeflate.h"
#include "tests/support/TestSupport.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#define SKIP_WHERE_SHADOW_MEMORY_NEEDS_THE_ADDRESS_SPACE()                                                  \
    if (kSanitized) {                                                                                     \
        GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any limit here allows"; \
    }

constexpr std::size_t MiB = std::size_t{1} << 20;

// One file operation in a fresh process whose address space may hold
// `bytes` in all, or `bytes` more than at its start (see pressure_child.cpp).
enum class Limit { InAll, BeyondStart };
ChildOutcome runUnderLimit(const std::string& operation, bool header, const fs::path& in, const fs::path& out,
                           std::size_t bytes, Limit limit) {
    std::string amount = std::to_string(bytes);
    if (limit == Limit::BeyondStart) {
        amount.insert(0, 1, '+');
    }
    return runProgram({QUORVANE_PRESSURE_CHILD, operation, header ? "1" : "0", in.string(), out.string(), amount});
}

// A zlib stream of `size` zeros (a whole number of MiB), made in a moment:
// after a full flush each MiB compresses exactly as the one before, so one
// is made and repeated. The level 9 stream of 1 GiB of zeros takes seconds.
Bytes zlibStreamOfZeros(std::uint64_t size) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        throw std::runtime_error("deflateInit");
    }
    Bytes zeros(MiB, 0);
    auto deflateSome = [&z](Bytes& in, int flush) {
        Bytes out(2 * MiB);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    Bytes stream = deflateSome(zeros, Z_FULL_FLUSH); // the zlib header and the first MiB
    const Bytes next = deflateSome(zeros, Z_FULL_FLUSH);
    Bytes none;
    Bytes end = deflateSome(none, Z_FINISH); // an empty final block, then the checksum of 2 MiB
    deflateEnd(&z);
    for (std::uint64_t done = 2 * MiB; done <= size; done += MiB) {
        stream.insert(stream.end(), next.begin(), next.end());
    }
    stream.insert(stream.end(), end.begin(), end.end() - 4);
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    const std::uint32_t adler = static_cast<std::uint32_t>((size % 65521) << 16 | 1);
    for (int shift : {24, 16, 8, 0}) {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

bool holdsZeros(const fs::path& path, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(MiB);
    std::uint64_t seen = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        if (std::any_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n), [](char c) { return c; })) {
            return false;
        }
        seen += n;
    }
    return seen == size;
}

std::uint64_t encryptFile(const fs::path& in, const fs::path& out, bool header, bool compress,
                          std::uint8_t claimsCompression = 0) {
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    keys.header = fe.build_header(1, 0, 0, 0, compress ? 1 : claimsCompression, 0);
    return fe.encrypt(keys, in, out, kCipherNames[0], encryptFlags(header, compress));
}

} // namespace

// One megabyte of ciphertext that inflates to a gigabyte must not need a
// gigabyte of memory.
TEST(UnderPressure, CompressedZerosDecryptInBoundedMemory) {
    SKIP_WHERE_SHADOW_MEMORY_NEEDS_THE_ADDRESS_SPACE();
    TempDir dir(memoryBackedFolder());
    constexpr std::uint64_t size = std::uint64_t{1} << 30;
    writeFile(dir / "stream", zlibStreamOfZeros(size));
    for (bool header : {true, false}) {
        SCOPED_TRACE(header ? "with the header" : "without the header");
        // The stream as the plaintext, under a header that says it is
        // compressed: the file that compressing the zeros would make.
        // Without the header, the same stream stored as it is.
        if (header) {
            ASSERT_EQ(encryptFile(dir / "stream", dir / "enc", header, false, 1), RESULT_OK);
        } else {
            writeFile(dir / "enc", storedWithoutHeader(readFile(dir / "stream")));
        }
        const ChildOutcome child = runUnderLimit("decrypt", header, dir / "enc", dir / "out", 400 * MiB, Limit::InAll);
        ASSERT_EQ(child.describe(), "exit code 119");
        EXPECT_LT(child.peakResidentKiB, 64 * 1024) << "a bounded decryption needs a few MiB";
        EXPECT_TRUE(holdsZeros(dir / "out", size));
        fs::remove(dir / "out");
        fs::remove(dir / "enc");
    }
}

// Written without the header and without compression, a plaintext is first
// inflated to see whether it is one zlib stream (which is then compressed
// all the same): a megabyte that inflates to a gigabyte must not need a
// gigabyte of memory for that either.
TEST(UnderPressure, AStreamOfAGigabyteIsJudgedInBoundedMemory) {
    SKIP_WHERE_SHADOW_MEMORY_NEEDS_THE_ADDRESS_SPACE();
    TempDir dir(memoryBackedFolder());
    const Bytes stream = zlibStreamOfZeros(std::uint64_t{1} << 30);
    writeFile(dir / "stream", stream);
    const ChildOutcome child = runUnderLimit("encrypt", false, dir / "stream", dir / "enc", 4096 * MiB, Limit::InAll);
    ASSERT_EQ(child.describe(), "exit code 119");
    // What compressing the stream takes (see below), and little besides.
    const long boundKiB = static_cast<long>((32 + 2 * ParallelDeflate::default_workers()) * 1024);
    EXPECT_LT(child.peakResidentKiB, boundKiB);
    ASSERT_EQ(decryptLikeARun(dir / "enc", dir / "back"), RESULT_OK);
    EXPECT_EQ(readFile(dir / "back"), stream);
}

// Compressing on every core holds a few blocks per worker, whatever the
// size of the file: 96 MiB of incompressible bytes, so that neither the
// input nor the output side may gather.
TEST(UnderPressure, CompressedEncryptionNeedsMemoryPerWorkerNotPerFile) {
    SKIP_WHERE_SHADOW_MEMORY_NEEDS_THE_ADDRESS_SPACE();
    TempDir dir(memoryBackedFolder());
    // Written a MiB at a time: the child's peak counts this process's peak
    // up to the moment it starts the child program.
    {
        std::ofstream plain(dir / "plain", std::ios::binary);
        for (std::uint32_t seed = 0; seed < 96; ++seed) {
            const Bytes part = pseudoRandomBytes(MiB, seed);
            plain.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
        }
    }
    const ChildOutcome child =
        runUnderLimit("encrypt-compressed", true, dir / "plain", dir / "enc", 4096 * MiB, Limit::InAll);
    ASSERT_EQ(child.describe(), "exit code 119");
    const long boundKiB = static_cast<long>((32 + 2 * ParallelDeflate::default_workers()) * 1024);
    EXPECT_LT(child.peakResidentKiB, boundKiB) << "the pipeline's blocks and a few per worker";
    ASSERT_EQ(decryptLikeARun(dir / "enc", dir / "back"), RESULT_OK);
    EXPECT_EQ(fs::file_size(dir / "back"), 96 * MiB);
}

namespace {

struct Operation {
    const char* name;
    bool encrypt;
    bool header;
    bool compress;
};

class UnderPressureSweep : public ::testing::TestWithParam<Operation> {};

} // namespace

// From no room at all to plenty: every allocation and every thread of the
// file's work fails at some step. The process must always exit normally with
// the file's status (117 encrypting; 120 or 135 decrypting, never one that
// blames the key or the file), leave nothing
// but a complete output behind, and succeed once there is room.
TEST_P(UnderPressureSweep, RunningOutOfMemoryFailsTheFileCleanly) {
    SKIP_WHERE_SHADOW_MEMORY_NEEDS_THE_ADDRESS_SPACE();
    const Operation op = GetParam();
    TempDir dir;
    // Several of the pipeline's blocks, so that they circulate.
    const Bytes plain = pseudoRandomBytes(3 * MiB + 1234, 5);
    writeFile(dir / "plain", plain);
    fs::path input = dir / "plain";
    if (!op.encrypt) {
        ASSERT_EQ(encryptFile(dir / "plain", dir / "enc", op.header, op.compress), RESULT_OK);
        fs::remove(dir / "plain");
        input = dir / "enc";
    }
    const std::vector<std::string> before = listNames(dir.path());
    const std::set<int> failures = op.encrypt ? std::set<int>{int(RESULT_ENCRYPT_FAILED)}
                                              : std::set<int>{int(RESULT_WRITE_FAILED), int(RESULT_OUT_OF_RESOURCES)};

    bool failed = false;
    bool succeeded = false;
    std::vector<std::size_t> headrooms;
    for (std::size_t mib = 0; mib <= 48; mib += 2) {
        headrooms.push_back(mib * MiB);
    }
    headrooms.insert(headrooms.end(), {64 * MiB, 128 * MiB, 512 * MiB});
    for (const std::size_t headroom : headrooms) {
        SCOPED_TRACE(std::to_string(headroom / MiB) + " MiB of room");
        const char* operation = op.encrypt ? (op.compress ? "encrypt-compressed" : "encrypt") : "decrypt";
        const ChildOutcome child =
            runUnderLimit(operation, op.header, input, dir / "out", headroom, Limit::BeyondStart);
        ASSERT_TRUE(child.exited()) << child.describe();
        if (child.code() != int(RESULT_OK)) {
            EXPECT_EQ(failures.count(child.code()), 1u) << child.describe();
            EXPECT_EQ(listNames(dir.path()), before);
            failed = true;
            continue;
        }
        succeeded = true;
        if (op.encrypt) {
            ASSERT_EQ(decryptLikeARun(dir / "out", dir / "check"), RESULT_OK);
            EXPECT_EQ(readFile(dir / "check"), plain);
            fs::remove(dir / "check");
        } else {
            EXPECT_EQ(readFile(dir / "out"), plain);
        }
        fs::remove(dir / "out");
        EXPECT_EQ(listNames(dir.path()), before);
    }
    EXPECT_TRUE(failed) << "no step of the sweep ran out of room";
    EXPECT_TRUE(succeeded) << "even the largest room did not suffice";
}

INSTANTIATE_TEST_SUITE_P(FileOperations, UnderPressureSweep,
                         ::testing::Values(Operation{"Encrypt", true, true, false},
                                           Operation{"EncryptCompressed", true, false, true},
                                           Operation{"DecryptWithHeader", false, true, false},
                                           Operation{"DecryptCompressedWithHeader", false, true, true},
                                           Operation{"SearchPlain", false, false, false},
                                           Operation{"SearchCompressed", false, false, true}),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

// The compressor alone, with a fixed number of workers, from no room to
// plenty: each worker's thread, its deflate state and each slot in turn find
// no room. Whatever ran out, on a worker or on the caller's thread, reaches
// the caller as an exception of its kind, and the process goes on; the
// file's status follows from that (the sweep above).
TEST(UnderPressure, CompressionWorkersThatRunOutReachTheCaller) {
    SKIP_WHERE_SHADOW_MEMORY_NEEDS_THE_ADDRESS_SPACE();
    TempDir dir;
    const Bytes plain = pseudoRandomBytes(3 * ParallelDeflate::BLOCK_SIZE + 99, 13);
    writeFile(dir / "plain", plain);

    std::set<int> seen;
    auto outcomeWith = [&](std::size_t headroom) {
        SCOPED_TRACE(std::to_string(headroom >> 10) + " KiB of room");
        std::string limit = std::to_string(headroom);
        limit.insert(0, 1, '+');
        const ChildOutcome child = runProgram(
            {QUORVANE_PRESSURE_CHILD, "deflate", "2", (dir / "plain").string(), (dir / "stream").string(), limit});
        EXPECT_TRUE(child.exited()) << child.describe();
        EXPECT_LE(child.code(), int(DeflateOutcome::NoThread)) << child.describe();
        if (child.code() == int(DeflateOutcome::Complete)) {
            const Bytes stream = readFile(dir / "stream");
            Bytes inflated(plain.size() + 1);
            uLongf size = inflated.size();
            EXPECT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK);
            inflated.resize(size);
            EXPECT_EQ(inflated, plain);
        }
        seen.insert(child.code());
        return child.code();
    };

    // A thread's stack takes megabytes, a deflate state a few hundred KiB:
    // steps of a MiB, and smaller ones wherever the outcome changed between
    // two steps, since something just found room there.
    constexpr std::size_t coarse = MiB;
    constexpr std::size_t fine = 64 << 10;
    int before = outcomeWith(0);
    for (std::size_t headroom = coarse; headroom <= 24 * MiB; headroom += coarse) {
        const int now = outcomeWith(headroom);
        for (std::size_t closer = headroom - coarse + fine; now != before && closer < headroom; closer += fine) {
            outcomeWith(closer);
        }
        before = now;
    }
    outcomeWith(512 * MiB);
    EXPECT_EQ(seen, (std::set<int>{int(DeflateOutcome::Complete), int(DeflateOutcome::OutOfMemory),
                                   int(DeflateOutcome::NoThread)}));
}
