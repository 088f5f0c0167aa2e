/*
 * Helpers shared by the tests: temporary folders, file reads and writes, generated content, fixed
 * keys, engine calls shaped like a run, figures read from /proc, child processes and stderr
 * capture. fixedKeys ties helpers together: decryptLikeARun and storedWithoutHeader use it, so
 * files made and opened in a test agree on key and salt. runInChild and runInChildWithin fork a
 * child to run a callable and runProgram spawns a program; each collects the exit status and peak
 * resident size with wait4. StderrCapture replaces std::cerr's buffer for as long as the object
 * lives.
 */
#include "tests/support/TestSupport.h"

#include "engine/FileEncryptor.h"
#include "engine/ParallelDeflate.h"

#include <botan/aead.h>
#include <botan/hex.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& base) {
    // mkdtemp replaces the trailing XXXXXX in place, hence the mutable string; it creates the
    // folder with owner-only access.
    std::string pattern = (base / "quorvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Every error is swallowed here, so destruction never throws; a folder that cannot be walked
    // is still passed to remove_all.
    std::error_code ec;
    // A test may leave read-only folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        // Owner rwx is added to each folder before increment descends into it, so even an
        // unreadable folder can be walked and emptied; symlinked folders are left alone.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ec);
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Reads the whole file as raw bytes; an empty file gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    // Creates or truncates; the stream is checked only after the write, so a failed open and a
    // short write both throw.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeFile(const fs::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

void waitUntilAChangeShows(const fs::path& path) {
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) {
        throw std::runtime_error("cannot look at " + path.string());
    }
    // Compares the coarse real-time clock with the file's change time and sleeps 1 ms at a time
    // until the clock is past it, giving up silently after 100 tries; a change made afterwards
    // then lands on a later tick.
    const auto past = [&] {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > entry.st_ctim.tv_sec ||
               (now.tv_sec == entry.st_ctim.tv_sec && now.tv_nsec > entry.st_ctim.tv_nsec);
    };
    // A tick lasts 10 ms at the most.
    for (int i = 0; i < 100 && !past(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Overwrites the first bytes in place without truncating, so any longer old content remains, then
// puts back atime and mtime so only the change time shows the rewrite.
void rewriteKeepingTheTime(const fs::path& path, const Bytes& bytes) {
    waitUntilAChangeShows(path);
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        throw std::runtime_error("cannot look at " + path.string());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timesBack = ::futimens(fd, times) == 0;
    ::close(fd);
    // The write and the time reset both finish, and the descriptor is closed, before either result
    // is checked.
    if (written != static_cast<ssize_t>(bytes.size()) || !timesBack) {
        throw std::runtime_error("cannot rewrite " + path.string());
    }
}

// Files are named in0.txt, in1.txt and so on, seeded 1, 2 and so on, so each gets different
// content; a count of 0 gives an empty list.
std::vector<fs::path> writeTextFiles(const fs::path& folder, int count, std::size_t size) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder / ("in" + std::to_string(i) + ".txt"));
        writeFile(paths.back(), textLikeBytes(size, static_cast<std::uint32_t>(i + 1)));
    }
    return paths;
}

Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (auto& b : out) {
        // Keeps the top 8 bits of each 32-bit draw; the same seed always yields the same bytes.
        b = static_cast<std::uint8_t>(gen() >> 24);
    }
    return out;
}

Bytes textLikeBytes(std::size_t size, std::uint32_t seed) {
    static const std::string words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon\n", "zeta ", "eta, "};
    Bytes out;
    out.reserve(size);
    std::mt19937 gen(seed);
    // Whole words are appended and the last is cut so the result is exactly size bytes: size 8
    // with a first word "alpha " gives those 6 bytes plus the first 2 of the next word.
    while (out.size() < size) {
        const std::string& w = words[gen() % 7];
        for (char c : w) {
            if (out.size() == size) {
                break;
            }
            out.push_back(static_cast<std::uint8_t>(c));
        }
    }
    return out;
}

SecureBytes toSecure(const Bytes& bytes) { return SecureBytes(bytes.begin(), bytes.end()); }
SecureBytes toSecure(const std::string& text) { return SecureBytes(text.begin(), text.end()); }
// Lower-case hex with no separators.
std::string hex(const SecureBytes& bytes) { return Botan::hex_encode(bytes.data(), bytes.size(), false); }
std::string hex(const Bytes& bytes) { return Botan::hex_encode(bytes.data(), bytes.size(), false); }

