// The output file of an encryption or decryption: it appears only once it is
// complete, under any name the folder takes, with the permissions of the file
// it replaces (or 0666 less the umask), and nothing else is ever left in its
// folder, not even by a process killed in the middle.
//
// The file is made in one of three ways, and each test runs in all of them:
// without a name (O_TMPFILE) and linked by the process, which as root here may
// link an open file directly; the same without that privilege, linked through
// /proc; and, on a file system that cannot make a file without a name, under
// a short temporary name. A child process restricted by a seccomp filter
// stands for the last two.
#include "engine/FileEncryptor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// From now on in this process, the system call `number` fails with `error`
// whenever its argument `arg` has all the bits of `allOf` and none of
// `noneOf`. Returns false when the kernel refuses the filter.
bool refuseSyscall(int number, unsigned arg, std::uint32_t allOf, std::uint32_t noneOf, int error) {
    // The low half of the 64-bit argument (x86_64 is little-endian).
    const std::uint32_t argLow = offsetof(seccomp_data, args) + arg * sizeof(std::uint64_t);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argLow),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, allOf),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, allOf, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argLow),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, noneOf),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Opening a file (open and openat, whichever the C library uses) fails with
// `error` for flags with all of `allOf` and none of `noneOf`.
bool refuseOpening(std::uint32_t allOf, std::uint32_t noneOf, int error) {
    return refuseSyscall(SYS_open, 1, allOf, noneOf, error) && refuseSyscall(SYS_openat, 2, allOf, noneOf, error);
}

constexpr std::uint32_t kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
constexpr int kNoFilter = 99; // the child's exit code when the kernel refused the filter

enum class Way { Unnamed, UnnamedWithoutPrivilege, Named };

bool makeOutputFiles(Way way) {
    switch (way) {
    case Way::Unnamed:
        return true;
    case Way::UnnamedWithoutPrivilege:
        // What linkat does without CAP_DAC_READ_SEARCH.
        return refuseSyscall(SYS_linkat, 4, AT_EMPTY_PATH, 0, ENOENT);
    case Way::Named:
        // A file system without files that have no name.
        return refuseOpening(O_TMPFILE, 0, EOPNOTSUPP);
    }
    return false;
}

// Runs `work` in a child process whose output files are made `way`.
ChildOutcome inChild(Way way, const std::function<int()>& work) {
    return runInChild([&] {
        if (!makeOutputFiles(way)) {
            return kNoFilter;
        }
        StderrCapture quiet;
        return work();
    });
}

KeyManager keysWithHeader(bool compress) {
    FileEncryptor fe;
    KeyManager keys = fixedKeys();
    keys.header = fe.build_header(1, 1, 0, 0, compress, 0);
    return keys;
}

// An output replaces a file at its place, as after a Yes, unless the test
// says otherwise.
int encrypt(const fs::path& in, const fs::path& out, bool header = true,
            ExistingOutput existing = ExistingOutput::Replace) {
    KeyManager keys = keysWithHeader(false);
    return static_cast<int>(
        FileEncryptor().encrypt(keys, in, out, kCipherNames[1], encryptFlags(header, false), existing));
}

int decrypt(const fs::path& in, const fs::path& out, std::uint8_t keySeed = 1,
            ExistingOutput existing = ExistingOutput::Replace) {
    return static_cast<int>(decryptLikeARun(in, out, keySeed, nullptr, existing));
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

std::string repeated(const std::string& part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

// Whether this process holds a descriptor of the file that was at `path`
// before something else took its name.
bool holdsDeletedFile(const fs::path& path) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError).string() == path.string() + " (deleted)") {
            return true;
        }
    }
    return false;
}

class OutputFileWays : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        if (inChild(GetParam(), [] { return 0; }).code() == kNoFilter) {
            GTEST_SKIP() << "the kernel refuses seccomp filters here";
        }
    }
    Way way() const { return GetParam(); }
};

} // namespace

