// Encrypting one file: the layout it writes, checked with an independent
// one-shot Botan decryption and zlib, and every way it can fail.
#include "engine/FileEncryptor.h"
#include "engine/ParallelDeflate.h"
#include "engine/StreamPipeline.h"
#include "engine/StreamProbe.h"
#include "tests/support/FileGate.h"
#include "tests/support/TestSupport.h"

#include <botan/aead.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstring>
#include <functional>
#include <fstream>
#include <future>
#include <optional>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string>& kCiphers = kCipherNames;

// Decrypts a data region in one call, without any of the engine's code.
SecureBytes oneShotDecrypt(const std::string& cipher, const SecureBytes& key, const Bytes& nonce,
                           const Bytes* header, const Bytes& region) {
    auto mode = Botan::AEAD_Mode::create_or_throw(cipher, Botan::Cipher_Dir::Decryption);
    mode->set_key(key);
    if (header != nullptr) {
        mode->set_associated_data(header->data(), header->size());
    }
    mode->start(nonce);
    SecureBytes buffer(region.begin(), region.end());
    mode->finish(buffer);
    return buffer;
}

Bytes inflateAll(const SecureBytes& stream, std::size_t expectedSize) {
    Bytes out(expectedSize + 1);
    uLongf outSize = out.size();
    const int rc = uncompress(out.data(), &outSize, stream.data(), stream.size());
    EXPECT_EQ(rc, Z_OK);
    out.resize(outSize);
    return out;
}

} // namespace

TEST(Encryption, LayoutDecryptsIndependently) {
    TempDir dir;
    FileEncryptor fe;
    // Around the cipher's 4096-byte pieces, and around the pipeline's blocks,
    // each of which reaches the cipher in one call.
    constexpr std::size_t B = StreamPipeline::BLOCK_SIZE;
    const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, 8192, B - 1, B, B + 1, 2 * B + 4097};
    for (bool header : {false, true}) {
        for (bool compress : {false, true}) {
            for (std::size_t size : sizes) {
                const std::string& cipher = kCiphers[size % kCiphers.size()];
                SCOPED_TRACE(cipher + " header=" + std::to_string(header) + " compress=" +
                             std::to_string(compress) + " size=" + std::to_string(size));
                KeyManager keys = fixedKeys();
                keys.header = fe.build_header(1, static_cast<std::uint8_t>(size % 4), 0, 0, compress, 0);
                const Bytes plain = compress ? textLikeBytes(size) : pseudoRandomBytes(size, 3);
                writeFile(dir / "in", plain);
                const OptionFlags flags = encryptFlags(header, compress);
                ASSERT_EQ(fe.encrypt(keys, dir / "in", dir / "out", cipher, flags, ExistingOutput::Replace), RESULT_OK);

                const Bytes file = readFile(dir / "out");
                const std::size_t offset = header ? 181 : 76;
                ASSERT_GE(file.size(), offset + 16);
                const Bytes headerBytes(file.begin(), file.begin() + (header ? 105 : 0));
                if (header) {
                    EXPECT_EQ(0, std::memcmp(headerBytes.data(), &keys.header, 105));
                }
                const Bytes nonce(file.begin() + offset - 76, file.begin() + offset - 64);
                const Bytes salt(file.begin() + offset - 64, file.begin() + offset);
                EXPECT_EQ(hex(salt), hex(keys.params.salt));
                const Bytes region(file.begin() + offset, file.end());
                if (!compress) {
                    EXPECT_EQ(region.size(), size + 16);
                }

                const SecureBytes decrypted =
                    oneShotDecrypt(cipher, keys.params.key, nonce, header ? &headerBytes : nullptr, region);
                if (compress) {
                    ASSERT_GE(decrypted.size(), 2u);
                    EXPECT_EQ(decrypted[0], 0x78);
                    EXPECT_EQ(decrypted[1], 0xDA); // level 9
                    EXPECT_EQ(inflateAll(decrypted, size), plain);
                } else {
                    EXPECT_EQ(Bytes(decrypted.begin(), decrypted.end()), plain);
                }

                // The prefix reads back as written.
                KeyManager reader;
                EXPECT_EQ(fe.read_encryption_data(dir / "out", reader.params, &reader.header), header);
                EXPECT_EQ(hex(reader.params.iv), hex(nonce));
                EXPECT_EQ(hex(reader.params.salt), hex(salt));
            }
        }
    }
    // Nothing but the input and the output is left in the folder.
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"in", "out"}));
}

