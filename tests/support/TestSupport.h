#pragma once

#include "engine/KeyManager.h"
#include "engine/SecureBytes.h"
#include "platform/ExistingOutput.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder (or under `base`),
// removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Waits, a few milliseconds at most, until a change to the file at `path`
// from now on would move its change time on. Kernels that take file times
// from the coarse clock give a change within the same tick as the file's
// last one the same change time; a test that changes a file it has just
// written, and expects the change to show, waits first.
void waitUntilAChangeShows(const std::filesystem::path& path);

// Writes `bytes` over the file at `path` in place, and then puts its access
// and modification times back as they were, as tag editors and `touch -r`
// do: only its change time tells of the write (waitUntilAChangeShows comes
// first).
void rewriteKeepingTheTime(const std::filesystem::path& path, const Bytes& bytes);

// Files in0.txt, in1.txt, ... of `size` text-like bytes each, no two alike,
// in `folder`, which is made when it is missing.
std::vector<std::filesystem::path> writeTextFiles(const std::filesystem::path& folder, int count,
                                                  std::size_t size = 5000);

// Deterministic pseudo-random bytes (not for keys: for test data).
Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed = 1);
// Compressible, text-like bytes.
Bytes textLikeBytes(std::size_t size, std::uint32_t seed = 7);

SecureBytes toSecure(const Bytes& bytes);
SecureBytes toSecure(const std::string& text);
std::string hex(const SecureBytes& bytes);
std::string hex(const Bytes& bytes);

// A KeyManager with a fixed 32-byte key and 64-byte salt, as if derive_key
// had run, so file tests need no key derivation.
KeyManager fixedKeys(std::uint8_t seed = 1);

// The ciphers in the order a decryption run tries them.
extern const std::vector<std::string> kCipherNames;

// The flags of an encryption run with or without the header and compression.
OptionFlags encryptFlags(bool header, bool compress);

// What a decryption run does for one file with the key of fixedKeys(keySeed):
// reads the prefix, takes the settings from the header when there is one
// (refusing indices out of range with RESULT_AUTH_FAILED), and searches the
// ciphers when there is none. The output replaces a file at its place, as
// after a Yes: the tests decrypt into one output again and again.
std::uint64_t decryptLikeARun(const std::filesystem::path& in, const std::filesystem::path& out,
                              std::uint8_t keySeed = 1, std::atomic<bool>* foundOut = nullptr,
                              ExistingOutput existing = ExistingOutput::Replace);

// A file without the header that holds `plain` exactly as it is, under the
// key of fixedKeys() and AES-256/GCM, whatever the plaintext: as files were
// written before a plaintext that is one zlib stream was compressed all the
// same, and as the engine no longer writes such a plaintext.
Bytes storedWithoutHeader(const Bytes& plain);

// The files directly in a folder, by name.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// /dev/shm where it exists, else the temporary folder: for files of a
// gigabyte that a test writes and reads back.
std::filesystem::path memoryBackedFolder();

// What this process has read or written with read() and write() and their
// kin so far: the "rchar" or "wchar" figure of /proc/self/io.
std::uint64_t processIoCount(const std::string& figure);

// Limits this process's address space to `bytes` in all, or to `bytes` more
// than it holds now.
void limitAddressSpace(std::size_t bytes, bool beyondCurrent);

// The zlib (RFC 1950) stream of `data`, made by zlib itself at level 9.
Bytes zlibStreamOf(const Bytes& data);

// The stream that ParallelDeflate with `workers` workers makes of `input`,
// handed over in writes of `writeSize` bytes.
Bytes deflateInParallel(const Bytes& input, unsigned workers, std::size_t writeSize);

// How the memory-pressure child's "deflate" operation ended.
enum class DeflateOutcome { Complete = 0, OutOfMemory = 1, NoThread = 2, OtherError = 3 };

// How a child process ended, and its peak resident memory.
struct ChildOutcome {
    int status = 0; // as wait() reports it
    long peakResidentKiB = 0;

    bool exited() const;
    int code() const; // the exit code, when it exited
    std::string describe() const;
};

// Runs `work` in a forked child and waits for it; the child exits with what
// `work` returns (std::_Exit, so nothing of the parent's is flushed twice).
ChildOutcome runInChild(const std::function<int()>& work);

// runInChild, but a child still running after `seconds` is killed, so that
// work that would hang fails instead: nothing is returned then.
std::optional<ChildOutcome> runInChildWithin(const std::function<int()>& work, double seconds);

// Runs a program (argv[0] is its path) with its output discarded and waits
// for it.
ChildOutcome runProgram(const std::vector<std::string>& argv);

// Captures what the code under test writes to std::cerr meanwhile.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;
    // The captured text split into lines, without their ends.
    std::vector<std::string> lines() const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace testsupport