// The temporary file must never need a longer name than the output: an input
// name of 240 bytes gives outputs of 242 and more, and 255 is the limit.
TEST_P(OutputFileWays, LongNamesEncryptAndDecrypt) {
    TempDir dir;
    const Bytes plain = textLikeBytes(5000);
    const std::string name = repeated("文", 80); // 240 bytes of UTF-8
    const struct {
        std::string input, encrypted, decrypted;
    } cases[] = {
        {name, "1_" + name, "2_" + name},
        {"in", repeated("д", 127) + "x", repeated("字", 85)}, // 255 bytes each
        {"a", "b", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.encrypted.size()) + " and " + std::to_string(c.decrypted.size()) + " bytes");
        writeFile(dir / c.input, plain);
        ASSERT_EQ(inChild(way(), [&] { return encrypt(dir / c.input, dir / c.encrypted); }).describe(),
                  "exit code 119");
        ASSERT_EQ(inChild(way(), [&] { return decrypt(dir / c.encrypted, dir / c.decrypted); }).describe(),
                  "exit code 119");
        EXPECT_EQ(readFile(dir / c.decrypted), plain);
        std::vector<std::string> expected{c.input, c.encrypted, c.decrypted};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listNames(dir.path()), expected);
        for (const auto& file : expected) {
            fs::remove(dir / file);
        }
    }
}

// Replacing a file must not widen who may read it: other users could
// otherwise read the plaintext of a file that was theirs to keep out.
TEST_P(OutputFileWays, ReplacedFileKeepsItsModeAndOwner) {
    TempDir dir;
    writeFile(dir / "plain", textLikeBytes(3000));
    ASSERT_EQ(encrypt(dir / "plain", dir / "enc"), RESULT_OK);
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0604, 0400}) {
        for (const bool encrypting : {true, false}) {
            SCOPED_TRACE(octal(mode) + (encrypting ? " encrypting" : " decrypting"));
            writeFile(dir / "out", std::string("an older file"));
            ASSERT_EQ(::chmod((dir / "out").c_str(), mode), 0);
            if (root) {
                ASSERT_EQ(::chown((dir / "out").c_str(), 1234, 5678), 0);
            }
            const ChildOutcome child = inChild(way(), [&] {
                return encrypting ? encrypt(dir / "plain", dir / "out") : decrypt(dir / "enc", dir / "out");
            });
            ASSERT_EQ(child.describe(), "exit code 119");
            EXPECT_EQ(octal(modeOf(dir / "out")), octal(mode));
            if (root) {
                struct stat st {};
                ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 5678u);
            }
            EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"enc", "out", "plain"}));
            fs::remove(dir / "out");
        }
    }
}

TEST_P(OutputFileWays, NewFileGetsTheUmask) {
    TempDir dir;
    writeFile(dir / "plain", textLikeBytes(3000));
    ASSERT_EQ(encrypt(dir / "plain", dir / "enc"), RESULT_OK);
    for (const mode_t mask : {022, 077, 027, 002}) {
        for (const bool encrypting : {true, false}) {
            SCOPED_TRACE("umask " + octal(mask) + (encrypting ? " encrypting" : " decrypting"));
            const ChildOutcome child = inChild(way(), [&] {
                ::umask(mask);
                return encrypting ? encrypt(dir / "plain", dir / "out") : decrypt(dir / "enc", dir / "out");
            });
            ASSERT_EQ(child.describe(), "exit code 119");
            EXPECT_EQ(octal(modeOf(dir / "out")), octal(0666 & ~mask));
            fs::remove(dir / "out");
        }
    }
}

// Nothing may keep holding the file that an output replaced, or each file a
// run replaced would keep its space until the program ends.
TEST_P(OutputFileWays, ReplacedFileIsLetGo) {
    TempDir dir;
    writeFile(dir / "plain", textLikeBytes(3000));
    ASSERT_EQ(encrypt(dir / "plain", dir / "enc"), RESULT_OK);
    for (const bool encrypting : {true, false}) {
        SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
        writeFile(dir / "out", std::string("an older file"));
        const ChildOutcome child = inChild(way(), [&] {
            const int status = encrypting ? encrypt(dir / "plain", dir / "out") : decrypt(dir / "enc", dir / "out");
            if (status != RESULT_OK) {
                return status;
            }
            for (auto start = std::chrono::steady_clock::now();
                 std::chrono::steady_clock::now() - start < std::chrono::seconds(10);) {
                if (!holdsDeletedFile(dir / "out")) {
                    return 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 1;
        });
        EXPECT_EQ(child.describe(), "exit code 0");
        EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"enc", "out", "plain"}));
    }
}