namespace {

Bytes withFirstBytes(Bytes bytes, std::uint8_t first, std::uint8_t second) {
    bytes.at(0) = first;
    bytes.at(1) = second;
    return bytes;
}

Bytes followedBy(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

} // namespace

// A file without the header records nothing of compression, and the search
// that reads it tries decompression first: a plaintext that is exactly one
// zlib stream is compressed all the same, or it would come back inflated.
// Every other plaintext is stored as it is. All come back byte for byte, and
// the search's failed attempts say nothing, also for a plaintext that only
// starts like a stream.
TEST(Encryption, WithoutTheHeaderEveryPlaintextComesBackAsItWas) {
    TempDir dir;
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    const OptionFlags flags = encryptFlags(false, false);
    const Bytes text = textLikeBytes(200000, 5);
    const Bytes stream = zlibStreamOf(text);
    const struct {
        const char* name;
        Bytes plain;
        bool compressed;
    } cases[] = {
        {"a zlib stream", stream, true},
        {"a zlib stream of nothing", zlibStreamOf(Bytes{}), true},
        {"a zlib stream with a byte after it", followedBy(stream, Bytes{0}), false},
        {"a zlib stream with another after it", followedBy(stream, zlibStreamOf(Bytes{})), false},
        {"a zlib stream cut short", Bytes(stream.begin(), stream.end() - 1), false},
        {"random bytes under a zlib header", withFirstBytes(pseudoRandomBytes(5000, 6), 0x78, 0x9C), false},
        {"random bytes under another", withFirstBytes(pseudoRandomBytes(300000, 7), 0x48, 0x0D), false},
        {"an empty file", Bytes{}, false},
        {"one byte that begins a zlib header", Bytes{0x78}, false},
        {"text", text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in", c.plain);
        EXPECT_EQ(fe.flags_for_file(dir / "in", flags).test(OPT_COMPRESS), c.compressed);
        // Given the run's flags, the encryption compresses such a file
        // itself.
        ASSERT_EQ(fe.encrypt(keys, dir / "in", dir / "enc", "Twofish/GCM", flags, ExistingOutput::Replace), RESULT_OK);
        const Bytes file = readFile(dir / "enc");
        ASSERT_GE(file.size(), 76u + 16);
        const SecureBytes stored = oneShotDecrypt("Twofish/GCM", keys.params.key, Bytes(file.begin(), file.begin() + 12),
                                                  nullptr, Bytes(file.begin() + 76, file.end()));
        EXPECT_EQ(c.compressed ? inflateAll(stored, c.plain.size()) : Bytes(stored.begin(), stored.end()), c.plain);

        StderrCapture err;
        ASSERT_EQ(decryptLikeARun(dir / "enc", dir / "out"), RESULT_OK);
        // An empty plaintext leaves no file.
        EXPECT_EQ(fs::exists(dir / "out") ? readFile(dir / "out") : Bytes{}, c.plain);
        EXPECT_EQ(err.text(), "");
        fs::remove(dir / "out");
    }
}

// Only what could still be one zlib stream is read: a plaintext that cannot
// begin one, or that stops being one early, is not read through to find out.
TEST(Encryption, OnlyWhatCouldBeAZlibStreamIsReadToTheEnd) {
    TempDir dir;
    FileEncryptor fe;
    const Bytes random = pseudoRandomBytes(8u << 20, 8);
    // A stored block whose length and its complement disagree.
    const Bytes brokenAtByteSeven = followedBy(Bytes{0x78, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, random);
    const struct {
        const char* name;
        Bytes plain;
    } cases[] = {
        {"no zlib header", withFirstBytes(random, 0x00, 0x00)},
        {"a stream broken at its seventh byte", brokenAtByteSeven},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in", c.plain);
        const std::uint64_t before = processIoCount("rchar");
        EXPECT_FALSE(fe.flags_for_file(dir / "in", encryptFlags(false, false)).test(OPT_COMPRESS));
        EXPECT_LT(processIoCount("rchar") - before, 1u << 20);
    }
}

// Judging is bounded however long a plaintext stays a valid stream: one of
// endless empty blocks is judged after a bounded read, and is compressed,
// which reads back as it was.
TEST(Encryption, JudgingAPlaintextReadsBounded) {
    TempDir dir;
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    const OptionFlags flags = encryptFlags(false, false);

    // Non-final stored blocks of no bytes each, after a zlib header.
    Bytes emptyBlocks{0x78, 0x01};
    while (emptyBlocks.size() < JUDGING_BUDGET + (4u << 20)) {
        emptyBlocks.insert(emptyBlocks.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    }
    writeFile(dir / "blocks", emptyBlocks);
    const std::uint64_t before = processIoCount("rchar");
    EXPECT_TRUE(fe.flags_for_file(dir / "blocks", flags).test(OPT_COMPRESS));
    EXPECT_LT(processIoCount("rchar") - before, JUDGING_BUDGET + (1u << 20));
    ASSERT_EQ(fe.encrypt(keys, dir / "blocks", dir / "blocks.enc", "AES-256/GCM", flags), RESULT_OK);
    ASSERT_EQ(decryptLikeARun(dir / "blocks.enc", dir / "blocks.out"), RESULT_OK);
    EXPECT_EQ(readFile(dir / "blocks.out"), emptyBlocks);
}

// A plaintext is judged as the file that was opened, not as whatever its
// path names when it is judged: a zlib stream whose path goes away once it
// is open is still compressed and comes back as it was, and a plaintext
// whose path comes to name a file too large to encrypt is encrypted all the
// same.
TEST(Encryption, APlaintextIsJudgedAsTheFileThatWasOpened) {
    TempDir dir;
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    const fs::path in = dir / "in";
    const Bytes text = textLikeBytes(100000, 12);
    const Bytes stream = zlibStreamOf(text);
    const struct {
        const char* name;
        Bytes plain;
        std::function<void()> change;
    } cases[] = {
        {"a zlib stream, removed", stream, [&] { fs::remove(in); }},
        {"a zlib stream, renamed", stream, [&] { fs::rename(in, dir / "moved"); }},
        {"text, replaced by a file too large for one nonce", text,
         [&] {
             fs::rename(in, dir / "moved");
             writeFile(in, Bytes{});
             fs::resize_file(in, FileEncryptor::MAX_GCM_PLAINTEXT + 1); // sparse: it costs no disk
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(in, c.plain);
        // Made before the gate, so that it goes after it.
        std::future<std::uint64_t> encryption;
        FileGate gate(in);
        if (!gate.held()) {
            GTEST_SKIP() << "no permission events here to hold an open";
        }
        encryption = std::async(std::launch::async, [&] {
            return fe.encrypt(keys, in, dir / "enc", "Serpent/GCM", encryptFlags(false, false));
        });
        const bool opened = gate.waitForHold();
        if (opened) {
            c.change();
        }
        gate.release();
        const std::uint64_t status = encryption.get();
        ASSERT_TRUE(opened);
        ASSERT_EQ(status, RESULT_OK);
        ASSERT_EQ(decryptLikeARun(dir / "enc", dir / "out"), RESULT_OK);
        EXPECT_EQ(readFile(dir / "out"), c.plain);
        for (const char* name : {"in", "moved", "enc", "out"}) {
            fs::remove(dir / name);
        }
    }
}

// The output is a faithful copy of one version of its input, or there is
// none. While the encryption reads the input, another program changes it:
// at the first read, or at a later one, once part of the file is read. A
// file that grows, shrinks or is written anew while it is read, even with
// its modification time put back as it was, fails with RESULT_INPUT_CHANGED
// and leaves no output, stored or compressed; so does one that another file
// is renamed over, since the file being read then loses its name, which
// moves its change time on, as a write does.
TEST(Encryption, AnInputThatChangesWhileItIsReadLeavesNoOutput) {
    TempDir dir;
    const fs::path in = dir / "doc.txt";
    // Several of the reader's blocks, so that a read after the first finds
    // part of the file read.
    const Bytes plain = textLikeBytes(3 * StreamPipeline::BLOCK_SIZE + 1000, 31);
    const Bytes newer = textLikeBytes(plain.size(), 32);
    const auto append = [&] {
        std::ofstream file(in, std::ios::binary | std::ios::app);
        file << "one more line\n";
    };
    const struct {
        const char* name;
        std::function<void()> change;
        int readsBefore; // the reads let through before the change
        std::uint64_t expected;
    } cases[] = {
        {"unchanged", [] {}, 0, RESULT_OK},
        {"replaced by a rename", [&] { writeFile(dir / "doc.new", newer); fs::rename(dir / "doc.new", in); }, 0,
         RESULT_INPUT_CHANGED},
        {"appended to", append, 0, RESULT_INPUT_CHANGED},
        {"appended to once partly read", append, 2, RESULT_INPUT_CHANGED},
        {"truncated", [&] { fs::resize_file(in, plain.size() / 2); }, 0, RESULT_INPUT_CHANGED},
        {"rewritten in place, as long as before", [&] { writeFile(in, newer); }, 0, RESULT_INPUT_CHANGED},
        {"rewritten in place once partly read, its modification time put back",
         [&] { rewriteKeepingTheTime(in, newer); }, 2, RESULT_INPUT_CHANGED},
    };
    for (const bool compress : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compress ? ", compressed" : ", stored"));
            writeFile(in, plain);
            // An hour back, so that a rewrite shows in the modification time
            // however coarse the file system's clock.
            fs::last_write_time(in, fs::file_time_type::clock::now() - std::chrono::hours(1));
            const std::optional<FileVersion> before = fileVersion(in);
            ASSERT_TRUE(before);
            FileVersion encrypted;
            std::uint64_t status = 0;
            {
                KeyManager keys = fixedKeys();
                StderrCapture diagnostics;
                // Made before the gate, so that it goes after it: a failure
                // here lets the held read go before the encryption is waited
                // for.
                std::future<std::uint64_t> encryption;
                FileGate gate(in, FileGate::Hold::Reads);
                if (!gate.held()) {
                    GTEST_SKIP() << "no permission events here to hold a read";
                }
                encryption = std::async(std::launch::async, [&] {
                    return FileEncryptor().encrypt(keys, in, dir / "enc", "AES-256/GCM", encryptFlags(false, compress),
                                                   ExistingOutput::Keep, &encrypted);
                });
                bool reading = gate.waitForHold();
                for (int i = 0; reading && i < c.readsBefore; ++i) {
                    gate.allow();
                    reading = gate.waitForHold();
                }
                if (reading) {
                    c.change();
                }
                gate.release();
                status = encryption.get();
                ASSERT_TRUE(reading) << "the encryption did not read its input as often";
            }
            EXPECT_EQ(status, c.expected);
            if (c.expected == RESULT_OK) {
                EXPECT_EQ(encrypted, *before);
                EXPECT_EQ(fileVersion(in), encrypted);
                ASSERT_EQ(decryptLikeARun(dir / "enc", dir / "out"), RESULT_OK);
                EXPECT_EQ(readFile(dir / "out"), plain);
            } else {
                EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"doc.txt"});
            }
            for (const char* name : {"doc.txt", "enc", "out"}) {
                fs::remove(dir / name);
            }
        }
    }
}

// A read error must not pass for the end of the plaintext, whether the file
// is being judged, stored or compressed: the file fails, and no output is
// left. Reading this process's own memory image from offset 0 opens like a
// regular file and fails on every read.
TEST(Encryption, ReadErrorFailsTheFile) {
    const fs::path mem = "/proc/self/mem";
    std::error_code ec;
    if (!fs::is_regular_file(mem, ec)) {
        GTEST_SKIP() << "no /proc/self/mem here";
    }
    TempDir dir;
    FileEncryptor fe;
    const struct {
        const char* name;
        OptionFlags flags;
    } cases[] = {
        {"judged, then stored", encryptFlags(false, false)},
        {"stored", encryptFlags(true, false)},
        {"compressed", encryptFlags(true, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyManager keys = fixedKeys();
        StderrCapture err;
        EXPECT_EQ(fe.encrypt(keys, mem, dir / "out", "AES-256/GCM", c.flags), RESULT_ENCRYPT_FAILED);
        EXPECT_EQ(err.lines(), std::vector<std::string>{"Encryption error: File read error."});
        EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{});
    }
}

// Compression runs on every core, cutting the input into blocks; around
// those cuts, and around the 4096-byte pieces of the stream that reach the
// cipher, the region must still be one zlib stream at level 9 that zlib
// itself inflates, and the engine's own decryption must give the input back.
// The stream is the same each time the same input is encrypted.
TEST(Encryption, CompressedRoundTripsAcrossBlockBoundaries) {
    TempDir dir;
    FileEncryptor fe;
    constexpr std::size_t B = ParallelDeflate::BLOCK_SIZE;
    const struct {
        const char* name;
        Bytes plain;
    } cases[] = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"text, a block less one byte", textLikeBytes(B - 1)},
        {"text, one block", textLikeBytes(B)},
        {"text, one block and one byte", textLikeBytes(B + 1)},
        {"text, two blocks less one byte", textLikeBytes(2 * B - 1, 2)},
        {"text, seven blocks and a bit", textLikeBytes(7 * B + 4097, 3)},
        {"one repeated byte, four blocks and one byte", Bytes(4 * B + 1, 0x5A)},
        {"random, three blocks", pseudoRandomBytes(3 * B, 8)},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool header = index++ % 2 == 0;
        KeyManager keys = fixedKeys();
        keys.header = fe.build_header(1, 0, 0, 0, 1, 0);
        writeFile(dir / "in", c.plain);
        Bytes streams[2];
        for (Bytes& stream : streams) {
            ASSERT_EQ(fe.encrypt(keys, dir / "in", dir / "out", kCiphers[0], encryptFlags(header, true),
                                 ExistingOutput::Replace),
                      RESULT_OK);
            const Bytes file = readFile(dir / "out");
            const std::size_t offset = header ? 181 : 76;
            const Bytes headerBytes(file.begin(), file.begin() + (header ? 105 : 0));
            const Bytes nonce(file.begin() + offset - 76, file.begin() + offset - 64);
            const SecureBytes decrypted = oneShotDecrypt(kCiphers[0], keys.params.key, nonce,
                                                         header ? &headerBytes : nullptr,
                                                         Bytes(file.begin() + offset, file.end()));
            stream.assign(decrypted.begin(), decrypted.end());
        }
        EXPECT_EQ(streams[0], streams[1]);
        ASSERT_GE(streams[0].size(), 2u);
        EXPECT_EQ(streams[0][0], 0x78);
        EXPECT_EQ(streams[0][1], 0xDA);
        EXPECT_EQ(inflateAll(toSecure(streams[0]), c.plain.size()), c.plain);

        ASSERT_EQ(decryptLikeARun(dir / "out", dir / "back"), RESULT_OK);
        EXPECT_EQ(readFile(dir / "back"), c.plain);
        fs::remove(dir / "back");
    }
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"in", "out"}));
}