// Key byte i is seed*31+i and salt byte i is seed*17+3i, both wrapping modulo 256: seed 1 gives a
// key starting 31, 32, 33 and a salt starting 17, 20, 23.
KeyManager fixedKeys(std::uint8_t seed) {
    KeyManager keys;
    for (std::uint8_t i = 0; i < 32; ++i) {
        keys.params.key.push_back(static_cast<std::uint8_t>(seed * 31 + i));
    }
    for (std::uint8_t i = 0; i < 64; ++i) {
        keys.params.salt.push_back(static_cast<std::uint8_t>(seed * 17 + 3 * i));
    }
    return keys;
}

const std::vector<std::string> kCipherNames(CIPHER_NAMES.begin(), CIPHER_NAMES.end());

OptionFlags encryptFlags(bool header, bool compress) {
    OptionFlags flags;
    flags.set(OPT_ENCRYPT);
    if (header) {
        flags.set(OPT_HEADER);
    }
    if (compress) {
        flags.set(OPT_COMPRESS);
    }
    return flags;
}

std::uint64_t decryptLikeARun(const fs::path& in, const fs::path& out, std::uint8_t keySeed,
                              std::atomic<bool>* foundOut, ExistingOutput existing) {
    FileEncryptor fe;
    KeyManager keys = fixedKeys(keySeed);
    std::atomic<bool> found{false};
    std::uint64_t status;
    // When read_encryption_data returns true, the cipher and flags come from the header it filled
    // in; an unreadable header returns RESULT_AUTH_FAILED without calling decrypt, and foundOut is
    // then left untouched.
    if (fe.read_encryption_data(in, keys.params, &keys.header)) {
        const std::optional<HeaderSettings> settings = settingsFromHeader(keys.header);
        if (!settings) {
            return RESULT_AUTH_FAILED;
        }
        status = fe.decrypt(keys, in, out, settings->cipherName, settings->flags, kCipherNames, found, existing);
    } else {
        // Otherwise decrypt gets an empty cipher name and only OPT_DECRYPT.
        OptionFlags flags;
        flags.set(OPT_DECRYPT);
        status = fe.decrypt(keys, in, out, "", flags, kCipherNames, found, existing);
    }
    if (foundOut != nullptr) {
        foundOut->store(found.load());
    }
    return status;
}

std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so the result does not depend on directory listing order; the iterator throws if the
    // folder cannot be opened.
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t processIoCount(const std::string& figure) {
    std::ifstream io("/proc/self/io");
    const std::string prefix = figure + ":";
    for (std::string line; std::getline(io, line);) {
        // Matches the figure followed by a colon at the start of a line: "read_bytes: 4096" gives
        // 4096, as stoull skips the leading space.
        if (line.rfind(prefix, 0) == 0) {
            return std::stoull(line.substr(prefix.size()));
        }
    }
    throw std::runtime_error("no " + figure + " in /proc/self/io");
}