// A failed file leaves the folder as it was, an older output included.
TEST_P(OutputFileWays, FailedFileLeavesNothing) {
    TempDir dir;
    writeFile(dir / "plain", textLikeBytes(300000));
    ASSERT_EQ(encrypt(dir / "plain", dir / "with-header"), RESULT_OK);
    ASSERT_EQ(encrypt(dir / "plain", dir / "without-header", false), RESULT_OK);
    writeFile(dir / "out", std::string("an older file"));
    const std::vector<std::string> before = listNames(dir.path());
    for (const char* input : {"with-header", "without-header"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(inChild(way(), [&] { return decrypt(dir / input, dir / "out", 2); }).describe(), "exit code 116");
        EXPECT_EQ(listNames(dir.path()), before);
        EXPECT_EQ(readFile(dir / "out"), Bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
    }
}

// Where the file system keeps no modes (FAT through FUSE: fchmod fails with
// ENOSYS), or the process may not set one, the file keeps the mode it was
// made with, its owner's alone, and is written all the same. Any other
// failure to set the mode still fails the file and leaves the folder as it
// was.
TEST_P(OutputFileWays, AModeThatCannotBeSetLeavesTheFileToItsOwner) {
    TempDir dir;
    writeFile(dir / "plain", textLikeBytes(3000));
    ASSERT_EQ(encrypt(dir / "plain", dir / "enc"), RESULT_OK);
    const struct {
        const char* name;
        int error;
        int status;
    } cases[] = {
        {"ENOSYS", ENOSYS, int(RESULT_OK)},
        {"EOPNOTSUPP", EOPNOTSUPP, int(RESULT_OK)},
        {"EPERM", EPERM, int(RESULT_OK)},
        {"EIO", EIO, int(RESULT_WRITE_FAILED)},
    };
    for (const auto& c : cases) {
        for (const bool replacing : {false, true}) {
            for (const bool encrypting : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (replacing ? ", replacing a file" : ", a new file") +
                             (encrypting ? ", encrypting" : ", decrypting"));
                if (replacing) {
                    writeFile(dir / "out", std::string("an older file"));
                    ASSERT_EQ(::chmod((dir / "out").c_str(), 0644), 0);
                }
                const std::vector<std::string> before = listNames(dir.path());
                const ChildOutcome child = inChild(way(), [&] {
                    if (!refuseSyscall(SYS_fchmod, 0, 0, 0, c.error)) {
                        return kNoFilter;
                    }
                    return encrypting ? encrypt(dir / "plain", dir / "out") : decrypt(dir / "enc", dir / "out");
                });
                ASSERT_EQ(child.describe(), "exit code " + std::to_string(c.status));
                if (c.status == int(RESULT_OK)) {
                    EXPECT_EQ(octal(modeOf(dir / "out")), "0600");
                    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"enc", "out", "plain"}));
                    if (encrypting) {
                        EXPECT_EQ(readFile(dir / "out").size(), readFile(dir / "enc").size());
                    } else {
                        EXPECT_EQ(readFile(dir / "out"), readFile(dir / "plain"));
                    }
                } else {
                    EXPECT_EQ(listNames(dir.path()), before);
                    if (replacing) {
                        EXPECT_EQ(readFile(dir / "out"),
                                  Bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
                    }
                }
                fs::remove(dir / "out");
            }
        }
    }
}