TEST(Encryption, NoncesDifferAndSaltFieldFollowsTheKeyFileOption) {
    TempDir dir;
    FileEncryptor fe;
    writeFile(dir / "in", pseudoRandomBytes(100));
    for (bool keyfile : {false, true}) {
        KeyManager keys = fixedKeys();
        OptionFlags flags = encryptFlags(false, false);
        if (keyfile) {
            flags.set(OPT_KEYFILE);
        }
        ASSERT_EQ(fe.encrypt(keys, dir / "in", dir / "a", "AES-256/GCM", flags, ExistingOutput::Replace), RESULT_OK);
        ASSERT_EQ(fe.encrypt(keys, dir / "in", dir / "b", "AES-256/GCM", flags, ExistingOutput::Replace), RESULT_OK);
        const Bytes a = readFile(dir / "a");
        const Bytes b = readFile(dir / "b");
        EXPECT_NE(hex(Bytes(a.begin(), a.begin() + 12)), hex(Bytes(b.begin(), b.begin() + 12)));
        EXPECT_NE(hex(Bytes(a.begin() + 76, a.end())), hex(Bytes(b.begin() + 76, b.end())));
        const Bytes saltA(a.begin() + 12, a.begin() + 76);
        const Bytes saltB(b.begin() + 12, b.begin() + 76);
        if (keyfile) {
            // Filler, drawn anew for every file, never the real salt.
            EXPECT_NE(hex(saltA), hex(saltB));
            EXPECT_NE(hex(saltA), hex(keys.params.salt));
        } else {
            EXPECT_EQ(hex(saltA), hex(keys.params.salt));
            EXPECT_EQ(hex(saltB), hex(keys.params.salt));
        }
    }
}

