#pragma once

#include "engine/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// What the fuzz targets and the corpus tool share.
namespace fuzzsupport {

using Bytes = std::vector<std::uint8_t>;

// A broken property: prints what broke and aborts, so that libFuzzer keeps
// the input as a crash artifact.
[[noreturn]] void fail(const char* condition, const std::string& detail, const char* file, int line);

#define FUZZ_CHECK(condition, detail)                                          \
    do {                                                                       \
        if (!(condition)) {                                                    \
            ::fuzzsupport::fail(#condition, (detail), __FILE__, __LINE__);     \
        }                                                                      \
    } while (0)

// This process's scratch folder, made on first use: on tmpfs (/dev/shm) when
// there is one, so the file operations cost no disk. It is removed at exit;
// folders left behind by fuzzers that crashed are removed at the next start.
const std::filesystem::path& workDir();
// Removes everything in the scratch folder.
void clearWorkDir();

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}
// The names in a folder, sorted.
std::vector<std::string> listNames(const std::filesystem::path& folder);
std::string joined(const std::vector<std::string>& names);

// The fixed key under which the seed corpus is encrypted and the targets
// decrypt, and a second key that must never verify anything.
SecureBytes fixedKey();
SecureBytes otherKey();
// A salt that passes for a derived one; decryption never looks at it.
SecureBytes fixedSalt();

// The cipher list of a decryption run, in its order.
const std::vector<std::string>& cipherNames();

// Deterministic bytes for the corpus tool.
Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed);
Bytes textLikeBytes(std::size_t size, std::uint32_t seed);

// Takes std::cerr while it lives and keeps what was written to it.
class StderrCapture {
public:
    StderrCapture() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf(previous_); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const { return buffer_.str(); }
    std::vector<std::string> lines() const;

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

} // namespace fuzzsupport