fs::path memoryBackedFolder() {
    std::error_code ec;
    // Falls back to the system temporary folder where /dev/shm is not a folder.
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// Builds a headerless file in the layout EncryptedFile expects: a 12-byte nonce, the fixedKeys()
// salt, then ciphertext with its tag under the first cipher and the fixedKeys() key.
Bytes storedWithoutHeader(const Bytes& plain) {
    const KeyManager keys = fixedKeys();
    // Bytes 6 to 8 of the nonce are no header marker.
    const Bytes nonce{1, 2, 3, 4, 5, 6, 0, 0, 0, 10, 11, 12};
    auto cipher = Botan::AEAD_Mode::create_or_throw(kCipherNames[0], Botan::Cipher_Dir::Encryption);
    cipher->set_key(keys.params.key);
    cipher->start(nonce);
    Botan::secure_vector<std::uint8_t> data(plain.begin(), plain.end());
    cipher->finish(data);
    Bytes file(nonce.size() + keys.params.salt.size() + data.size());
    auto at = std::copy(nonce.begin(), nonce.end(), file.begin());
    at = std::copy(keys.params.salt.begin(), keys.params.salt.end(), at);
    std::copy(data.begin(), data.end(), at);
    return file;
}

Bytes zlibStreamOf(const Bytes& data) {
    // compressBound gives the worst-case size; compress2 updates size to the real length, and the
    // vector is trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes stream(size);
    if (compress2(stream.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    stream.resize(size);
    return stream;
}

Bytes deflateInParallel(const Bytes& input, unsigned workers, std::size_t writeSize) {
    Bytes stream;
    ParallelDeflate deflater(
        [&stream](std::span<std::uint8_t> bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); }, workers);
    // Feeds the input in slices of writeSize bytes, the last one possibly shorter, so tests can
    // vary how writes are split; finish follows the last slice.
    for (std::size_t offset = 0; offset < input.size(); offset += writeSize) {
        deflater.write(input.data() + offset, std::min(writeSize, input.size() - offset));
    }
    deflater.finish();
    return stream;
}

namespace {
// The first field of statm is the total program size in pages, converted here to bytes.
std::size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
} // namespace

void limitAddressSpace(std::size_t bytes, bool beyondCurrent) {
    if (beyondCurrent) {
        bytes += addressSpaceInUse();
    }
    // Soft and hard limits are set alike; with beyondCurrent, bytes is headroom above the current
    // size: 64 MiB beyond 200 MiB in use gives 264 MiB, and an unprivileged process cannot raise
    // the hard limit again.
    const rlimit rl{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &rl);
}

bool ChildOutcome::exited() const { return WIFEXITED(status); }

// -1 when the child did not exit normally, as when a signal ended it.
int ChildOutcome::code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string ChildOutcome::describe() const {
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    // Neither exited nor signalled: the raw status is shown as it stands.
    return "wait status " + std::to_string(status);
}

namespace {
ChildOutcome waitForChild(pid_t pid) {
    ChildOutcome outcome;
    rusage usage{};
    if (::wait4(pid, &outcome.status, 0, &usage) != pid) {
        throw std::runtime_error("wait4 failed");
    }
    // ru_maxrss is reported in kilobytes on Linux.
    outcome.peakResidentKiB = usage.ru_maxrss;
    return outcome;
}
} // namespace

namespace {
pid_t startChild(const std::function<int()>& work) {
    // Flushing first keeps buffered output from being written twice, once by each process.
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // _Exit skips atexit handlers, static destructors and stream flushing in the child; only
        // the low 8 bits of work's return value reach the parent as the exit code.
        std::_Exit(work());
    }
    return pid;
}
} // namespace

ChildOutcome runInChild(const std::function<int()>& work) { return waitForChild(startChild(work)); }

std::optional<ChildOutcome> runInChildWithin(const std::function<int()>& work, double seconds) {
    const pid_t pid = startChild(work);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Polls with WNOHANG every 5 ms; a return of 0 means still running, and EINTR just tries
    // again.
    while (std::chrono::steady_clock::now() < deadline) {
        ChildOutcome outcome;
        rusage usage{};
        const pid_t ended = ::wait4(pid, &outcome.status, WNOHANG, &usage);
        if (ended == pid) {
            outcome.peakResidentKiB = usage.ru_maxrss;
            return outcome;
        }
        if (ended < 0 && errno != EINTR) {
            throw std::runtime_error("wait4 failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    // On timeout the child is killed and reaped so it does not linger as a zombie, and nullopt
    // tells the caller time ran out.
    waitForChild(pid);
    return std::nullopt;
}

ChildOutcome runProgram(const std::vector<std::string>& argv) {
    // The pointers stay owned by argv's strings, which outlive the spawn; posix_spawn does not
    // search PATH, so argv[0] must be a path.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's stdout and stderr go to /dev/null, while stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return waitForChild(pid);
}

struct StderrCapture::Impl {
    std::ostringstream buffer;
    std::streambuf* previous = nullptr;
};

// Keeps the previous buffer for the destructor to restore; nested captures restore correctly only
// when they end in reverse order.
StderrCapture::StderrCapture() : impl_(new Impl) { impl_->previous = std::cerr.rdbuf(impl_->buffer.rdbuf()); }

StderrCapture::~StderrCapture() {
    std::cerr.rdbuf(impl_->previous);
    delete impl_;
}

std::string StderrCapture::text() const { return impl_->buffer.str(); }

// Splits on newlines; a final line without a newline is still returned, and a trailing newline
// adds no empty line.
std::vector<std::string> StderrCapture::lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

} // namespace testsupport
