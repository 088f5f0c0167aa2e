// Decrypting one file: round trips over every layout, the search over ciphers
// for files without the settings header, and damaged or hostile files.
#include "engine/FileEncryptor.h"
#include "engine/StreamPipeline.h"
#include "tests/support/FileGate.h"
#include "tests/support/TestSupport.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <climits>
#include <csignal>
#include <fstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string>& kCiphers = kCipherNames;

// Encrypts `plain` into `path` with a header that tells the truth.
void encryptTo(const fs::path& folder, const fs::path& path, const Bytes& plain, std::size_t cipher, bool header,
               bool compress, std::uint8_t keySeed = 1) {
    FileEncryptor fe;
    KeyManager keys = fixedKeys(keySeed);
    keys.header = fe.build_header(1, static_cast<std::uint8_t>(cipher), 0, 0, compress, 0);
    writeFile(folder / "plain.tmp", plain);
    ASSERT_EQ(fe.encrypt(keys, folder / "plain.tmp", path, kCiphers[cipher], encryptFlags(header, compress),
                         ExistingOutput::Replace),
              RESULT_OK);
    fs::remove(folder / "plain.tmp");
}

// A zlib stream of exactly `size` bytes: one stored block.
Bytes storedZlibStream(std::size_t size, std::uint32_t seed) {
    const std::size_t dataSize = size - 2 - 5 - 4;
    const Bytes data = pseudoRandomBytes(dataSize, seed);
    // zlib header, then one final stored block: LEN and its complement.
    Bytes out(7 + data.size());
    out[0] = 0x78;
    out[1] = 0x01;
    out[2] = 0x01;
    out[3] = static_cast<std::uint8_t>(dataSize & 0xFF);
    out[4] = static_cast<std::uint8_t>(dataSize >> 8);
    out[5] = static_cast<std::uint8_t>(~dataSize & 0xFF);
    out[6] = static_cast<std::uint8_t>((~dataSize >> 8) & 0xFF);
    std::copy(data.begin(), data.end(), out.begin() + 7);
    const uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    for (int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return out;
}

} // namespace

TEST(Decryption, RoundTripsOverEveryLayout) {
    TempDir dir;
    for (std::size_t cipher = 0; cipher < kCiphers.size(); ++cipher) {
        for (bool header : {true, false}) {
            for (bool compress : {false, true}) {
                for (std::size_t size : {0u, 1u, 4080u, 4096u, 8181u, 20000u}) {
                    SCOPED_TRACE(kCiphers[cipher] + " header=" + std::to_string(header) +
                                 " compress=" + std::to_string(compress) + " size=" + std::to_string(size));
                    const Bytes plain = compress ? textLikeBytes(size) : pseudoRandomBytes(size, 11);
                    encryptTo(dir.path(), dir / "enc", plain, cipher, header, compress);
                    std::atomic<bool> found{false};
                    StderrCapture err;
                    ASSERT_EQ(decryptLikeARun(dir / "enc", dir / "dec", 1, &found), RESULT_OK);
                    EXPECT_EQ(readFile(dir / "dec"), plain);
                    EXPECT_EQ(found.load(), !header);
                    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"dec", "enc"}));
                    // Not even the search's failed attempts say anything: a
                    // plaintext of under two bytes stored as it is, a stream
                    // that ends too early, is just no stream.
                    EXPECT_EQ(err.text(), "");
                    fs::remove(dir / "dec");
                }
            }
        }
    }
}

TEST(Decryption, WrongKeyIsAnAuthenticationFailure) {
    TempDir dir;
    const Bytes plain = textLikeBytes(20000);
    for (bool header : {true, false}) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE("header=" + std::to_string(header) + " compress=" + std::to_string(compress));
            encryptTo(dir.path(), dir / "enc", plain, 1, header, compress);
            writeFile(dir / "dec", std::string("earlier"));
            StderrCapture err;
            // With the header and compression the decompressor sees garbage
            // long before the tag: that must still read as a wrong password.
            EXPECT_EQ(decryptLikeARun(dir / "enc", dir / "dec", 2), RESULT_AUTH_FAILED);
            EXPECT_EQ(err.text(), "");
            EXPECT_EQ(readFile(dir / "dec"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
            EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"dec", "enc"}));
        }
    }
}