namespace {

// What stands at an output's place; nothing when it holds none.
std::string standing(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        return "link to " + fs::read_symlink(path, ec).string();
    }
    if (!fs::exists(path, ec)) {
        return "nothing";
    }
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// How a stand-in takes the output's name where nothing may be replaced:
// renamed without replacing, or, where the file system cannot (NFS), linked
// under it; where it cannot link either, looked for and renamed.
enum class NoReplace { Rename, Link, Look };

bool takeNamesBy(NoReplace way) {
    switch (way) {
    case NoReplace::Rename:
        return true;
    case NoReplace::Link:
        return refuseSyscall(SYS_renameat2, 4, 0, 0, EINVAL);
    case NoReplace::Look:
        return refuseSyscall(SYS_renameat2, 4, 0, 0, EINVAL) && refuseSyscall(SYS_link, 0, 0, 0, EPERM) &&
               refuseSyscall(SYS_linkat, 4, 0, 0, EPERM);
    }
    return false;
}

} // namespace

// A file at the output's place is replaced only when the caller lets it be
// (after the user's Yes); otherwise it stays as it was, byte for byte, the
// finished output is discarded, and nothing of it is left in the folder.
// The engine does not look before it writes, so a file there when it begins
// stands for one that appears while it works. A symbolic link that the user
// let go is replaced itself: its target stays as it was, and the output is a
// new file of the process's own, with a new file's mode, not the target's.
TEST_P(OutputFileWays, AFileAtTheOutputsPlaceIsReplacedOnlyWhenTheCallerSays) {
    TempDir dir;
    const Bytes plain = textLikeBytes(9000);
    writeFile(dir / "plain", plain);
    writeFile(dir / "elsewhere", std::string("the link's own file"));
    // Another user's file, with a mode that no umask gives a new file:
    // nothing the output may take on.
    ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0750), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "elsewhere").c_str(), 1234, 5678), 0);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(encrypt(dir / "plain", dir / "with-header"), RESULT_OK);
    ASSERT_EQ(encrypt(dir / "plain", dir / "without-header", false), RESULT_OK);
    const Bytes encrypted = readFile(dir / "with-header");
    const struct {
        const char* name;
        std::function<void()> place; // what stands at the output's place
        ExistingOutput existing;
        int status;
        std::string after; // what stands there after
        bool newFile = false; // the output is made as a new file is
    } cases[] = {
        {"nothing there", [] {}, ExistingOutput::Keep, int(RESULT_OK), "", true},
        {"a file there, kept", [&] { writeFile(dir / "out", std::string("another program's file")); },
         ExistingOutput::Keep, int(RESULT_OUTPUT_EXISTS), "another program's file"},
        {"a link there, kept", [&] { fs::create_symlink(dir / "elsewhere", dir / "out"); }, ExistingOutput::Keep,
         int(RESULT_OUTPUT_EXISTS), "link to " + (dir / "elsewhere").string()},
        {"a link to nothing there, kept", [&] { fs::create_symlink(dir / "gone", dir / "out"); },
         ExistingOutput::Keep, int(RESULT_OUTPUT_EXISTS), "link to " + (dir / "gone").string()},
        {"a file there, replaced", [&] { writeFile(dir / "out", std::string("a file the user let go")); },
         ExistingOutput::Replace, int(RESULT_OK), ""},
        {"a link there, replaced", [&] { fs::create_symlink(dir / "elsewhere", dir / "out"); },
         ExistingOutput::Replace, int(RESULT_OK), "", true},
    };
    const struct {
        const char* name;
        std::function<int(ExistingOutput)> work;
        Bytes output;
    } directions[] = {
        {"encrypting", [&](ExistingOutput e) { return encrypt(dir / "plain", dir / "out", true, e); }, encrypted},
        {"decrypting with the header",
         [&](ExistingOutput e) { return decrypt(dir / "with-header", dir / "out", 1, e); }, plain},
        {"decrypting without the header",
         [&](ExistingOutput e) { return decrypt(dir / "without-header", dir / "out", 1, e); }, plain},
    };
    const std::vector<NoReplace> namings =
        way() == Way::Named ? std::vector<NoReplace>{NoReplace::Rename, NoReplace::Link, NoReplace::Look}
                            : std::vector<NoReplace>{NoReplace::Rename};
    for (const NoReplace naming : namings) {
        for (const auto& c : cases) {
            for (const auto& d : directions) {
                SCOPED_TRACE(std::string(c.name) + ", " + d.name + ", naming " + std::to_string(int(naming)));
                c.place();
                std::vector<std::string> expected = listNames(dir.path());
                if (standing(dir / "out") == "nothing") {
                    expected.push_back("out");
                    std::sort(expected.begin(), expected.end());
                }
                const ChildOutcome child = inChild(way(), [&] {
                    if (!takeNamesBy(naming)) {
                        return kNoFilter;
                    }
                    return d.work(c.existing);
                });
                ASSERT_EQ(child.describe(), "exit code " + std::to_string(c.status));
                if (c.status == int(RESULT_OK)) {
                    // A new encryption differs by its nonce: its size tells.
                    EXPECT_EQ(readFile(dir / "out").size(), d.output.size());
                    if (d.output == plain) {
                        EXPECT_EQ(readFile(dir / "out"), plain);
                    }
                    if (c.newFile) {
                        struct stat st {};
                        ASSERT_EQ(::lstat((dir / "out").c_str(), &st), 0);
                        EXPECT_TRUE(S_ISREG(st.st_mode));
                        EXPECT_EQ(octal(st.st_mode & 07777), octal(0666 & ~mask));
                        EXPECT_EQ(st.st_uid, ::geteuid());
                        EXPECT_EQ(st.st_gid, ::getegid());
                    }
                } else {
                    EXPECT_EQ(standing(dir / "out"), c.after);
                }
                EXPECT_EQ(standing(dir / "elsewhere"), "the link's own file");
                EXPECT_EQ(octal(modeOf(dir / "elsewhere")), "0750");
                EXPECT_EQ(listNames(dir.path()), expected);
                fs::remove(dir / "out");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, OutputFileWays,
                         ::testing::Values(Way::Unnamed, Way::UnnamedWithoutPrivilege, Way::Named),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             switch (info.param) {
                             case Way::Unnamed:
                                 return std::string("Unnamed");
                             case Way::UnnamedWithoutPrivilege:
                                 return std::string("UnnamedWithoutPrivilege");
                             case Way::Named:
                                 return std::string("Named");
                             }
                             return std::string();
                         });

namespace {

// The size of the file without a name in `folder` that process `pid` has
// open, once there is one; -1 while there is none.
long long unnamedFileSize(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        const std::string deleted = " (deleted)";
        if (linkError || target.rfind(folder.string() + "/", 0) != 0 || target.size() < deleted.size() ||
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) != 0) {
            continue;
        }
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) {
            return st.st_size;
        }
    }
    return -1;
}

} // namespace