TEST(Encryption, HeaderIsBoundOnlyWithTheHeaderOption) {
    TempDir dir;
    FileEncryptor fe;
    writeFile(dir / "in", pseudoRandomBytes(50));
    KeyManager keys = fixedKeys();
    keys.header = fe.build_header(1, 0, 0, 0, 0, 0);
    ASSERT_EQ(fe.encrypt(keys, dir / "in", dir / "out", "AES-256/GCM", encryptFlags(false, false)), RESULT_OK);
    const Bytes file = readFile(dir / "out");
    EXPECT_EQ(file.size(), 76u + 50 + 16);
    // No associated data: a plain one-shot decryption verifies.
    const Bytes nonce(file.begin(), file.begin() + 12);
    EXPECT_NO_THROW(oneShotDecrypt("AES-256/GCM", keys.params.key, nonce, nullptr, Bytes(file.begin() + 76, file.end())));
}

TEST(Encryption, NonAsciiNamesAndOverwrite) {
    TempDir dir;
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    const fs::path in = dir / "Grüße – данные.txt";
    const fs::path out = dir / "1_Grüße – данные.txt";
    writeFile(in, std::string("some text"));
    writeFile(out, std::string("an older file"));
    ASSERT_EQ(fe.encrypt(keys, in, out, "Serpent/GCM", encryptFlags(true, true), ExistingOutput::Replace), RESULT_OK);
    EXPECT_GT(readFile(out).size(), 181u);
    EXPECT_EQ(readFile(in), Bytes({'s', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't'}));
    EXPECT_EQ(listNames(dir.path()).size(), 2u);
}