// No damaged file may decrypt, crash, or leave anything at the output.
TEST(Decryption, DamagedFilesNeverDecrypt) {
    TempDir dir;
    const Bytes plain = textLikeBytes(9000);
    for (bool compress : {false, true}) {
        encryptTo(dir.path(), dir / "with-header", plain, 0, true, compress);
        encryptTo(dir.path(), dir / "without-header", plain, 3, false, compress);
        const Bytes withHeader = readFile(dir / "with-header");
        const Bytes withoutHeader = readFile(dir / "without-header");

        auto flipped = [](Bytes b, std::size_t at) {
            b.at(at) ^= 0x01;
            return b;
        };
        auto cut = [](const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + size); };
        const struct {
            const char* name;
            Bytes content;
        } cases[] = {
            {"header version", flipped(withHeader, 0)},
            {"header cipher index", flipped(withHeader, 1)},
            {"header compression byte", flipped(withHeader, 4)},
            {"header marker", flipped(withHeader, 7)},
            {"header reserved byte", flipped(withHeader, 60)},
            {"header nonce", flipped(withHeader, 110)},
            {"header data", flipped(withHeader, 181 + (withHeader.size() - 181) / 2)},
            {"header last data byte", flipped(withHeader, withHeader.size() - 17)},
            {"header tag", flipped(withHeader, withHeader.size() - 1)},
            {"header cut to 180", cut(withHeader, 180)},
            {"header cut to 181", cut(withHeader, 181)},
            {"header cut to 196", cut(withHeader, 196)},
            {"header cut to 197", cut(withHeader, 197)},
            {"header cut in the middle", cut(withHeader, withHeader.size() / 2)},
            {"header one byte short", cut(withHeader, withHeader.size() - 1)},
            {"no header nonce", flipped(withoutHeader, 0)},
            {"no header data", flipped(withoutHeader, 76 + (withoutHeader.size() - 76) / 2)},
            {"no header tag", flipped(withoutHeader, withoutHeader.size() - 16)},
            {"no header cut to 75", cut(withoutHeader, 75)},
            {"no header cut to 76", cut(withoutHeader, 76)},
            {"no header cut to 91", cut(withoutHeader, 91)},
            {"no header cut in the middle", cut(withoutHeader, withoutHeader.size() / 2)},
            {"no header one byte longer", [&] { Bytes b = withoutHeader; b.push_back(0); return b; }()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compress ? ", compressed" : ""));
            writeFile(dir / "damaged", c.content);
            writeFile(dir / "out", std::string("earlier"));
            StderrCapture err;
            EXPECT_NE(decryptLikeARun(dir / "damaged", dir / "out"), RESULT_OK);
            EXPECT_EQ(readFile(dir / "out"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
            EXPECT_EQ(listNames(dir.path()),
                      (std::vector<std::string>{"damaged", "out", "with-header", "without-header"}));
        }
    }
}