// A crash, a kill or a power loss in the middle of a file must not leave a
// file behind: during a decryption it would hold plaintext that nothing has
// verified.
TEST(OutputFiles, KilledInTheMiddleLeavesNothing) {
    TempDir dir(memoryBackedFolder());
    // Zeros from a sparse file, and Serpent, the slowest of the ciphers: time
    // enough to catch the process with part of the file written.
    writeFile(dir / "plain", Bytes{});
    fs::resize_file(dir / "plain", std::uintmax_t{512} << 20);
    ASSERT_EQ(encrypt(dir / "plain", dir / "enc"), RESULT_OK);
    const std::vector<std::string> before = listNames(dir.path());
    for (const bool encrypting : {true, false}) {
        SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
        std::cout.flush();
        std::cerr.flush();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::_Exit(encrypting ? encrypt(dir / "plain", dir / "out") : decrypt(dir / "enc", dir / "out"));
        }
        long long written = -1;
        for (auto start = std::chrono::steady_clock::now();
             written <= 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60);) {
            written = unnamedFileSize(pid, dir.path());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the file was done before the process could be killed in its middle";
        EXPECT_GT(written, 0);
        EXPECT_EQ(listNames(dir.path()), before);
    }
}

namespace {

// Makes `folder` one this process may not write into: read-only for root,
// which may write anywhere else, through a read-only view of it in a mount
// namespace of the process's own. False when neither can be done.
bool makeUnwritable(const fs::path& folder) {
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        return true;
    }
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

constexpr int kCannotRestrict = 98; // the child's exit code when the folder could not be made read-only

} // namespace