TEST(Encryption, ArgumentErrorsAreThrownBeforeAnythingIsWritten) {
    TempDir dir;
    writeFile(dir / "in", std::string("plain"));
    fs::create_symlink(dir / "in", dir / "link");
    fs::create_hard_link(dir / "in", dir / "hard");
    fs::create_directory(dir / "sub");
    const fs::path other = dir / "sub" / ".." / "in";

    const struct {
        const char* name;
        fs::path input, output;
        std::string cipher;
        std::string message;
        bool invalidArgument;
    } cases[] = {
        {"empty input", "", dir / "o", "AES-256/GCM", "Error: Input file, output file, or cipher is not specified.", true},
        {"empty output", dir / "in", "", "AES-256/GCM", "Error: Input file, output file, or cipher is not specified.", true},
        {"empty cipher", dir / "in", dir / "o", "", "Error: Input file, output file, or cipher is not specified.", true},
        {"missing input", dir / "nothing", dir / "o", "AES-256/GCM", "Error: Input file not found.", false},
        {"same string", dir / "in", dir / "in", "AES-256/GCM", "Input and output file names must be different.", true},
        {"other spelling", dir / "in", other, "AES-256/GCM", "Input and output file names must be different.", true},
        {"symbolic link", dir / "in", dir / "link", "AES-256/GCM", "Input and output file names must be different.", true},
        {"hard link", dir / "in", dir / "hard", "AES-256/GCM", "Input and output file names must be different.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyManager keys = fixedKeys();
        try {
            FileEncryptor().encrypt(keys, c.input, c.output, c.cipher, encryptFlags(false, false));
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(c.invalidArgument);
            EXPECT_EQ(e.what(), c.message);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.invalidArgument);
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(readFile(dir / "in"), Bytes({'p', 'l', 'a', 'i', 'n'}));
        EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"hard", "in", "link", "sub"}));
    }
}