TEST(Decryption, StatusesBeforeAnyDecryption) {
    TempDir dir;
    encryptTo(dir.path(), dir / "enc", pseudoRandomBytes(100), 0, true, false);
    FileEncryptor fe;
    std::atomic<bool> found{false};
    OptionFlags flags;
    flags.set(OPT_DECRYPT);
    flags.set(OPT_HEADER);

    KeyManager noKey;
    noKey.params.iv = SecureBytes(12, 1);
    EXPECT_EQ(fe.decrypt(noKey, dir / "enc", dir / "out", "AES-256/GCM", flags, kCiphers, found), RESULT_EMPTY_KEY);
    KeyManager noNonce = fixedKeys();
    EXPECT_EQ(fe.decrypt(noNonce, dir / "enc", dir / "out", "AES-256/GCM", flags, kCiphers, found),
              RESULT_EMPTY_KEY);
    KeyManager keys = fixedKeys();
    keys.params.iv = SecureBytes(12, 1);
    EXPECT_EQ(fe.decrypt(keys, dir / "enc", dir / "missing-folder" / "out", "AES-256/GCM", flags, kCiphers, found),
              RESULT_WRITE_FAILED);
    EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"enc"});

    EXPECT_THROW(fe.decrypt(keys, "", dir / "out", "", flags, kCiphers, found), std::invalid_argument);
    EXPECT_THROW(fe.decrypt(keys, dir / "missing", dir / "out", "", flags, kCiphers, found), std::runtime_error);
    fs::create_symlink(dir / "enc", dir / "link");
    try {
        fe.decrypt(keys, dir / "enc", dir / "link", "", flags, kCiphers, found);
        ADD_FAILURE() << "decrypting a file onto itself was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input and output file names must be different.");
    }
    EXPECT_EQ(readFile(dir / "enc").size(), 181u + 100 + 16);
}