// An output that could never take its name is found before the input is
// read, not after the whole file was worked on, and is told apart from an
// input that cannot be read.
TEST(OutputFiles, AnOutputThatCannotBeNamedFailsBeforeTheInputIsRead) {
    TempDir dir;
    const std::size_t size = 8u << 20;
    writeFile(dir / "plain", pseudoRandomBytes(size, 3));
    ASSERT_EQ(encrypt(dir / "plain", dir / "enc"), RESULT_OK);
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "locked");
    const std::string tooLong(256, 'n');
    const struct {
        const char* name;
        fs::path output;
        bool unwritable;
    } cases[] = {
        {"a name longer than the file system takes", dir / tooLong, false},
        {"a folder at the output's place", dir / "folder", false},
        {"a folder that may not be written into", dir / "locked" / "out", true},
    };
    const std::vector<std::string> before = listNames(dir.path());
    for (const auto& c : cases) {
        for (const bool encrypting : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (encrypting ? ", encrypting" : ", decrypting"));
            const ChildOutcome child = runInChild([&] {
                if (c.unwritable && !makeUnwritable(dir / "locked")) {
                    return kCannotRestrict;
                }
                StderrCapture quiet;
                const std::uint64_t readBefore = processIoCount("rchar");
                const int status = encrypting ? encrypt(dir / "plain", c.output) : decrypt(dir / "enc", c.output);
                // The prefix and a little besides, but none of the data.
                return processIoCount("rchar") - readBefore < (1u << 20) ? status : 0;
            });
            if (child.code() == kCannotRestrict) {
                GTEST_SKIP() << "no read-only view of a folder can be made here";
            }
            EXPECT_EQ(child.describe(), "exit code " + std::to_string(RESULT_WRITE_FAILED));
            EXPECT_EQ(listNames(dir.path()), before);
            EXPECT_TRUE(fs::is_empty(dir / "folder"));
            EXPECT_TRUE(fs::is_empty(dir / "locked"));
        }
    }
}

// The folder's sync makes the new name durable; the run deletes the input on
// success, so a failed sync must fail the file.
TEST(OutputFiles, FailedFolderSyncFailsTheFile) {
    TempDir dir;
    writeFile(dir / "plain", textLikeBytes(3000));
    ASSERT_EQ(encrypt(dir / "plain", dir / "with-header"), RESULT_OK);
    ASSERT_EQ(encrypt(dir / "plain", dir / "without-header", false), RESULT_OK);
    const struct {
        const char* name;
        std::function<int()> work;
        int status;
    } cases[] = {
        {"encrypting", [&] { return encrypt(dir / "plain", dir / "out"); }, int(RESULT_WRITE_FAILED)},
        {"decrypting with the header", [&] { return decrypt(dir / "with-header", dir / "out"); },
         int(RESULT_WRITE_FAILED)},
        {"decrypting without the header", [&] { return decrypt(dir / "without-header", dir / "out"); },
         int(RESULT_WRITE_FAILED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders cannot be opened, except to make a file without a name in
        // them: the output is made and linked, and only the folder's sync
        // fails.
        const ChildOutcome child = runInChild([&] {
            if (!refuseOpening(O_DIRECTORY, kTmpfileBit, EACCES)) {
                return kNoFilter;
            }
            StderrCapture quiet;
            return c.work();
        });
        if (child.code() == kNoFilter) {
            GTEST_SKIP() << "the kernel refuses seccomp filters here";
        }
        EXPECT_EQ(child.describe(), "exit code " + std::to_string(c.status));
        fs::remove(dir / "out");
        EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"plain", "with-header", "without-header"}));
    }
}