// Even an output that may replace the earlier file keeps it when it fails.
TEST(Encryption, FailuresLeaveNoOutputAndKeepAnEarlierFile) {
    TempDir dir;
    writeFile(dir / "in", pseudoRandomBytes(5000));
    writeFile(dir / "out", std::string("earlier"));
    KeyManager keys = fixedKeys();
    FileEncryptor fe;
    const ExistingOutput replacing = ExistingOutput::Replace;

    {
        StderrCapture err;
        EXPECT_EQ(fe.encrypt(keys, dir / "in", dir / "out", "Rot13/GCM", encryptFlags(true, false), replacing),
                  RESULT_ENCRYPT_FAILED);
        const auto lines = err.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Encryption error: Botan error during cipher creation: ", 0), 0u) << lines[0];
    }
    // The output is at fault, not the input: the run names the output.
    EXPECT_EQ(fe.encrypt(keys, dir / "in", dir / "no-folder" / "out", "AES-256/GCM", encryptFlags(true, false)),
              RESULT_WRITE_FAILED);

    // A file GCM cannot take under one nonce (sparse, so it costs no disk).
    fs::path huge = dir / "huge";
    writeFile(huge, Bytes{});
    fs::resize_file(huge, FileEncryptor::MAX_GCM_PLAINTEXT + 1);
    {
        StderrCapture err;
        EXPECT_EQ(fe.encrypt(keys, huge, dir / "out", "AES-256/GCM", encryptFlags(false, false), replacing),
                  RESULT_ENCRYPT_FAILED);
        EXPECT_EQ(err.lines().size(), 1u);
    }
    fs::remove(huge);

    EXPECT_EQ(readFile(dir / "out"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"in", "out"}));
}