TEST(Decryption, ShortDataRegions) {
    TempDir dir;
    encryptTo(dir.path(), dir / "h", Bytes{}, 0, true, false);
    encryptTo(dir.path(), dir / "n", Bytes{}, 0, false, false);
    Bytes h = readFile(dir / "h");
    Bytes n = readFile(dir / "n");
    h.resize(181 + 10);
    n.resize(76 + 10);
    writeFile(dir / "h", h);
    writeFile(dir / "n", n);
    {
        StderrCapture err;
        EXPECT_EQ(decryptLikeARun(dir / "h", dir / "out"), RESULT_DECRYPT_FAILED);
        ASSERT_EQ(err.lines().size(), 1u);
        EXPECT_EQ(err.lines()[0].rfind("Exception during decryption: ", 0), 0u);
    }
    {
        StderrCapture err;
        EXPECT_EQ(decryptLikeARun(dir / "n", dir / "out"), RESULT_AUTH_FAILED);
        EXPECT_EQ(err.lines().size(), 8u); // one for each attempt
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A header that claims compression over data that verify but are not a zlib
// stream: the one case for a failure other than the tag.
TEST(Decryption, VerifiedDataThatIsNoStream) {
    TempDir dir;
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    keys.header = fe.build_header(1, 0, 0, 0, 1, 0);
    writeFile(dir / "plain", pseudoRandomBytes(10000));
    ASSERT_EQ(fe.encrypt(keys, dir / "plain", dir / "enc", "AES-256/GCM", encryptFlags(true, false)), RESULT_OK);
    StderrCapture err;
    EXPECT_EQ(decryptLikeARun(dir / "enc", dir / "out"), RESULT_DECRYPT_FAILED);
    EXPECT_EQ(err.lines().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(Decryption, SearchOrderWithoutHeader) {
    TempDir dir;
    // Twofish without compression: five silent failures before it verifies.
    encryptTo(dir.path(), dir / "twofish", pseudoRandomBytes(5000, 4), 2, false, false);
    {
        StderrCapture err;
        EXPECT_EQ(decryptLikeARun(dir / "twofish", dir / "out"), RESULT_OK);
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(readFile(dir / "out"), pseudoRandomBytes(5000, 4));
    }

    // A file whose plaintext is one zlib stream, stored as it is (as files
    // were written before such plaintexts were compressed), comes back
    // inflated: nothing tells it from a compressed file, and the attempt
    // with decompression comes first.
    const Bytes text = textLikeBytes(3000, 8);
    writeFile(dir / "stored", storedWithoutHeader(zlibStreamOf(text)));
    EXPECT_EQ(decryptLikeARun(dir / "stored", dir / "out"), RESULT_OK);
    EXPECT_EQ(readFile(dir / "out"), text);

    // The cipher that made the file is not among those tried: nothing
    // verifies.
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    ASSERT_FALSE(fe.read_encryption_data(dir / "twofish", keys.params, &keys.header));
    std::atomic<bool> found{false};
    OptionFlags flags;
    flags.set(OPT_DECRYPT);
    EXPECT_EQ(fe.decrypt(keys, dir / "twofish", dir / "out2", "", flags, {"AES-256/GCM", "Serpent/GCM"}, found),
              RESULT_AUTH_FAILED);
    EXPECT_FALSE(found.load());
    EXPECT_FALSE(fs::exists(dir / "out2"));

    // A search for a file already found makes no attempt.
    found = true;
    EXPECT_EQ(fe.decrypt(keys, dir / "twofish", dir / "out2", "", flags, kCiphers, found), RESULT_OK);
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

// Without decompression nothing stops a wrong key or cipher before the tag:
// such an attempt must check the tag before it writes, or each would write
// the whole file. The file that verifies is written once.
TEST(Decryption, SearchWritesOnlyTheFileThatVerifies) {
    TempDir dir;
    const std::size_t size = 4u << 20;
    // What the process may write besides (a sanitizer probes memory by
    // writing pointers into a pipe).
    const std::size_t besides = 64u << 10;
    const Bytes plain = pseudoRandomBytes(size, 21);
    const struct {
        const char* name;
        std::size_t cipher;
        bool compress;
        std::uint8_t keySeed;
        std::uint64_t status;
        std::uint64_t output; // the bytes that may be written
    } cases[] = {
        {"wrong key", 2, false, 2, RESULT_AUTH_FAILED, 0},
        {"wrong key, compressed", 2, true, 2, RESULT_AUTH_FAILED, 0},
        {"sixth attempt verifies", 2, false, 1, RESULT_OK, size},
        {"last cipher, compressed", 3, true, 1, RESULT_OK, size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encryptTo(dir.path(), dir / "enc", plain, c.cipher, false, c.compress);
        StderrCapture err;
        const std::uint64_t before = processIoCount("wchar");
        EXPECT_EQ(decryptLikeARun(dir / "enc", dir / "out", c.keySeed), c.status);
        const std::uint64_t written = processIoCount("wchar") - before;
        EXPECT_GE(written, c.output);
        EXPECT_LE(written, c.output + besides);
        fs::remove(dir / "out");
    }
}

// An uncompressed plaintext whose first 4096 * k bytes are one complete zlib
// stream, followed by more bytes: the stream ends exactly at the end of an
// update piece and input follows. Botan's own zlib decompressor crashes here.
TEST(Decryption, ZlibStreamEndingAtAPieceBoundary) {
    TempDir dir;
    for (std::size_t k : {1u, 2u}) {
        for (std::size_t tail : {1u, 16u, 100u, 5000u}) {
            SCOPED_TRACE("k=" + std::to_string(k) + " tail=" + std::to_string(tail));
            Bytes plain = storedZlibStream(4096 * k, static_cast<std::uint32_t>(k));
            const Bytes more = pseudoRandomBytes(tail, 99);
            plain.insert(plain.end(), more.begin(), more.end());
            encryptTo(dir.path(), dir / "enc", plain, 0, false, false);
            EXPECT_EQ(decryptLikeARun(dir / "enc", dir / "out"), RESULT_OK);
            EXPECT_EQ(readFile(dir / "out"), plain);
        }
    }
}

namespace {
int decryptUnderFileSizeLimit(const fs::path& dir, rlim_t limit, std::uint8_t keySeed) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    return static_cast<int>(decryptLikeARun(dir / "enc", dir / "out", keySeed));
}
} // namespace

// An output that cannot be written is a failure of its own, given only once
// the tag has verified: with the wrong key the same file still reads as a
// wrong key, however soon the writing failed.
TEST(Decryption, WriteFailureIsAFailureOfItsOwnOnlyUnderTheRightKey) {
    TempDir dir;
    for (bool header : {true, false}) {
        for (bool compress : {false, true}) {
            for (std::size_t size : {100u, 300000u}) {
                for (std::uint8_t keySeed : {1, 2}) {
                    SCOPED_TRACE("header=" + std::to_string(header) + " compress=" + std::to_string(compress) +
                                 " size=" + std::to_string(size) + " key " + std::to_string(keySeed));
                    encryptTo(dir.path(), dir / "enc", pseudoRandomBytes(size), 0, header, compress);
                    writeFile(dir / "out", std::string("earlier"));
                    const std::uint64_t expected = keySeed == 1 ? RESULT_WRITE_FAILED : RESULT_AUTH_FAILED;
                    EXPECT_EXIT(std::exit(decryptUnderFileSizeLimit(dir.path(), 50, keySeed)),
                                ::testing::ExitedWithCode(static_cast<int>(expected)), "");
                    EXPECT_EQ(readFile(dir / "out"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
                    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"enc", "out"}));
                }
            }
        }
    }
}

// A read error while a file is decrypted is told as one, RESULT_READ_FAILED,
// and not as a wrong key or a damaged file, with or without the header; no
// output is left. Without the header it ends the search at once: the first
// way, which reads the file from its start, is the one whose read fails,
// and no other way reads it again, so the reads held number exactly those
// let through and the one that failed, and the failure is told once.
TEST(Decryption, AReadErrorIsItsOwnStatusAndEndsTheSearch) {
    TempDir dir;
    const fs::path enc = dir / "enc";
    // Several of the pipeline's blocks, so that a read partway can fail;
    // random bytes, so that compressed they still are as many. Without the
    // header the file is compressed under the first cipher, so the first
    // way tried (that cipher, with decompression) is the right one and
    // reads all of it.
    const Bytes plain = pseudoRandomBytes(4 * StreamPipeline::BLOCK_SIZE + 1000, 51);
    const struct {
        const char* name;
        bool header;
        int readsAllowed; // the reads that go through before every later one fails
        std::uint64_t expected;
    } cases[] = {
        {"with the header, intact", true, INT_MAX, RESULT_OK},
        {"with the header, the first read fails", true, 0, RESULT_READ_FAILED},
        {"with the header, a read partway fails", true, 2, RESULT_READ_FAILED},
        {"without the header, intact", false, INT_MAX, RESULT_OK},
        {"without the header, the first read fails", false, 0, RESULT_READ_FAILED},
        {"without the header, a read partway fails", false, 2, RESULT_READ_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encryptTo(dir.path(), enc, plain, 0, c.header, !c.header);
        FileEncryptor fe;
        KeyManager keys = fixedKeys();
        // The prefix is read first, as a run reads it, before any read is
        // held.
        std::string cipherName;
        OptionFlags flags;
        if (fe.read_encryption_data(enc, keys.params, &keys.header)) {
            const std::optional<HeaderSettings> settings = settingsFromHeader(keys.header);
            ASSERT_TRUE(settings);
            cipherName = settings->cipherName;
            flags = settings->flags;
        } else {
            ASSERT_FALSE(keys.params.iv.empty());
            flags.set(OPT_DECRYPT);
        }
        std::atomic<bool> found{false};
        std::uint64_t status = 0;
        int reads = 0;
        std::vector<std::string> errors;
        {
            StderrCapture err;
            FileGate gate(enc, FileGate::Hold::Reads);
            if (!gate.held()) {
                GTEST_SKIP() << "no permission events here to fail a read";
            }
            status = gate.answerWhile([&](int i) { return i < c.readsAllowed; },
                                      [&] { return fe.decrypt(keys, enc, dir / "out", cipherName, flags, kCiphers, found); },
                                      &reads);
            errors = err.lines();
        }
        EXPECT_EQ(status, c.expected);
        if (c.expected == RESULT_OK) {
            EXPECT_EQ(readFile(dir / "out"), plain);
            EXPECT_EQ(found.load(), !c.header);
            EXPECT_EQ(errors, std::vector<std::string>{});
        } else {
            EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"enc"});
            EXPECT_FALSE(found.load());
            EXPECT_EQ(reads, c.readsAllowed + 1) << "read again after the read that failed";
            EXPECT_EQ(errors, std::vector<std::string>{"Exception during decryption: File read error."});
        }
        fs::remove(dir / "out");
    }
}
