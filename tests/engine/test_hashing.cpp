#include "engine/Hashing.h"
#include "tests/support/TestSupport.h"

#include <botan/hash.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

struct KnownAnswer {
    const char* name;
    std::string message;
    const char* digest;
};

// SHA-3, SHA-2 and BLAKE2 digests from Python's hashlib (sha3_512, sha512,
// sha256, blake2b(digest_size=64), blake2s(digest_size=32)). Skein-512-512 of
// the empty message and of the single byte 0xFF are the published values of
// the Skein reference test vectors. The aliases must give the same bytes as
// their explicit forms.
const std::vector<KnownAnswer>& knownAnswers() {
    static const std::vector<KnownAnswer> table = {
        {"SHA-3(512)", "",
         "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
         "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
        {"SHA-3(512)", "abc",
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
        {"SHA-512", "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"SHA-512", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"BLAKE2b(512)", "",
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
         "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
        {"BLAKE2b(512)", "abc",
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
         "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {"BLAKE2s(256)", "", "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9"},
        {"BLAKE2s(256)", "abc", "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
        {"BLAKE2s", "", "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9"},
        {"BLAKE2s", "abc", "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
        {"Skein-512(512)", "",
         "bc5b4c50925519c290cc634277ae3d6257212395cba733bbad37a4af0fa06af4"
         "1fca7903d06564fea7a2d3730dbdb80c1f85562dfcc070334ea4d1d9e72cba7a"},
        {"Skein-512(512)", "\xff",
         "71b7bce6fe6452227b9ced6014249e5bf9a9754c3ad618ccc4e0aae16b316cc8"
         "ca698d864307ed3e80b6ef1570812ac5272dc409b5a012df2a579102f340617a"},
        {"Skein-512", "",
         "bc5b4c50925519c290cc634277ae3d6257212395cba733bbad37a4af0fa06af4"
         "1fca7903d06564fea7a2d3730dbdb80c1f85562dfcc070334ea4d1d9e72cba7a"},
        {"Skein-512", "\xff",
         "71b7bce6fe6452227b9ced6014249e5bf9a9754c3ad618ccc4e0aae16b316cc8"
         "ca698d864307ed3e80b6ef1570812ac5272dc409b5a012df2a579102f340617a"},
    };
    return table;
}

} // namespace

TEST(Hashing, KnownAnswersForDataAndFiles) {
    TempDir dir;
    StderrCapture err;
    int index = 0;
    for (const auto& ka : knownAnswers()) {
        SCOPED_TRACE(std::string(ka.name) + " of " + std::to_string(ka.message.size()) + " bytes");
        EXPECT_EQ(hex(getHashData(toSecure(ka.message), ka.name)), ka.digest);

        const auto path = dir / ("message" + std::to_string(index++));
        writeFile(path, ka.message);
        EXPECT_EQ(hex(getHashFile(path, ka.name)), ka.digest);
    }
    EXPECT_EQ(err.text(), "");
}

// Sizes around 4096 bytes and around the 64 KiB read piece: a file is fed
// in whole pieces and one short last piece, and must hash like the same bytes
// in memory.
TEST(Hashing, FileDigestEqualsDataDigestAroundTheBufferSize) {
    TempDir dir;
    StderrCapture err;
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 8193u, 65535u, 65536u, 65537u, 131073u}) {
        const Bytes content = pseudoRandomBytes(size, static_cast<std::uint32_t>(size) + 3);
        const auto path = dir / ("file" + std::to_string(size));
        writeFile(path, content);
        for (const char* name : {"SHA-3(512)", "BLAKE2s"}) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(size) + " bytes");
            const SecureBytes expected = getHashData(toSecure(content), name);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(hex(getHashFile(path, name)), hex(expected));
        }
    }
    EXPECT_EQ(err.text(), "");
}

TEST(Hashing, FailuresGiveAnEmptyResultAndOneLine) {
    TempDir dir;
    const auto file = dir / "plain";
    writeFile(file, std::string("some content"));
    const auto folder = dir / "folder";
    std::filesystem::create_directory(folder);

    struct Case {
        const char* what;
        std::filesystem::path path; // empty: hash data instead of a file
        const char* hashName;
        std::string line;           // the whole line, or its prefix when exact is false
        bool exact;
    };
    const std::vector<Case> cases = {
        {"missing path", dir / "missing", "SHA-256", "Error in getHashFile: File does not exist", true},
        {"missing path, unknown name", dir / "missing", "NoSuchHash", "Error in getHashFile: File does not exist",
         true},
        {"folder", folder, "SHA-256", "Error in getHashFile: Failed to open file", true},
        {"file, unknown name", file, "NoSuchHash", "Error in getHashFile: ", false},
        {"file, lower-case name", file, "sha-256", "Error in getHashFile: ", false},
        {"data, unknown name", {}, "NoSuchHash", "Error in getHashData: ", false},
        {"data, empty name", {}, "", "Error in getHashData: ", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StderrCapture err;
        const SecureBytes result =
            c.path.empty() ? getHashData(toSecure(std::string("abc")), c.hashName) : getHashFile(c.path, c.hashName);
        EXPECT_TRUE(result.empty());
        const auto lines = err.lines();
        ASSERT_EQ(lines.size(), 1u) << err.text();
        if (c.exact) {
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
            EXPECT_GT(lines[0].size(), c.line.size()) << "the library's message follows the prefix";
        }
    }
}

// A read error must not pass for the end of the file: the digest would cover
// only part of it. Reading this process's own memory image from offset 0 opens
// like a regular file and fails on the first read.
TEST(Hashing, ReadErrorIsAFailureNotAShortFile) {
    const std::filesystem::path mem = "/proc/self/mem";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(mem, ec)) {
        GTEST_SKIP() << "no /proc/self/mem here";
    }
    StderrCapture err;
    EXPECT_TRUE(getHashFile(mem, "SHA-256").empty());
    EXPECT_EQ(err.lines(), std::vector<std::string>{"Error in getHashFile: Failed to read file"});
}

// Opening a FIFO for reading waits for a writer, and none comes: the hash
// must fail at once. Should it wait after all, a writer that comes and goes
// lets it end, so that the test fails rather than hangs.
TEST(Hashing, AFifoFailsAtOnceAndIsNeverWaitedOn) {
    TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StderrCapture err;
    std::future<SecureBytes> hashed = std::async(std::launch::async, [&] { return getHashFile(fifo, "SHA-256"); });
    if (hashed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the hash waits on the FIFO";
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_TRUE(hashed.get().empty());
    EXPECT_EQ(err.lines(), std::vector<std::string>{"Error in getHashFile: Failed to open file"});
}

// The hash run's entry: which file it read, from the descriptor it read,
// and a failure of the file told apart from one of the hash name, both
// without a line on stderr.
TEST(Hashing, FileDigestReportsTheFileItReadAndWhatFailed) {
    TempDir dir;
    const auto file = dir / "plain";
    const Bytes content = pseudoRandomBytes(70000, 9);
    writeFile(file, content);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    StderrCapture err;

    const FileDigest read = getFileDigest(file, "SHA-256");
    EXPECT_EQ(hex(read.digest), hex(getHashData(toSecure(content), "SHA-256")));
    EXPECT_EQ(read.opened.identity, (FileIdentity{status.st_dev, status.st_ino}));
    EXPECT_EQ(read.opened.size, content.size());
    EXPECT_EQ(read.opened.modifiedSeconds, status.st_mtim.tv_sec);
    EXPECT_EQ(read.opened.modifiedNanoseconds, status.st_mtim.tv_nsec);
    EXPECT_EQ(read.opened.changedSeconds, status.st_ctim.tv_sec);
    EXPECT_EQ(read.opened.changedNanoseconds, status.st_ctim.tv_nsec);
    EXPECT_EQ(read.afterReading, read.opened);

    const auto folder = dir / "folder";
    std::filesystem::create_directory(folder);
    struct Case {
        const char* what;
        std::filesystem::path path;
        const char* message;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"missing path", dir / "missing", "File does not exist", false},
        {"folder", folder, "Failed to open file", false},
        {"a device", "/dev/zero", "Failed to open file", false},
        {"memory image, which opens but cannot be read", "/proc/self/mem", "Failed to read file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            getFileDigest(c.path, "SHA-256");
            ADD_FAILURE() << "hashed";
        } catch (const FileHashError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.opened(), c.opened);
        }
    }
    try {
        getFileDigest(file, "NoSuchHash");
        ADD_FAILURE() << "hashed under a name the library does not know";
    } catch (const FileHashError& e) {
        ADD_FAILURE() << "the name's failure taken for the file's: " << e.what();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(err.text(), "");
}