namespace {
int encryptUnderFileSizeLimit(const fs::path& dir, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    KeyManager keys = fixedKeys();
    // Replacing the earlier file, which a failure must keep all the same.
    return static_cast<int>(FileEncryptor().encrypt(keys, dir / "in", dir / "out", "AES-256/GCM",
                                                    encryptFlags(true, false), ExistingOutput::Replace));
}
} // namespace

// A full disk, simulated by a file-size limit in a child process, must fail
// the file rather than report success with a truncated output: in the chunk
// loop, and for a small file whose bytes reach the disk only when the output
// is flushed at the end. It is the output's failure, not the encryption's.
TEST(Encryption, WriteFailureIsAFailure) {
    TempDir dir;
    writeFile(dir / "out", std::string("earlier"));
    const struct {
        std::size_t size;
        rlim_t limit;
    } cases[] = {{300000, 100}, {300000, 200000}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        const Bytes plain = pseudoRandomBytes(c.size);
        writeFile(dir / "in", plain);
        EXPECT_EXIT(std::exit(encryptUnderFileSizeLimit(dir.path(), c.limit)),
                    ::testing::ExitedWithCode(static_cast<int>(RESULT_WRITE_FAILED)), "Encryption error: ");
        EXPECT_EQ(readFile(dir / "in"), plain);
        EXPECT_EQ(readFile(dir / "out"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"in", "out"}));
    }
}
